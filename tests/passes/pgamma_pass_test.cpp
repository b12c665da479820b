// The automorphism reduction: the Frobenius power step on every element,
// the exact "archo-" lists of the examples, the empty and single-record
// lists, the verdict against a brute force over every frame choice of every
// non-identity Frobenius image, whole runs against the class minima under
// the semilinear group, and the same list with one thread or several.

#include "support/keep_flag.h"
#include "passes/pgamma_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "field/field.h"
#include "support/frobenius_reference.h"
#include "support/pass_support.h"
#include "support/reference.h"

namespace {

using arcs::test::frobenius_field;
using arcs::test::power_field;
using arcs::test::proper_powers;

using arcs::test::list_style;
using arcs::test::list_text;
using arcs::test::record_rows;
using arcs::test::under_123;

// ---- the verdict ----

struct random_shape {
  int q;
  int k;
  int m;
};

// Records of random arcs: of random frames, and the smallest records under
// the projective group alone (which the Frobenius images may still beat).
// Counts the verdicts of the brute force.
void frobenius_sweep(const std::vector<random_shape>& shapes, int arcs_per_shape, unsigned seed,
                     int& kept, int& rejected) {
  for (int listing : {1, 2})
    for (const random_shape& c : shapes) {
      SCOPED_TRACE(testing::Message() << "listing " << listing << " q " << c.q << " k " << c.k << " m " << c.m);
      const power_field pf = *std::find_if(std::begin(proper_powers), std::end(proper_powers),
                                           [&](const power_field& x) { return x.q == c.q; });
      const arcs::test::field_model f(c.q, listing);
      const arcs::field_context field = frobenius_field(pf, listing);
      std::mt19937 rng(seed++);
      arcs::frame_workspace work;
      for (int t = 0; t < arcs_per_shape; ++t) {
        const arcs::test::arc pts = arcs::test::random_arc_points(f, c.k, c.k + c.m, rng);
        const std::vector<arcs::arc_matrix> near = arcs::test::sorted_candidates(f, pts, c.k, c.m);
        std::vector<arcs::arc_matrix> records = {near[0], arcs::test::random_record(f, pts, c.k, c.m, rng, true),
                                                 arcs::test::random_record(f, pts, c.k, c.m, rng, false)};
        for (std::size_t at : {1, 3})
          if (at < near.size()) records.push_back(near[at]);
        for (std::size_t u = 0; u < records.size(); ++u) {
          const arcs::arc_matrix& s = records[u];
          arcs::arc_matrix copy = s;
          const bool keep = arcs::test::frobenius_reference(f, s, c.k, c.m);
          arcs::keep_flag = 7;
          arcs::is_canonical_frobenius(field, copy, c.k, c.m);
          EXPECT_EQ(arcs::keep_flag, keep ? 1 : 0) << "arc " << t << " record " << u;
          EXPECT_EQ(arcs::frobenius_keeps(work, field, copy, c.k, c.m), keep) << "arc " << t << " record " << u;
          EXPECT_EQ(arcs::test::entries(copy, c.k, c.m), arcs::test::entries(s, c.k, c.m));
          (keep ? kept : rejected) += 1;
        }
      }
    }
}

// ---- whole runs ----

struct run_case {
  int q;
  int r;
  int points;
};

class pgamma_pass_test : public arcs::test::pass_directory {
 protected:
  // After a run the "archo-" list holds the smallest record of every class
  // under projective maps and field automorphisms together, and it is a
  // subsequence of the "arc-" list.
  void expect_semilinear_minima(int listing, const run_case& c) {
    SCOPED_TRACE(testing::Message() << "listing " << listing << " q " << c.q << " r " << c.r << " n " << c.points);
    const arcs::pass_context stage = run(listing, c.q);
    arcs::test::classify(stage, c.r, c.points);
    const arcs::record_counter count = arcs::pgamma_pass(stage, c.r, c.points);
    const int k = c.r + 1, m = c.points - k;
    const std::vector<record_rows> arc_list =
        arcs::test::parse_records(read(arcs::list_name(arcs::list_kind::arc, c.q, c.r, c.points)));
    const std::string archo = read(arcs::list_name(arcs::list_kind::archo, c.q, c.r, c.points));
    const std::vector<record_rows> archo_list = arcs::test::parse_records(archo);
    std::size_t at = 0;
    for (const record_rows& rec : arc_list)
      if (at < archo_list.size() && rec == archo_list[at]) ++at;
    EXPECT_EQ(at, archo_list.size()) << "not a subsequence of the arc list";
    EXPECT_LE(archo_list.size(), arc_list.size());

    const arcs::test::field_model f(c.q, listing);
    std::vector<record_rows> minima;
    for (const arcs::arc_matrix& a : arcs::test::class_minima(f, k, m, true))
      minima.push_back(arcs::test::to_rows(a, k, m));
    EXPECT_EQ(archo, list_text(c.q, c.points, k, minima, list_style::archo));
    EXPECT_EQ(count.value(), static_cast<long long>(minima.size()));
  }
};

#ifndef ARCS_SLOW_TESTS

// ---- the power step ----

// Every element of the field in rows 1 and 2 of a 3-row matrix, 16 a row.
arcs::arc_matrix all_elements(int order) {
  arcs::arc_matrix a{};
  for (int e = 0; e < order; ++e) a[1 + e / 16][1 + e % 16] = e;
  return a;
}

TEST(frobenius_power_step, sigma_fixes_exactly_the_prime_field) {
  struct fixed_case {
    int q;
    std::vector<int> a_list;
    std::vector<int> b_list;
  };
  const fixed_case cases[] = {
      {4, {0, 1}, {0, 1}},           {8, {0, 1}, {0, 1}},
      {9, {0, 1, 2}, {0, 1, 5}},     {16, {0, 1}, {0, 1}},
      {25, {0, 1, 2, 3, 4}, {0, 1, 7, 13, 19}},
      {27, {0, 1, 2}, {0, 1, 14}},   {32, {0, 1}, {0, 1}},
  };
  for (const fixed_case& c : cases)
    for (int listing : {1, 2}) {
      SCOPED_TRACE(testing::Message() << "listing " << listing << " q " << c.q);
      const power_field pf = *std::find_if(std::begin(proper_powers), std::end(proper_powers),
                                           [&](const power_field& x) { return x.q == c.q; });
      const arcs::field_context field = frobenius_field(pf, listing);
      arcs::arc_matrix a = all_elements(c.q);
      arcs::frobenius_power_step(field, a, 3, 17);
      std::vector<int> fixed;
      for (int e = 0; e < c.q; ++e)
        if (a[1 + e / 16][1 + e % 16] == e) fixed.push_back(e);
      EXPECT_EQ(fixed, listing == 1 ? c.a_list : c.b_list);
    }
}

TEST(frobenius_power_step, sigma_is_the_pth_power_and_has_order_h) {
  for (int listing : {1, 2})
    for (const power_field& pf : proper_powers) {
      SCOPED_TRACE(testing::Message() << "listing " << listing << " q " << pf.q);
      const arcs::test::field_model f(pf.q, listing);
      const arcs::field_context field = frobenius_field(pf, listing);
      const arcs::arc_matrix start = all_elements(pf.q);
      arcs::arc_matrix a = start;
      arcs::frobenius_power_step(field, a, 3, 17);
      for (int e = 0; e < pf.q; ++e)
        EXPECT_EQ(a[1 + e / 16][1 + e % 16], f.label(f.power(f.code(e), pf.p))) << "element " << e;
      for (int t = 2; t <= pf.h; ++t) {
        EXPECT_NE(arcs::test::entries(a, 3, 17), arcs::test::entries(start, 3, 17)) << "sigma^" << t - 1;
        arcs::frobenius_power_step(field, a, 3, 17);
      }
      EXPECT_EQ(arcs::test::entries(a, 3, 17), arcs::test::entries(start, 3, 17)) << "sigma^h";
    }
}

// ---- the verdict ----

TEST(is_canonical_frobenius, agrees_with_the_brute_force_over_frobenius_images) {
  int kept = 0, rejected = 0;
  frobenius_sweep({{4, 2, 2}, {4, 2, 3}, {4, 3, 3}, {8, 2, 3}, {8, 2, 5}, {8, 3, 3}, {8, 3, 4},
                   {8, 4, 3}, {9, 2, 4}, {9, 3, 3}, {9, 3, 4}, {9, 4, 4}, {16, 2, 4}, {16, 3, 4},
                   {16, 4, 3}, {25, 2, 4}, {25, 3, 3}, {27, 2, 4}, {27, 3, 3}, {32, 2, 4}, {32, 3, 3}},
                  4, 11, kept, rejected);
  EXPECT_GT(kept, 40);
  EXPECT_GT(rejected, 40);
}

// ---- the pass ----

TEST_F(pgamma_pass_test, the_five_plane_arcs_of_gf8_keep_three) {
  const std::vector<record_rows> list =
      under_123({{1, 3, 2}, {1, 3, 5}, {1, 3, 6}, {1, 5, 4}, {1, 7, 6}});
  write("arc-8-2-6.txt", list_text(8, 6, 3, list, list_style::counted));
  const arcs::record_counter count = arcs::pgamma_pass(run(1, 8), 2, 6);
  EXPECT_EQ(read("archo-8-2-6.txt"),
            "8\n6\n3\n\n"
            "  1  1  1\n  1  2  3\n  1  3  2\n\n"
            "  1  1  1\n  1  2  3\n  1  3  5\n\n"
            "  1  1  1\n  1  2  3\n  1  3  6\n\n"
            "  0  0  0\n\n\n3\n");
  EXPECT_EQ(count.value(), 3);
}

TEST_F(pgamma_pass_test, the_seven_plane_arcs_of_gf9_lose_only_the_third) {
  std::vector<record_rows> list =
      under_123({{1, 3, 2}, {1, 3, 6}, {1, 3, 7}, {1, 4, 6}, {1, 4, 7}, {1, 8, 4}});
  list.push_back({{1, 1, 1}, {1, 3, 4}, {1, 4, 5}});
  write("arc-9-2-6.txt", list_text(9, 6, 3, list, list_style::counted));
  const arcs::record_counter count = arcs::pgamma_pass(run(1, 9), 2, 6);
  std::vector<record_rows> kept = list;
  kept.erase(kept.begin() + 2);
  EXPECT_EQ(read("archo-9-2-6.txt"), list_text(9, 6, 3, kept, list_style::archo));
  EXPECT_EQ(count.value(), 6);
}

TEST_F(pgamma_pass_test, an_empty_list_gives_an_empty_archo_list_and_tests_nothing) {
  write("arc-8-2-6.txt", list_text(8, 6, 3, {}, list_style::counted));
  const long long before = arcs::perm_search_calls;
  const arcs::record_counter count = arcs::pgamma_pass(run(1, 8), 2, 6);
  EXPECT_EQ(read("archo-8-2-6.txt"), "8\n6\n3\n\n  0  0  0\n\n\n0\n");
  EXPECT_EQ(count.value(), 0);
  EXPECT_EQ(arcs::perm_search_calls, before);
}

TEST_F(pgamma_pass_test, a_single_record_is_copied_without_a_test) {
  const std::vector<record_rows> list = {{{1, 1, 1}, {1, 2, 3}, {1, 3, 2}}};
  write("arc-4-2-6.txt", list_text(4, 6, 3, list, list_style::counted));
  const long long before = arcs::perm_search_calls;
  const arcs::record_counter count = arcs::pgamma_pass(run(1, 4), 2, 6);
  EXPECT_EQ(arcs::perm_search_calls, before);
  EXPECT_EQ(read("archo-4-2-6.txt"),
            "4\n6\n3\n\n  1  1  1\n  1  2  3\n  1  3  2\n\n  0  0  0\n\n\n1\n");
  EXPECT_EQ(count.value(), 1);
}

TEST_F(pgamma_pass_test, the_first_record_is_written_whatever_it_holds) {
  // Over GF(4), (1 3) is the Frobenius image of (1 2), which is smaller.
  const std::vector<record_rows> list = {{{1, 1}, {1, 3}}, {{1, 1}, {1, 3}}};
  write("arc-4-1-4.txt", list_text(4, 4, 2, list, list_style::counted));
  arcs::pgamma_pass(run(1, 4), 1, 4);
  EXPECT_EQ(read("archo-4-1-4.txt"), list_text(4, 4, 2, {list[0]}, list_style::archo));
}

TEST_F(pgamma_pass_test, a_prime_order_touches_no_file) {
  write("arc-7-2-6.txt", list_text(7, 6, 3, under_123({{1, 3, 2}}), list_style::counted));
  // GF(11) has no list at all: the pass does not even look for one.
  for (int order : {7, 11}) {
    EXPECT_EQ(arcs::pgamma_pass(run(1, order), 2, 6).value(), 0) << order;
    EXPECT_EQ(files(), std::vector<std::string>{"arc-7-2-6.txt"}) << order;
  }
}

TEST_F(pgamma_pass_test, a_run_lists_the_smallest_record_of_every_semilinear_class) {
  const run_case cases[] = {{4, 1, 4},  {4, 2, 6},  {8, 1, 5},  {8, 1, 6}, {8, 2, 6},
                            {8, 2, 7},  {8, 3, 7},  {9, 1, 5},  {9, 1, 6}, {9, 2, 6},
                            {9, 2, 7},  {16, 1, 5}, {16, 1, 6}, {25, 1, 5}, {27, 1, 5},
                            {32, 1, 5}, {16, 2, 6}};
  for (int listing : {1, 2})
    for (const run_case& c : cases) expect_semilinear_minima(listing, c);
}

TEST_F(pgamma_pass_test, the_archo_list_is_the_same_with_one_two_or_eight_threads) {
  arcs::test::classify(run(1, 16), 2, 7);
  ASSERT_GT(arcs::test::parse_records(read("arc-16-2-7.txt")).size(), 8u);
  std::string first;
  for (int threads : {1, 2, 8}) {
    arcs::pgamma_pass(run(1, 16, threads), 2, 7);
    const std::string archo = read("archo-16-2-7.txt");
    if (threads == 1)
      first = archo;
    else
      EXPECT_EQ(archo, first) << threads << " threads";
  }
  std::vector<record_rows> list =
      under_123({{1, 3, 2}, {1, 3, 6}, {1, 3, 7}, {1, 4, 6}, {1, 4, 7}, {1, 8, 4}});
  list.push_back({{1, 1, 1}, {1, 3, 4}, {1, 4, 5}});
  write("arc-9-2-6.txt", list_text(9, 6, 3, list, list_style::counted));
  for (int threads : {1, 2, 8}) {
    EXPECT_EQ(arcs::pgamma_pass(run(1, 9, threads), 2, 6).value(), 6) << threads;
    EXPECT_EQ(arcs::test::parse_records(read("archo-9-2-6.txt")).size(), 6u) << threads;
  }
}

#else  // the long sweeps

TEST(is_canonical_frobenius, agrees_with_the_brute_force_on_larger_records) {
  int kept = 0, rejected = 0;
  frobenius_sweep({{16, 3, 5}, {16, 4, 4}, {16, 5, 3}, {25, 3, 4}, {25, 4, 4}, {27, 3, 5},
                   {27, 4, 3}, {32, 3, 5}, {32, 4, 4}, {8, 3, 6}, {9, 3, 5}, {8, 5, 3}},
                  2, 300, kept, rejected);
  EXPECT_GT(kept, 10);
  EXPECT_GT(rejected, 10);
}

TEST_F(pgamma_pass_test, longer_runs_list_the_smallest_record_of_every_semilinear_class) {
  const run_case cases[] = {{9, 3, 8}, {8, 3, 8}, {8, 4, 8}, {32, 1, 6}, {25, 1, 7},
                            {27, 1, 7}, {16, 1, 8}, {4, 1, 5}, {4, 2, 5}, {9, 4, 8}};
  for (int listing : {1, 2})
    for (const run_case& c : cases) expect_semilinear_minima(listing, c);
  expect_semilinear_minima(1, {25, 2, 6});
}

#endif

}  // namespace
