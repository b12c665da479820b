#pragma once
// The points of the arc of a record, and the orders of the groups PGL(k, q)
// and PGammaL(k, q) that act on the arcs: what the stabiliser groups of the
// final classes (identify/stabiliser_group.h) and the mass check rest on.

#include <gmpxx.h>

#include "matrix/arc_matrix.h"

namespace arcs {

// The columns arc_points holds: those of any generator matrix of k rows and
// k + m columns (m <= max_columns) read as input, before they are known to
// form an arc (of at most max_arc_points points).
inline constexpr int max_matrix_points = max_rows + max_columns;

// The n = k + m points of the arc of record s (rows 0 .. k-1, columns
// 0 .. m-1 of A with row 0 and column 0 all ones): the columns of [I | A],
// each a vector of k labels.
struct arc_points {
  int k = 0;
  int n = 0;
  int point[max_matrix_points][max_rows];  // point[j][i] = coordinate i of point j
};
arc_points points_of_record(const arc_matrix& s, int k, int m) noexcept;

// The orders of the stabilisers of an arc.
struct stabiliser_orders {
  long long pgl = 0;      // |Stab| in PGL(k, q)
  long long pgammal = 0;  // |Stab| in PGammaL(k, q); pgl for a prime q
};

// |PGL(k, q)| = q^(k(k-1)/2) prod_(i=2..k) (q^i - 1) and |PGammaL(k, q)| = h |PGL(k, q)|
// for q = p^h.
mpz_class pgl_order(int q, int k);
mpz_class pgammal_order(int q, int k);

}  // namespace arcs
