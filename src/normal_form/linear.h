#pragma once
// Linear algebra over GF(q) on small vectors of k <= max_rows coordinates,
// by Gauss-Jordan elimination on the tables of the field context: the
// inverse of a basis, the forms that vanish on k - 2 points, and the search
// for k dependent columns of a generator matrix. Every one of them, and the
// projections of the frame search, builds its echelon form with
// echelon_form.

#include <atomic>

#include "matrix/arc_matrix.h"
#include "normal_form/stabiliser.h"

namespace arcs {

using square_matrix = int[max_rows][max_rows];

// The coordinates 0 .. 2 max_rows - 1 in order, for an echelon form over
// all coordinates of its vectors.
constexpr int all_coordinates[2 * max_rows] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                               10, 11, 12, 13, 14, 15, 16, 17, 18, 19};

// An echelon form over GF(q) built one vector at a time, on the
// coordinates coord[0 .. count) of vectors of up to 2 max_rows entries
// (the others are neither read nor written), pivots chosen among the first
// pivot_count of them. Row r has 1 at coordinate pivot[r] and 0 at the
// pivot of every row before it; rows appended with back substitution (the
// default) are also 0 at the pivots of the rows after them, and a form so
// built is the reduced row echelon form of its span, rows in the order
// added.
struct echelon_form {
  int row[max_rows][2 * max_rows];
  int pivot[max_rows];
  int rows = 0;
  unsigned pivots = 0;  // bit c set when c is a pivot

  // x less its components along the rows, into row[rows]: the coordinate of
  // its first non-zero entry among the pivot candidates, or -1 when there
  // is none (x lies in the span of the rows there).
  int reduce(const field_context& f, const int* x, const int* coord, int count,
             int pivot_count) noexcept {
    int* v = row[rows];
    for (int l = 0; l < count; ++l) v[coord[l]] = x[coord[l]];
    for (int r = 0; r < rows; ++r)
      if (const int a = v[pivot[r]]) {
        const int* minus_a = f.mul_tab[f.neg_tab[a]];
        const int* y = row[r];
        for (int l = 0; l < count; ++l) v[coord[l]] = f.add_tab[v[coord[l]]][minus_a[y[coord[l]]]];
      }
    for (int at = 0; at < pivot_count; ++at)
      if (v[coord[at]] != 0) return coord[at];
    return -1;
  }

  // Appends row[rows], reduced, with its pivot at coordinate p: scaled to 1
  // there and, when `back_substitute`, p cleared from the other rows.
  void append(const field_context& f, const int* coord, int count, int p,
              bool back_substitute = true) noexcept {
    int* v = row[rows];
    const int* scale = f.mul_tab[f.inv_tab[v[p]]];
    for (int l = 0; l < count; ++l) v[coord[l]] = scale[v[coord[l]]];
    if (back_substitute)
      for (int r = 0; r < rows; ++r)
        if (const int a = row[r][p]) {
          const int* minus_a = f.mul_tab[f.neg_tab[a]];
          int* y = row[r];
          for (int l = 0; l < count; ++l) y[coord[l]] = f.add_tab[y[coord[l]]][minus_a[v[coord[l]]]];
        }
    pivot[rows++] = p;
    pivots |= 1u << p;
  }

  // Adds x with back substitution; false, the form unchanged, when x lies
  // in the span of the rows on the pivot candidates.
  bool add(const field_context& f, const int* x, const int* coord, int count,
           int pivot_count) noexcept {
    const int p = reduce(f, x, coord, count, pivot_count);
    if (p < 0) return false;
    append(f, coord, count, p);
    return true;
  }
};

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
// The same, looking at `stop` as it goes: a search that it ends early (with
// a signal number) throws the stop.
bool arc_dependence(const field_context& f, const arc_points& arc, int* dependent,
                    const std::atomic<int>& stop);

}  // namespace arcs
