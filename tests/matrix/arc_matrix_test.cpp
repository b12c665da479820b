// The arc matrix operations: each normalisation is the same arc in another
// frame and undoes itself, no operation touches row 0 or column 0, the column
// sort, the row exchange, the comparison with the stored record, the bounds
// of the row-order search, and perm_search against the literal enumeration of
// row orders in perm_search_reference.h.

#include "support/keep_flag.h"
#include "matrix/arc_matrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "support/field_model.h"
#include "perm_search_check.h"
#include "perm_search_reference.h"
#include "support/arc_model.h"
#include "support/order_listing_test.h"

namespace arcs {
namespace {

using test::field_model;
using test::same;
using test::show;
using test::row_order_image;

constexpr int sentinel = 99;  // in row 0 and column 0, which no operation may read or write

arc_matrix with_sentinels(arc_matrix a, int k, int m) {
  for (int i = 0; i < k; ++i) a[i][0] = sentinel;
  for (int j = 0; j < m; ++j) a[0][j] = sentinel;
  return a;
}

// Row 0 and column 0 untouched, and nothing written outside k x m.
void expect_frame_untouched(const arc_matrix& before, const arc_matrix& after, int k, int m) {
  for (int i = 0; i < max_rows; ++i)
    for (int j = 0; j < row_stride; ++j)
      if (i == 0 || j == 0 || i >= k || j >= m) {
        ASSERT_EQ(after[i][j], before[i][j]) << "entry (" << i << ", " << j << ")";
      }
}

// ---- the geometry of the normalisations ----

using vec = std::vector<int>;
using mat = std::vector<vec>;

// v scaled so that its first nonzero coordinate is 1 (A-list codes).
vec projective(int q, vec v) {
  const auto lead = std::find_if(v.begin(), v.end(), [](int x) { return x != 0; });
  const int s = gf_inv(q, *lead);
  for (int& x : v) x = gf_mul(q, s, x);
  return v;
}

// The k + m points of [I_k | A] in A-list codes, row 0 and column 0 taken as
// ones: points 0 .. k-1 are e_0 .. e_{k-1}, point k + j is column j of A.
std::vector<vec> arc_points(const arc_matrix& a, int k, int m, const field_model& lab) {
  arc_matrix framed = a;
  for (int i = 0; i < k; ++i) framed[i][0] = 1;
  for (int j = 0; j < m; ++j) framed[0][j] = 1;
  std::vector<vec> points;
  for (const test::point& p : test::points_of(lab, framed, k, m))
    points.push_back(projective(lab.order(), vec(p.begin(), p.begin() + k)));
  return points;
}

vec apply(int q, const mat& map, const vec& v) {
  vec out(v.size(), 0);
  for (std::size_t i = 0; i < v.size(); ++i)
    for (std::size_t j = 0; j < v.size(); ++j)
      out[i] = gf_add(q, out[i], gf_mul(q, map[i][j], v[j]));
  return out;
}

// The arc of `after` is the image of the arc of `before` under `map`, point t
// going to point role[t].
void expect_image(const arc_matrix& before, const arc_matrix& after, int k, int m, const mat& map,
                  const std::vector<int>& role, const field_model& lab) {
  const std::vector<vec> from = arc_points(before, k, m, lab);
  const std::vector<vec> to = arc_points(after, k, m, lab);
  for (int t = 0; t < k + m; ++t)
    EXPECT_EQ(projective(lab.order(), apply(lab.order(), map, from[t])), to[role[t]])
        << "point " << t << " of\n" << show(before, k, m);
}

mat identity_map(int k) {
  mat id(k, vec(k, 0));
  for (int i = 0; i < k; ++i) id[i][i] = 1;
  return id;
}

std::vector<int> identity_roles(int k, int m) {
  std::vector<int> role(k + m);
  std::iota(role.begin(), role.end(), 0);
  return role;
}

// Shapes k x m of arcs over GF(q) that keep the tests quick.
std::vector<std::pair<int, int>> shapes_for(int order) {
  std::vector<std::pair<int, int>> shapes;
  for (int k = 2; k <= 8; ++k)
    for (int m = 2; m <= 7; ++m)
      if (k + m <= order + 1) shapes.push_back({k, m});
  return shapes;
}

class Normalisation : public test::order_listing_test {
 protected:
  void SetUp() override {
    order_listing_test::SetUp();
    lab = test::field_model(q, listing);
    rng.seed(static_cast<unsigned>(100 * q + listing));
    for (auto [k, m] : shapes_for(q)) {
      if (arcs_.size() > 40) break;
      if ((k + m) % 2 == 0 || k + m == q + 1)  // a spread of shapes, the largest included
        arcs_.push_back({k, m, test::random_arc(k, m, rng, lab)});
    }
  }

  struct sample {
    int k, m;
    arc_matrix a;
  };
  field_model lab;
  std::mt19937 rng;
  std::vector<sample> arcs_;
};

TEST_P(Normalisation, RandomArcsAreArcs) {
  ASSERT_FALSE(arcs_.empty());
  for (const sample& s : arcs_) {
    EXPECT_TRUE(test::is_arc_matrix(s.a, s.k, s.m, lab)) << show(s.a, s.k, s.m);
  }
}

// Basis points e_0 and e_r exchange roles: coordinates 0 and r swapped.
TEST_P(Normalisation, ColumnsByRowIsTheFrameWithE0AndErExchanged) {
  for (const sample& s : arcs_)
    for (int r = 1; r < s.k; ++r) {
      arc_matrix a = with_sentinels(s.a, s.k, s.m);
      const arc_matrix before = a;
      normalize_columns_by_row(f, a, s.k, s.m, r);
      expect_frame_untouched(before, a, s.k, s.m);
      mat swap = identity_map(s.k);
      std::swap(swap[0], swap[r]);
      std::vector<int> role = identity_roles(s.k, s.m);
      std::swap(role[0], role[r]);
      expect_image(s.a, a, s.k, s.m, swap, role, lab);
      normalize_columns_by_row(f, a, s.k, s.m, r);
      EXPECT_TRUE(same(a, before)) << "r = " << r << "\n" << show(s.a, s.k, s.m);
    }
}

// e_0 and the unit point exchange roles under x -> (x0, x0 - x1, ..., x0 - x_{k-1}).
TEST_P(Normalisation, OneMinusIsTheFrameWithE0AndTheUnitPointExchanged) {
  for (const sample& s : arcs_) {
    arc_matrix a = with_sentinels(s.a, s.k, s.m);
    const arc_matrix before = a;
    map_entries_unary(f, a, s.k, s.m);
    expect_frame_untouched(before, a, s.k, s.m);
    mat map(s.k, vec(s.k, 0));
    for (int i = 0; i < s.k; ++i) map[i][0] = 1;
    for (int i = 1; i < s.k; ++i) map[i][i] = gf_neg(q, 1);
    std::vector<int> role = identity_roles(s.k, s.m);
    std::swap(role[0], role[s.k]);
    expect_image(s.a, a, s.k, s.m, map, role, lab);
    map_entries_unary(f, a, s.k, s.m);
    EXPECT_TRUE(same(a, before)) << show(s.a, s.k, s.m);
  }
}

// The unit point and the point of column c exchange roles: coordinate i
// divided by the point's coordinate i.
TEST_P(Normalisation, RowsByColumnIsTheFrameWithTheUnitPointAndColumnCExchanged) {
  for (const sample& s : arcs_)
    for (int c = 1; c < s.m; ++c) {
      arc_matrix a = with_sentinels(s.a, s.k, s.m);
      const arc_matrix before = a;
      normalize_rows_by_column(f, a, s.k, s.m, c);
      expect_frame_untouched(before, a, s.k, s.m);
      mat map = identity_map(s.k);
      for (int i = 1; i < s.k; ++i) map[i][i] = gf_inv(q, lab.code(s.a[i][c]));
      std::vector<int> role = identity_roles(s.k, s.m);
      std::swap(role[s.k], role[s.k + c]);
      expect_image(s.a, a, s.k, s.m, map, role, lab);
      normalize_rows_by_column(f, a, s.k, s.m, c);
      EXPECT_TRUE(same(a, before)) << "c = " << c << "\n" << show(s.a, s.k, s.m);
    }
}

// The forms that write into another matrix: the same entries as in place,
// the source left alone, and nothing of the target written outside rows
// 1 .. k-1, columns 1 .. m-1.
TEST_P(Normalisation, WritingIntoAnotherMatrixGivesTheInPlaceResult) {
  constexpr int unwritten = 77;
  for (const sample& s : arcs_) {
    struct op_case {
      std::string what;
      void (*in_place)(const field_context&, arc_matrix&, int, int, int);
      void (*into)(const field_context&, arc_matrix&, const arc_matrix&, int, int, int);
      int index;
    };
    std::vector<op_case> ops;
    for (int r = 1; r < s.k; ++r)
      ops.push_back({"columns by row " + std::to_string(r),
                     [](const field_context& f, arc_matrix& a, int k, int m, int r) {
                       normalize_columns_by_row(f, a, k, m, r);
                     },
                     [](const field_context& f, arc_matrix& to, const arc_matrix& from, int k,
                        int m, int r) { normalize_columns_by_row(f, to, from, k, m, r); },
                     r});
    for (int c = 1; c < s.m; ++c)
      ops.push_back({"rows by column " + std::to_string(c),
                     [](const field_context& f, arc_matrix& a, int k, int m, int c) {
                       normalize_rows_by_column(f, a, k, m, c);
                     },
                     [](const field_context& f, arc_matrix& to, const arc_matrix& from, int k,
                        int m, int c) { normalize_rows_by_column(f, to, from, k, m, c); },
                     c});
    ops.push_back({"one minus",
                   [](const field_context& f, arc_matrix& a, int k, int m, int) {
                     map_entries_unary(f, a, k, m);
                   },
                   [](const field_context& f, arc_matrix& to, const arc_matrix& from, int k, int m,
                      int) { map_entries_unary(f, to, from, k, m); },
                   0});
    for (const op_case& op : ops) {
      const arc_matrix from = with_sentinels(s.a, s.k, s.m);
      arc_matrix source = from;
      arc_matrix to;
      for (auto& row : to.e) std::fill(std::begin(row), std::end(row), unwritten);
      op.into(f, to, source, s.k, s.m, op.index);
      arc_matrix in_place = from;
      op.in_place(f, in_place, s.k, s.m, op.index);
      EXPECT_TRUE(same(source, from)) << op.what;
      for (int i = 0; i < max_rows; ++i)
        for (int j = 0; j < row_stride; ++j) {
          const bool inside = i >= 1 && i < s.k && j >= 1 && j < s.m;
          ASSERT_EQ(to[i][j], inside ? in_place[i][j] : unwritten)
              << op.what << ", entry (" << i << ", " << j << ")\n" << show(s.a, s.k, s.m);
        }
    }
  }
}

// A chain of frame changes keeps an arc an arc in normal form.
TEST_P(Normalisation, ChainsOfFrameChangesGiveArcs) {
  for (const sample& s : arcs_) {
    arc_matrix a = s.a;
    for (int step = 0; step < 6; ++step) {
      auto pick = [&](int bound) { return 1 + static_cast<int>(rng() % (bound - 1)); };
      switch (rng() % 4) {
        case 0: normalize_columns_by_row(f, a, s.k, s.m, pick(s.k)); break;
        case 1: normalize_rows_by_column(f, a, s.k, s.m, pick(s.m)); break;
        case 2: map_entries_unary(f, a, s.k, s.m); break;
        case 3: sort_columns_by_first_row(a, s.k, s.m); break;
      }
    }
    EXPECT_TRUE(test::is_arc_matrix(a, s.k, s.m, lab)) << show(a, s.k, s.m);
  }
}

TEST_P(Normalisation, ColumnSortOrdersRowOneAndKeepsTheColumns) {
  for (const sample& s : arcs_) {
    arc_matrix a = with_sentinels(s.a, s.k, s.m);
    const arc_matrix before = a;
    sort_columns_by_first_row(a, s.k, s.m);
    expect_frame_untouched(before, a, s.k, s.m);
    for (int j = 2; j < s.m; ++j) EXPECT_LT(a[1][j - 1], a[1][j]);
    auto columns = [&](const arc_matrix& x) {
      std::vector<vec> cols;
      for (int j = 1; j < s.m; ++j) {
        vec c;
        for (int i = 1; i < s.k; ++i) c.push_back(x[i][j]);
        cols.push_back(c);
      }
      std::sort(cols.begin(), cols.end());
      return cols;
    };
    EXPECT_EQ(columns(a), columns(before));
  }
}

// From GF(3) on there are arcs with two rows and two columns.
INSTANTIATE_TEST_SUITE_P(EveryOrderBothListings, Normalisation,
                         ::testing::Combine(::testing::ValuesIn(test::field_orders.begin() + 1,
                                                                test::field_orders.end()),
                                            ::testing::Values(1, 2)),
                         test::order_listing_name);

// ---- sort, exchange and comparison on plain integer matrices ----

TEST(SortColumnsByFirstRow, HandCase) {
  arc_matrix a{};
  const int rows[3][5] = {{sentinel, sentinel, sentinel, sentinel, sentinel},
                          {sentinel, 7, 3, 5, 2},
                          {sentinel, 10, 11, 12, 13}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 5; ++j) a[i][j] = rows[i][j];
  a[3][1] = 42;  // below the record: not part of it
  sort_columns_by_first_row(a, 3, 5);
  EXPECT_EQ(std::vector<int>(a[1] + 1, a[1] + 5), (std::vector<int>{2, 3, 5, 7}));
  EXPECT_EQ(std::vector<int>(a[2] + 1, a[2] + 5), (std::vector<int>{13, 11, 12, 10}));
  EXPECT_EQ(a[3][1], 42);
  EXPECT_EQ(a[1][0], sentinel);
  EXPECT_EQ(a[0][1], sentinel);
}

TEST(SwapRows, ExchangesEntriesOneToWidthMinusOne) {
  arc_matrix a{};
  for (int i = 0; i < max_rows; ++i)
    for (int j = 0; j < row_stride; ++j) a[i][j] = 100 * i + j;
  const arc_matrix before = a;
  swap_rows(a, 5, 2, 7);
  for (int i = 0; i < max_rows; ++i)
    for (int j = 0; j < row_stride; ++j) {
      int expected = before[i][j];
      if (j >= 1 && j < 5 && i == 2) expected = before[7][j];
      if (j >= 1 && j < 5 && i == 7) expected = before[2][j];
      ASSERT_EQ(a[i][j], expected) << i << ", " << j;
    }
  swap_rows(a, 5, 7, 2);
  EXPECT_TRUE(same(a, before));
}

TEST(CompareWithStored, FirstDifferenceInRowMajorOrderDecides) {
  struct change {
    int i, j, delta;
  };
  struct case_ {
    const char* what;
    int k, m;
    std::vector<change> changes;  // to the candidate, from a copy of the stored record
    int expected;
  };
  const case_ cases[] = {
      {"equal", 3, 4, {}, 1},
      {"smaller at the first entry", 3, 4, {{1, 1, -1}}, 0},
      {"larger at the first entry", 3, 4, {{1, 1, +1}}, 1},
      {"smaller at the last entry", 3, 4, {{2, 3, -1}}, 0},
      {"larger at the last entry", 3, 4, {{2, 3, +1}}, 1},
      {"larger first, smaller later", 3, 4, {{1, 2, +1}, {2, 1, -1}}, 1},
      {"smaller first, larger later", 3, 4, {{1, 3, -1}, {2, 1, +5}}, 0},
      {"row 0 is not compared", 3, 4, {{0, 2, -5}}, 1},
      {"column 0 is not compared", 3, 4, {{2, 0, -5}}, 1},
      {"rows from k on are not compared", 3, 4, {{3, 1, -5}}, 1},
      {"columns from m on are not compared", 3, 4, {{1, 4, -5}}, 1},
      {"largest record, last entry smaller", 10, 31, {{9, 30, -1}}, 0},
      {"largest record, last entry larger", 10, 31, {{9, 30, +1}}, 1},
      {"largest record, beyond it", 10, 31, {{9, 31, -1}}, 1},
      {"two rows", 2, 2, {{1, 1, -1}}, 0},
  };
  arc_matrix s{};
  for (int i = 0; i < max_rows; ++i)
    for (int j = 0; j < row_stride; ++j) s[i][j] = 10 + (7 * i + 3 * j) % 13;
  for (const case_& c : cases) {
    arc_matrix x = s;
    for (const change& d : c.changes) x[d.i][d.j] += d.delta;
    for (int preset : {0, 1}) {
      keep_flag = preset;
      EXPECT_EQ(compare_and_flag(s, x, c.k, c.m), c.expected) << c.what;
      EXPECT_EQ(keep_flag, c.expected) << c.what;
    }
  }
}

TEST(PermBoundsFor, ByRowCount) {
  struct case_ {
    int k;
    int rotations, b4, b5, b6, b7, b8, b9;
  };
  const case_ cases[] = {
      {2, 0, 1, 1, 1, 1, 1, 1}, {3, 1, 1, 1, 1, 1, 1, 1}, {4, 5, 1, 1, 1, 1, 1, 1},
      {5, 5, 4, 1, 1, 1, 1, 1}, {6, 5, 4, 5, 1, 1, 1, 1}, {7, 5, 4, 5, 6, 1, 1, 1},
      {8, 5, 4, 5, 6, 7, 1, 1}, {9, 5, 4, 5, 6, 7, 8, 1}, {10, 5, 4, 5, 6, 7, 8, 9},
  };
  for (const case_& c : cases) {
    const perm_bounds b = perm_bounds_for(c.k);
    EXPECT_EQ(b.rotations, c.rotations) << "k = " << c.k;
    EXPECT_EQ(b.bound[4], c.b4) << "k = " << c.k;
    EXPECT_EQ(b.bound[5], c.b5) << "k = " << c.k;
    EXPECT_EQ(b.bound[6], c.b6) << "k = " << c.k;
    EXPECT_EQ(b.bound[7], c.b7) << "k = " << c.k;
    EXPECT_EQ(b.bound[8], c.b8) << "k = " << c.k;
    EXPECT_EQ(b.bound[9], c.b9) << "k = " << c.k;
  }
}

// ---- the literal enumeration of row orders ----

// W with row i holding 100 i + a shuffled 1 .. m-1: every row of a sorted L
// tells which row of W it is.
arc_matrix row_identifying(int k, int m, std::mt19937& rng) {
  arc_matrix w{};
  for (int i = 1; i < k; ++i) {
    vec values(m - 1);
    std::iota(values.begin(), values.end(), 1);
    std::shuffle(values.begin(), values.end(), rng);
    for (int j = 1; j < m; ++j) w[i][j] = 100 * i + values[j - 1];
  }
  return w;
}

std::uint64_t order_code(const vec& order) {
  std::uint64_t code = 0;
  for (int r : order) code = code * 10 + static_cast<std::uint64_t>(r);
  return code;
}

TEST(LiteralRowOrderSearch, ReachesEveryOrderOfRowsOneToKMinusOne) {
  std::mt19937 rng(11);
  const int m = 5;
  for (int k = 2; k <= max_rows; ++k) {
    const arc_matrix w = row_identifying(k, m, rng);
    const arc_matrix s{};  // below every candidate: nothing ends the search
    std::vector<std::uint64_t> reached;
    long compared = 0;
    bool images_right = true;
    const int verdict = test::enumerate_row_orders(s, w, k, m, [&](const arc_matrix& l) {
      vec order;
      for (int i = 1; i < k; ++i) order.push_back(l[i][1] / 100);
      if (compared < 2000 || compared % 97 == 0)  // spot checks of the whole of L
        images_right = images_right && same(l, row_order_image(w, k, m, order));
      reached.push_back(order_code(order));
      ++compared;
    });
    EXPECT_EQ(verdict, 1);
    EXPECT_TRUE(images_right) << "k = " << k;
    ASSERT_FALSE(reached.empty());
    vec identity(k - 1);
    std::iota(identity.begin(), identity.end(), 1);
    EXPECT_EQ(reached.front(), order_code(identity)) << "W's own order comes first";
    std::vector<std::uint64_t> all;
    vec order = identity;
    do all.push_back(order_code(order));
    while (std::next_permutation(order.begin(), order.end()));
    std::sort(reached.begin(), reached.end());
    reached.erase(std::unique(reached.begin(), reached.end()), reached.end());
    EXPECT_EQ(reached, all) << "k = " << k;
  }
}

TEST(LiteralRowOrderSearch, ComparisonCounts) {
  struct case_ {
    int k;
    long comparisons;  // when every candidate keeps
  };
  const case_ cases[] = {{2, 1}, {3, 2}, {4, 6}, {5, 24}};
  std::mt19937 rng(5);
  for (const case_& c : cases) {
    const arc_matrix w = row_identifying(c.k, 4, rng);
    long compared = 0;
    test::enumerate_row_orders(arc_matrix{}, w, c.k, 4, [&](const arc_matrix&) { ++compared; });
    EXPECT_EQ(compared, c.comparisons) << "k = " << c.k;
    // A stored record above every candidate: the first comparison ends it.
    arc_matrix high{};
    for (auto& row : high.e) std::fill(std::begin(row), std::end(row), 1000);
    compared = 0;
    EXPECT_EQ(test::enumerate_row_orders(high, w, c.k, 4, [&](const arc_matrix&) { ++compared; }), 0);
    EXPECT_EQ(compared, 1) << "k = " << c.k;
  }
}

// ---- perm_search against the literal enumeration ----

class PermSearch : public test::order_listing_test {};

TEST_P(PermSearch, AgreesWithTheLiteralEnumeration) {
  test::perm_search_sweep sweep(f, static_cast<unsigned>(1000 * q + listing));
  sweep.run(8, 6, 12, 4);
  EXPECT_GT(sweep.rejected, 0);
  EXPECT_LT(sweep.rejected, sweep.checked);
}

// Leaving out w's own row order: the other orders decide, also when row 1 of
// the record is not increasing, so that the own order sorted differs from it.
TEST_P(PermSearch, SkippingTheOwnOrderLeavesTheOtherOrdersToDecide) {
  const test::field_model lab(q, listing);
  std::mt19937 rng(static_cast<unsigned>(77 * q + listing));
  int decided_by_own = 0;
  for (int k = 3; k <= 6; ++k)
    for (int m = 3; m <= 6 && k + m <= q + 1; ++m)
      for (int trial = 0; trial < 20; ++trial) {
        arc_matrix s = test::random_arc(k, m, rng, lab);
        // Shuffle the columns of every other record so that row 1 is not sorted.
        if (trial % 2 == 1)
          for (int j = m - 1; j > 1; --j) {
            const int other = 1 + static_cast<int>(rng() % static_cast<unsigned>(j));
            for (int i = 1; i < k; ++i) std::swap(s[i][j], s[i][other]);
          }
        auto smaller = [&](const arc_matrix& l) {
          for (int i = 1; i < k; ++i)
            for (int j = 1; j < m; ++j)
              if (l[i][j] != s[i][j]) return l[i][j] < s[i][j];
          return false;
        };
        std::vector<int> order(k - 1);
        std::iota(order.begin(), order.end(), 1);
        const arc_matrix own = test::row_order_image(s, k, m, order);
        bool other_smaller = false;
        while (std::next_permutation(order.begin(), order.end())) {
          if (smaller(test::row_order_image(s, k, m, order))) other_smaller = true;
        }
        const bool own_smaller = smaller(own);
        if (own_smaller && !other_smaller) ++decided_by_own;
        EXPECT_EQ(some_row_order_smaller(s, s, k, m, true), other_smaller)
            << "k " << k << " m " << m << "\n" << test::show(s, k, m);
        EXPECT_EQ(some_row_order_smaller(s, s, k, m), other_smaller || own_smaller);
      }
  // Some records must be smaller only in their own order for the test to bite.
  if (q >= 7) {
    EXPECT_GT(decided_by_own, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(SeveralOrdersBothListings, PermSearch,
                         ::testing::Combine(::testing::Values(5, 7, 8, 9, 11, 13, 16, 23, 25, 27,
                                                              31, 32),
                                            ::testing::Values(1, 2)),
                         test::order_listing_name);

}  // namespace
}  // namespace arcs
