#pragma once
// Determinants of square submatrices of a record, by table lookup.

namespace arcs {

inline constexpr int max_rows = 10;    // records have at most 10 rows (k <= 10)
// Columns 0 .. 31: a record has at most 31 columns, and the completeness
// search puts its candidate column at index m, which reaches 31.
inline constexpr int row_stride = 32;

using matrix_rows = int[max_rows][row_stride];

// The determinant of the k x k submatrix S[a][b] = a[rows[a]][cols[b]], with
// k >= 2, by cofactor expansion along the last listed row. `cols` is rotated
// in place while the minors are formed and is back in its entry order when the
// call returns. Needs mul_tab, add_tab and unary_tab holding negation.
int gf_det(int k, const matrix_rows& a, const int* rows, int* cols) noexcept;

}  // namespace arcs
