// The stabiliser generators of the GAP export read back by GAP (skipped
// when gap is not on PATH): GAP builds each class's group from the
// generators x -> M x^(p^t) as permutations of the points of PG(r, q),
// checks that it maps the arc to itself, that it and its linear part have
// the orders written, and that its orbits on the arc are the pointOrbits;
// and names the groups of the 6-arcs of PG(2, 8).

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "run_program.h"
#include "support/files.h"
#include "support/list_text.h"

namespace arcs::test {
namespace {

bool gap_on_path() { return std::system("command -v gap >/dev/null 2>&1") == 0; }

const char* gap_check = R"(check := function(file, describe)
  local R, F, p, k, all, ok, c, pts, act, gens, G, lin, orbs;
  Read(file);
  R := ValueGlobal("ArcsResult");
  F := GF(R.q); p := Characteristic(F); k := R.r + 1;
  all := NormedRowVectors(F^k);
  ok := true;
  for c in R.classes do
    pts := List(TransposedMat(c.matrix), v -> Position(all, NormedRowVector(v)));
    act := g -> PermList(List(all, v -> Position(all,
               NormedRowVector(g.matrix * List(v, x -> x^(p^g.frobenius))))));
    gens := List(c.stabGenerators, act);
    G := Group(gens, ());
    lin := Group(List(Filtered(c.stabGenerators, g -> g.frobenius = 0), act), ());
    orbs := List(Orbits(G, pts), o -> Set(o, x -> Position(pts, x)));
    if not ForAll(gens, g -> OnSets(Set(pts), g) = Set(pts)) or Size(G) <> c.stabPGammaL
       or Size(lin) <> c.stabPGL or Set(orbs) <> Set(c.pointOrbits) then
      ok := false;
    fi;
    if describe then Print(StructureDescription(G), "\n"); fi;
  od;
  Print(file, " ", Length(R.classes), " classes ", ok, "\n");
end;
)";

struct gap_case {
  int listing, q, r, n;
};

std::string tail(const gap_case& c) {
  return std::to_string(c.q) + "-" + std::to_string(c.r) + "-" + std::to_string(c.n);
}

TEST(GapStabilisers, GeneratorsGiveTheGroupsItsOrdersAndOrbits) {
  if (!gap_on_path()) GTEST_SKIP() << "gap is not on PATH: the generators are not read by GAP here";
  // PGammaL and PGL, both listings, the line, the plane and PG(3, 8).
  const gap_case cases[] = {{1, 8, 2, 6}, {1, 7, 2, 7}, {2, 9, 2, 6}, {1, 16, 1, 6}, {1, 8, 3, 8},
                            {2, 16, 2, 7}};
  std::vector<std::unique_ptr<run_dir>> dirs;
  std::string script = gap_check, expected;
  for (const gap_case& c : cases) {
    dirs.push_back(std::make_unique<run_dir>());
    const run_dir& dir = *dirs.back();
    const run_result run = run_program(
        dir,
        {"-l", std::to_string(c.listing), "-q", std::to_string(c.q), "-r", std::to_string(c.r),
         "-n", std::to_string(c.n), "-j", "2", "--stabilisers", "--export", "gap"},
        "");
    ASSERT_EQ(run.status, 0) << run.err;
    const auto list = parse_list(dir.read("arc-" + tail(c) + ".txt"));
    ASSERT_TRUE(list);
    const std::string file = (dir.path() / ("arcs-" + tail(c) + ".g")).string();
    const bool describe = c.q == 8 && c.r == 2;
    script += "check(\"" + file + "\", " + (describe ? "true" : "false") + ");\n";
    // The 6-arcs of PG(2, 8): the stabilisers in PGammaL of its five classes.
    if (describe) expected += "S4\nA4\nC3 x S3\nS4\nS4\n";
    expected += file + " " + std::to_string(list->records.size()) + " classes true\n";
  }
  script += "QUIT;\n";
  const std::filesystem::path script_file = dirs.front()->path() / "check.g";
  const std::filesystem::path output = dirs.front()->path() / "gap.out";
  std::ofstream(script_file) << script;
  const std::string command =
      "gap -q " + script_file.string() + " >" + output.string() + " 2>&1 </dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(read_file(output), expected);
}

}  // namespace
}  // namespace arcs::test
