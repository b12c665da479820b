// The search on the processor's vectors, for records of two and three old
// rows, against the same search without them: the same rows in the same
// order and the same partial rows visited, with and without the record's
// stabiliser, whole and split by ranges, on records of up to 26 columns
// (both halves of the vectors), in both listings, prime and prime-power q.
// Skipped where the processor lacks the instructions.

#include "extension/row_vectors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "extension/row_search.h"
#include "field/field.h"
#include "support/arc_model.h"
#include "support/reference.h"

namespace {

using rows_list = std::vector<std::vector<int>>;

struct outcome {
  rows_list rows;
  unsigned long long nodes = 0;
};

outcome searched(arcs::new_row_tables& tables, bool vectors, const arcs::field_context& f,
                 arcs::arc_matrix a, int k, int m, bool symmetric,
                 const arcs::row_range& range) {
  a[k - 1][0] = 1;
  tables.use_vectors(vectors);
  tables.prepare(f, a, k, m, symmetric);
  EXPECT_EQ(tables.vectors() != nullptr, vectors);
  outcome out;
  arcs::search_new_rows(
      tables, f, a, k, m, range, [](const arcs::arc_matrix&) { return true; },
      [&](const arcs::arc_matrix& b) { out.rows.emplace_back(b[k - 1] + 1, b[k - 1] + m); });
  out.nodes = tables.nodes();
  return out;
}

TEST(row_vectors, visit_the_partial_rows_of_the_search_without_them) {
  if (!arcs::row_vectors_available()) GTEST_SKIP() << "no AVX-512 VBMI on this processor";
  struct shape {
    int q, k, m;
    bool curve;  // points of the line or of a conic, else random points of an arc
  };
  const shape shapes[] = {
      // the plane: the line's points, or a random part of them
      {8, 3, 7, true},    {11, 3, 9, false},  {16, 3, 14, true}, {16, 3, 15, true},
      {13, 3, 12, true},  {13, 3, 10, false}, {16, 3, 11, false}, {19, 3, 17, true},
      {19, 3, 18, true},  {23, 3, 21, true},  {27, 3, 26, true},
      // 3-space: conics and random arcs of the plane
      {9, 4, 7, true},    {11, 4, 8, false},  {11, 4, 9, true},   {13, 4, 8, false},
      {16, 4, 14, true},  {17, 4, 12, true},  {19, 4, 17, true},  {25, 4, 10, false},
      {27, 4, 18, true},  {32, 4, 26, true},
  };
  arcs::new_row_tables tables;
  unsigned seed = 11;
  for (int listing : {1, 2})
    for (const shape& c : shapes) {
      SCOPED_TRACE(testing::Message() << "listing " << listing << " q " << c.q << " k " << c.k
                                      << " m " << c.m);
      const arcs::test::field_model f(c.q, listing);
      const arcs::field_context field = arcs::make_field(c.q, listing);
      std::mt19937 rng(seed++);
      const int n = c.k - 1 + c.m;
      const arcs::test::arc pts = c.curve ? arcs::test::curve_arc(f, c.k - 1, n, rng)
                                          : arcs::test::random_arc_points(f, c.k - 1, n, rng);
      const arcs::arc_matrix a = arcs::test::random_record(f, pts, c.k - 1, c.m, rng, true);
      for (bool symmetric : {false, true}) {
        // The (q + 2)- and (q + 1)-arcs of the larger planes are searched
        // with the stabiliser only, as a stage that keeps classes does.
        if (!symmetric && c.k == 3 && c.m > 24) continue;
        SCOPED_TRACE(symmetric ? "with the stabiliser" : "without the stabiliser");
        const outcome plain = searched(tables, false, field, a, c.k, c.m, symmetric, {});
        const outcome wide = searched(tables, true, field, a, c.k, c.m, symmetric, {});
        EXPECT_EQ(wide.rows, plain.rows);
        EXPECT_EQ(wide.nodes, plain.nodes);
        // A range of the first two free entries around a row found, or a
        // random one.
        arcs::row_range range;
        range.width = 2;
        std::uniform_int_distribution<int> value(2, c.q - 1);
        for (int j = 1; j <= 2; ++j) {
          range.low[j] = plain.rows.empty() ? value(rng) : plain.rows[0][j - 1];
          range.high[j] = std::max(range.low[j], value(rng));
        }
        const outcome plain_part = searched(tables, false, field, a, c.k, c.m, symmetric, range);
        const outcome wide_part = searched(tables, true, field, a, c.k, c.m, symmetric, range);
        EXPECT_EQ(wide_part.rows, plain_part.rows);
        EXPECT_EQ(wide_part.nodes, plain_part.nodes);
      }
    }
}

}  // namespace
