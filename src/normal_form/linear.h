#pragma once
// Linear algebra over GF(q) on small vectors of k <= max_rows coordinates,
// by Gauss-Jordan elimination on the tables of the field context: the
// inverse of a basis, the forms that vanish on k - 2 points, and the search
// for k dependent columns of a generator matrix.

#include "matrix/arc_matrix.h"
#include "normal_form/stabiliser.h"

namespace arcs {

using square_matrix = int[max_rows][max_rows];

// inverse = B^-1 for the k x k matrix B whose column j is columns[j]; false
// when B is singular.
bool invert_columns(const field_context& f, int k, const int* const* columns,
                    square_matrix& inverse) noexcept;

// y = M x for the k x k matrix M.
void apply_matrix(const field_context& f, int k, const square_matrix& m, const int* x,
                  int* y) noexcept;

// Two linear forms phi[0], phi[1] spanning the forms that vanish on the
// k - 2 points `points` (k >= 2; none for k = 2, when they are the
// coordinate forms); false when those points are dependent.
bool annihilator(const field_context& f, int k, const int* const* points,
                 int phi[2][max_rows]) noexcept;

// k points of `arc` that are linearly dependent, as increasing indices in
// `dependent`: true when there are such, false when `arc` is an arc. A
// depth-first search over the sets of up to k points in increasing order,
// each extended by one reduction against the echelon rows of its prefix;
// the first dependent set it meets is filled up to k points with the
// smallest other indices.
// \complexity at most sum_(s <= k) C(n, s) reductions of k^2 operations.
bool arc_dependence(const field_context& f, const arc_points& arc, int* dependent) noexcept;

}  // namespace arcs
