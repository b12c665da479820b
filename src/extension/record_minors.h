#pragma once
// The square minors of the fixed part of a record that is being extended by
// a new line, kept so that the values an entry of the new line must avoid
// come from a few products per submatrix instead of two determinants.
//
// The extension adds a row: a submatrix through entry (k-1, j) of the new
// row takes row k-1 and old rows R, column j and earlier columns C.
// Expanded along row k-1, its determinant is d(v) = v * M + d(0): M is the
// minor of R on C, and d(0) a sum over the columns c of C of the new row's
// entry in c times the minor of R on (C without c) and j. Every one of
// those minors lies in the old rows, which the extension of one record
// never changes. The completeness search adds a column, which is the same
// with rows and columns exchanged.

#include <cstdint>
#include <vector>

#include "field/field.h"
#include "matrix/arc_matrix.h"

namespace arcs {

class record_minors {
 public:
  // For a new row: the minors of every size of rows 0 .. k-2 of `a` on its
  // columns 0 .. m-1, when they fit (capacity); otherwise forbidden() takes
  // the determinants themselves.
  void build(const field_context& f, const arc_matrix& a, int k, int m) noexcept;

  // The values 2 .. q-1 of entry (k-1, j) of `a` that make a square
  // submatrix through it within columns 0 .. j singular, as a bit mask
  // (other bits may be set too): those for which column_minors_nonzero
  // fails (the literal test of the tests, tests/support/extension_reference.h).
  // Rows 0 .. k-2 of `a` are those of the record built from, if
  // any; entries 0 .. j-1 of row k-1 are the new row's, and entry j is left
  // 0. Without a build that fits, from the determinants.
  unsigned forbidden(const field_context& f, arc_matrix& a, int k, int j) const noexcept;

  // For a new column m: the minors of every size of the k rows of `a` on
  // its columns 0 .. m-1, when they fit.
  void build_columns(const field_context& f, const arc_matrix& a, int k, int m) noexcept;

  // The values 2 .. q-1 of entry (level, m) of `a`, in a new column m, that
  // make a square submatrix singular on that entry, rows from 0 .. level-1
  // and the arc's columns, as a bit mask (other bits may be set too).
  // Columns 0 .. m-1 of `a` are those of the arc built from, if any;
  // entries 0 .. level-1 of column m are the new column's, and entry level
  // is left 0. Without a build that fits, from the determinants.
  unsigned forbidden_in_column(const field_context& f, arc_matrix& a, int m, int level) const
      noexcept;

  // For a new line set in any order of its places: the entries at the
  // places of `set` (a bit mask holding place 0 and `place`) are set in
  // `line`, `place` the last of them. Removes from domain[i], for every
  // place p = open[i] of the `opens` places given, the values that make
  // singular a square submatrix through entry p whose other places lie in
  // `set` and include `place`, of `smallest` or more other places. False
  // as soon as some domain[i] holds no value of 2 .. q-1.
  bool narrow_set(const field_context& f, const int* line, std::uint64_t set, int place,
                  const int* open, int opens, unsigned* domain, int smallest = 1) const
      noexcept;

  // Whether the last build kept the minors.
  bool kept() const noexcept { return held_; }

  // The most minors kept, in bytes. For a new row, a record of k - 1 old
  // rows and m columns has fewer than C(k - 1 + m, m) that can be needed:
  // 120 for k = 6 and m = 4, 527 for the plane's largest, k = 3 and m = 31,
  // about 4.4 million for k = 8 and m = 26; a new column of k = 8, m = 26
  // needs about 16 million. Every admissible run fits.
  static constexpr long long capacity = 1LL << 26;

 private:
  // The minors of the matrix entry(line, place), lines 0 .. lines-1 and
  // places 0 .. places-1, of the sizes a new line's entry can need; false
  // when they do not fit.
  template <class Entry>
  bool build_from(const field_context& f, int lines, int places, Entry entry) noexcept;
  // The forbidden values of the new line's entry at place j, its entries
  // at places 0 .. j-1 being line[0 .. j-1].
  unsigned forbidden_at(const field_context& f, const int* line, int j) const noexcept;

  int lines_ = 0;
  int places_ = 0;
  bool held_ = false;
  int offset_[max_rows + 1] = {};  // where the minors of each size begin
  // minor_[offset_[s] + line_rank * C(places, s) + place_rank]: the minor
  // of size s on the line set and the place set of those ranks, each set in
  // ascending order and ranked in colexicographic order (the order of their
  // bit masks), so that the place sets within 0 .. j - 1 come first. Grown
  // by a build and never shrunk, so that one object serves many records.
  std::vector<std::uint8_t> minor_;
};

}  // namespace arcs
