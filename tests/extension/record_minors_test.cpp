// The forbidden values of an entry of a new row, from the minors of the old
// rows and from the determinants, against the test of every value by its
// submatrices (column_minors_nonzero); those of an entry of a new column,
// from the arc's minors, against the brute force. On random arcs of every
// size of record, in both listings, odd and even characteristic.

#include "extension/record_minors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "field/field.h"
#include "support/extension_reference.h"
#include "support/reference.h"
#include "support/arc_model.h"

namespace {

struct minors_case {
  int q;
  int k;  // rows of the extended record: k - 1 old rows and the new one
  int m;
  bool fits;     // the minors of the old rows fit in a record_minors
  int last_j;    // the last entry checked (the test of every value is slow beyond)
};

// Every entry j of the new row after random earlier entries, and after the
// entries of an arc: the bits of 2 .. q-1 set are the values whose
// submatrices through (k-1, j) are not all nonsingular.
void check_case(int listing, const minors_case& c, unsigned seed) {
  SCOPED_TRACE(testing::Message() << "listing " << listing << " q " << c.q << " k " << c.k
                                  << " m " << c.m);
  const arcs::test::field_model f(c.q, listing);
  const arcs::field_context field = arcs::make_field(c.q, listing);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> value(2, c.q - 1);
  const unsigned candidates = ((c.q >= 32 ? 0u : (1u << c.q)) - 1u) & ~3u;
  for (int t = 0; t < 6; ++t) {
    // Points of the normal rational curve, and where a random search finds
    // them quickly, random arcs.
    const bool curve = t % 2 == 0 || c.k > 4 || 2 * (c.k + c.m) > c.q + 5;
    const arcs::test::arc pts = curve ? arcs::test::curve_arc(f, c.k, c.k + c.m, rng)
                                      : arcs::test::random_arc_points(f, c.k, c.k + c.m, rng);
    const arcs::arc_matrix record = arcs::test::random_record(f, pts, c.k, c.m, rng, false);
    arcs::record_minors minors;
    minors.build(field, record, c.k, c.m);
    EXPECT_EQ(minors.kept(), c.fits);
    arcs::record_minors by_determinants;  // never built
    for (int random_prefix = 0; random_prefix < 2; ++random_prefix) {
      arcs::arc_matrix a = record;
      if (random_prefix)
        for (int j = 1; j < c.m; ++j) a[c.k - 1][j] = value(rng);
      for (int j = 1; j <= c.last_j; ++j) {
        arcs::arc_matrix b = a;
        const unsigned from_minors = minors.forbidden(field, b, c.k, j);
        EXPECT_EQ(b[c.k - 1][j], 0);
        b = a;
        const unsigned from_determinants = by_determinants.forbidden(field, b, c.k, j);
        for (int v = 2; v < c.q; ++v) {
          b = a;
          b[c.k - 1][j] = v;
          const bool admissible = arcs::column_minors_nonzero(field, b, c.k, j);
          EXPECT_EQ((from_minors >> v & 1) == 0, admissible) << "arc " << t << " column " << j << " value " << v;
          EXPECT_EQ((from_determinants >> v & 1) == 0, admissible) << "arc " << t << " column " << j << " value " << v;
        }
        // Where every value is forbidden, both may stop early; else they agree.
        if ((from_minors & candidates) != candidates) {
          EXPECT_EQ(from_minors & candidates, from_determinants & candidates);
        }
      }
    }
  }
}

// Every entry of a new column m after random earlier entries, from the
// arc's minors and from the determinants: the bits of 2 .. q-1 set are the
// values the brute force rules out.
void check_column_case(int listing, const minors_case& c, unsigned seed) {
  SCOPED_TRACE(testing::Message() << "listing " << listing << " q " << c.q << " k " << c.k
                                  << " m " << c.m << ", new column");
  const arcs::test::field_model f(c.q, listing);
  const arcs::field_context field = arcs::make_field(c.q, listing);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> value(2, c.q - 1);
  // The brute force walks every set of the arc's columns: the first rows
  // only where they are many, none where they are far too many.
  const int last_level = c.m > 17 ? 0 : c.m <= 12 ? c.k - 1 : std::min(2, c.k - 1);
  for (int t = 0; t < 6; ++t) {
    const arcs::test::arc pts = arcs::test::curve_arc(f, c.k, c.k + c.m, rng);
    arcs::arc_matrix a = arcs::test::random_record(f, pts, c.k, c.m, rng, false);
    arcs::record_minors minors;
    minors.build_columns(field, a, c.k, c.m);
    EXPECT_EQ(minors.kept(), c.fits);
    arcs::record_minors by_determinants;  // never built
    a[0][c.m] = 1;
    for (int i = 1; i < c.k; ++i) a[i][c.m] = value(rng);
    for (int level = 1; level <= last_level; ++level) {
      arcs::arc_matrix b = a;
      const unsigned from_minors = minors.forbidden_in_column(field, b, c.m, level);
      EXPECT_EQ(b[level][c.m], 0);
      b = a;
      const unsigned from_determinants = by_determinants.forbidden_in_column(field, b, c.m, level);
      b = a;
      const std::vector<int> allowed = arcs::test::admissible_entries(b, level, c.m, f);
      for (int v = 2; v < c.q; ++v) {
        const bool admissible = std::find(allowed.begin(), allowed.end(), v) != allowed.end();
        EXPECT_EQ((from_minors >> v & 1) == 0, admissible) << "arc " << t << " row " << level << " value " << v;
        EXPECT_EQ((from_determinants >> v & 1) == 0, admissible) << "arc " << t << " row " << level << " value " << v;
      }
    }
  }
}

TEST(record_minors, give_the_values_that_the_submatrices_forbid) {
  const minors_case cases[] = {
      {5, 2, 4, true, 3},    {7, 3, 5, true, 4},    {8, 3, 6, true, 5},    {9, 4, 5, true, 4},
      {11, 5, 6, true, 5},   {13, 6, 5, true, 4},   {16, 4, 12, true, 11}, {17, 7, 4, true, 3},
      {19, 3, 16, true, 15}, {25, 8, 4, true, 3},   {27, 5, 7, true, 6},   {32, 3, 30, true, 29},
      {32, 6, 6, true, 5},
      // The largest records: 7 old rows of 17 columns.
      {31, 8, 17, true, 3},
  };
  unsigned seed = 1;
  for (int listing : {1, 2})
    for (const minors_case& c : cases) {
      check_case(listing, c, seed++);
      check_column_case(listing, c, seed++);
    }
}

}  // namespace
