// The seeds on the projective line: the exact work files of the small
// examples, the whole line and the empty case, and a brute-force check that
// the thinning never loses the smallest record of a projective class.

#include "passes/seed_pass.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/pass_support.h"
#include "support/reference.h"
#include "support/errors.h"

namespace {

using arcs::test::list_style;
using arcs::test::list_text;
using arcs::test::record_rows;

class seed_pass_test : public arcs::test::pass_directory {};

// Seeds with second rows (1, s...) under the all-ones row.
std::vector<record_rows> seeds(const std::vector<std::vector<int>>& second_rows) {
  std::vector<record_rows> out;
  for (const std::vector<int>& row : second_rows)
    out.push_back({std::vector<int>(row.size(), 1), row});
  return out;
}

TEST_F(seed_pass_test, five_points_of_the_line_over_gf7_give_the_documented_work_file) {
  arcs::seed_pass(run(1, 7), 5);
  EXPECT_EQ(read("work.txt"),
            "7\n5\n2\n\n"
            "  1   1   1 \n  1   2   3 \n\n"
            "  1   1   1 \n  1   2   4 \n\n"
            "  1   1   1 \n  1   2   5 \n\n"
            "  0   0   0 \n\n3\n");
}

struct seed_case {
  int listing;
  int q;
  int points;
  std::vector<std::vector<int>> second_rows;
};

TEST_F(seed_pass_test, small_lines_give_exactly_the_expected_seeds) {
  const seed_case cases[] = {
      // x is written when x <= 1/x as codes: 1/2 = 4, 1/3 = 5, 1/6 = 6 in GF(7).
      {1, 7, 4, {{1, 2}, {1, 3}, {1, 6}}},
      // In B-list labels the inverse of label a is 8 - a.
      {2, 7, 4, {{1, 2}, {1, 3}, {1, 4}}},
      {1, 8, 5, {{1, 2, 3}, {1, 2, 4}, {1, 2, 6}, {1, 3, 7}}},
      // GF(3): the single value 2 is its own inverse.
      {1, 3, 4, {{1, 2}}},
      {2, 3, 4, {{1, 2}}},
  };
  for (const seed_case& c : cases) {
    SCOPED_TRACE(testing::Message() << "listing " << c.listing << " q " << c.q << " n' " << c.points);
    arcs::seed_pass(run(c.listing, c.q), c.points);
    EXPECT_EQ(read("work.txt"),
              list_text(c.q, c.points, 2, seeds(c.second_rows), list_style::seed_work));
  }
}

TEST_F(seed_pass_test, the_whole_line_has_exactly_one_seed) {
  const int orders[] = {3, 4, 5, 7, 8, 9, 16, 25, 27, 29, 31, 32};
  for (int listing : {1, 2})
    for (int order : orders) {
      SCOPED_TRACE(testing::Message() << "listing " << listing << " q " << order);
      arcs::seed_pass(run(listing, order), order + 1);
      std::vector<int> row{1};
      for (int v = 2; v < order; ++v) row.push_back(v);
      EXPECT_EQ(read("work.txt"),
                list_text(order, order + 1, 2, seeds({row}), list_style::seed_work));
    }
}

TEST_F(seed_pass_test, one_point_more_than_the_line_holds_gives_an_empty_work_file) {
  // q = 32 with 34 points asks for 31 free entries, one more than any other input.
  const int orders[] = {3, 7, 8, 9, 31, 32};
  for (int listing : {1, 2})
    for (int order : orders) {
      SCOPED_TRACE(testing::Message() << "listing " << listing << " q " << order);
      arcs::seed_pass(run(listing, order), order + 2);
      EXPECT_EQ(read("work.txt"), list_text(order, order + 2, 2, {}, list_style::seed_work));
    }
}

TEST_F(seed_pass_test, a_field_order_without_a_field_has_no_field_to_seed) {
  // A run's field exists only for the supported orders; a work file naming
  // another order is refused by the rejection pass before it writes a list.
  for (int order : {6, 10, 12, 15, 26, 30}) {
    SCOPED_TRACE(testing::Message() << "q " << order);
    EXPECT_FALSE(arcs::is_supported_order(order));
    write("work.txt", std::to_string(order) + "\n5\n2\n\n  1   1   1 \n  1   2   3 \n\n  0   0   0 \n\n1\n");
    EXPECT_ERROR(arcs::reject_pass(run(1, 7), 1), arcs::error_kind::list);
    EXPECT_EQ(files(), std::vector<std::string>{"work.txt"});
  }
}

TEST_F(seed_pass_test, the_seed_pass_counts_only_the_seeds_it_writes) {
  // Six points of the line over GF(11), then the whole line, which has one
  // seed: the stage's figures gain the seeds written and nothing read.
  arcs::stage_stats stats;
  arcs::pass_context stage = run(1, 11);
  stage.stats = &stats;
  arcs::seed_pass(stage, 6);
  const std::string work = read("work.txt");
  const long long seeds = static_cast<long long>(arcs::test::parse_records(work).size());
  EXPECT_GT(seeds, 1);
  EXPECT_EQ(stats.records_written.load(), seeds);
  EXPECT_EQ(stats.records_read.load(), 0);
  EXPECT_EQ(stats.bytes_written.load(), static_cast<long long>(work.size()));
  arcs::seed_pass(stage, 12);
  EXPECT_EQ(stats.records_written.load(), seeds + 1);
}

TEST_F(seed_pass_test, rewriting_the_work_file_replaces_it) {
  write("work.txt", std::string(5000, 'x'));
  arcs::seed_pass(run(1, 7), 5);
  EXPECT_EQ(arcs::test::parse_records(read("work.txt")).size(), 3u);
  EXPECT_EQ(read("work.txt").find('x'), std::string::npos);
}

// The seeds are the candidates the rejection pass starts from: the smallest
// record of every projective class of point sets of the line must be among
// them, in both listings. The classes are found by brute force over frames.
TEST_F(seed_pass_test, every_class_of_point_sets_keeps_its_smallest_record_as_a_seed) {
  struct line_case {
    int q;
    int points;
  };
  const line_case cases[] = {{5, 4},  {5, 5},  {7, 4},  {7, 5},  {7, 6},  {8, 4},  {8, 5},
                             {8, 6},  {8, 7},  {9, 5},  {9, 6},  {11, 5}, {11, 6}, {11, 7},
                             {13, 6}, {16, 5}, {17, 6}, {23, 6}, {25, 6}, {27, 6}, {29, 5},
                             {31, 6}, {32, 5}, {32, 6}, {32, 7}};
  for (int listing : {1, 2})
    for (const line_case& c : cases) {
      SCOPED_TRACE(testing::Message() << "listing " << listing << " q " << c.q << " n' " << c.points);
      const arcs::test::field_model f(c.q, listing);
      const int m = c.points - 2;
      arcs::seed_pass(run(listing, c.q), c.points);
      const std::vector<record_rows> written = arcs::test::parse_records(read("work.txt"));
      std::vector<record_rows> minima;
      for (const arcs::arc_matrix& a : arcs::test::class_minima(f, 2, m, false))
        minima.push_back(arcs::test::to_rows(a, 2, m));
      ASSERT_FALSE(minima.empty());
      // Both lists are in increasing order, so the minima form a subsequence.
      std::size_t at = 0;
      for (const record_rows& rec : written)
        if (at < minima.size() && rec == minima[at]) ++at;
      EXPECT_EQ(at, minima.size()) << "class minima missing from " << written.size() << " seeds";
    }
}

}  // namespace
