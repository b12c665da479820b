#pragma once
// The square minors of the old rows of a record that is being extended by a
// new last row, kept so that the values an entry of the new row must avoid
// come from a few products per submatrix instead of two determinants.
//
// A submatrix through entry (k-1, j) of the new row takes row k-1 and old
// rows R, column j and earlier columns C. Expanded along row k-1, its
// determinant is d(v) = v * M + d(0): M is the minor of R on C, and d(0) a
// sum over the columns c of C of the new row's entry in c times the minor of
// R on (C without c) and j. Every one of those minors lies in the old rows,
// which the extension of one record never changes.

#include <cstdint>

#include "field/field.h"
#include "matrix/arc_matrix.h"

namespace arcs {

class record_minors {
 public:
  // The minors of every size of rows 0 .. k-2 of `a` on its columns
  // 0 .. m-1, when they fit (capacity); otherwise forbidden() takes the
  // determinants themselves.
  void build(const field_context& f, const arc_matrix& a, int k, int m) noexcept;

  // The values 2 .. q-1 of entry (k-1, j) of `a` that make a square
  // submatrix through it within columns 0 .. j singular, as a bit mask
  // (other bits may be set too): those for which column_minors_nonzero
  // fails. Rows 0 .. k-2 of `a` are those of the record built from, if
  // any; entries 0 .. j-1 of row k-1 are the new row's, and entry j is left
  // 0. Without a build that fits, from the determinants.
  unsigned forbidden(const field_context& f, arc_matrix& a, int k, int j) const noexcept;

  // Whether the last build kept the minors.
  bool kept() const noexcept { return held_; }

  // The most minors kept. A record of k - 1 old rows and m columns has
  // C(k - 1 + m, m) - 1 of them: 125 for k = 6 and m = 4, 527 for the
  // plane's largest, k = 3 and m = 31.
  static constexpr int capacity = 1 << 16;

 private:
  int m_ = 0;
  bool held_ = false;
  int offset_[max_rows] = {};  // where the minors of each size begin
  // minor_[offset_[s] + row_rank * C(m, s) + column_rank]: the minor of
  // size s on the row set and the column set of those ranks, each set in
  // ascending order and ranked in colexicographic order (the order of their
  // bit masks), so that the column sets within 0 .. j - 1 come first.
  std::uint8_t minor_[capacity];
};

}  // namespace arcs
