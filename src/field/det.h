#pragma once
// Determinants of square submatrices of a record, by table lookup.

#include "field/field.h"

namespace arcs {

// The minor a d - b c of the rows (a, b) and (c, d): the one formula of
// every 2 x 2 minor, of a record or of two points on a line.
inline int gf_det2(const field_context& f, int a, int b, int c, int d) noexcept {
  return f.add_tab[f.mul_tab[a][d]][f.neg_tab[f.mul_tab[b][c]]];
}

// The determinant of the k x k submatrix S[a][b] = rows[a][cols[b]], with
// k >= 2, by cofactor expansion along the last listed row; `rows` lists the
// picked rows of the record. `cols` is rotated in place while the minors are
// formed and is back in its entry order when the call returns.
int gf_det(const field_context& f, int k, const int* const* rows, int* cols) noexcept;

}  // namespace arcs
