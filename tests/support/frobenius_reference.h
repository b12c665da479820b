#pragma once
// A reference of the tests: the reduction by field automorphisms as the
// literal sequence of test points, against which they check frobenius_keeps
// (normal_form/frobenius.h), the verdict of the pgamma pass.

#include "support/keep_flag.h"
#include "field/field.h"
#include "matrix/arc_matrix.h"

namespace arcs {

// The same verdict as frobenius_keeps by the literal sequence: for each
// image, perm_search on the image itself, then frame_sequence_keeps on it.
// The tests count its perm_search calls.
bool frobenius_sequence_keeps(const field_context& f, const arc_matrix& s, int k, int m) noexcept;

// Leaves keep_flag 1 when frobenius_sequence_keeps, else 0.
void is_canonical_frobenius(const field_context& f, const arc_matrix& s, int k, int m) noexcept;

}  // namespace arcs
