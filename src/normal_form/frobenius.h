#pragma once
// The Frobenius automorphisms of GF(q), q = p^h with h > 1, on records: the
// images sigma^t (x -> x^(p^t), t = 1 .. h-1) of a record, and whether any
// frame choice of an image is smaller than the record (the verdict of the
// reduction by field automorphisms).

#include "field/field.h"
#include "matrix/arc_matrix.h"
#include "normal_form/frame_search.h"

namespace arcs {

// sigma(x) = x^p for every entry of rows 1 .. k-1, columns 1 .. m-1.
void frobenius_power_step(const field_context& f, arc_matrix& image, int k, int m) noexcept;

// True when no frame choice of any non-identity Frobenius image of s is
// smaller than s: the search over frame choices (frames_keep) on each image,
// in the caller's workspace.
bool frobenius_keeps(frame_workspace& work, const field_context& f, const arc_matrix& s, int k,
                     int m) noexcept;

}  // namespace arcs
