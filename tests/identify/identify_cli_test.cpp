// arcs --identify as a user runs it: a file of matrices (random images of
// every class of a run, Frobenius images among them, a non-arc and a
// malformed matrix), the header row, one line per arc in input order whose
// record is the arc's own class under PGL in the run's list, with a map in
// PGL onto it, whose class under PGammaL is named with a map onto the
// record of the archo- list, and whose stabiliser orders are those of the
// run's table; the maps are checked on the field model. The others named
// on standard error, with a non-zero status. Without lists the class
// numbers are "-"; lists that no manifest vouches for give none either,
// with a line that says so.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "list_edits.h"
#include "support/identify_support.h"
#include "run_program.h"
#include "support/files.h"

namespace {

using arcs::test::arc;
using arcs::test::field_model;
using arcs::test::record;

using arcs::test::matrix_text;
using arcs::test::rows_of;
using arcs::test::split;

struct run_lists {
  std::vector<record> arcs;
  std::vector<record> archo;
  std::vector<std::vector<std::string>> stab;  // the rows of stab-q-r-n.txt
};

struct cli_case {
  int listing, q, r, n;
};

void PrintTo(const cli_case& c, std::ostream* os) {
  *os << "listing " << c.listing << ", q = " << c.q << ", r = " << c.r << ", n = " << c.n;
}

class IdentifyCommand : public ::testing::TestWithParam<cli_case> {};

TEST_P(IdentifyCommand, AnswersEveryArcAndNamesTheOthers) {
  const cli_case c = GetParam();
  const int k = c.r + 1;
  const std::string tail =
      std::to_string(c.q) + "-" + std::to_string(c.r) + "-" + std::to_string(c.n) + ".txt";
  arcs::test::run_dir dir;
  const arcs::test::run_result run = arcs::test::run_program(
      dir,
      {"-l", std::to_string(c.listing), "-q", std::to_string(c.q), "-r", std::to_string(c.r),
       "-n", std::to_string(c.n), "-j", "2", "--stabilisers"},
      "");
  ASSERT_EQ(run.status, 0) << run.err;
  run_lists lists;
  lists.arcs = arcs::test::parse_list(dir.read("arc-" + tail))->records;
  ASSERT_FALSE(lists.arcs.empty());
  const bool proper = field_model(c.q).degree() > 1;
  if (proper) lists.archo = arcs::test::parse_list(dir.read("archo-" + tail))->records;
  for (const std::string& line : split(dir.read("stab-" + tail), '\n'))
    if (!line.empty()) lists.stab.push_back(split(line, '\t'));

  // Every class twice (once with a Frobenius power where there is one),
  // then a non-arc (a point repeated) and an entry beyond the field.
  const field_model f(c.q, c.listing);
  std::mt19937 rng(static_cast<unsigned>(c.q));
  std::uniform_int_distribution<int> power(0, f.degree() - 1);
  std::vector<arc> inputs;
  std::vector<int> frobenius_of;
  std::string text = "# images of the classes\n";
  for (const record& r : lists.arcs)
    for (const int s : {0, power(rng)}) {
      frobenius_of.push_back(s);
      inputs.push_back(arcs::test::random_image(f, arcs::test::points_of(f, r, k, c.n - k), k, s, rng));
      text += matrix_text(f, inputs.back(), k) + "\n\n";
    }
  arc repeated = inputs.front();
  repeated[3] = repeated[1];
  text += matrix_text(f, repeated, k) + "\n";
  text += matrix_text(f, inputs.front(), k);
  text.replace(text.rfind('\n', text.size() - 2) + 1, 1, std::to_string(c.q));
  const int non_arc = static_cast<int>(inputs.size()) + 1;

  const arcs::test::run_result got = arcs::test::run_program(
      dir, {"--identify", "-", "-q", std::to_string(c.q), "-l", std::to_string(c.listing)}, text);
  EXPECT_EQ(got.status, 1);
  const std::vector<std::string> lines = split(got.out, '\n');
  ASSERT_EQ(lines.size(), inputs.size() + 2);  // the header row, the arcs, the final newline
  EXPECT_EQ(lines[0],
            "input\tk\tn\trecord\tarc_class\tarcho_class\tstab_pgl\tstab_pgammal\tmatrix\t"
            "permutation\tfrobenius\tarcho_matrix\tarcho_permutation\tarcho_frobenius");
  std::vector<std::string> archo_of_class(lists.arcs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE("input " + std::to_string(i + 1));
    const std::vector<std::string> cells = split(lines[i + 1], '\t');
    ASSERT_EQ(cells.size(), 14u) << lines[i + 1];
    EXPECT_EQ(cells[0], std::to_string(i + 1));
    EXPECT_EQ(cells[1], std::to_string(k));
    EXPECT_EQ(cells[2], std::to_string(c.n));
    // The map in PGL onto the record, which is the list's record of its number.
    arcs::test::record_map map{k, c.n - k, {}, rows_of(cells[8]), {}, std::stoi(cells[10])};
    for (const auto& row : rows_of(cells[3])) map.target.insert(map.target.end(), row.begin(), row.end());
    for (const std::string& p : split(cells[9], ',')) map.permutation.push_back(std::stoi(p));
    EXPECT_EQ(map.frobenius, 0);
    EXPECT_EQ(arcs::test::map_problem(f, map, inputs[i]), "");
    const long long number = std::stoll(cells[4]);
    ASSERT_GE(number, 1);
    ASSERT_LE(number, static_cast<long long>(lists.arcs.size()));
    EXPECT_EQ(lists.arcs[static_cast<std::size_t>(number - 1)], map.target);
    // An image in PGL is of the class it was made from.
    if (frobenius_of[i] == 0) {
      EXPECT_EQ(number, static_cast<long long>(i / 2 + 1));
    }
    EXPECT_EQ(cells[6], lists.stab[static_cast<std::size_t>(number)][1]);
    EXPECT_EQ(cells[7], lists.stab[static_cast<std::size_t>(number)][2]);
    if (!proper) {
      for (int cell = 5; cell < 14; cell += cell == 5 ? 6 : 1) EXPECT_EQ(cells[cell], "-");
      continue;
    }
    // The map in PGammaL onto the archo- record of its number, the same
    // for every image of a class.
    const long long archo = std::stoll(cells[5]);
    ASSERT_GE(archo, 1);
    ASSERT_LE(archo, static_cast<long long>(lists.archo.size()));
    arcs::test::record_map archo_map{k, c.n - k, lists.archo[static_cast<std::size_t>(archo - 1)],
                                     rows_of(cells[11]), {}, std::stoi(cells[13])};
    for (const std::string& p : split(cells[12], ',')) archo_map.permutation.push_back(std::stoi(p));
    EXPECT_EQ(arcs::test::map_problem(f, archo_map, inputs[i]), "");
    std::string& seen = archo_of_class[i / 2];
    if (seen.empty()) seen = cells[5];
    EXPECT_EQ(cells[5], seen);
  }
  const std::vector<std::string> errors = split(got.err, '\n');
  ASSERT_EQ(errors.size(), 3u) << got.err;
  EXPECT_EQ(errors[0].rfind("arcs: input " + std::to_string(non_arc) + " (line ", 0), 0u) << errors[0];
  // The k columns it names are dependent.
  const std::size_t named = errors[0].find("columns ");
  ASSERT_NE(named, std::string::npos) << errors[0];
  std::vector<std::vector<int>> s;
  std::istringstream columns(errors[0].substr(named + 8));
  for (int j; columns >> j; columns.ignore(1)) {
    s.emplace_back();
    for (int i = 0; i < k; ++i) s.back().push_back(repeated[static_cast<std::size_t>(j)][i]);
  }
  ASSERT_EQ(s.size(), static_cast<std::size_t>(k)) << errors[0];
  EXPECT_EQ(arcs::test::determinant(f, s), 0) << errors[0];
  EXPECT_EQ(errors[1].rfind("arcs: input " + std::to_string(non_arc + 1) + " (line ", 0), 0u)
      << errors[1];
  EXPECT_NE(errors[1].find("is not an element code of GF(" + std::to_string(c.q) + ")"),
            std::string::npos)
      << errors[1];

  // The same input with no lists at hand: every class number "-".
  arcs::test::run_dir empty;
  arcs::test::write_file(empty.path() / "in.txt", matrix_text(f, inputs.front(), k));
  const arcs::test::run_result bare = arcs::test::run_program(
      empty, {"--identify", "in.txt", "-q", std::to_string(c.q), "-l", std::to_string(c.listing)}, "");
  EXPECT_EQ(bare.status, 0) << bare.err;
  const std::vector<std::string> bare_lines = split(bare.out, '\n');
  ASSERT_EQ(bare_lines.size(), 3u);
  const std::vector<std::string> cells = split(bare_lines[1], '\t');
  ASSERT_EQ(cells.size(), 14u);
  EXPECT_EQ(cells[4], "-");
  EXPECT_EQ(cells[5], "-");
  EXPECT_EQ(cells[3], split(lines[1], '\t')[3]);
}

// A prime field, a proper prime power in both listings, and a solid.
const cli_case cli_cases[] = {{1, 7, 2, 6}, {1, 8, 2, 6}, {2, 9, 2, 6}, {1, 5, 3, 6}};
INSTANTIATE_TEST_SUITE_P(Runs, IdentifyCommand, ::testing::ValuesIn(cli_cases));

// Wrong command lines and inputs that are no text of matrices: one line on
// standard error, status 2 (or 1 for a file or directory that cannot be
// used), nothing on standard output; an endless input is refused at its
// first line, in the memory of one line.
TEST(IdentifyCommand, RefusesWhatItCannotAnswer) {
  struct refusal {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  const refusal refusals[] = {
      {{"--identify", "in.txt"}, 2, "--identify needs -q"},
      {{"--identify", "in.txt", "-q", "6"}, 2, "q = 6 is not accepted"},
      {{"--identify", "in.txt", "-q", "7", "-r", "2"}, 2, "no -r, -n or --census"},
      {{"--identify", "in.txt", "-q", "7", "-l", "3"}, 2, "listing = 3 is not accepted"},
      {{"--identify", "missing.txt", "-q", "7"}, 1, "missing.txt: No such file"},
      {{"--identify", "sub", "-q", "7"}, 1, "arcs: sub: a directory, not a file of matrices\n"},
      {{"--identify", "/dev/zero", "-q", "7"}, 1,
       "arcs: /dev/zero: line 1 holds a NUL byte: this is no text of matrices\n"},
      {{"--identify", "long.txt", "-q", "7"}, 1,
       "arcs: long.txt: line 2 is longer than 65536 bytes: this is no text of matrices\n"},
      {{"--identify", "in.txt", "-q", "7", "-C", "dangling"}, 1,
       "arcs: dangling: a symbolic link to nowhere, which leads to no directory\n"},
      {{"--identify", "in.txt", "-q", "7", "-C", "in.txt"}, 1, "arcs: in.txt: not a directory\n"},
  };
  for (const refusal& r : refusals) {
    arcs::test::run_dir dir;
    arcs::test::write_file(dir.path() / "in.txt", "1 0 0 1\n0 1 0 1\n0 0 1 1\n");
    arcs::test::write_file(dir.path() / "long.txt", "# a comment\n" + std::string(70000, '1') + "\n");
    std::filesystem::create_directory(dir.path() / "sub");
    std::filesystem::create_symlink("nowhere", dir.path() / "dangling");
    const arcs::test::run_result got = arcs::test::run_program(dir, r.args, "");
    EXPECT_EQ(got.status, r.status) << r.says;
    EXPECT_EQ(got.out, "") << r.says;
    EXPECT_NE(got.err.find(r.says), std::string::npos) << got.err;
    EXPECT_EQ(got.err.find('\n'), got.err.size() - 1) << got.err;
  }
}

// The same text after a UTF-8 byte-order mark: the same answers.
TEST(IdentifyCommand, PassesOverAByteOrderMark) {
  arcs::test::run_dir dir;
  const std::string text = "1 0 0 1 1\n0 1 0 1 2\n0 0 1 1 3\n";
  const arcs::test::run_result plain = arcs::test::run_program(dir, {"--identify", "-", "-q", "7"}, text);
  const arcs::test::run_result marked =
      arcs::test::run_program(dir, {"--identify", "-", "-q", "7"}, "\xEF\xBB\xBF" + text);
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(marked.status, 0) << marked.err;
  EXPECT_EQ(marked.err, "");
  EXPECT_EQ(marked.out, plain.out);
}

// Class numbers come only from lists that a manifest beside them names as
// the run left them, in the listing of the identification: a list edited
// afterwards (two records swapped), one that no manifest names, and lists
// of the other listing give none, each with one line on standard error;
// the rest of every answer stays as it was.
TEST(IdentifyCommand, TakesClassesOnlyFromListsThatAManifestVouchesFor) {
  const int k = 3, m = 3;
  arcs::test::run_dir made;
  ASSERT_EQ(arcs::test::run_program(made, arcs::test::batch_args(1, 8, 2, 6), "").status, 0);
  const auto lists = arcs::test::parse_list(made.read("arc-8-2-6.txt"));
  ASSERT_EQ(lists->records.size(), 5u);
  // Images in PGL of classes 4 and 5, which one class under PGammaL holds
  // with class 1; in the labels of both listings.
  std::mt19937 rng(8);
  std::string text[3];
  for (const int c : {4, 5}) {
    const arc image = arcs::test::random_image(
        field_model(8), arcs::test::points_of(field_model(8), lists->records[c - 1], k, m), k, 0, rng);
    for (const int listing : {1, 2}) text[listing] += matrix_text(field_model(8, listing), image, k) + "\n";
  }
  const auto identify = [&](const arcs::test::run_dir& dir, int listing) {
    arcs::test::write_file(dir.path() / "in.txt", text[listing]);
    return arcs::test::run_program(
        dir, {"--identify", "in.txt", "-q", "8", "-l", std::to_string(listing), "-C", "."}, "");
  };
  const arcs::test::run_result trusted = identify(made, 1);
  ASSERT_EQ(trusted.status, 0) << trusted.err;
  EXPECT_EQ(trusted.err, "");
  const std::vector<std::string> lines = split(trusted.out, '\n');
  ASSERT_EQ(lines.size(), 4u) << trusted.out;
  for (int i : {1, 2}) {
    const std::vector<std::string> cells = split(lines[static_cast<std::size_t>(i)], '\t');
    ASSERT_EQ(cells.size(), 14u);
    EXPECT_EQ(cells[4], std::to_string(i + 3));
    EXPECT_EQ(cells[5], "1");
  }

  const std::string named = "./arc-8-2-6.txt: ", named_archo = "./archo-8-2-6.txt: ",
                    given = "; the classes in it are not given\n";
  struct untrusted {
    const char* what;
    int listing;
    bool swap, unnamed;
    std::string err;
    bool arc_class, archo_class;  // still given
  };
  const untrusted cases[] = {
      {"records swapped", 1, true, false,
       "arcs: " + named +
           "changed since the run that wrote it (its manifest gives another size or SHA-256)" + given,
       false, true},
      {"no manifest", 1, false, true,
       "arcs: " + named + "named by no manifest beside it" + given + "arcs: " + named_archo +
           "named by no manifest beside it" + given,
       false, false},
      {"other listing", 2, false, false,
       "arcs: " + named + "a list of listing 1 (manifest-8-2-6.txt), not of listing 2" + given +
           "arcs: " + named_archo + "a list of listing 1 (manifest-8-2-6.txt), not of listing 2" +
           given,
       false, false},
  };
  for (const untrusted& u : cases) {
    SCOPED_TRACE(u.what);
    arcs::test::run_dir dir;
    for (const auto& [name, contents] : made.contents()) arcs::test::write_file(dir.path() / name, contents);
    if (u.swap) {
      arcs::test::list_parts parts = arcs::test::split_list(dir.read("arc-8-2-6.txt"));
      std::swap(parts.records[3], parts.records[4]);
      arcs::test::write_file(dir.path() / "arc-8-2-6.txt", arcs::test::join_list(parts, 5));
    }
    if (u.unnamed) std::filesystem::remove(dir.path() / "manifest-8-2-6.txt");
    const arcs::test::run_result got = identify(dir, u.listing);
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.err, u.err);
    const std::vector<std::string> got_lines = split(got.out, '\n');
    ASSERT_EQ(got_lines.size(), lines.size()) << got.out;
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
      std::vector<std::string> expected = split(lines[i], '\t');
      const std::vector<std::string> cells = split(got_lines[i], '\t');
      if (!u.arc_class) expected[4] = "-";
      if (!u.archo_class) expected[5] = "-";
      if (u.listing != 1) {
        // Other labels: the records and maps differ, the numbers not.
        ASSERT_EQ(cells.size(), 14u);
        EXPECT_EQ(cells[4], expected[4]);
        EXPECT_EQ(cells[5], expected[5]);
      } else {
        EXPECT_EQ(cells, expected);
      }
    }
  }
}

}  // namespace
