#pragma once
// References of the tests of the extension: the literal test of the square
// submatrices through an entry of a new row, against which they check the
// forbidden values of record_minors (extension/record_minors.h); the
// pre-filter's verdict left in keep_flag; the admissible new rows of one
// record that the pre-filter keeps, as one list.

#include <vector>

#include "support/keep_flag.h"
#include "field/field.h"
#include "matrix/arc_matrix.h"
#include "support/field_model.h"

namespace arcs {

// True when every tested square submatrix through entry (k-1, j) of a, within
// columns 0 .. j, is nonsingular; orders rise from 2, the first zero fails.
bool column_minors_nonzero(const field_context& f, const arc_matrix& a, int k, int j) noexcept;

// Leaves keep_flag 1 when prefilter_keeps (passes/extend_pass.h), else 0.
void extension_prefilter(const field_context& f, const arc_matrix& a, int k, int m) noexcept;

// Every admissible new row k-1 of a (rows 0 .. k-2 hold the input record,
// a[k-1][0] = 1), in lexicographic order; the entries 1 .. m-1 of each row
// that the pre-filter keeps are appended to `kept`.
void enumerate_new_rows(const field_context& f, arc_matrix& a, int k, int m,
                        std::vector<int>& kept);

// Every admissible new row k-1 of a (rows 0 .. k-2 hold the input record),
// entries 1 .. m-1, in lexicographic order: depth-first over the entries,
// each value tested by every square submatrix through it, determinants
// taken from scratch on the field model (no table of the program).
std::vector<std::vector<int>> new_rows_by_model(const test::field_model& f, arc_matrix a, int k,
                                                int m);

}  // namespace arcs
