// The larger pairs of dual runs (see counts_test.cpp): arcs of n points in
// PG(r, q) and in PG(n - r - 2, q) have the same number of classes, also up
// to field automorphisms. Each pair takes seconds.

#include <gtest/gtest.h>

#include "run_program.h"
#include "whole_run.h"

namespace arcs::test {
namespace {

const run_case large_dual_runs[] = {
    {1, 16, 2, 8}, {1, 17, 2, 8}, {1, 19, 2, 7}, {1, 23, 2, 7}, {2, 25, 2, 7},
    {1, 27, 2, 7}, {1, 29, 2, 7}, {2, 31, 2, 7}, {1, 32, 2, 7},
};

class large_dual_arcs : public testing::TestWithParam<run_case> {};

TEST_P(large_dual_arcs, have_as_many_classes) {
  const run_case& c = GetParam();
  EXPECT_EQ(finals_of(c, counts_of_run(c)), finals_of(dual_of(c), counts_of_run(dual_of(c))))
      << describe(c) << " against " << describe(dual_of(c));
}

INSTANTIATE_TEST_SUITE_P(counts, large_dual_arcs, testing::ValuesIn(large_dual_runs),
                         [](const auto& info) { return test_name(describe(info.param)); });

// Segre for larger q: one class of (q + 1)-arcs in PG(2, q), complete.
TEST(counts, conics_of_PG_2_19_are_the_only_ovals) {
  const std::vector<long long> counts = counts_of_run({1, 19, 2, 20});
  EXPECT_EQ(counts, (std::vector<long long>{1, 1, 1}));
}

}  // namespace
}  // namespace arcs::test
