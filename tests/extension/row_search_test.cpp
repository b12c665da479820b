// The search for new rows with look-ahead against the plain search that
// tests each entry, in column order, by the submatrices through it: the
// same rows in the same order, on random records of every shape the
// extension meets (3 .. 8 rows, both listings, odd and even q), on the
// records of the conics and hyperovals, and on records without any new row.
// Ranges of the first free entries split the rows without gaps or overlaps.

#include "extension/row_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "field/field.h"
#include "extension/record_minors.h"
#include "support/reference.h"
#include "support/arc_model.h"
#include "support/extension_reference.h"

namespace {

using rows_list = std::vector<std::vector<int>>;

// The plain search: column j takes, in ascending order, every value that no
// submatrix through (k-1, j) within columns 0 .. j makes singular.
void plain_rows(const arcs::field_context& f, const arcs::record_minors& minors,
                arcs::arc_matrix& a, int k, int m, int j, rows_list& out) {
  const unsigned forbidden = minors.forbidden(f, a, k, j);
  for (int v = 2; v < f.order; ++v) {
    if (forbidden >> v & 1u) continue;
    a[k - 1][j] = v;
    if (j + 1 < m)
      plain_rows(f, minors, a, k, m, j + 1, out);
    else
      out.emplace_back(a[k - 1] + 1, a[k - 1] + m);
  }
}

rows_list plain_search(const arcs::field_context& f, arcs::arc_matrix a, int k, int m) {
  a[k - 1][0] = 1;
  arcs::record_minors minors;
  minors.build(f, a, k, m);
  rows_list out;
  plain_rows(f, minors, a, k, m, 1, out);
  return out;
}

rows_list searched(const arcs::field_context& f, arcs::arc_matrix a, int k, int m,
                   const arcs::row_range& range) {
  a[k - 1][0] = 1;
  static arcs::new_row_tables tables;
  tables.prepare(f, a, k, m);
  rows_list out;
  arcs::search_new_rows(
      tables, f, a, k, m, range, [](const arcs::arc_matrix&) { return true; },
      [&](const arcs::arc_matrix& b) { out.emplace_back(b[k - 1] + 1, b[k - 1] + m); });
  return out;
}

enum class family { random_arc, curve, whole_curve };

struct search_case {
  int q;
  int k;  // rows of the extended record
  int m;
  family kind;
};

// A record of k - 1 rows: points of a random arc or of the normal rational
// curve, or, for whole_curve, the k - 1 + m points of the curve that the
// record's shape allows (all of it when k - 1 + m = q + 1).
arcs::arc_matrix old_rows(const arcs::test::field_model& f, const search_case& c,
                          std::mt19937& rng) {
  const int n = c.k - 1 + c.m;
  const arcs::test::arc pts = c.kind == family::random_arc
                                  ? arcs::test::random_arc_points(f, c.k - 1, n, rng)
                                  : arcs::test::curve_arc(f, c.k - 1, n, rng);
  return arcs::test::random_record(f, pts, c.k - 1, c.m, rng, true);
}

TEST(row_search, finds_the_rows_of_the_plain_search_in_its_order) {
  const search_case cases[] = {
      // the plane: conics (odd q) and hyperovals (even q) from the whole line
      {7, 3, 5, family::whole_curve},    {11, 3, 9, family::whole_curve},
      {13, 3, 11, family::whole_curve},  {16, 3, 14, family::whole_curve},
      {16, 3, 15, family::whole_curve},  {8, 3, 7, family::whole_curve},
      {17, 3, 15, family::whole_curve},  {17, 3, 10, family::random_arc},
      {19, 3, 11, family::random_arc},   {32, 3, 4, family::random_arc},
      {25, 4, 9, family::curve},         {9, 3, 6, family::curve},
      // odd q, n = q + 2: no new row at all
      {13, 3, 12, family::whole_curve},  {11, 3, 10, family::whole_curve},
      {27, 4, 8, family::curve},         {9, 3, 8, family::whole_curve},
      // higher dimensions
      {11, 4, 8, family::curve},         {13, 4, 10, family::whole_curve},
      {16, 4, 6, family::random_arc},    {17, 5, 9, family::curve},
      {19, 5, 6, family::random_arc},    {23, 6, 7, family::curve},
      {13, 6, 8, family::whole_curve},   {27, 7, 5, family::curve},
      {17, 7, 10, family::whole_curve},  {31, 8, 4, family::curve},
      {29, 5, 25, family::whole_curve},  {31, 8, 24, family::whole_curve},
      {19, 8, 11, family::whole_curve},  {32, 8, 6, family::curve},
  };
  unsigned seed = 7;
  for (int listing : {1, 2})
    for (const search_case& c : cases) {
      SCOPED_TRACE(testing::Message() << "listing " << listing << " q " << c.q << " k " << c.k
                                      << " m " << c.m);
      const arcs::test::field_model f(c.q, listing);
      const arcs::field_context field = arcs::make_field(c.q, listing);
      std::mt19937 rng(seed++);
      for (int t = 0; t < 3; ++t) {
        const arcs::arc_matrix a = old_rows(f, c, rng);
        const rows_list expected = plain_search(field, a, c.k, c.m);
        EXPECT_EQ(searched(field, a, c.k, c.m, arcs::row_range{}), expected) << "record " << t;
        // Odd q has no (q + 2)-arc.
        if (c.q % 2 == 1 && c.k == 3 && c.m + 3 == c.q + 2) {
          EXPECT_TRUE(expected.empty());
        }
        // The rows split by ranges of entry 1, or of entries 1 and 2.
        const int width = c.m >= 3 ? 2 : 1;
        std::uniform_int_distribution<int> value(2, c.q - 1);
        rows_list joined;
        arcs::row_range range;
        range.width = width;
        for (int j = 1; j <= width; ++j) range.low[j] = 2;
        while (true) {
          // A random high end no lower than the low end, now and then the last.
          for (int j = 1; j <= width; ++j) range.high[j] = value(rng);
          if (std::lexicographical_compare(range.high + 1, range.high + width + 1, range.low + 1,
                                           range.low + width + 1))
            for (int j = 1; j <= width; ++j) range.high[j] = range.low[j];
          if (rng() % 4 == 0)
            for (int j = 1; j <= width; ++j) range.high[j] = c.q - 1;
          const rows_list part = searched(field, a, c.k, c.m, range);
          joined.insert(joined.end(), part.begin(), part.end());
          // The next range starts just after this one's high end.
          int j = width;
          while (j >= 1 && range.high[j] == c.q - 1) range.low[j--] = 2;
          if (j < 1) break;
          for (int i = 1; i < j; ++i) range.low[i] = range.high[i];
          range.low[j] = range.high[j] + 1;
        }
        EXPECT_EQ(joined, expected) << "record " << t << ", split";
      }
    }
}

// Against the literal test on the field model, independent of every table
// of the program: random arc matrices of the old rows (of every kind, from
// the backtracking of the arc model), for shapes on both sides of the
// length from which the search looks ahead, in both listings, in a few
// dimensions.
TEST(row_search, finds_the_rows_of_the_literal_minor_test) {
  struct shape {
    int q, k, m;
  };
  const shape shapes[] = {
      {7, 3, 5},  {7, 3, 6},  {8, 3, 7},   {9, 3, 8},   {11, 3, 7},  {11, 3, 9},
      {13, 3, 8}, {8, 4, 6},  {9, 4, 7},   {11, 4, 8},  {13, 4, 7},  {11, 5, 7},
      {13, 5, 8}, {9, 6, 5},  {16, 3, 10}, {16, 4, 9},  {17, 3, 9},  {17, 6, 8},
  };
  unsigned seed = 31;
  for (int listing : {1, 2})
    for (const shape& c : shapes) {
      SCOPED_TRACE(testing::Message() << "listing " << listing << " q " << c.q << " k " << c.k
                                      << " m " << c.m);
      const arcs::test::field_model f(c.q, listing);
      const arcs::field_context field = arcs::make_field(c.q, listing);
      std::mt19937 rng(seed++);
      for (int t = 0; t < 4; ++t) {
        arcs::arc_matrix a = arcs::test::random_arc(c.k - 1, c.m, rng, f);
        EXPECT_EQ(searched(field, a, c.k, c.m, arcs::row_range{}),
                  arcs::new_rows_by_model(f, a, c.k, c.m))
            << "record " << t;
      }
    }
}

}  // namespace
