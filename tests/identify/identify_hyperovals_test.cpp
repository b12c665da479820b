// --identify on the hyperovals of PG(2, 32): ten classes under PGL(3, 32)
// and six under PGammaL(3, 32) (Penttila and Royle), the O'Keefe-Penttila
// hyperoval being five of the ten (2, 4, 5, 6, 7 of the list in listing 1).
// A random image in PGL of each class is that class with the class under
// PGammaL of its hyperoval, a Frobenius image of it the same class under
// PGammaL; both maps are checked on the field model. The lists are those of
// a run of -l 1 -q 32 -r 2 -n 34 with its manifest (tests/data).

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "run_program.h"
#include "support/identify_support.h"

namespace arcs::test {
namespace {

TEST(IdentifyHyperovals, NamesEachClassUnderPglAndPgammal) {
  const int k = 3, m = 31;
  run_dir dir;
  for (const auto& entry : std::filesystem::directory_iterator(test_data_path() / "identify-1-32-2-34"))
    std::filesystem::copy_file(entry.path(), dir.path() / entry.path().filename());
  const std::vector<record> arcs = parse_list(dir.read("arc-32-2-34.txt"))->records;
  const std::vector<record> archo = parse_list(dir.read("archo-32-2-34.txt"))->records;
  ASSERT_EQ(arcs.size(), 10u);
  ASSERT_EQ(archo.size(), 6u);
  const long long hyperoval_of[] = {1, 2, 3, 2, 2, 2, 2, 4, 5, 6};

  const field_model f(32);
  std::mt19937 rng(32);
  std::uniform_int_distribution<int> power(1, 4);
  std::vector<arc> inputs;
  std::string text;
  for (const record& r : arcs)
    for (const int s : {0, power(rng)}) {
      inputs.push_back(random_image(f, points_of(f, r, k, m), k, s, rng));
      text += matrix_text(f, inputs.back(), k) + "\n";
    }
  write_file(dir.path() / "in.txt", text);
  const run_result got = run_program(dir, {"--identify", "in.txt", "-q", "32", "-C", "."}, "");
  ASSERT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.err, "");
  const std::vector<std::string> lines = split(got.out, '\n');
  ASSERT_EQ(lines.size(), inputs.size() + 2);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE("input " + std::to_string(i + 1));
    const std::vector<std::string> cells = split(lines[i + 1], '\t');
    ASSERT_EQ(cells.size(), 14u);
    const long long number = std::stoll(cells[4]), archo_number = std::stoll(cells[5]);
    ASSERT_GE(number, 1);
    ASSERT_LE(number, 10);
    if (i % 2 == 0) {
      EXPECT_EQ(number, static_cast<long long>(i / 2 + 1));
    }
    EXPECT_EQ(archo_number, hyperoval_of[i / 2]);
    ASSERT_GE(archo_number, 1);
    ASSERT_LE(archo_number, 6);
    record_map onto_class{k, m, arcs[static_cast<std::size_t>(number - 1)], rows_of(cells[8]), {},
                          std::stoi(cells[10])};
    record_map onto_archo{k, m, archo[static_cast<std::size_t>(archo_number - 1)],
                          rows_of(cells[11]), {}, std::stoi(cells[13])};
    for (const std::string& p : split(cells[9], ',')) onto_class.permutation.push_back(std::stoi(p));
    for (const std::string& p : split(cells[12], ',')) onto_archo.permutation.push_back(std::stoi(p));
    EXPECT_EQ(onto_class.frobenius, 0);
    EXPECT_EQ(map_problem(f, onto_class, inputs[i]), "");
    EXPECT_EQ(map_problem(f, onto_archo, inputs[i]), "");
  }
}

}  // namespace
}  // namespace arcs::test
