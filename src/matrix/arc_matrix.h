#pragma once
// A record in memory: the k x m matrix A of a generator matrix [I_k | A] of
// an arc in normal form (row 0 and column 0 all ones), and the operations
// from which the canonicity tests are built. Every operation works on rows
// 1 .. k-1 and columns 1 .. m-1 only; row 0 and column 0 are never read or
// written. All arithmetic is lookup in mul_tab, inv_tab and unary_tab.

#include <cstring>

#include "field/det.h"
#include "field/tables.h"

namespace arcs {

// m <= 32: arcs of at most q + 2 <= 34 points; m = 32 only on the line
// PG(1, 32), whose lists are empty, and m <= 31 whenever r > 1.
inline constexpr int max_columns = 32;

struct arc_matrix {
  matrix_rows e;
  int* operator[](int i) noexcept { return e[i]; }
  const int* operator[](int i) const noexcept { return e[i]; }
};

// The verdict of the last comparison on this thread: 1 keep, 0 reject.
inline thread_local int keep_flag = 1;

// Bounds of the row-order search of perm_search, set from k by the pass that
// runs the canonicity tests.
inline int perm_rotations = 0;  // three-row exchanges: 0 for k <= 2, 1 for k = 3, 5 for k >= 4
inline int perm_bound_4 = 1;    // p if k > p, else 1, for p = 4 .. 9
inline int perm_bound_5 = 1;
inline int perm_bound_6 = 1;
inline int perm_bound_7 = 1;
inline int perm_bound_8 = 1;
inline int perm_bound_9 = 1;

void set_perm_bounds(int k) noexcept;

// Number of perm_search calls made on this thread (read by tests).
inline thread_local long long perm_search_calls = 0;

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
inline void normalize_columns_by_row(arc_matrix& to, const arc_matrix& from, int k, int m,
                                     int r) noexcept {
  for (int c = 1; c < m; ++c) {
    const int z = inv_tab[from[r][c]];
    const int* zrow = mul_tab[z];
    to[r][c] = z;
    for (int i = 1; i < k; ++i)
      if (i != r) to[i][c] = zrow[from[i][c]];
  }
}
inline void normalize_columns_by_row(arc_matrix& a, int k, int m, int r) noexcept {
  normalize_columns_by_row(a, a, k, m, r);
}

// Every entry x replaced by unary_tab[x]; with one-minus, e_0 and the unit
// point exchange roles.
inline void map_entries_unary(arc_matrix& to, const arc_matrix& from, int k, int m) noexcept {
  for (int i = 1; i < k; ++i)
    for (int j = 1; j < m; ++j) to[i][j] = unary_tab[from[i][j]];
}
inline void map_entries_unary(arc_matrix& a, int k, int m) noexcept { map_entries_unary(a, a, k, m); }

// Every row divided by its entry in column c (which becomes its inverse):
// the unit point and the point of column c exchange roles.
inline void normalize_rows_by_column(arc_matrix& to, const arc_matrix& from, int k, int m,
                                     int c) noexcept {
  for (int i = 1; i < k; ++i) {
    const int* in = from[i];
    int* out = to[i];
    const int z = inv_tab[in[c]];
    const int* zrow = mul_tab[z];
    for (int j = 1; j < m; ++j)
      if (j != c) out[j] = zrow[in[j]];
    out[c] = z;
  }
}
inline void normalize_rows_by_column(arc_matrix& a, int k, int m, int c) noexcept {
  normalize_rows_by_column(a, a, k, m, c);
}

// Exchanges entries 1 .. width-1 of rows a and b.
void swap_rows(arc_matrix& a, int width, int row_a, int row_b) noexcept;
// 0 (and keep_flag 0) when candidate x is lexicographically smaller than the
// stored record s over rows 1 .. k-1, columns 1 .. m-1; else 1 (keep_flag 1).
int compare_with_stored(const arc_matrix& s, const arc_matrix& x, int k, int m) noexcept;

// Decides whether some order of rows 1 .. k-1 of w, with its columns sorted
// by the new row 1, is smaller than s. Leaves keep_flag 0 if so, else 1.
void perm_search(const arc_matrix& s, const arc_matrix& w, int k, int m) noexcept;

// The same decision as a value: true when some row order of w is smaller.
// With skip_own_order, w's own order of rows is left out (the others count).
bool some_row_order_smaller(const arc_matrix& s, const arc_matrix& w, int k, int m,
                            bool skip_own_order = false) noexcept;

}  // namespace arcs
