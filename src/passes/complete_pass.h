#pragma once
// Reads the final list named by prefix ("arc-" or "archo-"), q, r and
// arc_size and writes the arcs among them to which no point of PG(r, q) can
// be added: "complete-q-r-n.txt" from an "arc-" list, "completo-q-r-n.txt"
// from an "archo-" list.

#include "matrix/arc_matrix.h"

namespace arcs {

inline char list_prefix[16] = "arc-";  // the completeness pass's input prefix

// True when some column (1, v_1, ..., v_(k-1)) extends the arc of rows
// 0 .. k-1, columns 0 .. m-1 of a to an arc of one point more. Uses column m
// of a as the candidate column; needs add_tab, mul_tab and unary_tab holding
// negation.
bool extension_search(arc_matrix& a, int k, int m) noexcept;

void complete_pass(const char* prefix);

}  // namespace arcs
