// The canonical form of an arc against the golden lists: random images of
// every class of every golden run (a random basis, column order and column
// scalars, and a Frobenius power under PGammaL) come back to the record of
// their class, by a map checked here on the field model; and the search for
// dependent columns against a brute force over every k-subset.

#include "normal_form/canonical_form.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <optional>
#include <random>
#include <string>

#include "normal_form/linear.h"
#include "support/identify_support.h"
#include "run_program.h"
#include "support/arc_model.h"
#include "support/files.h"
#include "support/list_text.h"

namespace {

using arcs::test::field_model;
using arcs::test::record;
using arcs::test::arc;
using arcs::test::point;
using arcs::test::labelled;
using arcs::test::random_image;

// One list of a golden run: folder, listing, q, dimension d, points n'.
struct golden_list {
  const char* run;
  int listing, q, d, points;
};

void PrintTo(const golden_list& g, std::ostream* os) {
  *os << g.run << " arc-" << g.q << "-" << g.d << "-" << g.points;
}

std::string list_file(const golden_list& g, const char* prefix) {
  return (arcs::test::test_data_path() / "golden" / g.run /
          (std::string(prefix) + std::to_string(g.q) + "-" + std::to_string(g.d) + "-" +
           std::to_string(g.points) + ".txt"))
      .string();
}

std::optional<arcs::test::arc_list> read_list(const golden_list& g, const char* prefix) {
  const std::string path = list_file(g, prefix);
  if (!arcs::test::file_exists(path)) return std::nullopt;
  return arcs::test::parse_list(arcs::test::read_file(path));
}

record record_of(const arcs::canonical_form& c) {
  record r;
  for (int i = 0; i < c.k; ++i)
    for (int j = 0; j < c.m; ++j) r.push_back(c.record[i][j]);
  return r;
}

// The map of a canonical form, its matrix in A-list codes.
std::string map_problem(const field_model& f, const arcs::canonical_form& c, const arc& input) {
  arcs::test::record_map map{c.k, c.m, record_of(c), {}, {}, c.frobenius};
  for (int i = 0; i < c.k; ++i) {
    map.matrix.emplace_back();
    for (int j = 0; j < c.k; ++j) map.matrix.back().push_back(f.code(c.matrix[i][j]));
  }
  map.permutation.assign(c.permutation, c.permutation + c.k + c.m);
  return arcs::test::map_problem(f, map, input);
}

class GoldenClasses : public ::testing::TestWithParam<golden_list> {};

// Each class comes back from a random projective image with its own record
// (the list's record, with t = 0), and under PGammaL from a random image
// with a Frobenius power to one record of the archo- list, the same as the
// class's own record gives; the maps take each input to its record.
TEST_P(GoldenClasses, RandomImagesComeBackToTheirRecords) {
  const golden_list g = GetParam();
  const auto arcs_list = read_list(g, "arc-");
  ASSERT_TRUE(arcs_list) << list_file(g, "arc-");
  ASSERT_FALSE(arcs_list->records.empty()) << "a list with no classes tests nothing";
  const auto archo_list = read_list(g, "archo-");
  std::map<record, long long> number, archo_number;
  for (std::size_t i = 0; i < arcs_list->records.size(); ++i)
    number[arcs_list->records[i]] = static_cast<long long>(i + 1);
  if (archo_list)
    for (std::size_t i = 0; i < archo_list->records.size(); ++i)
      archo_number[archo_list->records[i]] = static_cast<long long>(i + 1);

  const int k = arcs_list->rows, m = arcs_list->columns();
  const field_model f(g.q, g.listing);
  const arcs::field_context context = arcs::make_field(g.q, g.listing);
  const bool proper = f.degree() > 1;
  std::mt19937 rng(static_cast<unsigned>(g.q * 1000 + g.d * 100 + g.points));
  std::uniform_int_distribution<int> power(1, std::max(1, f.degree() - 1));
  for (std::size_t i = 0; i < arcs_list->records.size(); ++i) {
    const record& r = arcs_list->records[i];
    const arc points = arcs::test::points_of(f, r, k, m);
    SCOPED_TRACE("record " + std::to_string(i + 1));

    const arc image = random_image(f, points, k, 0, rng);
    const arcs::canonical_form c = arcs::canonical_form_of(context, labelled(f, image, k), false);
    ASSERT_EQ(c.k, k);
    ASSERT_EQ(c.m, m);
    EXPECT_EQ(record_of(c), r);
    EXPECT_EQ(c.frobenius, 0);
    EXPECT_EQ(map_problem(f, c, image), "");
    if (!proper) continue;

    const arc twisted = random_image(f, points, k, power(rng), rng);
    const arcs::canonical_form ct = arcs::canonical_form_of(context, labelled(f, twisted, k), true);
    const arcs::canonical_form own = arcs::canonical_form_of(context, labelled(f, points, k), true);
    EXPECT_EQ(map_problem(f, ct, twisted), "");
    EXPECT_EQ(record_of(ct), record_of(own));
    EXPECT_TRUE(number.count(record_of(ct))) << "the record is in the arc- list";
    if (archo_list) {
      EXPECT_TRUE(archo_number.count(record_of(ct))) << "the record is in the archo- list";
      if (archo_number.count(r)) {
        EXPECT_EQ(record_of(ct), r);
      }
    }
    // t = 0 exactly when the input is projectively equivalent to the record.
    const arcs::canonical_form plain = arcs::canonical_form_of(context, labelled(f, twisted, k), false);
    EXPECT_EQ(ct.frobenius == 0, record_of(plain) == record_of(ct));
  }
}

// Every list of every golden run: lines, planes, solids and PG(4, 7), prime
// fields and proper prime powers, both listings.
const golden_list golden_lists[] = {
    {"1-25-1-6", 1, 25, 1, 6},  {"1-27-2-6", 1, 27, 1, 5},  {"1-27-2-6", 1, 27, 2, 6},
    {"1-16-2-7", 1, 16, 1, 6},  {"1-16-2-7", 1, 16, 2, 7},  {"2-16-2-6", 2, 16, 2, 6},
    {"2-8-2-6", 2, 8, 2, 6},    {"2-9-2-6", 2, 9, 1, 5},    {"2-9-2-6", 2, 9, 2, 6},
    {"1-8-3-8", 1, 8, 2, 7},    {"1-8-3-8", 1, 8, 3, 8},    {"1-9-3-8", 1, 9, 2, 7},
    {"1-9-3-8", 1, 9, 3, 8},    {"1-5-3-7", 1, 5, 2, 6},    {"1-11-3-8", 1, 11, 2, 7},
    {"1-11-3-8", 1, 11, 3, 8},  {"1-13-3-8", 1, 13, 2, 7},  {"1-13-3-8", 1, 13, 3, 8},
    {"1-7-4-8", 1, 7, 3, 7},    {"1-7-4-8", 1, 7, 4, 8},
};
INSTANTIATE_TEST_SUITE_P(Golden, GoldenClasses, ::testing::ValuesIn(golden_lists));

// Random k x n matrices over small fields, most of them no arc: the search
// for dependent columns agrees with the arc property over every k-subset,
// and the columns it names are dependent.
TEST(ArcDependence, AgreesWithEveryKSubset) {
  std::mt19937 rng(24);
  int arcs_seen = 0, non_arcs_seen = 0;
  for (const int q : {2, 3, 4, 5, 7}) {
    const field_model f(q, 1);
    const arcs::field_context context = arcs::make_field(q, 1);
    std::uniform_int_distribution<int> element(0, q - 1);
    for (int k = 2; k <= 5; ++k)
      for (int n = k + 2; n <= k + 4; ++n)
        for (int trial = 0; trial < 40; ++trial) {
          // Half the trials from a random arc, so that both verdicts occur.
          arc points;
          if (trial % 2 == 0 && n <= q + 1) {
            points = arcs::test::curve_arc(f, k, n, rng);
            if (trial % 4 == 0) points[static_cast<std::size_t>(n - 1)][0] = element(rng);
          } else {
            points.resize(static_cast<std::size_t>(n));
            for (point& p : points)
              for (int i = 0; i < k; ++i) p[i] = element(rng);
          }
          int dependent[arcs::max_rows];
          const bool found = arcs::arc_dependence(context, labelled(f, points, k), dependent);
          ASSERT_EQ(found, !arcs::test::is_arc(f, k, points)) << "q = " << q << ", k = " << k;
          (found ? non_arcs_seen : arcs_seen)++;
          if (!found) continue;
          std::vector<std::vector<int>> s(static_cast<std::size_t>(k));
          for (int i = 0; i < k; ++i) {
            if (i > 0) {
              ASSERT_LT(dependent[i - 1], dependent[i]);
            }
            for (int j = 0; j < k; ++j)
              s[static_cast<std::size_t>(j)].push_back(
                  points[static_cast<std::size_t>(dependent[i])][j]);
          }
          EXPECT_EQ(arcs::test::determinant(f, s), 0);
        }
  }
  EXPECT_GT(arcs_seen, 50);
  EXPECT_GT(non_arcs_seen, 50);
}

}  // namespace
