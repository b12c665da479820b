// The rejection pass: the exact arc lists of the small examples, the empty
// and single-record work files, the list name, and whole classifications
// (seeds, extensions and rejections) against the class minima found by a
// brute force over frames; the same files with one thread or several.

#include "support/keep_flag.h"
#include "passes/reject_pass.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/pass_support.h"
#include "support/reference.h"
#include "support/errors.h"

namespace {

using arcs::test::list_style;
using arcs::test::list_text;
using arcs::test::record_rows;
using arcs::test::under_123;

// ---- whole classifications ----

struct run_case {
  int q;
  int r;
  int points;
};

class reject_pass_test : public arcs::test::pass_directory {
 protected:
  // The arc list of dimension r after a run holds one record per projective
  // class of arcs, the smallest of its class, in increasing order.
  void expect_class_minima(int listing, const run_case& c) {
    SCOPED_TRACE(testing::Message() << "listing " << listing << " q " << c.q << " r " << c.r << " n " << c.points);
    const arcs::record_counter count = arcs::test::classify(run(listing, c.q), c.r, c.points);
    const int k = c.r + 1, m = c.points - k;
    const arcs::test::field_model f(c.q, listing);
    std::vector<record_rows> minima;
    for (const arcs::arc_matrix& a : arcs::test::class_minima(f, k, m, false))
      minima.push_back(arcs::test::to_rows(a, k, m));
    const std::string name = arcs::list_name(arcs::list_kind::arc, c.q, c.r, c.points);
    EXPECT_EQ(read(name), list_text(c.q, c.points, k, minima, list_style::counted));
    EXPECT_EQ(count.value(), static_cast<long long>(minima.size()));
  }
};

#ifndef ARCS_SLOW_TESTS

std::vector<record_rows> line_records(const std::vector<std::vector<int>>& second_rows) {
  std::vector<record_rows> out;
  for (const std::vector<int>& row : second_rows)
    out.push_back({std::vector<int>(row.size(), 1), row});
  return out;
}

TEST_F(reject_pass_test, the_five_point_seeds_of_gf7_keep_only_the_first) {
  write("work.txt",
             "7\n5\n2\n\n"
             "  1   1   1 \n  1   2   3 \n\n"
             "  1   1   1 \n  1   2   4 \n\n"
             "  1   1   1 \n  1   2   5 \n\n"
             "  0   0   0 \n\n3\n");
  const arcs::record_counter count = arcs::reject_pass(run(1, 7), 1);
  EXPECT_EQ(read("arc-7-1-5.txt"), "7\n5\n2\n\n  1  1  1\n  1  2  3\n\n  0  0  0\n\n1\n");
  EXPECT_EQ(count.count_billions, 0);
  EXPECT_EQ(count.count_units, 1);
}

struct reject_case {
  const char* what;
  int q;
  int d;
  int points;
  int k;
  std::vector<record_rows> work;
  std::vector<int> kept;  // positions in the work file
};

TEST_F(reject_pass_test, the_examples_keep_exactly_their_canonical_records) {
  const reject_case cases[] = {
      {"q 9, the five seeds of five points", 9, 1, 5, 2,
       line_records({{1, 2, 3}, {1, 2, 5}, {1, 3, 4}, {1, 3, 5}, {1, 5, 8}}),
       {0, 2}},
      {"q 7, the six-point arcs of the plane", 7, 2, 6, 3,
       under_123({{1, 3, 2}, {1, 3, 4}, {1, 3, 6}, {1, 4, 2}, {1, 5, 6}}),
       {0, 1, 2}},
      {"q 8, the eleven extensions of the plane", 8, 2, 6, 3,
       under_123({{1, 3, 2}, {1, 3, 5}, {1, 3, 6}, {1, 4, 2}, {1, 4, 5}, {1, 5, 4}, {1, 5, 7},
                  {1, 6, 4}, {1, 7, 2}, {1, 7, 4}, {1, 7, 6}}),
       {0, 1, 2, 5, 10}},
      // The first record is written whatever it holds: (1 5 6) is not canonical.
      {"q 7, a non-canonical first record", 7, 1, 4, 2, line_records({{1, 5}, {1, 2}, {1, 4}}),
       {0, 1}},
      // Each record is judged alone: a canonical record twice is kept twice.
      {"q 7, a canonical record repeated", 7, 2, 6, 3,
       under_123({{1, 3, 2}, {1, 3, 4}, {1, 3, 4}, {1, 5, 6}, {1, 3, 6}}),
       {0, 1, 2, 4}},
  };
  for (const reject_case& c : cases) {
    SCOPED_TRACE(c.what);
    write("work.txt", list_text(c.q, c.points, c.k, c.work, list_style::work));
    const arcs::record_counter count = arcs::reject_pass(run(1, c.q), c.d);
    std::vector<record_rows> kept;
    for (int at : c.kept) kept.push_back(c.work[static_cast<std::size_t>(at)]);
    const std::string name = arcs::list_name(arcs::list_kind::arc, c.q, c.d, c.points);
    EXPECT_EQ(read(name), list_text(c.q, c.points, c.k, kept, list_style::counted));
    EXPECT_EQ(count.value(), static_cast<long long>(kept.size()));
  }
}

TEST_F(reject_pass_test, an_empty_work_file_gives_an_empty_list_and_tests_nothing) {
  write("work.txt", list_text(7, 6, 3, {}, list_style::work));
  const long long before = arcs::perm_search_calls;
  const arcs::record_counter count = arcs::reject_pass(run(1, 7), 2);
  EXPECT_EQ(read("arc-7-2-6.txt"), "7\n6\n3\n\n  0  0  0\n\n0\n");
  EXPECT_EQ(count.value(), 0);
  EXPECT_EQ(arcs::perm_search_calls, before);
  EXPECT_EQ(files(), (std::vector<std::string>{"arc-7-2-6.txt", "work.txt"}));
}

TEST_F(reject_pass_test, a_single_record_is_written_without_a_test) {
  // (1 5 6) would be rejected by the first candidate if it were tested.
  const std::vector<record_rows> work = line_records({{1, 5, 6}});
  write("work.txt", list_text(7, 5, 2, work, list_style::seed_work));
  const long long before = arcs::perm_search_calls;
  const arcs::record_counter count = arcs::reject_pass(run(1, 7), 1);
  EXPECT_EQ(arcs::perm_search_calls, before);
  EXPECT_EQ(read("arc-7-1-5.txt"), list_text(7, 5, 2, work, list_style::counted));
  EXPECT_EQ(count.value(), 1);
}

TEST_F(reject_pass_test, the_list_is_named_by_the_dimension_and_the_headers_size) {
  const std::vector<record_rows> work = under_123({{1, 3, 2}});
  write("work.txt", list_text(7, 6, 3, work, list_style::work));
  // The header's 6 points name the list, the stage its dimension (not the header's 3 rows).
  arcs::reject_pass(run(1, 7), 2);
  EXPECT_EQ(files(), (std::vector<std::string>{"arc-7-2-6.txt", "work.txt"}));
  EXPECT_EQ(read("arc-7-2-6.txt"), list_text(7, 6, 3, work, list_style::counted));
}

TEST_F(reject_pass_test, the_field_order_of_the_name_comes_from_the_work_file) {
  write("work.txt", list_text(9, 5, 2, line_records({{1, 2, 3}, {1, 2, 5}}), list_style::work));
  arcs::reject_pass(run(1, 9), 1);
  EXPECT_EQ(read("arc-9-1-5.txt"),
            list_text(9, 5, 2, line_records({{1, 2, 3}}), list_style::counted));
  // A run over another field still names the list by the header's order.
  std::filesystem::remove(path("arc-9-1-5.txt"));
  arcs::reject_pass(run(1, 7), 1);
  EXPECT_EQ(files(), (std::vector<std::string>{"arc-9-1-5.txt", "work.txt"}));
}

TEST_F(reject_pass_test, an_order_without_a_field_touches_no_file) {
  const std::string earlier = list_text(7, 5, 2, line_records({{1, 2, 3}}), list_style::counted);
  write("arc-7-1-5.txt", earlier);
  write("work.txt", list_text(10, 5, 2, line_records({{1, 2, 3}}), list_style::work));
  EXPECT_ERROR(arcs::reject_pass(run(1, 7), 1), arcs::error_kind::list);
  EXPECT_EQ(files(), (std::vector<std::string>{"arc-7-1-5.txt", "work.txt"}));
  EXPECT_EQ(read("arc-7-1-5.txt"), earlier);
}

// ---- runs ----

TEST_F(reject_pass_test, a_run_lists_the_smallest_record_of_every_class) {
  const run_case cases[] = {{5, 1, 4},  {7, 1, 5},  {9, 1, 5},  {11, 1, 6}, {13, 1, 6},
                            {16, 1, 5}, {5, 2, 6},  {7, 2, 6},  {8, 2, 6},  {9, 2, 6},
                            {8, 2, 7},  {9, 2, 7},  {8, 2, 10}, {11, 2, 6}, {7, 3, 7},
                            {8, 3, 7},  {9, 3, 7},  {7, 4, 8}};
  for (int listing : {1, 2})
    for (const run_case& c : cases) expect_class_minima(listing, c);
}

// The rejection pass reads a large work file in batches; the list must not
// depend on how many threads test them.
TEST_F(reject_pass_test, the_list_is_the_same_with_one_two_or_eight_threads) {
  const arcs::pass_context one = run(1, 13);
  arcs::seed_pass(one, 7);
  arcs::reject_pass(one, 1);
  arcs::extend_pass(one, 2, 7);
  const std::string work = read("work.txt");
  ASSERT_GT(arcs::test::parse_records(work).size(), 1100u) << "the work file should span batches";
  std::string first;
  for (int threads : {1, 2, 8}) {
    write("work.txt", work);
    arcs::reject_pass(run(1, 13, threads), 2);
    const std::string list = read("arc-13-2-8.txt");
    if (threads == 1)
      first = list;
    else
      EXPECT_EQ(list, first) << threads << " threads";
  }
  EXPECT_GT(arcs::test::parse_records(first).size(), 1u);
}

#else  // the long sweeps

TEST_F(reject_pass_test, longer_runs_list_the_smallest_record_of_every_class) {
  const run_case cases[] = {{13, 2, 7}, {16, 2, 6}, {11, 2, 8}, {9, 4, 8}, {8, 5, 9},
                            {8, 3, 8},  {13, 1, 8}, {17, 1, 7}, {19, 1, 6}, {25, 1, 6},
                            {32, 1, 5}, {7, 5, 9},  {27, 1, 7}, {31, 1, 7}, {32, 1, 7}};
  for (int listing : {1, 2})
    for (const run_case& c : cases) expect_class_minima(listing, c);
}

#endif

}  // namespace
