#pragma once
// The new-row search of records of two and three old rows (the extensions
// to the plane and to 3-space) on 512-bit vectors, where the processor has
// them.
//
// The search is the one of row_search.h, partial row for partial row: the
// same fail-first choice of column (the first of the fewest values), the
// same values taken from the open columns, the same pigeonhole test, so it
// visits the same partial rows and finds the same rows. What differs is the
// cost of a partial row. The 32 columns' sets of values are two vectors of
// 32-bit lanes, and the values a new entry x_c forbids on every open column
// at once come from table look-ups within a vector of 32 byte lanes (VBMI's
// byte permutation of a 32-entry table), each a fixed product or sum
// applied to a row of the record's tables:
// - the lines through the affine point (a_c, x_c) and e_0, e_1 give x_p =
//   x_c and x_p = x_c a_p / a_c;
// - the line through (a_c, x_c) and a set (a_b, x_b) meets column p's line
//   at x_b + (x_c - x_b) T(c, b, p): the row T(c, b, .), multiplied by
//   x_c - x_b, plus x_b;
// - with three old rows, the same for rows 0 and 2; for rows 1 and 2, x_p =
//   x_c K(c, b, p) + x_b K(b, c, p) = x_c (K(c, b, p) + rho K(b, c, p)),
//   rho = x_b / x_c, a row tabled for every rho; and the plane through the
//   points of c and two set columns b, d of affine 3-space, x_p = x_c +
//   alpha (a_p - a_c) + beta (b_p - b_c) = x_c + alpha ((a_p - a_c) +
//   gamma (b_p - b_c)), gamma = beta / alpha, a row tabled for every gamma
//   (and b_p - b_c for alpha = 0).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "matrix/arc_matrix.h"

namespace arcs {

struct field_context;
struct row_range;

// Whether this processor has the instructions the search needs: AVX-512
// F, BW, VL, VBMI and VPOPCNTDQ.
bool row_vectors_available() noexcept;

// The tables of one record of two or three old rows, rows of 32 byte lanes
// by column p; a the record's row 1, b its row 2.
struct row_vector_tables {
  int rows = 0;  // old rows, 2 or 3
  int m = 0;
  int order = 0;
  alignas(64) std::uint8_t mul[32][32];
  alignas(64) std::uint8_t add[32][32];
  std::uint8_t neg[32];
  std::uint8_t inv[32];
  // ratio[r - 1][c][p] = a_r[p] / a_r[c], rows r = 1, 2
  alignas(64) std::uint8_t ratio[2][max_columns][32];
  // step[r - 1][c][b][p] = T_r(c, b, p) = (a_r[p] - a_r[b]) / (a_r[c] -
  // a_r[b]), 0 where p is c or b
  alignas(64) std::uint8_t step[2][max_columns][max_columns][32];
  // Three old rows: general[((c m + b) q + rho) 32 + p] = K(c, b, p) + rho
  // K(b, c, p) of rows 1 and 2; slope[((c (q + 1) + g) 32 + p] = (a_p - a_c)
  // + g (b_p - b_c) for g < q and b_p - b_c for g = q; step_a[c][p] = a_p -
  // a_c, step_b the same for b, inv_det[(c m + b) m + d] the inverse of
  // (a_b - a_c)(b_d - b_c) - (b_b - b_c)(a_d - a_c).
  std::vector<std::uint8_t> general, slope, inv_det;
  std::uint8_t step_a[max_columns][max_columns];
  std::uint8_t step_b[max_columns][max_columns];

  // For rows 0 .. old_rows - 1 of `a`, m columns, over `f`.
  void build(const field_context& f, const arc_matrix& a, int old_rows, int m);
};

// What the search leaves to its caller: the record's stabiliser, whose
// elements follow the first columns set, and the rows found.
class row_walk {
 public:
  virtual ~row_walk() = default;
  // Before column 1 is set, with column 0 alone: false when no row can be
  // the least of its images.
  virtual bool start_watching() = 0;
  // Column `column` just set, `set` the columns set now: false when no
  // completion can be the least of its images.
  virtual bool watch(int column, std::uint64_t set) = 0;
  // Where the stabiliser's lists stand, and taking them back to it.
  virtual std::size_t watch_mark() const noexcept = 0;
  virtual void unwatch(std::size_t mark) noexcept = 0;
  // The row in place is whole and admissible.
  virtual void found() = 0;
};

// The search from row[0] = 1 over the tables' m columns, values in `all`,
// within `range`; the stabiliser is followed (through `walk`) while fewer
// than `watched` columns are set, and not at all without `symmetric`.
// Counts the partial rows in `nodes`; false when it gave up on the stop
// flag.
bool row_vector_search(const row_vector_tables& t, const field_context& f, int* row,
                       unsigned all, const row_range& range, bool symmetric, int watched,
                       row_walk& walk, const std::atomic<int>* stop, unsigned long long& nodes);

}  // namespace arcs
