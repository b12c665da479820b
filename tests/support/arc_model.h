#pragma once
// Arcs for the tests, on the field model: points of PG(k-1, q) as coordinate
// vectors of A-list codes, the arc property and completeness by brute force,
// the points of a record [I_k | A] (entries in the labels of the listing), and
// random arcs: random points, points of the normal rational curve, and random
// k x m matrices A in normal form (row 0 and column 0 all ones) whose square
// submatrices are all nonsingular.

#include <array>
#include <bit>
#include <random>
#include <vector>

#include "field_model.h"
#include "list_text.h"
#include "matrix/arc_matrix.h"

namespace arcs::test {

inline constexpr int max_k = 10;       // coordinates of a point
inline constexpr int max_points = 64;  // points of an arc

using point = std::array<int, max_k>;
using arc = std::vector<point>;

// Calls body(idx) for every size-element subset idx[0] < ... of 0 .. n-1 in
// increasing order; stops early when body returns false. Returns false if stopped.
template <class F>
bool for_each_subset(int n, int size, F&& body) {
  if (size > n) return true;
  int idx[max_points];
  for (int i = 0; i < size; ++i) idx[i] = i;
  for (;;) {
    if (!body(static_cast<const int*>(idx))) return false;
    int i = size - 1;
    while (i >= 0 && idx[i] == n - size + i) --i;
    if (i < 0) return true;
    ++idx[i];
    for (int j = i + 1; j < size; ++j) idx[j] = idx[j - 1] + 1;
  }
}

// Brings `count` rows of `width` entries (width <= 2 max_k) to reduced row
// echelon form in place; returns the rank and leaves the pivot column of row
// i in pivots[i].
using wide_row = std::array<int, 2 * max_k>;
int row_reduce(const field_model& f, wide_row* rows, int count, int width, int* pivots);

// Are the k vectors v[0..k-1] (k coordinates each) linearly independent?
bool independent(const field_model& f, int k, const point* const* v);

// Is every set of k points of `pts` independent?
bool is_arc(const field_model& f, int k, const arc& pts);

// Would adding `extra` to the arc `pts` keep every k of its points independent?
bool extends(const field_model& f, int k, const arc& pts, const point& extra);

// Whether some point of PG(k-1, q) can be added to the arc without k of the
// points falling into a hyperplane.
bool has_extension(const field_model& f, int k, const arc& pts);

// The points of the record a (k x m, labels of the listing): the basis points
// e_0 .. e_(k-1), then the columns of a (column 0, the unit point, first).
arc points_of(const field_model& f, const arc_matrix& a, int k, int m);
arc points_of(const field_model& f, const record& values, int k, int m);

// The arc property and completeness of a record of a list.
bool is_arc(const field_model& f, const record& values, int k, int m);
bool has_extension(const field_model& f, const record& values, int k, int m);

// The number of points of PG(k-1, q).
long long projective_points(int q, int k);

// ---- random arcs ----

// A random arc of n points in PG(k-1, q) whose first k + 1 points are the
// standard frame (every arc is equivalent to one that contains it).
arc random_arc_points(const field_model& f, int k, int n, std::mt19937& rng);

// n points of the normal rational curve (1, t, t^2, ..., t^(k-1)) and
// (0, ..., 0, 1), n <= q + 1, on randomly chosen parameters: an arc of any
// dimension without a search, for the shapes where random points rarely
// form one.
arc curve_arc(const field_model& f, int k, int n, std::mt19937& rng);

// The square submatrices of rows 0 .. i, columns 0 .. j that use row i and
// column j, as pairs of bit masks of the other rows and columns.
template <class Visit>
bool for_minors_through(int i, int j, Visit&& visit) {
  for (unsigned rows = 0; rows < (1u << i); ++rows) {
    const int size = std::popcount(rows);
    if (size > j) continue;
    for (unsigned cols = 0; cols < (1u << j); ++cols)
      if (std::popcount(cols) == size && !visit(rows, cols)) return false;
  }
  return true;
}

// Every square submatrix of the k x m matrix (labels of the listing) is nonsingular.
bool is_arc_matrix(const arc_matrix& a, int k, int m, const field_model& f);

// The labels x that (i, j) may take given the entries before it in row-major
// order: each square submatrix ending in (i, j) has determinant x C + D with
// C its nonzero minor without row i and column j, and rules out x = -D / C.
std::vector<int> admissible_entries(arc_matrix& a, int i, int j, const field_model& f);

// The arc of k + m random points of the normal rational curve in random
// order, k + m <= q + 1: its generator matrix row-reduced to [I_k | B] and B
// scaled to normal form.
arc_matrix random_rational_curve_arc(int k, int m, std::mt19937& rng, const field_model& f);

// A random arc matrix, k + m <= q + 1: by backtracking over the entries of
// rows 1 .. k-1 and columns 1 .. m-1 in row-major order, which gives arcs of
// every kind but runs long on large shapes; then from the rational curve.
// Only rows 0 .. k-1 and columns 0 .. m-1 are written.
arc_matrix random_arc(int k, int m, std::mt19937& rng, const field_model& f);

}  // namespace arcs::test
