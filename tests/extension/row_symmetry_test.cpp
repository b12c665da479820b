// The stabiliser of a record acting on its new rows: each element's image of
// a row is a normal form of the same lifted arc, and the search that skips
// the rows some element takes to smaller ones keeps every row whose record
// is the least of its class, drops exactly the rows that an element beats, and
// splits by ranges as the full search does. Records of the conics, the
// hyperovals, the normal rational curves and random arcs, in their
// canonical forms (where the rows of classes are) and in random normal
// forms.

#include "extension/row_symmetry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "extension/row_search.h"
#include "field/field.h"
#include "normal_form/canonical_form.h"
#include "support/arc_model.h"
#include "support/identify_support.h"
#include "support/reference.h"

namespace {

using row = std::vector<int>;  // entries 0 .. m-1 of a new row

struct symmetry_case {
  int q;
  int K;  // rows of the record
  int n;  // points of its arc
  bool curve;
};

// The record of K rows: the canonical form of n points of the normal
// rational curve or of a random arc, or, on odd tries, a random normal form
// with its rows 2 .. K-1 in increasing order, as a list's records have them.
arcs::arc_matrix record_of(const arcs::test::field_model& model, const arcs::field_context& f,
                           const symmetry_case& c, int attempt, std::mt19937& rng) {
  const int m = c.n - c.K;
  const arcs::test::arc points = c.curve ? arcs::test::curve_arc(model, c.K, c.n, rng)
                                         : arcs::test::random_arc_points(model, c.K, c.n, rng);
  if (attempt % 2 == 1) {
    arcs::arc_matrix a = arcs::test::random_record(model, points, c.K, m, rng, true);
    std::vector<row> rows;
    for (int i = 2; i < c.K; ++i) rows.emplace_back(a[i], a[i] + m);
    std::sort(rows.begin(), rows.end());
    for (int i = 2; i < c.K; ++i) std::copy(rows[i - 2].begin(), rows[i - 2].end(), a[i]);
    return a;
  }
  return arcs::canonical_form_of(f, arcs::test::labelled(model, points, c.K), false).record;
}

std::vector<row> rows_of(const arcs::field_context& f, arcs::arc_matrix a, int k, int m,
                         bool symmetric, const arcs::row_range& range = {}) {
  a[k - 1][0] = 1;
  static arcs::new_row_tables tables;
  tables.prepare(f, a, k, m, symmetric);
  std::vector<row> out;
  arcs::search_new_rows(
      tables, f, a, k, m, range, [](const arcs::arc_matrix&) { return true; },
      [&](const arcs::arc_matrix& b) { out.emplace_back(b[k - 1], b[k - 1] + m); });
  return out;
}

arcs::arc_matrix with_row(arcs::arc_matrix a, int k, const row& x) {
  std::copy(x.begin(), x.end(), a[k - 1]);
  return a;
}

bool is_class_record(const arcs::field_context& f, const arcs::arc_matrix& s, int k, int m) {
  const arcs::arc_matrix least =
      arcs::canonical_form_of(f, arcs::points_of_record(s, k, m), false).record;
  for (int i = 0; i < k; ++i)
    if (!std::equal(s[i], s[i] + m, least[i])) return false;
  return true;
}

const symmetry_case cases[] = {
    // the whole line and all but one or two of its points: PGL(2, q) and
    // the stabilisers of one or two points, as for the conics and hyperovals
    {11, 2, 12, true}, {11, 2, 11, true}, {13, 2, 12, true}, {16, 2, 17, true},
    {8, 2, 9, true},   {9, 2, 9, true},   {17, 2, 15, true},
    // conics and normal rational curves of higher dimensions
    {11, 3, 11, true}, {13, 3, 12, true}, {9, 3, 10, true}, {11, 4, 12, true},
    {13, 5, 14, true},
    // arcs with small or trivial stabilisers
    {13, 2, 10, false}, {11, 3, 10, false},
};

TEST(row_symmetry, every_image_is_the_normal_form_of_the_lifted_arc_on_the_elements_frame) {
  unsigned seed = 11;
  for (int listing : {1, 2})
    for (const symmetry_case& c : cases) {
      SCOPED_TRACE(testing::Message() << "listing " << listing << " q " << c.q << " K " << c.K
                                      << " n " << c.n);
      const arcs::test::field_model model(c.q, listing);
      const arcs::field_context f = arcs::make_field(c.q, listing);
      std::mt19937 rng(seed++);
      const int k = c.K + 1, m = c.n - c.K;
      for (int attempt = 0; attempt < 2; ++attempt) {
        const arcs::arc_matrix a = record_of(model, f, c, attempt, rng);
        arcs::row_symmetries symmetries;
        symmetries.build(f, a, c.K, m);
        // |Stab| frames give the record, the identity among them.
        EXPECT_EQ(static_cast<long long>(symmetries.size()) + 1,
                  arcs::count_frames_of_record(f, arcs::points_of_record(a, c.K, m), a, false));
        // The elements in the order of their frames, the identity left out.
        std::vector<arcs::ordered_frame> frames;
        arcs::frames_of_record(f, arcs::points_of_record(a, c.K, m), a, false, frames);
        frames.erase(std::remove_if(frames.begin(), frames.end(),
                                    [&](const arcs::ordered_frame& frame) {
                                      for (int i = 0; i < c.K; ++i)
                                        if (frame.basis[i] != i) return false;
                                      return frame.unit == c.K;
                                    }),
                     frames.end());
        ASSERT_EQ(frames.size(), symmetries.size());
        std::vector<row> rows = rows_of(f, a, k, m, false);
        std::shuffle(rows.begin(), rows.end(), rng);
        if (rows.size() > 4) rows.resize(4);
        for (const row& x : rows) {
          const arcs::test::arc lifted = arcs::test::points_of(model, with_row(a, k, x), k, m);
          // Point j of the record's arc is point j, or j + 1 past e_(K-1),
          // of the lifted arc, whose point K is the new one.
          const auto lift = [&](int j) { return j < c.K ? j : j + 1; };
          for (std::size_t e = 0; e < symmetries.size(); e += 1 + symmetries.size() / 40) {
            arcs::test::frame frame{lift(frames[e].basis[0]), lift(frames[e].unit), {}};
            for (int i = 1; i < c.K; ++i) frame.rest[i - 1] = lift(frames[e].basis[i]);
            frame.rest[c.K - 1] = c.K;
            arcs::arc_matrix form{};
            arcs::test::normal_form(model, lifted, k, frame, form);
            // Columns in the order of row 1.
            std::vector<int> order(static_cast<std::size_t>(m));
            for (int j = 0; j < m; ++j) order[static_cast<std::size_t>(j)] = j;
            std::sort(order.begin() + 1, order.end(),
                      [&](int u, int v) { return form[1][u] < form[1][v]; });
            row image(static_cast<std::size_t>(m));
            symmetries.apply(f, e, x.data(), image.data());
            for (int i = 0; i < k; ++i)
              for (int j = 0; j < m; ++j)
                ASSERT_EQ(form[i][order[static_cast<std::size_t>(j)]],
                          i < c.K ? a[i][j] : image[static_cast<std::size_t>(j)])
                    << "element " << e << ", row " << i << ", column " << j;
          }
        }
      }
    }
}

TEST(row_symmetry, the_search_drops_exactly_the_beaten_rows_and_no_record_of_a_class) {
  unsigned seed = 23;
  long long dropped = 0;
  for (int listing : {1, 2})
    for (const symmetry_case& c : cases) {
      const int k = c.K + 1, m = c.n - c.K;
      if (m <= arcs::plain_search_columns) continue;  // searched in column order, every row
      SCOPED_TRACE(testing::Message() << "listing " << listing << " q " << c.q << " K " << c.K
                                      << " n " << c.n);
      const arcs::test::field_model model(c.q, listing);
      const arcs::field_context f = arcs::make_field(c.q, listing);
      std::mt19937 rng(seed++);
      for (int attempt = 0; attempt < 2; ++attempt) {
        const arcs::arc_matrix a = record_of(model, f, c, attempt, rng);
        arcs::row_symmetries symmetries;
        symmetries.build(f, a, c.K, m);
        const std::vector<row> all = rows_of(f, a, k, m, false);
        const std::vector<row> kept = rows_of(f, a, k, m, true);
        if (c.K > arcs::symmetric_rows) {
          EXPECT_EQ(kept, all) << "a record of more rows than the stabiliser is used for";
          continue;
        }
        // kept is the subsequence of all that no element beats; what it
        // leaves out is not the record of its class.
        std::size_t at = 0;
        for (const row& x : all) {
          bool beaten = false;
          row image(static_cast<std::size_t>(m));
          for (std::size_t e = 0; e < symmetries.size() && !beaten; ++e) {
            symmetries.apply(f, e, x.data(), image.data());
            beaten = image < x;
          }
          const bool is_kept = at < kept.size() && kept[at] == x;
          EXPECT_EQ(is_kept, !beaten) << (beaten ? "a beaten row kept" : "a row dropped that no element beats");
          if (is_kept) {
            ++at;
            continue;
          }
          // Every dropped row counted, some of them examined.
          if (dropped++ % 17 == 0) {
            EXPECT_FALSE(is_class_record(f, with_row(a, k, x), k, m));
          }
        }
        EXPECT_EQ(at, kept.size()) << "rows kept that the full search does not find, or out of order";
        // Ranges of entry 1 split the kept rows.
        std::vector<row> joined;
        for (int v = 2; v < c.q; ++v) {
          arcs::row_range range;
          range.width = 1;
          range.low[1] = range.high[1] = v;
          const std::vector<row> part = rows_of(f, a, k, m, true, range);
          joined.insert(joined.end(), part.begin(), part.end());
        }
        EXPECT_EQ(joined, kept);
      }
    }
  // The whole line's records have large stabilisers and many rows.
  EXPECT_GT(dropped, 1000);
}

}  // namespace
