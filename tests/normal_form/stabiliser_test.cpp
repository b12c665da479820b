// Stabiliser orders against a brute force over every ordered frame of the
// arc and every field automorphism, on the final lists of small runs; the
// group orders against their values for small k and q.

#include "normal_form/stabiliser.h"
#include "support/stabiliser_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "support/field_model.h"
#include "support/list_text.h"
#include "run_program.h"

namespace {

// The brute force computes with the entries of the records as they stand.
using field_model = arcs::test::labelled_field;
using arcs::test::record;
using point_set = std::vector<std::vector<int>>;

// The n' points of the arc of a record: the columns of [I_k | A].
point_set columns_of(const arcs::test::record& values, int k, int m) {
  point_set points;
  for (int j = 0; j < k; ++j) {
    std::vector<int> e(static_cast<std::size_t>(k), 0);
    e[static_cast<std::size_t>(j)] = 1;
    points.push_back(e);
  }
  for (int c = 0; c < m; ++c) {
    std::vector<int> column;
    for (int i = 0; i < k; ++i) column.push_back(values[static_cast<std::size_t>(i * m + c)]);
    points.push_back(column);
  }
  return points;
}

// B^-1 for the k x k matrix whose columns are `columns`; false if singular.
bool invert(const field_model& f, const point_set& columns, point_set& inverse) {
  const int k = static_cast<int>(columns.size());
  point_set a(k, std::vector<int>(2 * k, 0));
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j) {
      a[i][j] = columns[j][i];
      a[i][k + j] = i == j ? 1 : 0;
    }
  for (int c = 0; c < k; ++c) {
    int p = c;
    while (p < k && a[p][c] == 0) ++p;
    if (p == k) return false;
    std::swap(a[p], a[c]);
    const int z = f.inv(a[c][c]);
    for (int& v : a[c]) v = f.mul(z, v);
    for (int o = 0; o < k; ++o) {
      if (o == c) continue;
      const int factor = a[o][c];
      for (int j = 0; j < 2 * k; ++j) a[o][j] = f.sub(a[o][j], f.mul(factor, a[c][j]));
    }
  }
  inverse.assign(k, std::vector<int>(k));
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j) inverse[i][j] = a[i][k + j];
  return true;
}

std::vector<int> apply(const field_model& f, const point_set& m, const std::vector<int>& v) {
  std::vector<int> out(m.size(), 0);
  for (std::size_t i = 0; i < m.size(); ++i)
    for (std::size_t j = 0; j < v.size(); ++j) out[i] = f.add(out[i], f.mul(m[i][j], v[j]));
  return out;
}

// The normal form of `points` for the ordered frame (basis..., unit): the
// k x m matrix A, row-major, its columns after the unit's sorted by row 1;
// empty when the frame is not one (a dependent basis or a zero coordinate).
record normal_form(const field_model& f, const point_set& points, const std::vector<int>& frame) {
  const int k = static_cast<int>(frame.size()) - 1;
  point_set basis, inverse;
  for (int i = 0; i < k; ++i) basis.push_back(points[frame[i]]);
  if (!invert(f, basis, inverse)) return {};
  const std::vector<int> u = apply(f, inverse, points[frame[k]]);
  for (const int x : u)
    if (x == 0) return {};
  std::vector<std::vector<int>> columns;
  for (int j = 0; j < static_cast<int>(points.size()); ++j) {
    if (std::find(frame.begin(), frame.end(), j) != frame.end()) continue;
    std::vector<int> y = apply(f, inverse, points[j]);
    for (int i = 0; i < k; ++i) y[i] = f.mul(y[i], f.inv(u[i]));
    if (y[0] == 0) return {};
    const int scale = f.inv(y[0]);
    for (int& v : y) v = f.mul(v, scale);
    columns.push_back(y);
  }
  std::sort(columns.begin(), columns.end(),
            [](const std::vector<int>& a, const std::vector<int>& b) { return a[1] < b[1]; });
  columns.insert(columns.begin(), std::vector<int>(k, 1));
  const int m = static_cast<int>(columns.size());
  record a(static_cast<std::size_t>(k * m));
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < m; ++j) a[static_cast<std::size_t>(i * m + j)] = columns[j][i];
  return a;
}

// The ordered frames of `points` (k basis points and a unit point, all
// distinct) whose normal form is s.
long long frames_giving_record(const field_model& f, const point_set& points, const record& s,
                               int k) {
  const int n = static_cast<int>(points.size());
  std::vector<int> frame;
  long long count = 0;
  auto choose = [&](auto&& self) -> void {
    if (static_cast<int>(frame.size()) == k + 1) {
      if (normal_form(f, points, frame) == s) ++count;
      return;
    }
    for (int j = 0; j < n; ++j) {
      if (std::find(frame.begin(), frame.end(), j) != frame.end()) continue;
      frame.push_back(j);
      self(self);
      frame.pop_back();
    }
  };
  choose(choose);
  return count;
}

struct brute_orders {
  long long pgl;
  long long pgammal;
};

// Every pair (field automorphism sigma^t, ordered frame of sigma^t(arc))
// giving s is one element of the stabiliser in PGammaL.
brute_orders brute_force(const field_model& f, const record& s, int k, int m) {
  point_set points = columns_of(s, k, m);
  brute_orders orders{frames_giving_record(f, points, s, k), 0};
  for (int t = 0; t < f.degree(); ++t) {
    orders.pgammal += frames_giving_record(f, points, s, k);
    for (auto& point : points)
      for (int& x : point) x = f.frobenius(x);
  }
  return orders;
}

arcs::arc_matrix to_matrix(const record& s, int k, int m) {
  arcs::arc_matrix a{};
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < m; ++j) a[i][j] = s[static_cast<std::size_t>(i * m + j)];
  return a;
}

struct run_case {
  int listing, q, r, n;
};

void PrintTo(const run_case& c, std::ostream* os) {
  *os << "listing " << c.listing << ", q = " << c.q << ", r = " << c.r << ", n = " << c.n;
}

class StabiliserOrders : public ::testing::TestWithParam<run_case> {};

// Every record of the final list: the library's orders, and the row of
// stab-q-r-n.txt the program wrote, equal the brute force.
TEST_P(StabiliserOrders, EqualABruteForceOverFramesAndAutomorphisms) {
  const run_case c = GetParam();
  arcs::test::run_dir dir;
  const arcs::test::run_result run = arcs::test::run_program(
      dir,
      {"-l", std::to_string(c.listing), "-q", std::to_string(c.q), "-r", std::to_string(c.r),
       "-n", std::to_string(c.n), "-j", "2", "--stabilisers"},
      "");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string tail = std::to_string(c.q) + "-" + std::to_string(c.r) + "-" +
                           std::to_string(c.n) + ".txt";
  const auto list = arcs::test::parse_list(dir.read("arc-" + tail));
  ASSERT_TRUE(list);
  ASSERT_FALSE(list->records.empty()) << "a case with no arcs tests nothing";
  std::istringstream table(dir.read("stab-" + tail));
  std::string line;
  std::getline(table, line);  // the header row
  const int k = list->rows, m = list->columns();
  const field_model model(c.q, c.listing);
  const arcs::field_context f = arcs::make_field(c.q, c.listing);
  bool some_nontrivial = false;
  for (std::size_t i = 0; i < list->records.size(); ++i) {
    const record& s = list->records[i];
    const brute_orders expected = brute_force(model, s, k, m);
    const arcs::stabiliser_orders got = arcs::stabilisers_of(f, to_matrix(s, k, m), k, m);
    EXPECT_EQ(got.pgl, expected.pgl) << "record " << i + 1;
    EXPECT_EQ(got.pgammal, expected.pgammal) << "record " << i + 1;
    ASSERT_TRUE(std::getline(table, line));
    std::istringstream row(line);
    long long number = 0, pgl = 0, pgammal = 0;
    row >> number >> pgl >> pgammal;
    EXPECT_EQ(number, static_cast<long long>(i + 1));
    EXPECT_EQ(pgl, expected.pgl) << "record " << i + 1;
    EXPECT_EQ(pgammal, expected.pgammal) << "record " << i + 1;
    some_nontrivial = some_nontrivial || expected.pgl > 1;
  }
  EXPECT_FALSE(std::getline(table, line)) << "a row more than records: " << line;
  EXPECT_TRUE(some_nontrivial) << "no record with a non-trivial stabiliser";
}

// Both listings; primes and proper prime powers (where field automorphisms
// enlarge stabilisers); the line, the plane and PG(3, q).
const run_case cases[] = {
    {1, 7, 1, 5},  {2, 7, 1, 6},  {1, 8, 1, 6},  {2, 9, 1, 7},  {1, 16, 1, 5},
    {1, 5, 2, 6},  {2, 7, 2, 7},  {1, 8, 2, 6},  {2, 8, 2, 10}, {1, 9, 2, 7},
    {2, 9, 2, 8},  {2, 4, 2, 6},  {1, 11, 2, 12},
    {1, 7, 3, 7},  {2, 7, 3, 8},  {1, 8, 3, 7},  {2, 9, 3, 8},
};
#ifdef ARCS_SLOW_TESTS
// Larger fields: more classes, larger stabilisers, four and five field
// automorphisms.
const run_case larger_cases[] = {
    {1, 13, 2, 8}, {2, 16, 2, 8}, {1, 16, 2, 18}, {2, 32, 1, 6}, {1, 25, 1, 7}, {2, 11, 3, 9},
};
INSTANTIATE_TEST_SUITE_P(LargerRuns, StabiliserOrders, ::testing::ValuesIn(larger_cases));
#else
INSTANTIATE_TEST_SUITE_P(SmallRuns, StabiliserOrders, ::testing::ValuesIn(cases));
#endif

#ifndef ARCS_SLOW_TESTS
TEST(GroupOrders, KnownValues) {
  struct order_case {
    int q, k;
    const char* pgl;
    const char* pgammal;
  };
  const order_case orders[] = {
      {2, 2, "6", "6"},          {4, 2, "60", "120"},        {9, 2, "720", "1440"},
      {2, 3, "168", "168"},      {4, 3, "60480", "120960"},  {2, 4, "20160", "20160"},
      {32, 2, "32736", "163680"}, {7, 3, "5630688", "5630688"},
      // |PGL(8, 32)| = 32^28 prod_(i=2..8) (32^i - 1): far beyond 2^128.
      {32, 8,
       "66682309029942433513735053754882541084539939808579200276519233022750125966626983675774894080000",
       nullptr},
  };
  for (const order_case& o : orders) {
    EXPECT_EQ(arcs::pgl_order(o.q, o.k).get_str(), o.pgl) << "q = " << o.q << ", k = " << o.k;
    if (o.pgammal) {
      EXPECT_EQ(arcs::pgammal_order(o.q, o.k).get_str(), o.pgammal)
          << "q = " << o.q << ", k = " << o.k;
    }
  }
}
#endif

}  // namespace
