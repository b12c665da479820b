#pragma once
// The new-row search of records of two old rows (the extension to the
// plane) on 512-bit vectors, where the processor has them.
//
// The search is the one of row_search.h, partial row for partial row: the
// same fail-first choice of column (the first of the fewest values), the
// same values taken from the open columns, the same pigeonhole test, so it
// visits the same partial rows and finds the same rows. What differs is the
// cost of a partial row. The 32 columns' sets of values are two vectors of
// 32-bit lanes. The values a new entry x_c forbids on every open column at
// once are table look-ups within a vector of 32 byte lanes: for each set
// column b, the line through the affine points (a_c, x_c) and (a_b, x_b)
// meets column p's line at x_b + (x_c - x_b) T(c, b, p), which is a look-up
// of the row of products by x_c - x_b and then of the row of sums with x_b,
// each one instruction for all columns (VBMI's byte permutation of a
// 32-entry table). The lines through (a_c, x_c) and the two points e_0,
// e_1 of the frame give x_p = x_c and x_p = x_c a_p / a_c.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "matrix/arc_matrix.h"

namespace arcs {

struct field_context;
struct row_range;

// Whether this processor has the instructions the search needs: AVX-512
// F, BW, VL, VBMI and VPOPCNTDQ.
bool plane_vectors_available() noexcept;

// The tables of one record of two old rows, in the byte lanes of a vector:
// the field's products and sums, and of the record, for columns c, b, p,
// ratio[c][p] = a_p / a_c and step[c][b][p] = T(c, b, p) = (a_p - a_b) /
// (a_c - a_b) (0 where p is c or b), a the record's row 1.
struct plane_vector_tables {
  alignas(64) std::uint8_t mul[32][32];
  alignas(64) std::uint8_t add[32][32];
  alignas(64) std::uint8_t ratio[max_columns][32];
  alignas(64) std::uint8_t step[max_columns][max_columns][32];
  std::uint8_t neg[32];
  int m = 0;

  void build(const field_context& f, const arc_matrix& a, int m);
};

// What the search leaves to its caller: the record's stabiliser, whose
// elements follow the first columns set, and the rows found.
class plane_walk {
 public:
  virtual ~plane_walk() = default;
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

// The search from row[0] = 1 over m columns, values in `all`, within
// `range`; the stabiliser is followed (through `walk`) while fewer than
// `watched` columns are set, and not at all without `symmetric`. Counts
// the partial rows in `nodes`; false when it gave up on the stop flag.
bool plane_vector_search(const plane_vector_tables& t, const field_context& f, int* row,
                         unsigned all, const row_range& range, bool symmetric, int watched,
                         plane_walk& walk, const std::atomic<int>* stop,
                         unsigned long long& nodes);

}  // namespace arcs
