// The invariants of --invariants against brute force over PG(r, q) on the
// golden final lists: extending points by the arc property itself, their
// orbits under the stabiliser found by trying every ordered frame, the
// normal rational curve by mapping the arc onto the standard curve in every
// way, the secants by determinants. And the extension graph of censuses:
// counted with the stabilisers, every class of n + 1 points is reached
// from the classes of n points exactly n + 1 times over its orbit.

#include "identify/invariants.h"

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"
#include "support/arc_model.h"
#include "support/files.h"
#include "support/list_text.h"

namespace {

using arcs::test::arc;
using arcs::test::field_model;
using arcs::test::point;
using arcs::test::record;
using matrix = std::vector<std::vector<int>>;

// The points of PG(k-1, q) in A-list codes, first non-zero coordinate one,
// ordered by their labels in the listing.
arc space_of(const field_model& f, int k) {
  std::vector<std::pair<std::vector<int>, point>> points;
  long long count = 1;
  for (int i = 0; i < k; ++i) count *= f.order();
  for (long long c = 1; c < count; ++c) {
    point x{};
    long long rest = c;
    for (int i = k - 1; i >= 0; --i, rest /= f.order()) x[i] = static_cast<int>(rest % f.order());
    int lead = 0;
    while (x[lead] == 0) ++lead;
    if (x[lead] != 1) continue;  // code 1 is one
    std::vector<int> labels;
    for (int i = 0; i < k; ++i) labels.push_back(f.label(x[i]));
    points.push_back({labels, x});
  }
  std::sort(points.begin(), points.end());
  arc space;
  for (const auto& p : points) space.push_back(p.second);
  return space;
}

point normalised(const field_model& f, int k, point x) {
  int lead = 0;
  while (lead < k && x[lead] == 0) ++lead;
  const int scale = f.inv(x[lead]);
  for (int i = 0; i < k; ++i) x[i] = f.mul(scale, x[i]);
  return x;
}

point apply(const field_model& f, int k, const matrix& m, const point& x) {
  point y{};
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j) y[i] = f.add(y[i], f.mul(m[i][j], x[j]));
  return normalised(f, k, y);
}

// The projectivity taking from[0 .. k-1] to e_0 .. e_(k-1) and from[k] to
// the unit point; empty if they are no frame.
matrix to_standard(const field_model& f, int k, const std::vector<point>& from) {
  std::vector<arcs::test::wide_row> rows(static_cast<std::size_t>(k));
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j) {
      rows[i][j] = from[static_cast<std::size_t>(j)][i];
      rows[i][k + j] = i == j;
    }
  int pivots[arcs::test::max_k];
  if (arcs::test::row_reduce(f, rows.data(), k, 2 * k, pivots) != k || pivots[k - 1] != k - 1) return {};
  matrix inverse(k, std::vector<int>(k));
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j) inverse[i][j] = rows[i][k + j];
  std::vector<int> c(k, 0);
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j) c[i] = f.add(c[i], f.mul(inverse[i][j], from[static_cast<std::size_t>(k)][j]));
  for (int i = 0; i < k; ++i) {
    if (c[i] == 0) return {};
    for (int j = 0; j < k; ++j) inverse[i][j] = f.mul(f.inv(c[i]), inverse[i][j]);
  }
  return inverse;
}

matrix product(const field_model& f, const matrix& a, const matrix& b) {
  const std::size_t k = a.size();
  matrix c(k, std::vector<int>(k, 0));
  for (std::size_t i = 0; i < k; ++i)
    for (std::size_t j = 0; j < k; ++j)
      for (std::size_t l = 0; l < k; ++l) c[i][j] = f.add(c[i][j], f.mul(a[i][l], b[l][j]));
  return c;
}

// inverse of to_standard: e_i to to[i], the unit point to to[k].
matrix from_standard(const field_model& f, int k, const std::vector<point>& to) {
  const matrix t = to_standard(f, k, to);
  if (t.empty()) return {};
  std::vector<arcs::test::wide_row> rows(static_cast<std::size_t>(k));
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j) rows[i][j] = t[i][j], rows[i][k + j] = i == j;
  int pivots[arcs::test::max_k];
  arcs::test::row_reduce(f, rows.data(), k, 2 * k, pivots);
  matrix inverse(k, std::vector<int>(k));
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j) inverse[i][j] = rows[i][k + j];
  return inverse;
}

std::set<point> as_set(const field_model& f, int k, const arc& points) {
  std::set<point> s;
  for (const point& p : points) s.insert(normalised(f, k, p));
  return s;
}

// Does the arc lie on a normal rational curve? Its first three points go to
// three points of the standard curve (1, t, .., t^(k-1)), (0, .., 0, 1)
// (its group is 3-transitive), its next k - 2 to any others in order, and
// the arc must then lie on the curve.
bool brute_on_curve(const field_model& f, int k, const arc& points) {
  if (k == 2) return true;
  arc curve;
  for (int t = 0; t < f.order(); ++t) {
    point x{};
    for (int i = 0; i < k; ++i) x[i] = f.power(t, i);
    curve.push_back(x);
  }
  point infinity{};
  infinity[k - 1] = 1;
  curve.push_back(infinity);
  const std::set<point> on_curve = as_set(f, k, curve);
  const std::vector<point> frame(points.begin(), points.begin() + k + 1);
  const matrix t = to_standard(f, k, frame);
  std::vector<int> image{0, 1, 2};
  bool found = false;
  auto choose = [&](auto&& self) -> void {
    if (found) return;
    if (static_cast<int>(image.size()) == k + 1) {
      std::vector<point> to;
      for (const int i : image) to.push_back(curve[static_cast<std::size_t>(i)]);
      const matrix g = product(f, from_standard(f, k, to), t);
      found = std::all_of(points.begin(), points.end(),
                          [&](const point& p) { return on_curve.count(apply(f, k, g, p)) > 0; });
      return;
    }
    for (int c = 3; c < static_cast<int>(curve.size()); ++c) {
      if (std::find(image.begin(), image.end(), c) != image.end()) continue;
      image.push_back(c);
      self(self);
      image.pop_back();
    }
  };
  choose(choose);
  return found;
}

// The stabiliser in PGL: every ordered frame whose projectivity to the
// standard frame maps the arc onto the arc of the record.
std::vector<matrix> brute_stabiliser(const field_model& f, int k, const arc& points) {
  const std::set<point> target = as_set(f, k, points);
  std::vector<matrix> group;
  std::vector<int> chosen;
  auto choose = [&](auto&& self) -> void {
    if (static_cast<int>(chosen.size()) == k + 1) {
      std::vector<point> frame;
      for (const int c : chosen) frame.push_back(points[static_cast<std::size_t>(c)]);
      const matrix t = to_standard(f, k, frame);
      if (!t.empty() && std::all_of(points.begin(), points.end(), [&](const point& p) {
            return target.count(apply(f, k, t, p)) > 0;
          }))
        group.push_back(t);
      return;
    }
    for (int c = 0; c < static_cast<int>(points.size()); ++c) {
      if (std::find(chosen.begin(), chosen.end(), c) != chosen.end()) continue;
      chosen.push_back(c);
      self(self);
      chosen.pop_back();
    }
  };
  choose(choose);
  return group;
}

arcs::arc_matrix to_matrix(const record& s, int k, int m) {
  arcs::arc_matrix a{};
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < m; ++j) a[i][j] = s[static_cast<std::size_t>(i * m + j)];
  return a;
}

struct final_list {
  const char* run;
  int listing, q, r, n;
};
void PrintTo(const final_list& c, std::ostream* os) { *os << c.run; }

class Invariants : public ::testing::TestWithParam<final_list> {};

TEST_P(Invariants, AgreeWithBruteForceOverTheSpace) {
  const final_list c = GetParam();
  const int k = c.r + 1, m = c.n - k;
  const auto list = arcs::test::parse_list(arcs::test::read_file(
      arcs::test::test_data_path() / "golden" / c.run /
      ("arc-" + std::to_string(c.q) + "-" + std::to_string(c.r) + "-" + std::to_string(c.n) + ".txt")));
  ASSERT_TRUE(list);
  const field_model f(c.q, c.listing);
  const arcs::field_context context = arcs::make_field(c.q, c.listing);
  const arcs::projective_space space(context, k);
  const arc all = space_of(f, k);
  ASSERT_EQ(space.size(), static_cast<int>(all.size()));
  int on_curve = 0, extendable = 0;
  for (std::size_t r = 0; r < list->records.size(); ++r) {
    SCOPED_TRACE("record " + std::to_string(r + 1));
    const record& s = list->records[r];
    const arc points = arcs::test::points_of(f, s, k, m);
    const std::set<point> on_arc = as_set(f, k, points);
    const arcs::arc_invariants got = arcs::invariants_of(context, space, to_matrix(s, k, m), k, m);

    std::vector<int> extending;
    std::vector<long long> secants(static_cast<std::size_t>(c.n / 2 + 1), 0);
    for (int i = 0; i < static_cast<int>(all.size()); ++i) {
      const point& x = all[static_cast<std::size_t>(i)];
      if (on_arc.count(x)) continue;
      if (arcs::test::extends(f, k, points, x)) extending.push_back(i);
      if (k != 3) continue;
      int through = 0;
      for (std::size_t a = 0; a < points.size(); ++a)
        for (std::size_t b = a + 1; b < points.size(); ++b)
          through += arcs::test::determinant(
                         f, {{points[a][0], points[b][0], x[0]}, {points[a][1], points[b][1], x[1]},
                             {points[a][2], points[b][2], x[2]}}) == 0;
      ++secants[static_cast<std::size_t>(through)];
    }
    EXPECT_EQ(got.extending_points, static_cast<long long>(extending.size()));
    if (k == 3) {
      EXPECT_EQ(got.secant_index, secants);
    } else {
      EXPECT_TRUE(got.secant_index.empty());
    }
    const bool curve = brute_on_curve(f, k, points);
    EXPECT_EQ(got.on_nrc, curve);
    on_curve += curve;
    extendable += !extending.empty();

    // The orbits of the extending points, in the order of their least points.
    const std::vector<matrix> group = brute_stabiliser(f, k, points);
    std::vector<long long> lengths;
    std::vector<std::vector<int>> least;
    std::set<point> seen;
    for (const int i : extending) {
      const point& x = all[static_cast<std::size_t>(i)];
      if (seen.count(x)) continue;
      std::set<point> orbit;
      for (const matrix& g : group) orbit.insert(apply(f, k, g, x));
      seen.insert(orbit.begin(), orbit.end());
      lengths.push_back(static_cast<long long>(orbit.size()));
      std::vector<int> labels;
      for (int j = 0; j < k; ++j) labels.push_back(f.label(x[j]));
      least.push_back(labels);
    }
    EXPECT_EQ(got.orbit_lengths, lengths);
    EXPECT_EQ(got.orbit_points, least);
  }
  // The runs hold classes of both kinds.
  if (list->records.size() > 3) {
    EXPECT_GT(on_curve, 0);
    EXPECT_GT(extendable, 0);
  }
}

// The line, the plane over prime fields and proper prime powers in both
// listings, PG(3, q) and PG(4, 7).
const final_list final_lists[] = {
    {"1-25-1-6", 1, 25, 1, 6}, {"2-8-2-6", 2, 8, 2, 6},   {"2-9-2-6", 2, 9, 2, 6},
    {"2-16-2-6", 2, 16, 2, 6}, {"1-16-2-7", 1, 16, 2, 7}, {"1-8-3-8", 1, 8, 3, 8},
    {"1-9-3-8", 1, 9, 3, 8},   {"1-11-3-8", 1, 11, 3, 8}, {"1-7-4-8", 1, 7, 4, 8},
};
INSTANTIATE_TEST_SUITE_P(Golden, Invariants, ::testing::ValuesIn(final_lists));

std::vector<std::vector<std::string>> table(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    rows.emplace_back();
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) rows.back().push_back(cell);
  }
  return rows;
}

std::vector<long long> numbers(const std::string& cell) {
  std::vector<long long> v;
  if (cell == "-") return v;
  std::istringstream in(cell);
  for (std::string item; std::getline(in, item, ',');) v.push_back(std::stoll(item));
  return v;
}

struct census_case {
  int listing, q, r;
};
void PrintTo(const census_case& c, std::ostream* os) {
  *os << "listing " << c.listing << ", q = " << c.q << ", r = " << c.r;
}

class ExtensionGraph : public ::testing::TestWithParam<census_case> {};

// An arc Y of n + 1 points has n + 1 subsets of n points, each some class X
// with a point of one of its extending orbits added; over the arcs of
// class X (|G| / |S_X| of them) each point of the orbit O gives one such
// pair. So for each Y: sum over X and its orbits O with child Y of
// |O| / |S_X| is (n + 1) / |S_Y|, and the orbits of X add up to its
// extending points.
TEST_P(ExtensionGraph, CountsEveryLargerClassOncePerPoint) {
  const census_case c = GetParam();
  arcs::test::run_dir dir;
  const arcs::test::run_result run = arcs::test::run_program(
      dir,
      {"--census", "-l", std::to_string(c.listing), "-q", std::to_string(c.q), "-r",
       std::to_string(c.r), "-j", "2", "--stabilisers", "--invariants"},
      "");
  ASSERT_EQ(run.status, 0) << run.err;
  auto name = [&](const char* prefix, int n) {
    return std::string(prefix) + std::to_string(c.q) + "-" + std::to_string(c.r) + "-" +
           std::to_string(n) + ".txt";
  };
  int edges = 0;
  for (int n = c.r + 3; n < c.q + 2; ++n) {
    SCOPED_TRACE("n = " + std::to_string(n));
    const auto inv = table(dir.read(name("inv-", n)));
    const auto stab = table(dir.read(name("stab-", n)));
    const auto larger = table(dir.read(name("stab-", n + 1)));
    ASSERT_FALSE(inv.empty());
    EXPECT_EQ(inv[0], (std::vector<std::string>{"record", "extending_points", "extending_orbits",
                                                 "on_nrc", "secant_index", "children"}));
    ASSERT_EQ(inv.size(), stab.size());
    std::map<long long, mpq_class> reached;
    for (std::size_t x = 1; x < inv.size(); ++x) {
      ASSERT_EQ(inv[x].size(), 6u);
      const std::vector<long long> orbits = numbers(inv[x][2]), children = numbers(inv[x][5]);
      ASSERT_EQ(orbits.size(), children.size()) << inv[x][5];
      long long sum = 0;
      for (std::size_t o = 0; o < orbits.size(); ++o) {
        sum += orbits[o];
        mpq_class share(static_cast<long>(orbits[o]), std::stol(stab[x][1]));
        share.canonicalize();
        reached[children[o]] += share;
        ++edges;
      }
      EXPECT_EQ(sum, std::stoll(inv[x][1]));
    }
    ASSERT_EQ(reached.size() + 1, larger.size()) << "every class of n + 1 points is a child";
    for (auto& [y, total] : reached) {
      mpq_class expected(static_cast<long>(n + 1), std::stol(larger[static_cast<std::size_t>(y)][1]));
      expected.canonicalize();
      ASSERT_LT(y, static_cast<long long>(larger.size()));
      EXPECT_EQ(total, expected)
          << "class " << y << " of n + 1 points";
    }
  }
  EXPECT_GT(edges, 0);
  // The largest arcs have no list of n + 1 points to name.
  const auto last = table(dir.read(name("inv-", c.q + 2)));
  for (std::size_t x = 1; x < last.size(); ++x) EXPECT_EQ(last[x][5], "-");
}

const census_case census_cases[] = {{1, 7, 2}, {2, 8, 2}, {1, 7, 3}};
INSTANTIATE_TEST_SUITE_P(Censuses, ExtensionGraph, ::testing::ValuesIn(census_cases));

}  // namespace
