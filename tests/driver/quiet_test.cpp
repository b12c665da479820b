// --quiet: a batch run prints no stage lines but one line per final list
// (name, records and, with --stabilisers, the mass), leaves the same files
// as a run without it, and the dialogue prints as ever.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_program.h"
#include "whole_run.h"

namespace arcs::test {
namespace {

struct quiet_case {
  run_case run;
  bool stabilisers;
};

void PrintTo(const quiet_case& c, std::ostream* os) {
  PrintTo(c.run, os);
  *os << (c.stabilisers ? ", --stabilisers" : "");
}

std::vector<std::string> arguments(const run_case& c) {
  return {"-l", std::to_string(c.listing), "-q", std::to_string(c.q), "-r", std::to_string(c.r),
          "-n", std::to_string(c.n), "-j", "2"};
}

class Quiet : public ::testing::TestWithParam<quiet_case> {};

TEST_P(Quiet, PrintsOneLinePerFinalListAndTheSameFiles) {
  const quiet_case c = GetParam();
  std::vector<std::string> args = arguments(c.run);
  if (c.stabilisers) args.push_back("--stabilisers");
  run_dir loud_dir, quiet_dir;
  const run_result loud = run_program(loud_dir, args, "");
  ASSERT_EQ(loud.status, 0) << loud.err;
  args.push_back("--quiet");
  const run_result quiet = run_program(quiet_dir, args, "");
  ASSERT_EQ(quiet.status, 0) << quiet.err;

  // The final lists in the order the stages write them, counted from the files.
  const bool proper = c.run.q == 4 || c.run.q == 8 || c.run.q == 9 || c.run.q == 16 ||
                      c.run.q == 25 || c.run.q == 27 || c.run.q == 32;
  std::vector<const char*> prefixes = {"arc-"};
  if (proper) prefixes.push_back("archo-");
  if (c.run.r > 1) prefixes.push_back("complete-");
  if (proper && c.run.r > 1) prefixes.push_back("completo-");
  std::string expected;
  for (const char* prefix : prefixes) {
    const std::string name = list_name(prefix, c.run.q, c.run.r, c.run.n);
    const auto list = list_in(quiet_dir, name);
    ASSERT_TRUE(list) << name;
    expected += name + "\t" + std::to_string(list->records.size());
    if (c.stabilisers) {
      const std::string mass = mass_of(quiet.err, name);
      EXPECT_FALSE(mass.empty()) << quiet.err;
      expected += "\t" + mass;
    }
    expected += "\n";
  }
  EXPECT_EQ(quiet.out, expected);
  EXPECT_EQ(quiet_dir.contents(), loud_dir.contents());
}

const quiet_case quiet_cases[] = {
    {{1, 7, 2, 6}, false}, {{1, 8, 2, 6}, true}, {{2, 9, 1, 5}, true}, {{1, 5, 3, 7}, false}};
INSTANTIATE_TEST_SUITE_P(Runs, Quiet, ::testing::ValuesIn(quiet_cases));

TEST(Quiet, LeavesTheDialogueAsItIs) {
  const run_case c{2, 8, 2, 6};
  run_dir loud_dir, quiet_dir;
  const run_result loud = run_program(loud_dir, {}, answers(c.listing, c.q, c.r, c.n));
  const run_result quiet = run_program(quiet_dir, {"--quiet"}, answers(c.listing, c.q, c.r, c.n));
  ASSERT_EQ(loud.status, 0) << loud.err;
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.out, loud.out);
  EXPECT_EQ(quiet_dir.contents(), loud_dir.contents());
}

}  // namespace
}  // namespace arcs::test
