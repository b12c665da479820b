#pragma once
// The row-order decision shared by the code form and the exponent form of
// the working matrices: is some order of rows 1 .. k-1 of w, with its columns
// sorted by the new row 1, lexicographically smaller than the stored record
// s? The row put first fixes the column order (its entries, distinct codes
// below 32, come out sorted as the set bits of a mask); the rows of an arc's
// matrix are pairwise distinct, so at most one remaining row ties the stored
// row at each later position and the search is one path per first row.
// `code(w, i, j)` gives entry (i, j) of w as a code of the run's labelling.

#include "matrix/arc_matrix.h"

namespace arcs::detail {

// The rows of w not yet placed (bit i for row i), put in positions pos .. k-1
// under the column order `order`: is some placement smaller than s? With
// `own` the rows so far stand in w's own order and that order is not to
// count: a smaller prefix then counts only if a different order completes it.
template <class Matrix, class Code>
bool rest_smaller(const arc_matrix& s, const Matrix& w, int k, int m, Code code,
                  const int* order, int pos, unsigned unused, bool own) noexcept {
  if (pos == k) return false;
  const int* target = s[pos];
  for (int b = 1; b < k; ++b) {
    if (!(unused & (1u << b))) continue;
    int cmp = 0;
    for (int j = 1; j < m; ++j) {
      const int v = code(w, b, order[j]);
      if (v != target[j]) {
        cmp = v < target[j] ? -1 : 1;
        break;
      }
    }
    const bool still_own = own && b == pos;
    if (cmp < 0 && !(still_own && k - 1 - pos < 2)) return true;
    if (cmp == 0 && rest_smaller(s, w, k, m, code, order, pos + 1, unused & ~(1u << b), still_own))
      return true;
  }
  return false;
}

template <class Matrix, class Code>
bool row_order_smaller(const arc_matrix& s, const Matrix& w, int k, int m, Code code,
                       bool skip_own_order) noexcept {
  const unsigned all_rows = ((1u << k) - 1) & ~1u;
  const int* target = s[1];
  for (int a = 1; a < k; ++a) {
    unsigned mask = 0;
    for (int j = 1; j < m; ++j) mask |= 1u << code(w, a, j);
    int cmp = 0;
    for (int j = 1; j < m; ++j, mask &= mask - 1) {
      const int v = mask ? __builtin_ctz(mask) : 32;  // 32: a repeated entry ran it out
      if (v != target[j]) {
        cmp = v < target[j] ? -1 : 1;
        break;
      }
    }
    const bool own = skip_own_order && a == 1;
    if (cmp < 0 && !(own && k - 1 - 1 < 2)) return true;
    if (cmp != 0) continue;
    // Row a sorted equals the stored row 1: column order[j] holds target[j].
    int column_of[32];
    for (int j = 1; j < m; ++j) column_of[code(w, a, j)] = j;
    int order[row_stride];
    for (int j = 1; j < m; ++j) order[j] = column_of[target[j]];
    if (rest_smaller(s, w, k, m, code, order, 2, all_rows & ~(1u << a), own)) return true;
  }
  return false;
}

}  // namespace arcs::detail
