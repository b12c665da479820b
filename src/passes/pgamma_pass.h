#pragma once
// For q = p^h with h > 1: reads the final list "arc-q-r-n.txt" and writes
// "archo-q-r-n.txt" with the first record untested and every later record
// that no frame choice of a Frobenius image sigma^t (x -> x^(p^t),
// t = 1 .. h-1) makes smaller, in input order.

#include "matrix/arc_matrix.h"

namespace arcs {

inline int frob_char = 0;    // p, the characteristic (also the B-list's primitive element here)
inline int frob_degree = 0;  // h, with q = p^h

// sigma(x) = x^p for every entry of rows 1 .. k-1, columns 1 .. m-1, by mul_tab.
void frobenius_power_step(arc_matrix& image, int k, int m) noexcept;

// Leaves keep_flag 1 when no frame choice of any non-identity Frobenius
// image of s is smaller than s, else 0.
void is_canonical_frobenius(const arc_matrix& s, int k, int m) noexcept;

void pgamma_pass();

}  // namespace arcs
