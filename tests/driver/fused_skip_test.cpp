// Without the work file a record's search leaves out the new rows that an
// element of its stabiliser takes to smaller ones. The lists and lines must
// stay those of the full search through the work file: whole runs whose
// records are long enough to be searched so, with the large stabilisers of
// the conics, the hyperovals and the normal rational curves, with many
// records of small stabilisers, both listings, PGL and PGammaL, on one
// thread and several.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_program.h"
#include "whole_run.h"

namespace arcs::test {
namespace {

class fused_skip : public testing::TestWithParam<run_case> {};

TEST_P(fused_skip, leaves_every_list_and_line_as_the_full_search_writes_them) {
  const run_case& c = GetParam();
  const std::vector<std::string> args = {"-l", std::to_string(c.listing), "-q",
                                         std::to_string(c.q), "-r", std::to_string(c.r),
                                         "-n", std::to_string(c.n)};
  run_dir full;
  std::vector<std::string> with_work = args;
  with_work.insert(with_work.end(), {"-j", "3"});
  const run_result reference = run_program(full, with_work, "");
  ASSERT_EQ(reference.status, 0) << reference.err;
  std::vector<std::pair<std::string, std::string>> lists = full.contents();
  std::erase_if(lists, [](const auto& file) { return file.first == "work.txt"; });
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(std::string("--no-work-file -j ") + threads);
    std::vector<std::string> fused = args;
    fused.insert(fused.end(), {"--no-work-file", "-j", threads});
    run_dir dir;
    const run_result result = run_program(dir, fused, "");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, reference.out);
    EXPECT_TRUE(dir.contents() == lists) << "the lists differ from the full search's";
  }
}

const run_case skip_cases[] = {
    {1, 11, 2, 12}, {1, 17, 2, 18}, {2, 23, 2, 24},  // conics
    {2, 13, 2, 15}, {1, 9, 2, 11},                   // no (q + 2)-arc for odd q
    {1, 8, 2, 10}, {2, 16, 2, 18}, {1, 16, 2, 17},   // hyperovals and their subsets
    {1, 13, 2, 10}, {2, 17, 2, 12}, {2, 11, 2, 10},  // many records, small stabilisers
    {1, 11, 3, 12}, {2, 13, 4, 14}, {1, 16, 3, 17},  // normal rational curves, and q + 1 in PG(3, 16)
    {1, 13, 3, 12}, {2, 9, 3, 11},                   // many records of the plane extended to space
};

INSTANTIATE_TEST_SUITE_P(runs, fused_skip, testing::ValuesIn(skip_cases),
                         [](const auto& info) { return test_name(describe(info.param)); });

}  // namespace
}  // namespace arcs::test
