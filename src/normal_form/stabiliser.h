#pragma once
// Stabiliser orders of the arc of a record. An ordered frame of an n-arc is
// an ordered basis P_0 .. P_(k-1) of k of its points and a unit point U from
// the rest; the projectivity taking P_i to e_i and U to (1, ..., 1) puts the
// arc in normal form (other points scaled to first coordinate 1, columns
// sorted by row 1). PGL acts freely on ordered frames, and two frames give
// the same normal form exactly when a projectivity of the arc onto itself
// takes one to the other; so the stabiliser in PGL(k, q) has as many
// elements as the arc has ordered frames whose normal form is the record.
// In PGammaL(k, q) each field automorphism sigma^t that takes the arc to a
// projectively equivalent arc adds one coset of the PGL stabiliser.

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

// The number of ordered frames of `arc` whose normal form is the record s;
// with first_only, 1 as soon as one is found. The arc must be an arc of
// k + m points. A frame is dropped as soon as row 1 of its normal form
// differs from row 1 of s; row 1 depends only on P_0, P_1, U and the set of
// the other basis points, so the orders of that set are tried only when it
// matches.
long long frames_giving(const field_context& f, const arc_points& arc, const arc_matrix& s, int k,
                        int m, bool first_only) noexcept;

struct stabiliser_orders {
  long long pgl = 0;      // |Stab| in PGL(k, q)
  long long pgammal = 0;  // |Stab| in PGammaL(k, q); pgl for a prime q
};

// The orders of the stabilisers of the arc of record s (a normal form of it).
stabiliser_orders stabilisers_of(const field_context& f, const arc_matrix& s, int k,
                                 int m) noexcept;

// |PGL(k, q)| = q^(k(k-1)/2) prod_(i=2..k) (q^i - 1) and |PGammaL(k, q)| = h |PGL(k, q)|
// for q = p^h.
mpz_class pgl_order(int q, int k);
mpz_class pgammal_order(int q, int k);

}  // namespace arcs
