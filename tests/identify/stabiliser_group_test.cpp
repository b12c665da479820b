// Stabilisers as groups against independent checks: every generator, applied
// on the field model, maps each point of the arc to the point it names; the
// permutations generate groups of exactly the orders of stabilisers_of (the
// generators with t = 0 the stabiliser in PGL); and the orbits are those of
// that group. On every class of the golden runs' final lists, and on the
// conics of PG(2, 9) and PG(2, 16), whose stabilisers are PGammaL(2, q).

#include "identify/stabiliser_group.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <string>
#include <vector>

#include "run_program.h"
#include "support/arc_model.h"
#include "support/stabiliser_reference.h"
#include "support/files.h"
#include "support/list_text.h"

namespace {

using arcs::test::field_model;
using arcs::test::record;
using permutation = std::vector<int>;

// The group the elements generate, by a breadth-first closure over pairs
// (permutation of the points, Frobenius power mod h): an element of the
// stabiliser in PGammaL is fixed by the pair, since one that fixes every
// point and has t = 0 fixes a frame and is the identity (while sigma^t
// alone may fix every point of an arc over a subfield).
using element = std::pair<permutation, int>;
std::set<element> generated(const std::vector<element>& generators, int n, int h) {
  permutation identity(static_cast<std::size_t>(n));
  for (int j = 0; j < n; ++j) identity[static_cast<std::size_t>(j)] = j;
  std::set<element> group{{identity, 0}};
  std::vector<element> frontier{{identity, 0}};
  while (!frontier.empty()) {
    std::vector<element> next;
    for (const element& g : frontier)
      for (const element& s : generators) {
        element e{permutation(static_cast<std::size_t>(n)), (g.second + s.second) % h};
        for (int j = 0; j < n; ++j)
          e.first[static_cast<std::size_t>(j)] =
              s.first[static_cast<std::size_t>(g.first[static_cast<std::size_t>(j)])];
        if (group.insert(e).second) next.push_back(e);
      }
    frontier.swap(next);
  }
  return group;
}

arcs::arc_matrix to_matrix(const record& s, int k, int m) {
  arcs::arc_matrix a{};
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < m; ++j) a[i][j] = s[static_cast<std::size_t>(i * m + j)];
  return a;
}

// Checks the group of one record; the records counted in `nontrivial`
// have a stabiliser of more than one element.
void check_group(int q, int listing, const record& s, int k, int m, int& nontrivial) {
  const field_model f(q, listing);
  const arcs::field_context context = arcs::make_field(q, listing);
  const arcs::arc_matrix a = to_matrix(s, k, m);
  const arcs::stabiliser_group g = arcs::stabiliser_group_of(context, a, k, m);
  const arcs::stabiliser_orders orders = arcs::stabilisers_of(context, a, k, m);
  ASSERT_EQ(g.pgl_order, orders.pgl);
  ASSERT_EQ(g.pgammal_order, orders.pgammal);
  const int n = k + m;
  const arcs::test::arc points = arcs::test::points_of(f, s, k, m);
  std::vector<element> all, linear;
  for (const arcs::stabiliser_element& e : g.generators) {
    permutation p(e.image, e.image + n);
    for (int j = 0; j < n; ++j) {
      // M sigma^t(point j) must be a non-zero multiple of point image[j].
      arcs::test::point x{}, y{};
      for (int i = 0; i < k; ++i) {
        x[i] = points[static_cast<std::size_t>(j)][i];
        for (int t = 0; t < e.frobenius; ++t) x[i] = f.frobenius(x[i]);
      }
      for (int i = 0; i < k; ++i)
        for (int l = 0; l < k; ++l) y[i] = f.add(y[i], f.mul(f.code(e.matrix[i][l]), x[l]));
      const auto& target = points[static_cast<std::size_t>(e.image[j])];
      int lambda = 0;
      for (int i = 0; i < k && lambda == 0; ++i)
        if (target[i] != 0) lambda = f.mul(y[i], f.inv(target[i]));
      ASSERT_NE(lambda, 0);
      for (int i = 0; i < k; ++i) ASSERT_EQ(y[i], f.mul(lambda, target[i])) << "point " << j;
    }
    all.push_back({p, e.frobenius});
    if (e.frobenius == 0) linear.push_back({p, 0});
  }
  const std::set<element> group = generated(all, n, f.degree());
  EXPECT_EQ(static_cast<long long>(group.size()), orders.pgammal);
  EXPECT_EQ(static_cast<long long>(generated(linear, n, f.degree()).size()), orders.pgl);
  // The orbits of the group, in the order of their least points.
  std::vector<std::vector<int>> orbits;
  std::vector<bool> seen(static_cast<std::size_t>(n));
  for (int p = 0; p < n; ++p) {
    if (seen[static_cast<std::size_t>(p)]) continue;
    std::set<int> orbit;
    for (const element& h : group) orbit.insert(h.first[static_cast<std::size_t>(p)]);
    for (const int x : orbit) seen[static_cast<std::size_t>(x)] = true;
    orbits.emplace_back(orbit.begin(), orbit.end());
  }
  EXPECT_EQ(g.point_orbits, orbits);
  if (orders.pgammal > 1) ++nontrivial;
}

struct final_list {
  const char* run;
  int listing, q, r, n;
};

void PrintTo(const final_list& c, std::ostream* os) { *os << c.run; }

class StabiliserGroups : public ::testing::TestWithParam<final_list> {};

TEST_P(StabiliserGroups, GenerateTheStabiliserAndGiveItsOrbits) {
  const final_list c = GetParam();
  const std::string name = "arc-" + std::to_string(c.q) + "-" + std::to_string(c.r) + "-" +
                           std::to_string(c.n) + ".txt";
  const auto list = arcs::test::parse_list(
      arcs::test::read_file(arcs::test::test_data_path() / "golden" / c.run / name));
  ASSERT_TRUE(list);
  int nontrivial = 0;
  for (std::size_t i = 0; i < list->records.size(); ++i) {
    SCOPED_TRACE("record " + std::to_string(i + 1));
    check_group(c.q, c.listing, list->records[i], list->rows, list->columns(), nontrivial);
  }
  EXPECT_GT(nontrivial, 0) << "no class with a non-trivial stabiliser";
}

const final_list final_lists[] = {
    {"1-25-1-6", 1, 25, 1, 6}, {"1-27-2-6", 1, 27, 2, 6}, {"1-16-2-7", 1, 16, 2, 7},
    {"2-16-2-6", 2, 16, 2, 6}, {"2-8-2-6", 2, 8, 2, 6},   {"2-9-2-6", 2, 9, 2, 6},
    {"1-8-3-8", 1, 8, 3, 8},   {"1-9-3-8", 1, 9, 3, 8},   {"1-11-3-8", 1, 11, 3, 8},
    {"1-13-3-8", 1, 13, 3, 8}, {"1-7-4-8", 1, 7, 4, 8},
};
INSTANTIATE_TEST_SUITE_P(Golden, StabiliserGroups, ::testing::ValuesIn(final_lists));

// The conic of PG(2, q) as a record: its stabiliser PGammaL(2, q) acts
// 3-transitively on its q + 1 points.
TEST(StabiliserGroups, OfTheConicIsOneOrbitOfOrderPGammaL2) {
  for (const int q : {9, 16}) {
    arcs::test::run_dir dir;
    const arcs::test::run_result run = arcs::test::run_program(
        dir, {"-l", "1", "-q", std::to_string(q), "-r", "2", "-n", std::to_string(q + 1), "-j", "2"},
        "");
    ASSERT_EQ(run.status, 0) << run.err;
    const auto list = arcs::test::parse_list(
        dir.read("arc-" + std::to_string(q) + "-2-" + std::to_string(q + 1) + ".txt"));
    ASSERT_TRUE(list);
    const field_model f(q);
    // The conic is the class whose stabiliser is PGammaL(2, q).
    const long long order = static_cast<long long>(q) * (q * q - 1) * f.degree();
    bool found = false;
    for (const record& s : list->records) {
      const arcs::arc_matrix a = to_matrix(s, 3, q - 2);
      const arcs::stabiliser_group g =
          arcs::stabiliser_group_of(arcs::make_field(q, 1), a, 3, q - 2);
      if (g.pgammal_order != order) continue;
      found = true;
      int nontrivial = 0;
      check_group(q, 1, s, 3, q - 2, nontrivial);
      ASSERT_EQ(g.point_orbits.size(), 1u);
      EXPECT_LE(g.generators.size(), 4u);
    }
    EXPECT_TRUE(found) << "q = " << q;
  }
}

}  // namespace
