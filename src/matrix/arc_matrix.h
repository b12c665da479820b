#pragma once
// A record in memory: the k x m matrix A of a generator matrix [I_k | A] of
// an arc in normal form (row 0 and column 0 all ones), and the operations
// from which the canonicity tests are built. Every operation works on rows
// 1 .. k-1 and columns 1 .. m-1 only; row 0 and column 0 are never read or
// written. All arithmetic is lookup in the tables of the field context.

#include <cassert>
#include <cstring>

#include "field/field.h"

namespace arcs {

inline constexpr int max_rows = 10;  // records have at most 10 rows (k <= 10)
// Columns 0 .. 31: a record has at most 31 columns, and the completeness
// search puts its candidate column at index m, which reaches 31.
inline constexpr int row_stride = 32;

using matrix_rows = int[max_rows][row_stride];

// m <= 32: arcs of at most q + 2 <= 34 points; m = 32 only on the line
// PG(1, 32), whose lists are empty, and m <= 31 whenever r > 1.
inline constexpr int max_columns = 32;

// An arc of PG(k - 1, q) has at most q + 2 <= 34 points, so k + m <= 34 for
// every record.
inline constexpr int max_arc_points = max_field_order + 2;

struct arc_matrix {
  matrix_rows e;
  int* operator[](int i) noexcept { return e[i]; }
  const int* operator[](int i) const noexcept { return e[i]; }
};

// The bounds of the literal row-order search over rows 1 .. k-1: the
// number of three-row exchanges and, for p = 4 .. 9, how many rows level p
// chooses from (p if k > p, else 1).
struct perm_bounds {
  int rotations;  // 0 for k <= 2, 1 for k = 3, 5 for k >= 4
  int bound[10];  // bound[p] for p = 4 .. 9
};
perm_bounds perm_bounds_for(int k) noexcept;

// Copies rows 1 .. k-1 (whole rows) of src into dst.
inline void copy_rows(arc_matrix& dst, const arc_matrix& src, int k) noexcept {
  std::memcpy(dst.e[1], src.e[1], sizeof(int) * row_stride * (k - 1));
}

// Columns 1 .. m-1 sorted by their entry in row 1, by an exchange sort.
void sort_columns_by_first_row(arc_matrix& a, int k, int m) noexcept;

// The three normalisations write their result into `to`, which may be `from`
// itself: each entry is read before the entry in its place is written.

// Every column divided by its entry in row r (which becomes its inverse):
// basis points e_0 and e_r exchange roles.
inline void normalize_columns_by_row(const field_context& f, arc_matrix& to,
                                     const arc_matrix& from, int k, int m, int r) noexcept {
  assert(k <= max_rows && m <= max_columns && r >= 1 && r < k);
  for (int c = 1; c < m; ++c) {
    const int z = f.inv_tab[from[r][c]];
    const int* zrow = f.mul_tab[z];
    to[r][c] = z;
    for (int i = 1; i < k; ++i)
      if (i != r) to[i][c] = zrow[from[i][c]];
  }
}
inline void normalize_columns_by_row(const field_context& f, arc_matrix& a, int k, int m,
                                     int r) noexcept {
  normalize_columns_by_row(f, a, a, k, m, r);
}

// Every entry x replaced by 1 - x: e_0 and the unit point exchange roles.
inline void map_entries_unary(const field_context& f, arc_matrix& to, const arc_matrix& from,
                              int k, int m) noexcept {
  assert(k <= max_rows && m <= max_columns);
  for (int i = 1; i < k; ++i)
    for (int j = 1; j < m; ++j) to[i][j] = f.one_minus_tab[from[i][j]];
}
inline void map_entries_unary(const field_context& f, arc_matrix& a, int k, int m) noexcept {
  map_entries_unary(f, a, a, k, m);
}

// Every row divided by its entry in column c (which becomes its inverse):
// the unit point and the point of column c exchange roles.
inline void normalize_rows_by_column(const field_context& f, arc_matrix& to,
                                     const arc_matrix& from, int k, int m, int c) noexcept {
  assert(k <= max_rows && m <= max_columns && c >= 1 && c < m);
  for (int i = 1; i < k; ++i) {
    const int* in = from[i];
    int* out = to[i];
    const int z = f.inv_tab[in[c]];
    const int* zrow = f.mul_tab[z];
    for (int j = 1; j < m; ++j)
      if (j != c) out[j] = zrow[in[j]];
    out[c] = z;
  }
}
inline void normalize_rows_by_column(const field_context& f, arc_matrix& a, int k, int m,
                                     int c) noexcept {
  normalize_rows_by_column(f, a, a, k, m, c);
}

// Exchanges entries 1 .. width-1 of rows a and b.
void swap_rows(arc_matrix& a, int width, int row_a, int row_b) noexcept;
// 0 when candidate x is lexicographically smaller than the stored record s
// over rows 1 .. k-1, columns 1 .. m-1 (reject it); else 1 (keep it).
int compare_with_stored(const arc_matrix& s, const arc_matrix& x, int k, int m) noexcept;

// Whether some order of rows 1 .. k-1 of w, with its columns sorted by the
// new row 1, is smaller than s.
// With skip_own_order, w's own order of rows is left out (the others count).
bool some_row_order_smaller(const arc_matrix& s, const arc_matrix& w, int k, int m,
                            bool skip_own_order = false) noexcept;

}  // namespace arcs
