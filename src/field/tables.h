#pragma once
// The B-list: the labelling of GF(q) by the powers of a primitive element g.
// Label 0 is zero and label k >= 1 is g^(k-1), so label 1 is one and label 2
// is g itself.

#include "field/gf.h"

namespace arcs {

// The primitive element g (an A-list code) whose powers give the B-list. For
// the proper prime powers it is the element x (the code p).
int prim_elem(int order) noexcept;

// The B-list permutation of GF(order) for the primitive element g:
// label_elem[label] = A-list code, elem_label[code] = label.
void b_list_labels(int order, int g, int* label_elem, int* elem_label) noexcept;

}  // namespace arcs
