// The reference of the canonicity tests, the literal sequence of test
// points: the 47 groups of chains as written, the frame choices they reach
// (followed role by role, and by type for every shape), the verdict against
// a brute force over every frame choice of the arc, and the number of
// row-order searches made for a record that is kept.

#include "support/keep_flag.h"
#include "support/canonicity_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "field/field.h"
#include "support/reference.h"

namespace {

// Test points per tuple as the frame classes need them: 8 frame choices of
// each class (i, i +- 1), 16 of each class (i, i), one of (i, i +- 2); fewer
// where a class is small.
int expected_test_points(int i, int j) {
  if (i == 0 && j == 0) return 1;
  if ((i == 0 && j == 1) || (i == 1 && j == 0)) return 4;
  if (i == 1 && j == 1) return 14;
  switch (j - i) {
    case 0: return 16;
    case 1: case -1: return 8;
    default: return 1;
  }
}

long long falling(int from, int count) {
  long long v = 1;
  for (int t = 0; t < count; ++t) v *= from - t;
  return v;
}

// perm_search calls of a kept record: every test point of every tuple.
long long expected_searches(int k, int m) {
  long long total = 0;
  for (int i = 0; i <= 9; ++i)
    for (int j = std::max(0, i - 2); j <= i + 2; ++j)
      total += expected_test_points(i, j) * falling(m - 1, j) * falling(k - 1, i);
  return total;
}

// ---- the frame choices the chains reach, followed role by role ----

// Which point holds each role: e_0 .. e_(k-1), the unit point and the
// column points. Points are numbered as the record gives them: e_i is i, the
// unit point k, the point of column c is k + c.
struct roles {
  int e[arcs::max_rows];
  int unit;
  int column[34];
};

// A frame choice as one number: e_0, unit point, and the set of e_1 .. e_(k-1).
std::uint64_t choice_of(const roles& w, int k) {
  std::uint64_t set = 0;
  for (int i = 1; i < k; ++i) set |= std::uint64_t{1} << w.e[i];
  return set | (std::uint64_t(w.e[0]) << 40) | (std::uint64_t(w.unit) << 48);
}

// The class (i, j) of a frame choice: i of e_1 .. e_(k-1) have left the roles
// e_1 .. e_(k-1); j column points hold one of the roles e_0 .. e_(k-1) or unit.
std::pair<int, int> class_of(const roles& w, int k) {
  int i = k - 1, j = 0;
  for (int t = 1; t < k; ++t)
    if (w.e[t] >= 1 && w.e[t] <= k - 1) --i;
  for (int t = 0; t < k; ++t) j += w.e[t] > k;
  j += w.unit > k;
  return {i, j};
}

// Runs the chains of g on one tuple and calls seen(choice, class) at every test point.
template <class F>
void follow_chains(const arcs::frame_group& g, int k, int m, const int* col, const int* row, F&& seen) {
  for (const auto& chain : g.chains) {
    roles w{};
    for (int i = 0; i < k; ++i) w.e[i] = i;
    w.unit = k;
    for (int c = 1; c < m; ++c) w.column[c] = k + c;
    for (const arcs::chain_step& step : chain) {
      switch (step.kind) {
        case 'U': std::swap(w.e[0], w.unit); break;
        case 'C': std::swap(w.unit, w.column[col[step.index]]); break;
        case 'R': std::swap(w.e[0], w.e[row[step.index]]); break;
        default: seen(choice_of(w, k), class_of(w, k));
      }
    }
  }
}

// Every tuple of distinct columns c1 .. cj from 1 .. m-1 and distinct rows
// r1 .. ri from 1 .. k-1.
template <class F>
void for_each_tuple(int k, int m, int i, int j, F&& body) {
  int col[16], row[16];
  auto rows = [&](auto&& self, int level) -> void {
    if (level > i) {
      body(static_cast<const int*>(col), static_cast<const int*>(row));
      return;
    }
    for (int v = 1; v < k; ++v) {
      if (std::find(row + 1, row + level, v) != row + level) continue;
      row[level] = v;
      self(self, level + 1);
    }
  };
  auto cols = [&](auto&& self, int level) -> void {
    if (level > j) {
      rows(rows, 1);
      return;
    }
    for (int v = 1; v < m; ++v) {
      if (std::find(col + 1, col + level, v) != col + level) continue;
      col[level] = v;
      self(self, level + 1);
    }
  };
  cols(cols, 1);
}

long long all_frame_choices(int k, int m) {
  const int points = k + m;
  long long subsets = 1;
  for (int t = 0; t < k - 1; ++t) subsets = subsets * (points - 2 - t) / (t + 1);
  return static_cast<long long>(points) * (points - 1) * subsets;
}

// The chains of all groups reach every frame choice except the record's own,
// and the test points of one tuple reach pairwise different choices of the
// group's own class.
void check_frame_coverage(int k, int m) {
  SCOPED_TRACE(testing::Message() << "k " << k << " m " << m);
  std::unordered_set<std::uint64_t> reached;
  roles own{};
  for (int i = 0; i < k; ++i) own.e[i] = i;
  own.unit = k;
  const std::uint64_t own_choice = choice_of(own, k);
  long long test_point_count = 0;
  int failures = 0;
  for (const arcs::frame_group& g : arcs::frame_groups()) {
    if (g.rows >= 2 && k <= g.rows) continue;
    for_each_tuple(k, m, g.rows, g.columns, [&](const int* col, const int* row) {
      std::vector<std::uint64_t> of_tuple;
      follow_chains(g, k, m, col, row, [&](std::uint64_t choice, std::pair<int, int> cls) {
        ++test_point_count;
        of_tuple.push_back(choice);
        reached.insert(choice);
        if (cls != std::make_pair(g.rows, g.columns) && failures++ < 5)
          ADD_FAILURE() << "group (" << g.rows << ", " << g.columns << ") reaches class ("
                        << cls.first << ", " << cls.second << ")";
      });
      std::sort(of_tuple.begin(), of_tuple.end());
      if (std::adjacent_find(of_tuple.begin(), of_tuple.end()) != of_tuple.end() && failures++ < 5)
        ADD_FAILURE() << "group (" << g.rows << ", " << g.columns
                      << ") reaches one frame choice twice from one tuple";
    });
  }
  EXPECT_EQ(reached.count(own_choice), 0u) << "the record's own frame choice is examined";
  EXPECT_EQ(static_cast<long long>(reached.size()), all_frame_choices(k, m) - 1);
  EXPECT_EQ(test_point_count, expected_searches(k, m));
}

// ---- the verdict against the brute force ----

struct verdict_tally {
  int kept = 0;
  int rejected = 0;
};

// is_canonical on a copy of a: the copy is not changed, and the verdict is the brute force's.
void check_verdict(const arcs::field_context& field, const arcs::test::field_model& f, const arcs::arc_matrix& a,
                   int k, int m, verdict_tally& tally) {
  arcs::arc_matrix s = a;
  arcs::keep_flag = 7;
  arcs::is_canonical(field, s, k, m);
  const int verdict = arcs::keep_flag;
  const bool expected = arcs::test::canonical_reference(f, a, k, m);
  EXPECT_EQ(arcs::test::entries(s, k, m), arcs::test::entries(a, k, m)) << "is_canonical changed its record";
  if (verdict != (expected ? 1 : 0)) {
    std::string text;
    for (int i = 0; i < k; ++i) {
      for (int j = 0; j < m; ++j) text += std::to_string(a[i][j]) + " ";
      text += "/ ";
    }
    ADD_FAILURE() << "q " << f.order() << " k " << k << " m " << m << " record " << text
                  << ": is_canonical says " << verdict << ", brute force " << expected;
  }
  (expected ? tally.kept : tally.rejected) += 1;
}

struct shape {
  int q;
  int k;
  int m;
  int arcs;            // random arcs tried
  bool curve = false;  // arcs on the normal rational curve instead of random points
};

// For every arc: records of random frames (columns sorted or not), the
// smallest record of the arc and a few of the next smallest, the smallest in
// other row orders and with its columns out of order. The last two differ
// from the smallest only in the record's own frame choice, which the test
// does not examine.
void sweep(const shape& s, int listing, unsigned seed, verdict_tally& tally) {
  SCOPED_TRACE(testing::Message() << "listing " << listing << " q " << s.q << " k " << s.k << " m " << s.m);
  const arcs::test::field_model f(s.q, listing);
  const arcs::field_context field = arcs::make_field(s.q, listing);
  std::mt19937 rng(seed);
  for (int t = 0; t < s.arcs; ++t) {
    const arcs::test::arc pts = s.curve ? arcs::test::curve_arc(f, s.k, s.k + s.m, rng)
                                 : arcs::test::random_arc_points(f, s.k, s.k + s.m, rng);
    for (int r = 0; r < 4; ++r)
      check_verdict(field, f, arcs::test::random_record(f, pts, s.k, s.m, rng, r % 2 == 0), s.k, s.m, tally);
    arcs::arc_matrix best{};
    if (s.k <= 5) {
      const std::vector<arcs::arc_matrix> near = arcs::test::sorted_candidates(f, pts, s.k, s.m);
      best = near.front();
      // The records just above the smallest: each is beaten by few frame choices.
      for (std::size_t at : {1, 2, 3, 5, 8, 13, 21})
        if (at < near.size()) check_verdict(field, f, near[at], s.k, s.m, tally);
    } else {
      best = arcs::test::smallest_candidate(f, pts, s.k, s.m);
    }
    check_verdict(field, f, best, s.k, s.m, tally);
    int order[arcs::test::max_k];
    for (int i = 1; i < s.k; ++i) order[i] = i;
    for (int r = 0; r < 3 && s.k > 2; ++r) {
      std::shuffle(order + 1, order + s.k, rng);
      check_verdict(field, f, arcs::test::reorder_rows(best, s.k, s.m, order), s.k, s.m, tally);
    }
    if (s.m >= 3) {
      arcs::arc_matrix shuffled = best;
      std::swap(shuffled[1][1], shuffled[1][2]);
      for (int i = 2; i < s.k; ++i) std::swap(shuffled[i][1], shuffled[i][2]);
      check_verdict(field, f, shuffled, s.k, s.m, tally);
    }
  }
}

// A kept record and the number of row-order searches it takes.
struct count_case {
  int q;
  int k;
  int m;
  long long searches;
};

void expect_searches_of_kept(const count_case& c, int listing, bool curve) {
  SCOPED_TRACE(testing::Message() << "listing " << listing << " q " << c.q << " k " << c.k << " m " << c.m);
  const arcs::test::field_model f(c.q, listing);
  const arcs::field_context field = arcs::make_field(c.q, listing);
  std::mt19937 rng(static_cast<unsigned>(c.q + c.k * 100 + c.m * 10000 + listing));
  const arcs::test::arc pts = curve ? arcs::test::curve_arc(f, c.k, c.k + c.m, rng) : arcs::test::random_arc_points(f, c.k, c.k + c.m, rng);
  const arcs::arc_matrix best = arcs::test::smallest_candidate(f, pts, c.k, c.m);
  const long long before = arcs::perm_search_calls;
  arcs::is_canonical(field, best, c.k, c.m);
  EXPECT_EQ(arcs::keep_flag, 1);
  EXPECT_EQ(arcs::perm_search_calls - before, c.searches);
}

#ifndef ARCS_SLOW_TESTS

// ---- the groups as written ----

std::string chain_text(const std::vector<arcs::chain_step>& chain) {
  std::string out;
  for (const arcs::chain_step& step : chain) {
    if (!out.empty()) out += ' ';
    out += step.kind;
    if (step.kind == 'C' || step.kind == 'R') out += std::to_string(step.index);
  }
  return out;
}

const arcs::frame_group& group(int i, int j) {
  for (const arcs::frame_group& g : arcs::frame_groups())
    if (g.rows == i && g.columns == j) return g;
  ADD_FAILURE() << "no group (" << i << ", " << j << ")";
  return arcs::frame_groups().front();
}

std::vector<std::string> chains_of(int i, int j) {
  std::vector<std::string> out;
  for (const auto& chain : group(i, j).chains) out.push_back(chain_text(chain));
  return out;
}

// Test points per tuple of a group.
int test_points(const arcs::frame_group& g) {
  int count = 0;
  for (const auto& chain : g.chains)
    for (const arcs::chain_step& step : chain) count += step.kind == '|';
  return count;
}

TEST(canonicity_groups, there_are_47_groups_in_order_of_rows_then_columns) {
  const auto& groups = arcs::frame_groups();
  ASSERT_EQ(groups.size(), 47u);
  std::vector<std::pair<int, int>> expected;
  for (int i = 0; i <= 9; ++i)
    for (int j = std::max(0, i - 2); j <= i + 2; ++j) expected.push_back({i, j});
  std::vector<std::pair<int, int>> actual;
  for (const arcs::frame_group& g : groups) actual.push_back({g.rows, g.columns});
  EXPECT_EQ(actual, expected);
  const std::pair<int, int> head[] = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {1, 3},
                                      {2, 0}, {2, 1}, {2, 2}, {2, 3}, {2, 4}, {3, 1}};
  for (std::size_t t = 0; t < std::size(head); ++t) EXPECT_EQ(actual[t], head[t]) << t;
  EXPECT_EQ(actual.back(), std::make_pair(9, 11));
}

TEST(canonicity_groups, every_tuple_has_the_test_points_its_class_needs) {
  for (const arcs::frame_group& g : arcs::frame_groups())
    EXPECT_EQ(test_points(g), expected_test_points(g.rows, g.columns))
        << "group (" << g.rows << ", " << g.columns << ")";
}

TEST(canonicity_groups, every_chain_starts_with_a_step_and_ends_with_a_test_point) {
  for (const arcs::frame_group& g : arcs::frame_groups())
    for (const auto& chain : g.chains) {
      ASSERT_FALSE(chain.empty());
      EXPECT_NE(chain.front().kind, '|') << chain_text(chain);
      EXPECT_EQ(chain.back().kind, '|') << chain_text(chain);
      for (const arcs::chain_step& step : chain) {
        if (step.kind == 'C') {
          EXPECT_TRUE(step.index >= 1 && step.index <= g.columns);
        }
        if (step.kind == 'R') {
          EXPECT_TRUE(step.index >= 1 && step.index <= g.rows);
        }
      }
    }
}

TEST(canonicity_groups, the_irregular_groups_hold_exactly_their_chains) {
  using chains = std::vector<std::string>;
  EXPECT_EQ(chains_of(0, 0), chains({"U |"}));
  EXPECT_EQ(chains_of(0, 1), chains({"C1 | U |", "U C1 | U |"}));
  EXPECT_EQ(chains_of(1, 0), chains({"R1 | U |", "U R1 | U |"}));
  EXPECT_EQ(chains_of(1, 1),
            chains({"C1 R1 | U |", "C1 U R1 | U |", "R1 U C1 | R1 | U |", "U C1 R1 | U |",
                    "U C1 U R1 | U |", "R1 U C1 U | R1 | U |"}));
  EXPECT_EQ(chains_of(1, 2), chains({"C1 R1 U C2 | R1 | U |", "C1 U R1 C2 | U |",
                                     "U C1 R1 U C2 | R1 | U |"}));
  EXPECT_EQ(chains_of(2, 0), chains({"R1 U R2 |"}));
  EXPECT_EQ(chains_of(2, 1),
            chains({"R1 U C1 R2 | U | R1 |", "R1 U C1 U R2 | U |", "C1 R1 U R2 |",
                    "U C1 R1 U R2 |", "U R1 U C1 U R2 |"}));
  EXPECT_EQ(chains_of(2, 2),
            chains({"R1 U C1 R2 U C2 | R1 | U | R2 |", "R1 U C1 U R2 U C2 | U | R1 |",
                    "C1 R1 U C2 R2 | U | R1 |", "C1 U R1 U C2 U R2 |", "C1 U R1 C2 U R2 |",
                    "U C1 R1 U C2 R2 | U |", "U C1 U R1 U C2 U R2 | U |"}));
  EXPECT_EQ(chains_of(3, 1), chains({"R1 U C1 R2 U R3 |"}));
  EXPECT_EQ(chains_of(3, 2),
            chains({"C1 R1 U C2 R2 U R3 |", "U C1 R1 U C2 R2 U R3 |", "R1 U C1 R2 U C2 R3 | U |",
                    "R1 U C1 R2 U C2 R1 U R3 |", "R1 U C1 U R2 U C2 U R3 | U | R1 |"}));
  EXPECT_EQ(chains_of(4, 2), chains({"R1 U C1 U R2 U C2 U R3 U R4 |"}));
}

TEST(canonicity_groups, regular_groups_follow_their_rules) {
  using chains = std::vector<std::string>;
  EXPECT_EQ(chains_of(3, 5), chains({"C1 U R1 C2 U R2 C3 U R3 C4 U C5 |"}));
  EXPECT_EQ(chains_of(4, 3).at(4), "R1 U C1 R2 U C2 R3 U C3 R2 U R4 | U | R1 |");
  EXPECT_EQ(chains_of(0, 2), chains({"C1 U C2 |"}));
  EXPECT_EQ(chains_of(1, 3), chains({"C1 U R1 C2 U C3 |"}));
  EXPECT_EQ(chains_of(2, 3), chains({"U C1 R1 U C2 R2 U C3 | R1 | U |",
                                     "C1 R1 U C2 R2 U C3 | R1 | U |",
                                     "C1 U R1 C2 U R2 C3 | U |"}));
  EXPECT_EQ(chains_of(3, 3),
            chains({"U C1 R1 U C2 R2 U C3 R1 U R3 | U |", "C1 R1 U C2 R2 U C3 R3 | U | R1 |",
                    "C1 R1 U C2 R2 U C3 R1 U R3 |", "C1 U R1 C2 U R2 C3 U R3 |",
                    "R1 U C1 R2 U C2 R3 U C3 | R1 | U | R2 |",
                    "R1 U C1 R2 U C2 R3 U C3 R2 | U | R1 |", "U C1 R1 U C2 R2 U C3 R3 | U |"}));
  EXPECT_EQ(chains_of(5, 3), chains({"R1 U C1 R2 U C2 R3 U C3 R2 U R4 U R5 |"}));
  EXPECT_EQ(chains_of(9, 11).size(), 1u);
  EXPECT_EQ(chains_of(9, 8).size(), 5u);
}

// ---- coverage ----

TEST(canonicity_groups, the_chains_reach_every_frame_choice_but_the_records_own) {
  const std::pair<int, int> shapes[] = {{2, 2}, {2, 3}, {2, 7}, {3, 2}, {3, 3}, {3, 6}, {4, 2},
                                        {4, 4}, {4, 6}, {5, 3}, {5, 5}, {5, 7}, {6, 2}, {6, 5},
                                        {7, 3}, {7, 6}, {8, 2}, {9, 3}, {10, 2}};
  for (const auto& [k, m] : shapes) check_frame_coverage(k, m);
}

// The largest groups, on one tuple each in a record of 10 rows and 12
// columns: each test point a different frame choice of the group's class.
TEST(canonicity_groups, every_group_reaches_its_own_class_on_a_large_record) {
  const int k = 10, m = 12;
  std::mt19937 rng(7);
  for (const arcs::frame_group& g : arcs::frame_groups())
    for (int trial = 0; trial < 20; ++trial) {
      int col[16], row[16];
      std::vector<int> cs(m - 1), rs(k - 1);
      std::iota(cs.begin(), cs.end(), 1);
      std::iota(rs.begin(), rs.end(), 1);
      if (trial > 0) {
        std::shuffle(cs.begin(), cs.end(), rng);
        std::shuffle(rs.begin(), rs.end(), rng);
      }
      for (int t = 1; t <= g.columns; ++t) col[t] = cs[t - 1];
      for (int t = 1; t <= g.rows; ++t) row[t] = rs[t - 1];
      std::vector<std::uint64_t> choices;
      follow_chains(g, k, m, col, row, [&](std::uint64_t choice, std::pair<int, int> cls) {
        choices.push_back(choice);
        EXPECT_EQ(cls, std::make_pair(g.rows, g.columns));
      });
      std::sort(choices.begin(), choices.end());
      EXPECT_EQ(std::adjacent_find(choices.begin(), choices.end()), choices.end())
          << "group (" << g.rows << ", " << g.columns << ")";
    }
}

// ---- what the sequence examines ----

// The kind of a point of the record: e_0, the unit point, one of e_1 ..
// e_(k-1), or a column point. Points are numbered e_i = i, unit = k, column
// c = k + c.
int kind_of(int point, int k) { return point == 0 ? 0 : point == k ? 1 : point < k ? 2 : 3; }

// The type of a frame choice: the kinds of the points in roles E0 and U, and
// how many points of each kind the set in roles E1 .. E(k-1) holds. The
// frame choices of one type are one orbit under the permutations of e_1 ..
// e_(k-1) and of the column points.
using frame_type = std::array<int, 6>;

frame_type type_of(int e0, int unit, const int* basis, int k) {
  frame_type t{kind_of(e0, k), kind_of(unit, k), 0, 0, 0, 0};
  for (int i = 1; i < k; ++i) ++t[2 + kind_of(basis[i], k)];
  return t;
}

// Every type of frame choice an arc of k + m points has, but the record's own.
std::set<frame_type> every_type(int k, int m) {
  std::set<frame_type> out;
  const int available[4] = {1, 1, k - 1, m - 1};
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b)
      for (int n0 = 0; n0 <= 1; ++n0)
        for (int n1 = 0; n1 <= 1; ++n1)
          for (int n2 = 0; n2 <= k - 1; ++n2) {
            const int n3 = k - 1 - n0 - n1 - n2;
            if (n3 < 0) continue;
            int used[4] = {n0, n1, n2, n3};
            ++used[a];
            ++used[b];
            bool fits = true;
            for (int x = 0; x < 4; ++x) fits = fits && used[x] <= available[x];
            const frame_type t{a, b, n0, n1, n2, n3};
            if (fits && t != frame_type{0, 1, 0, 0, k - 1, 0}) out.insert(t);
          }
  return out;
}

// The types the test points of the sequence reach. The chains of a group
// follow the points role by role; a group's tuples are every injective
// choice of column and row indices, so its test points reach every frame
// choice of each type they reach on one tuple (c_t = t, r_t = t).
std::set<frame_type> reached_types(int k, int m) {
  std::set<frame_type> out;
  for (const arcs::frame_group& g : arcs::frame_groups()) {
    if (g.rows > k - 1 || g.columns > m - 1) continue;  // no tuple
    if (g.rows >= 2 && k <= g.rows) continue;
    for (const auto& chain : g.chains) {
      int basis[arcs::test::max_k];
      for (int i = 0; i < k; ++i) basis[i] = i;
      int unit = k;
      int column[arcs::test::max_points];
      for (int c = 1; c < m; ++c) column[c] = k + c;
      for (const arcs::chain_step& step : chain) {
        switch (step.kind) {
          case 'U': std::swap(basis[0], unit); break;
          case 'C': std::swap(unit, column[step.index]); break;
          case 'R': std::swap(basis[0], basis[step.index]); break;
          default: out.insert(type_of(basis[0], unit, basis, k));
        }
      }
    }
  }
  return out;
}

// The verdict of the sequence is that of every frame choice but the
// record's own, examined in any order and any number of times, only if its
// test points reach every other frame choice: they do for every shape.
TEST(frame_search, the_sequence_reaches_every_frame_choice_but_the_records_own_for_every_shape) {
  for (int k = 2; k <= 10; ++k)
    for (int m = 2; m <= 31; ++m) {
      const std::set<frame_type> reached = reached_types(k, m);
      EXPECT_EQ(reached, every_type(k, m)) << "k " << k << " m " << m;
      EXPECT_EQ(reached.count(frame_type{0, 1, 0, 0, k - 1, 0}), 0u) << "k " << k << " m " << m;
    }
}

// ---- verdicts ----

TEST(canonicity_verdict, agrees_with_the_brute_force_over_frame_choices) {
  const shape shapes[] = {
      {5, 2, 2, 3},  {7, 2, 3, 4},  {8, 2, 4, 4},  {11, 2, 5, 4}, {13, 2, 6, 3}, {9, 2, 7, 2},
      {5, 3, 2, 3},  {7, 3, 3, 4},  {8, 3, 3, 4},  {9, 3, 4, 4},  {11, 3, 4, 3}, {13, 3, 5, 3},
      {16, 3, 6, 2}, {7, 4, 2, 3},  {8, 4, 3, 3},  {11, 4, 4, 3}, {13, 4, 5, 2}, {9, 5, 2, 3},
      {11, 5, 3, 2}, {13, 5, 4, 2}, {11, 5, 5, 1},
  };
  verdict_tally tally;
  unsigned seed = 1;
  for (int listing : {1, 2})
    for (const shape& s : shapes) sweep(s, listing, seed++, tally);
  EXPECT_GT(tally.kept, 100);
  EXPECT_GT(tally.rejected, 100);
}

// The records of a conic in PG(2, q) have many equal normal forms: every
// frame choice of the conic gives the same set of candidates.
TEST(canonicity_verdict, agrees_with_the_brute_force_on_conics) {
  verdict_tally tally;
  for (int listing : {1, 2})
    for (int order : {5, 7, 9, 11}) {
      const arcs::test::field_model f(order, listing);
      const arcs::field_context field = arcs::make_field(order, listing);
      // The points (1, t, t^2) and (0, 0, 1): no three collinear.
      arcs::test::arc conic;
      for (int t = 0; t < order; ++t) conic.push_back({1, t, f.mul(t, t)});
      conic.push_back({0, 0, 1});
      std::mt19937 rng(static_cast<unsigned>(order * 10 + listing));
      for (int size = 5; size <= std::min(order + 1, 8); ++size) {
        arcs::test::arc part(conic.begin(), conic.begin() + size);
        std::shuffle(part.begin(), part.end(), rng);
        const int m = size - 3;
        for (int r = 0; r < 3; ++r)
          check_verdict(field, f, arcs::test::random_record(f, part, 3, m, rng, true), 3, m, tally);
        check_verdict(field, f, arcs::test::smallest_candidate(f, part, 3, m), 3, m, tally);
      }
    }
  EXPECT_GT(tally.kept, 0);
  EXPECT_GT(tally.rejected, 0);
}

// ---- searches ----

TEST(canonicity_verdict, a_kept_record_goes_through_every_test_point) {
  const count_case cases[] = {
      {5, 2, 2, 23},     {7, 3, 3, 205},     {8, 3, 4, 557},   {9, 4, 4, 2215},
      {11, 4, 6, 19919}, {11, 5, 5, 36377},
  };
  for (const count_case& c : cases) {
    EXPECT_EQ(expected_searches(c.k, c.m), c.searches);
    for (int listing : {1, 2}) expect_searches_of_kept(c, listing, false);
  }
}

TEST(canonicity_verdict, kept_records_of_other_shapes_make_one_search_per_test_point) {
  const count_case cases[] = {{7, 2, 5, expected_searches(2, 5)},  {13, 2, 8, expected_searches(2, 8)},
                              {13, 3, 6, expected_searches(3, 6)}, {9, 5, 3, expected_searches(5, 3)},
                              {11, 6, 2, expected_searches(6, 2)}, {11, 6, 3, expected_searches(6, 3)},
                              {13, 7, 2, expected_searches(7, 2)}};
  for (const count_case& c : cases) expect_searches_of_kept(c, 1, false);
}

TEST(canonicity_verdict, a_record_beaten_by_its_first_candidate_is_rejected_after_one_search) {
  // GF(7): the U-step sends (5 6) to (1-5, 1-6) = (3 2), sorted (2 3) < (5 6).
  const arcs::field_context field = arcs::make_field(7, 1);
  arcs::arc_matrix s{};
  s[0][0] = s[0][1] = s[0][2] = s[1][0] = 1;
  s[1][1] = 5;
  s[1][2] = 6;
  const long long before = arcs::perm_search_calls;
  arcs::is_canonical(field, s, 2, 3);
  EXPECT_EQ(arcs::keep_flag, 0);
  EXPECT_EQ(arcs::perm_search_calls - before, 1);
}

#else  // the long sweeps

TEST(canonicity_sweep, the_chains_reach_every_frame_choice_of_larger_records) {
  const std::pair<int, int> shapes[] = {{6, 7}, {8, 5}, {10, 4}, {3, 12}, {2, 20}};
  for (const auto& [k, m] : shapes) check_frame_coverage(k, m);
}

// Records of six and seven rows reach the groups with five and six row indices.
TEST(canonicity_sweep, records_of_many_rows_agree_with_the_brute_force) {
  const shape shapes[] = {{11, 6, 3, 2, true}, {11, 6, 4, 1, true}, {13, 6, 4, 1, false},
                          {11, 7, 3, 1, true}, {13, 7, 4, 1, true}, {13, 5, 6, 1, true},
                          {17, 4, 8, 1, true}, {19, 3, 9, 1, true}, {16, 3, 8, 1, false}};
  verdict_tally tally;
  unsigned seed = 100;
  for (int listing : {1, 2})
    for (const shape& s : shapes) sweep(s, listing, seed++, tally);
  EXPECT_GT(tally.kept, 10);
  EXPECT_GT(tally.rejected, 10);
}

TEST(canonicity_sweep, more_random_arcs_of_small_shapes_agree_with_the_brute_force) {
  const shape shapes[] = {{7, 3, 3, 15}, {8, 3, 4, 10}, {9, 3, 5, 8},  {11, 4, 4, 5},
                          {13, 4, 5, 3}, {16, 2, 6, 5}, {25, 2, 5, 5}, {27, 3, 4, 3},
                          {32, 3, 4, 3}, {29, 5, 4, 2}, {31, 4, 5, 2}, {23, 5, 5, 1}};
  verdict_tally tally;
  unsigned seed = 200;
  for (int listing : {1, 2})
    for (const shape& s : shapes) sweep(s, listing, seed++, tally);
  EXPECT_GT(tally.kept, 100);
  EXPECT_GT(tally.rejected, 100);
}

TEST(canonicity_sweep, kept_records_of_many_rows_make_one_search_per_test_point) {
  const count_case cases[] = {{11, 6, 4, expected_searches(6, 4)}, {13, 6, 5, expected_searches(6, 5)},
                              {13, 7, 4, expected_searches(7, 4)}, {13, 8, 3, expected_searches(8, 3)},
                              {17, 4, 9, expected_searches(4, 9)}};
  for (const count_case& c : cases) expect_searches_of_kept(c, 1, true);
}

#endif

}  // namespace
