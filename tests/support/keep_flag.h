#pragma once
// The comparisons' verdict as the literal references report it: keep_flag,
// the verdict of the last comparison on this thread (1 keep, 0 reject), and
// perm_search, the row-order search that leaves its verdict there and
// counts its calls. The program's own tests return their verdict as a
// value and keep no flag.

#include "matrix/arc_matrix.h"

namespace arcs {

inline thread_local int keep_flag = 1;

// Number of perm_search calls made on this thread.
inline thread_local long long perm_search_calls = 0;

// compare_with_stored, its verdict also left in keep_flag.
inline int compare_and_flag(const arc_matrix& s, const arc_matrix& x, int k, int m) noexcept {
  return keep_flag = compare_with_stored(s, x, k, m);
}

// Decides whether some order of rows 1 .. k-1 of w, with its columns sorted
// by the new row 1, is smaller than s. Leaves keep_flag 0 if so, else 1.
inline void perm_search(const arc_matrix& s, const arc_matrix& w, int k, int m) noexcept {
  ++perm_search_calls;
  keep_flag = some_row_order_smaller(s, w, k, m) ? 0 : 1;
}

}  // namespace arcs
