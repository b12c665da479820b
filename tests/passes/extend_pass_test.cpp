// The extension pass: the exact work files of the small examples, the minor
// test and the pre-filter on the GF(5) example, and both against a brute
// force: the minors by the arc property of the extended point set, the
// pre-filter by the normal forms of the k*m frames on the record's own basis
// points, and the enumeration by every new row that passes both.

#include "support/keep_flag.h"
#include "passes/extend_pass.h"
#include "engine/parallel.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "field/field.h"
#include "support/extension_reference.h"
#include "support/pass_support.h"
#include "support/reference.h"
#include "support/errors.h"

namespace {

using arcs::test::list_style;
using arcs::test::list_text;
using arcs::test::record_rows;
using arcs::test::under_123;

class extend_pass_test : public arcs::test::pass_directory {};

// ---- checks against the brute force ----

struct plane_case {
  int q;
  int k;  // rows of the extended records
  int m;
};

// Every new row of every canonical record of k-1 rows, walked column by
// column: the minor test of each column agrees with the arc property of the
// point set so far, the pre-filter of every complete row with the brute
// force, and the enumeration writes exactly the rows both accept, in order.
void check_extensions(int listing, const plane_case& c, int& kept_total, int& dropped_total) {
  SCOPED_TRACE(testing::Message() << "listing " << listing << " q " << c.q << " k " << c.k << " m " << c.m);
  const arcs::test::field_model f(c.q, listing);
  const int k = c.k, m = c.m;
  const std::vector<arcs::arc_matrix> inputs = arcs::test::class_minima(f, k - 1, m, false);
  const arcs::field_context field = arcs::make_field(c.q, listing);
  for (const arcs::arc_matrix& input : inputs) {
    arcs::arc_matrix a = input;
    a[k - 1][0] = 1;
    std::vector<int> expected_rows;
    // Column j of the new row over 2 .. q-1, deeper only when the arc holds.
    auto walk = [&](auto&& self, int j) -> void {
      for (int v = 2; v < c.q; ++v) {
        a[k - 1][j] = v;
        arcs::arc_matrix part{};
        for (int i = 0; i < k; ++i)
          for (int t = 0; t <= j; ++t) part[i][t] = a[i][t];
        const bool arc_so_far = arcs::test::is_arc(f, k, arcs::test::points_of(f, part, k, j + 1));
        ASSERT_EQ(arcs::column_minors_nonzero(field, a, k, j), arc_so_far) << "column " << j << " value " << v;
        if (!arc_so_far) continue;
        if (j + 1 < m) {
          self(self, j + 1);
          continue;
        }
        const bool keep = arcs::test::prefilter_reference(f, a, k, m);
        arcs::keep_flag = 7;
        arcs::extension_prefilter(field, a, k, m);
        ASSERT_EQ(arcs::keep_flag, keep ? 1 : 0);
        ASSERT_EQ(arcs::prefilter_keeps(field, a, k, m), keep);
        if (keep) {
          for (int t = 1; t < m; ++t) expected_rows.push_back(a[k - 1][t]);
          ++kept_total;
        } else {
          ++dropped_total;
        }
      }
    };
    walk(walk, 1);
    arcs::arc_matrix b = input;
    std::vector<int> produced;
    arcs::enumerate_new_rows(field, b, k, m, produced);
    EXPECT_EQ(produced, expected_rows);
  }
}

// Records of random arcs whose row 1 is increasing, as every extended
// record's is, and the smallest few normal forms of the k*m frames of each:
// the first is kept, the next ones are beaten by few frames.
void prefilter_sweep(const std::vector<plane_case>& cases, int arcs_per_case, bool curve, unsigned seed,
                     int& kept, int& dropped) {
  for (int listing : {1, 2})
    for (const plane_case& c : cases) {
      SCOPED_TRACE(testing::Message() << "listing " << listing << " q " << c.q << " k " << c.k << " m " << c.m);
      const arcs::test::field_model f(c.q, listing);
      const arcs::field_context field = arcs::make_field(c.q, listing);
      std::mt19937 rng(seed++);
      for (int t = 0; t < arcs_per_case; ++t) {
        const arcs::test::arc pts = curve ? arcs::test::curve_arc(f, c.k, c.k + c.m, rng)
                                   : arcs::test::random_arc_points(f, c.k, c.k + c.m, rng);
        std::vector<arcs::arc_matrix> records;
        for (int u = 0; u < 3; ++u) records.push_back(arcs::test::random_record(f, pts, c.k, c.m, rng, true));
        const std::vector<arcs::arc_matrix> near = arcs::test::basis_candidates(f, records[0], c.k, c.m);
        for (std::size_t at : {0, 1, 2, 4})
          if (at < near.size()) records.push_back(near[at]);
        for (std::size_t u = 0; u < records.size(); ++u) {
          const arcs::arc_matrix& a = records[u];
          const bool keep = arcs::test::prefilter_reference(f, a, c.k, c.m);
          arcs::keep_flag = 7;
          arcs::extension_prefilter(field, a, c.k, c.m);
          EXPECT_EQ(arcs::keep_flag, keep ? 1 : 0) << "arc " << t << " record " << u;
          EXPECT_EQ(arcs::prefilter_keeps(field, a, c.k, c.m), keep) << "arc " << t << " record " << u;
          (keep ? kept : dropped) += 1;
        }
      }
    }
}

#ifndef ARCS_SLOW_TESTS

// ---- the examples ----

TEST_F(extend_pass_test, the_gf5_line_of_four_points_gives_the_documented_work_file) {
  write("arc-5-1-4.txt", list_text(5, 4, 2, {{{1, 1}, {1, 2}}}, list_style::counted));
  arcs::extend_pass(run(1, 5), 2, 4);
  EXPECT_EQ(read("work.txt"), "5\n5\n3\n\n  1  1\n  1  2\n  1  3\n\n  0  0\n\n1\n");
}

struct extension_case {
  const char* what;
  int listing;
  int q;
  int d;       // the dimension extended to
  int points;  // points of the input arcs
  std::vector<record_rows> input;
  std::vector<record_rows> output;
};

TEST_F(extend_pass_test, the_examples_give_exactly_their_extensions) {
  const std::vector<record_rows> seed123 = {{{1, 1, 1}, {1, 2, 3}}};
  const std::vector<record_rows> plane7 = under_123({{1, 3, 2}, {1, 3, 4}, {1, 3, 6}});
  const extension_case cases[] = {
      {"q 7 into the plane", 1, 7, 2, 5, seed123,
       under_123({{1, 3, 2}, {1, 3, 4}, {1, 3, 6}, {1, 4, 2}, {1, 5, 6}})},
      {"q 7 into the plane, B-list", 2, 7, 2, 5, seed123,
       under_123({{1, 3, 2}, {1, 3, 5}, {1, 4, 2}, {1, 4, 6}, {1, 5, 2}})},
      {"q 8 into the plane", 1, 8, 2, 5, seed123,
       under_123({{1, 3, 2}, {1, 3, 5}, {1, 3, 6}, {1, 4, 2}, {1, 4, 5}, {1, 5, 4}, {1, 5, 7},
                  {1, 6, 4}, {1, 7, 2}, {1, 7, 4}, {1, 7, 6}})},
      // Only the first of the three plane arcs has a fourth row.
      {"q 7 into space", 1, 7, 3, 6, plane7, {{{1, 1, 1}, {1, 2, 3}, {1, 3, 2}, {1, 5, 6}}}},
      {"an empty list", 1, 7, 3, 6, {}, {}},
  };
  for (const extension_case& c : cases) {
    SCOPED_TRACE(c.what);
    const int k = c.d + 1;
    write(arcs::list_name(arcs::list_kind::arc, c.q, c.d - 1, c.points),
               list_text(c.q, c.points, k - 1, c.input, list_style::counted));
    arcs::extend_pass(run(c.listing, c.q), c.d, c.points);
    EXPECT_EQ(read("work.txt"), list_text(c.q, c.points + 1, k, c.output, list_style::work));
  }
}

TEST_F(extend_pass_test, the_work_file_is_replaced_and_the_stage_counts_its_own_records) {
  write("work.txt", std::string(3000, 'x'));
  write("arc-7-1-5.txt", list_text(7, 5, 2, {{{1, 1, 1}, {1, 2, 3}}}, list_style::counted));
  arcs::stage_stats stats;
  arcs::pass_context stage = run(1, 7);
  stage.stats = &stats;
  arcs::extend_pass(stage, 2, 5);
  EXPECT_EQ(read("work.txt").find('x'), std::string::npos);
  EXPECT_EQ(arcs::test::parse_records(read("work.txt")).size(), 5u);
  EXPECT_EQ(stats.records_read.load(), 1);
  EXPECT_EQ(stats.records_written.load(), 5);
  EXPECT_EQ(stats.bytes_written.load(), static_cast<long long>(read("work.txt").size()));
}

TEST_F(extend_pass_test, an_order_without_a_field_touches_no_file) {
  // The list the pass reads names an order without a field.
  write("arc-7-1-5.txt", "12\n5\n2\n\n  1  1  1\n  1  2  3\n\n  0  0  0\n\n1\n");
  EXPECT_ERROR(arcs::extend_pass(run(1, 7), 2, 5), arcs::error_kind::list);
  EXPECT_EQ(files(), std::vector<std::string>{"arc-7-1-5.txt"});
}

// ---- the minor test and the pre-filter on the GF(5) example ----

TEST(extension_tests, the_gf5_new_rows_fail_pass_and_drop_as_documented) {
  const arcs::field_context field = arcs::make_field(5, 1);
  arcs::arc_matrix a = arcs::test::to_matrix({{1, 1}, {1, 2}, {1, 2}});
  // (1 2) under (1 2): the 2 x 2 minor on rows (2, 1), columns (1, 0) is zero.
  EXPECT_FALSE(arcs::column_minors_nonzero(field, a, 3, 1));
  a[2][1] = 3;
  EXPECT_TRUE(arcs::column_minors_nonzero(field, a, 3, 1));
  arcs::extension_prefilter(field, a, 3, 2);
  EXPECT_EQ(arcs::keep_flag, 1);
  EXPECT_TRUE(arcs::prefilter_keeps(field, a, 3, 2));
  a[2][1] = 4;
  EXPECT_TRUE(arcs::column_minors_nonzero(field, a, 3, 1));
  // Dividing the columns by row 1 gives (3 2) below it; rows exchanged, (2 3) < (2 4).
  arcs::extension_prefilter(field, a, 3, 2);
  EXPECT_EQ(arcs::keep_flag, 0);
  EXPECT_FALSE(arcs::prefilter_keeps(field, a, 3, 2));

  std::vector<int> kept;
  arcs::arc_matrix input = arcs::test::to_matrix({{1, 1}, {1, 2}});
  arcs::enumerate_new_rows(field, input, 3, 2, kept);
  EXPECT_EQ(kept, std::vector<int>({3}));
}

// ---- against the brute force ----

TEST(extension_tests, minors_prefilter_and_enumeration_agree_with_the_brute_force) {
  const plane_case cases[] = {{5, 3, 2}, {7, 3, 3}, {8, 3, 3}, {9, 3, 3}, {9, 3, 4}, {11, 3, 3},
                              {8, 3, 5}, {7, 4, 3}, {8, 4, 3}, {9, 4, 3}, {11, 4, 3}, {8, 5, 2},
                              {13, 3, 3}, {11, 5, 3}};
  int kept = 0, dropped = 0;
  for (int listing : {1, 2})
    for (const plane_case& c : cases) check_extensions(listing, c, kept, dropped);
  EXPECT_GT(kept, 50);
  EXPECT_GT(dropped, 50);
}

TEST(extension_tests, the_prefilter_agrees_with_the_brute_force_on_random_arcs) {
  int kept = 0, dropped = 0;
  prefilter_sweep({{7, 3, 4}, {11, 3, 5}, {13, 3, 7}, {9, 4, 4}, {11, 4, 5}, {11, 5, 4},
                   {13, 5, 5}, {13, 6, 3}, {8, 3, 7}, {16, 4, 4}},
                  3, false, 3, kept, dropped);
  EXPECT_GT(kept, 20);
  EXPECT_GT(dropped, 20);
}

// ---- threads ----

TEST_F(extend_pass_test, the_work_file_is_the_same_with_one_two_or_eight_threads) {
  arcs::test::classify(run(1, 13), 2, 8);
  const std::string list = read("arc-13-2-8.txt");
  ASSERT_GT(arcs::test::parse_records(list).size(), 64u) << "the list should span batches";
  std::string first;
  for (int threads : {1, 2, 8}) {
    arcs::extend_pass(run(1, 13, threads), 3, 8);
    const std::string work = read("work.txt");
    if (threads == 1)
      first = work;
    else
      EXPECT_EQ(work, first) << threads << " threads";
  }
  EXPECT_GT(arcs::test::parse_records(first).size(), 0u);
}

// Far more input records than the window of two threads has places, so that
// the records' ring is reused while later jobs are still in flight.
TEST_F(extend_pass_test, a_long_list_wraps_the_window_with_the_same_work_file) {
  arcs::test::classify(run(1, 13), 2, 8);
  std::vector<arcs::arc_matrix> records;
  {
    arcs::list_reader in(path("arc-13-2-8.txt"));
    in.read_list_header();
    arcs::arc_matrix a;
    while (in.read_record(a)) records.push_back(a);
  }
  ASSERT_FALSE(records.empty());
  const int copies = 12000;
  {
    arcs::list_writer out(path("arc-13-2-8.txt"));
    out.write_list_header({13, 8, 3});
    for (int i = 0; i < copies; ++i) out.write_record(records[static_cast<std::size_t>(i) % records.size()]);
    out.write_list_end();
    out.commit();
  }
  const arcs::field_context& gf13 = field(1, 13);
  std::string first;
  for (int threads : {1, 2}) {
    arcs::thread_window& threads_window = window(threads);
    ASSERT_GT(copies, 2 * threads_window.slots());
    arcs::extend_pass(arcs::pass_context{gf13, threads_window, directory_}, 3, 8);
    const std::string work = read("work.txt");
    if (threads == 1)
      first = work;
    else
      EXPECT_TRUE(work == first) << "the work files differ";
  }
}

#else  // the long sweeps

TEST(extension_tests, the_prefilter_agrees_with_the_brute_force_on_records_of_many_rows) {
  int kept = 0, dropped = 0;
  prefilter_sweep({{11, 6, 4}, {13, 6, 6}, {13, 7, 4}, {17, 7, 5}, {19, 8, 4}, {13, 4, 9}, {25, 5, 6}},
                  2, true, 40, kept, dropped);
  prefilter_sweep({{13, 4, 6}, {16, 5, 4}, {17, 3, 9}}, 4, false, 60, kept, dropped);
  EXPECT_GT(kept, 20);
  EXPECT_GT(dropped, 20);
}

TEST(extension_tests, larger_extensions_agree_with_the_brute_force) {
  const plane_case cases[] = {{16, 3, 3}, {13, 3, 4}, {11, 4, 4}, {9, 5, 3}, {13, 4, 3}};
  int kept = 0, dropped = 0;
  for (int listing : {1, 2})
    for (const plane_case& c : cases) check_extensions(listing, c, kept, dropped);
  EXPECT_GT(kept, 50);
  EXPECT_GT(dropped, 50);
}

#endif

}  // namespace
