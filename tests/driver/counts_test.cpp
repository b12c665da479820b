// Numbers of classes that are known without the program: computed here by
// counting orbits directly, or fixed by theorems of finite geometry, or by
// relations between two runs (duality of MDS codes, independence of the
// element labels). Each check runs the whole program and reads its lists.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "support/arc_model.h"
#include "support/field_model.h"
#include "run_program.h"
#include "whole_run.h"

namespace arcs::test {
namespace {

// ---- four points on the line: the cross-ratio under S_3 ----

// Orbits of lambda in GF(q) \ {0, 1} under lambda -> 1 - lambda and
// lambda -> 1 / lambda, q prime, by plain modular arithmetic.
int cross_ratio_classes_mod(int q) {
  auto inverse = [q](int a) {
    for (int b = 1; b < q; ++b)
      if (a * b % q == 1) return b;
    return 0;
  };
  std::vector<bool> seen(static_cast<std::size_t>(q), false);
  int classes = 0;
  for (int lambda = 2; lambda < q; ++lambda) {
    if (seen[static_cast<std::size_t>(lambda)]) continue;
    ++classes;
    std::vector<int> todo{lambda};
    seen[static_cast<std::size_t>(lambda)] = true;
    while (!todo.empty()) {
      const int x = todo.back();
      todo.pop_back();
      for (int y : {(1 - x + q) % q, inverse(x)})
        if (!seen[static_cast<std::size_t>(y)]) {
          seen[static_cast<std::size_t>(y)] = true;
          todo.push_back(y);
        }
    }
  }
  return classes;
}

// The same orbits in any field, optionally with the Frobenius map added.
int cross_ratio_classes(const field_model& f, bool with_frobenius) {
  const int q = f.order();
  std::vector<bool> seen(static_cast<std::size_t>(q), false);
  int classes = 0;
  for (int lambda = 2; lambda < q; ++lambda) {
    if (seen[static_cast<std::size_t>(lambda)]) continue;
    ++classes;
    std::vector<int> todo{lambda};
    seen[static_cast<std::size_t>(lambda)] = true;
    while (!todo.empty()) {
      const int x = todo.back();
      todo.pop_back();
      std::vector<int> images{f.sub(1, x), f.inv(x)};
      if (with_frobenius) images.push_back(f.frobenius(x));
      for (int y : images)
        if (!seen[static_cast<std::size_t>(y)]) {
          seen[static_cast<std::size_t>(y)] = true;
          todo.push_back(y);
        }
    }
  }
  return classes;
}

constexpr int odd_primes_for_cross_ratio[] = {5, 7, 11, 13, 17, 19, 23, 29, 31};

class cross_ratio : public testing::TestWithParam<int> {};

TEST_P(cross_ratio, four_points_on_the_line_have_one_class_per_orbit_of_S3) {
  const int q = GetParam();
  const int expected = cross_ratio_classes_mod(q);
  for (int listing : {1, 2}) {
    const std::vector<long long> counts = counts_of_run({listing, q, 1, 4});
    EXPECT_EQ(counts, std::vector<long long>{expected}) << "q = " << q << ", listing " << listing;
  }
}

INSTANTIATE_TEST_SUITE_P(counts, cross_ratio, testing::ValuesIn(odd_primes_for_cross_ratio),
                         [](const auto& info) { return "q_" + std::to_string(info.param); });

class cross_ratio_any_field : public testing::TestWithParam<int> {};

TEST_P(cross_ratio_any_field, gives_the_classes_with_and_without_field_automorphisms) {
  const int q = GetParam();
  const field_model f(q, 1);
  std::vector<long long> expected{cross_ratio_classes(f, false)};
  if (is_proper_prime_power(q)) expected.push_back(cross_ratio_classes(f, true));
  if (f.degree() == 1 && q > 2) {
    EXPECT_EQ(expected[0], cross_ratio_classes_mod(q));
  }
  for (int listing : {1, 2})
    EXPECT_EQ(counts_of_run({listing, q, 1, 4}), expected) << "q = " << q << ", listing " << listing;
}

INSTANTIATE_TEST_SUITE_P(counts, cross_ratio_any_field, testing::ValuesIn(field_orders),
                         [](const auto& info) { return "q_" + std::to_string(info.param); });

// ---- n points on the line: orbits of subsets by Burnside's lemma ----

// Adds to fixed[k], for every k, the number of k-subsets the permutation
// maps onto themselves: the coefficient of t^k in the product over its
// cycles of (1 + t^length).
void add_fixed_subsets(const std::vector<int>& perm, std::vector<long long>& fixed) {
  const std::size_t points = perm.size();
  std::vector<long long> poly(points + 1, 0);
  poly[0] = 1;
  std::vector<bool> done(points, false);
  for (std::size_t start = 0; start < points; ++start) {
    if (done[start]) continue;
    std::size_t length = 0;
    for (std::size_t x = start; !done[x]; x = static_cast<std::size_t>(perm[x])) {
      done[x] = true;
      ++length;
    }
    for (std::size_t k = points; k >= length; --k) poly[k] += poly[k - length];
  }
  for (std::size_t k = 0; k <= points; ++k) fixed[k] += poly[k];
}

// The classes of n-subsets of PG(1, q), for n = 0 .. q + 2: the orbits
// under PGL(2, q) and under PGammaL(2, q), each the mean over the group of
// the number of subsets an element fixes.
struct line_class_counts {
  std::vector<long long> pgl, pgammal;
};

const line_class_counts& line_classes(int q) {
  static std::map<int, line_class_counts> known;
  if (auto it = known.find(q); it != known.end()) return it->second;
  const field_model f(q, 1);
  const std::size_t points = static_cast<std::size_t>(q) + 1;  // q is the point at infinity
  // The powers of the Frobenius map on the points.
  std::vector<std::vector<int>> frobenius_power(static_cast<std::size_t>(f.degree()),
                                                std::vector<int>(points));
  for (std::size_t x = 0; x < points; ++x) frobenius_power[0][x] = static_cast<int>(x);
  for (std::size_t i = 1; i < frobenius_power.size(); ++i)
    for (std::size_t x = 0; x < points; ++x) {
      const int y = frobenius_power[i - 1][x];
      frobenius_power[i][x] = y == q ? q : f.frobenius(y);
    }
  // x -> (a x + b) / (c x + d), scaled so that c = 1, or c = 0 and d = 1.
  auto map_point = [&](int a, int b, int c, int d, int x) {
    if (x == q) return c == 0 ? q : f.mul(a, f.inv(c));
    const int denominator = f.add(f.mul(c, x), d);
    if (denominator == 0) return q;
    return f.mul(f.add(f.mul(a, x), b), f.inv(denominator));
  };
  std::vector<long long> fixed_pgl(points + 1, 0), fixed_all(points + 1, 0);
  long long pgl_order = 0;
  std::vector<int> image(points), composed(points);
  for (int c = 0; c <= 1; ++c)
    for (int d = 0; d < q; ++d)
      for (int a = 0; a < q; ++a)
        for (int b = 0; b < q; ++b) {
          if (c == 0 && d != 1) continue;
          if (f.sub(f.mul(a, d), f.mul(b, c)) == 0) continue;
          ++pgl_order;
          for (std::size_t x = 0; x < points; ++x) image[x] = map_point(a, b, c, d, static_cast<int>(x));
          add_fixed_subsets(image, fixed_pgl);
          for (const std::vector<int>& frob : frobenius_power) {
            for (std::size_t x = 0; x < points; ++x)
              composed[x] = image[static_cast<std::size_t>(frob[x])];
            add_fixed_subsets(composed, fixed_all);
          }
        }
  EXPECT_EQ(pgl_order, static_cast<long long>(q) * (static_cast<long long>(q) * q - 1));
  line_class_counts counts;
  const long long all_order = pgl_order * f.degree();
  for (std::size_t k = 0; k <= points; ++k) {
    EXPECT_EQ(fixed_pgl[k] % pgl_order, 0) << "q = " << q << ", " << k << " points";
    EXPECT_EQ(fixed_all[k] % all_order, 0) << "q = " << q << ", " << k << " points";
    counts.pgl.push_back(fixed_pgl[k] / pgl_order);
    counts.pgammal.push_back(fixed_all[k] / all_order);
  }
  counts.pgl.push_back(0);  // q + 2 points do not fit on the line
  counts.pgammal.push_back(0);
  return known[q] = counts;
}

// The classes of arcs of n points on the line as the program lists them:
// the final list and, for a proper prime power, the "archo-" list.
final_counts expected_line_counts(int q, int n) {
  const line_class_counts& line = line_classes(q);
  final_counts f;
  f.arc = line.pgl[static_cast<std::size_t>(n)];
  if (is_proper_prime_power(q)) f.archo = line.pgammal[static_cast<std::size_t>(n)];
  return f;
}

struct line_case {
  int q;
  int n;
};

void PrintTo(const line_case& c, std::ostream* os) { *os << "q = " << c.q << ", n = " << c.n; }

// Every field order with the sizes that run in well under a second: up to
// eight points, and the largest sets (from q - 3 points to q + 2).
std::vector<line_case> line_cases() {
  std::vector<line_case> cases;
  for (int q : field_orders)
    for (int n = 4; n <= q + 2; ++n)
      if (n <= 8 || n >= q - 3) cases.push_back({q, n});
  return cases;
}

class points_on_the_line : public testing::TestWithParam<line_case> {};

TEST_P(points_on_the_line, have_one_class_per_orbit_of_the_projective_group) {
  const line_case& c = GetParam();
  const int listing = 1 + c.n % 2;  // both labellings over the table
  const run_case run{listing, c.q, 1, c.n};
  EXPECT_EQ(finals_of(run, counts_of_run(run)), expected_line_counts(c.q, c.n)) << describe(run);
}

INSTANTIATE_TEST_SUITE_P(counts, points_on_the_line, testing::ValuesIn(line_cases()),
                         [](const auto& info) {
                           return "q_" + std::to_string(info.param.q) + "_n_" +
                                  std::to_string(info.param.n);
                         });

TEST(counts, burnside_on_the_line_agrees_with_the_cross_ratio) {
  for (int q : field_orders) {
    const field_model f(q, 1);
    EXPECT_EQ(line_classes(q).pgl[4], cross_ratio_classes(f, false)) << "q = " << q;
    EXPECT_EQ(line_classes(q).pgammal[4], cross_ratio_classes(f, true)) << "q = " << q;
    // PGL(2, q) is sharply 3-transitive and a set and its complement go together.
    EXPECT_EQ(line_classes(q).pgl[3], 1) << "q = " << q;
    for (int k = 0; k <= q + 1; ++k)
      EXPECT_EQ(line_classes(q).pgl[static_cast<std::size_t>(k)],
                line_classes(q).pgl[static_cast<std::size_t>(q + 1 - k)])
          << "q = " << q << ", " << k << " points";
  }
}

// ---- n = r + 3: every dimension has the classes of the line ----

// The arcs of d + 3 points in PG(d, q) are dual to the arcs of d + 3 points
// on the line (the dual of an MDS code of length d + 3 and dimension d + 1
// has dimension 2), so in a run with n = r + 3 the list of every dimension
// d has as many records as the line has classes of d + 3 points, also up to
// field automorphisms.
const run_case frame_runs[] = {
    {1, 11, 7, 10}, {2, 13, 7, 10}, {1, 9, 7, 10}, {2, 16, 6, 9},
    {1, 17, 5, 8},  {1, 25, 4, 7},  {2, 27, 4, 7}, {1, 32, 4, 7},
};

class frame_sized_arcs : public testing::TestWithParam<run_case> {};

TEST_P(frame_sized_arcs, have_in_every_dimension_the_classes_of_the_line) {
  const run_case& c = GetParam();
  const std::vector<long long> counts = counts_of_run(c);
  ASSERT_GE(counts.size(), static_cast<std::size_t>(c.r));
  for (int d = 1; d <= c.r; ++d)
    EXPECT_EQ(counts[static_cast<std::size_t>(d - 1)], line_classes(c.q).pgl[static_cast<std::size_t>(d + 3)])
        << "dimension " << d;
  EXPECT_EQ(finals_of(c, counts), expected_line_counts(c.q, c.n));
}

INSTANTIATE_TEST_SUITE_P(counts, frame_sized_arcs, testing::ValuesIn(frame_runs),
                         [](const auto& info) { return test_name(describe(info.param)); });

// ---- duality: PG(r, q) and PG(n - r - 2, q) ----

// The dual of an [n, r + 1] MDS code is an [n, n - r - 1] MDS code, and
// codes equivalent under monomial maps (and field automorphisms) have
// equivalent duals: arcs of n points in PG(r, q) and in PG(n - r - 2, q)
// have the same number of classes.
// Larger pairs are in counts_slow_test.cpp.
const run_case dual_runs[] = {
    {1, 7, 2, 7},  {1, 8, 2, 7},  {2, 9, 2, 8},  {1, 11, 2, 8},  {1, 11, 3, 9},
    {2, 13, 3, 9}, {1, 9, 2, 10}, {1, 7, 2, 8},  {1, 13, 2, 11}, {2, 8, 2, 8},
    {1, 13, 3, 10},
};

class dual_arcs : public testing::TestWithParam<run_case> {};

TEST_P(dual_arcs, have_as_many_classes) {
  const run_case& c = GetParam();
  EXPECT_EQ(finals_of(c, counts_of_run(c)), finals_of(dual_of(c), counts_of_run(dual_of(c))))
      << describe(c) << " against " << describe(dual_of(c));
}

INSTANTIATE_TEST_SUITE_P(counts, dual_arcs, testing::ValuesIn(dual_runs),
                         [](const auto& info) { return test_name(describe(info.param)); });

// ---- ovals and hyperovals ----

// Segre: for odd q every oval of PG(2, q) is a conic, so the (q + 1)-arcs
// form one class, and a conic is complete. For q = 4, 8 there is one
// hyperoval, for q = 16 two up to collineations (Hall), and hyperovals are
// complete.
struct oval_case {
  const char* what;
  run_case run;
  std::vector<long long> counts;  // final list, [archo], complete, [completo]
};

void PrintTo(const oval_case& c, std::ostream* os) { *os << c.what; }

const oval_case oval_cases[] = {
    {"conics of PG 2 5", {1, 5, 2, 6}, {1, 1}},
    {"conics of PG 2 7", {1, 7, 2, 8}, {1, 1}},
    {"conics of PG 2 9", {1, 9, 2, 10}, {1, 1, 1, 1}},
    {"conics of PG 2 11", {1, 11, 2, 12}, {1, 1}},
    {"conics of PG 2 13", {1, 13, 2, 14}, {1, 1}},
    {"conics of PG 2 13 in the B-list", {2, 13, 2, 14}, {1, 1}},
    {"conics of PG 2 17", {1, 17, 2, 18}, {1, 1}},
    {"hyperovals of PG 2 4", {1, 4, 2, 6}, {1, 1, 1, 1}},
    {"hyperovals of PG 2 8", {2, 8, 2, 10}, {1, 1, 1, 1}},
    {"no arc beyond the conic in PG 2 11", {1, 11, 2, 13}, {0, 0}},
};

class ovals : public testing::TestWithParam<oval_case> {};

TEST_P(ovals, have_the_known_classes) {
  const oval_case& c = GetParam();
  const std::vector<long long> counts = counts_of_run(c.run);
  ASSERT_GE(counts.size(), static_cast<std::size_t>(c.run.r));
  const std::vector<long long> tail(counts.begin() + (c.run.r - 1), counts.end());
  EXPECT_EQ(tail, c.counts);
}

INSTANTIATE_TEST_SUITE_P(counts, ovals, testing::ValuesIn(oval_cases),
                         [](const auto& info) { return test_name(info.param.what); });

TEST(counts, hyperovals_of_PG_2_16_are_two_up_to_collineations_and_complete) {
  const run_case c{1, 16, 2, 18};
  const std::vector<long long> counts = counts_of_run(c);
  ASSERT_EQ(counts.size(), 5u);
  EXPECT_EQ(counts[2], 2);  // archo-16-2-18.txt
  EXPECT_EQ(counts[3], counts[1]);  // every hyperoval is complete
  EXPECT_EQ(counts[4], counts[2]);
}

// ---- the labels do not change the classes ----

// The A-list and the B-list label the same elements differently, so the two
// runs list other representatives but as many of them in every list.
const run_case listing_runs[] = {
    {1, 7, 2, 6},  {1, 7, 3, 7},  {1, 5, 3, 7},  {1, 8, 2, 6},  {1, 9, 2, 6},
    {1, 9, 3, 8},  {1, 16, 2, 6}, {1, 11, 3, 8}, {1, 13, 2, 8}, {1, 8, 3, 8},
    {1, 25, 2, 6}, {1, 27, 2, 6}, {1, 31, 2, 6}, {1, 32, 2, 6}, {1, 16, 3, 7},
};

class both_listings : public testing::TestWithParam<run_case> {};

TEST_P(both_listings, have_the_same_record_counts_in_every_list) {
  run_case a = GetParam(), b = GetParam();
  a.listing = 1;
  b.listing = 2;
  EXPECT_EQ(counts_of_run(a), counts_of_run(b)) << describe(a);
}

INSTANTIATE_TEST_SUITE_P(counts, both_listings, testing::ValuesIn(listing_runs),
                         [](const auto& info) { return test_name(describe(info.param)); });

}  // namespace
}  // namespace arcs::test
