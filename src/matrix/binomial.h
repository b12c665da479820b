#pragma once
// Binomial coefficients for the ranks of sets of points, rows and columns of
// an arc (spans of the frame search, the line and place sets of minors).

#include "matrix/arc_matrix.h"

namespace arcs {

// Sets of at most max_rows elements out of at most max_arc_points.
struct binomial_table {
  int of[max_arc_points + 1][max_rows + 1];  // of[p][i] = C(p, i)
  constexpr binomial_table() : of{} {
    for (int p = 0; p <= max_arc_points; ++p) {
      of[p][0] = 1;
      for (int i = 1; i <= max_rows; ++i) of[p][i] = p == 0 ? 0 : of[p - 1][i - 1] + of[p - 1][i];
    }
  }
};
// Internal to each source that reads it: no symbol shared by the program.
constexpr binomial_table binomial{};

}  // namespace arcs
