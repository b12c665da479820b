#pragma once
// Phase 1 of dimensions 2 .. r: reads the arc list of dimension dim - 1 and
// writes to "work.txt" every record extended by a new last row that keeps
// every square submatrix nonsingular and that no renormalisation on the
// record's own basis points makes smaller.

#include <vector>

#include "matrix/arc_matrix.h"

namespace arcs {

// True when every tested square submatrix through entry (k-1, j) of a, within
// columns 0 .. j, is nonsingular; orders rise from 2, the first zero fails.
bool column_minors_nonzero(const arc_matrix& a, int k, int j) noexcept;

// Leaves keep_flag 1 when none of the k*m renormalisations of the extended
// record a on its basis points (e_0 any of them, unit point the unit point or
// a column point), in any row order, is smaller than a; else 0.
void extension_prefilter(const arc_matrix& a, int k, int m) noexcept;

// Every admissible new row k-1 of a (rows 0 .. k-2 hold the input record,
// a[k-1][0] = 1), in lexicographic order; the entries 1 .. m-1 of each row
// that the pre-filter keeps are appended to `kept`.
void enumerate_new_rows(arc_matrix& a, int k, int m, std::vector<int>& kept);

void extend_pass();

}  // namespace arcs
