#include "matrix/log_matrix.h"

#include <cstring>

namespace arcs {

void log_from_codes(log_matrix& to, const arc_matrix& a, int k, int m) noexcept {
  std::memset(to.e, 0, sizeof to.e);
  for (int i = 1; i < k; ++i)
    for (int j = 1; j < m; ++j) to.e[i][j] = log_tab.log_of[a[i][j]];
}

namespace {

// Can the rows in `unused` fill positions pos .. k-1 under the column order
// `order` and come out smaller than s? At most one row ties the stored row at
// each position, as the rows of an arc are pairwise distinct.
bool rest_smaller(const arc_matrix& s, const log_matrix& w, int k, int m, const int* order,
                  int pos, unsigned unused) noexcept {
  if (pos == k) return false;
  const int* target = s[pos];
  const std::uint8_t* code = log_tab.code_of;
  for (int b = 1; b < k; ++b) {
    if (!(unused & (1u << b))) continue;
    const std::uint8_t* row = w.e[b];
    int cmp = 0;
    for (int j = 1; j < m; ++j) {
      const int v = code[row[order[j]]];
      if (v != target[j]) {
        cmp = v < target[j] ? -1 : 1;
        break;
      }
    }
    if (cmp < 0) return true;
    if (cmp == 0 && rest_smaller(s, w, k, m, order, pos + 1, unused & ~(1u << b))) return true;
  }
  return false;
}

}  // namespace

bool log_row_order_smaller(const arc_matrix& s, const log_matrix& w, int k, int m) noexcept {
  const unsigned all_rows = ((1u << k) - 1) & ~1u;
  const int* target = s[1];
  const std::uint8_t* code = log_tab.code_of;
  for (int a = 1; a < k; ++a) {
    // Row a in position 1: its codes are distinct and below 32, so their
    // ascending order is the order of the set bits of a mask.
    const std::uint8_t* lead = w.e[a];
    unsigned mask = 0;
    for (int j = 1; j < m; ++j) mask |= 1u << code[lead[j]];
    int cmp = 0;
    for (int j = 1; j < m; ++j, mask &= mask - 1) {
      const int v = mask ? __builtin_ctz(mask) : 32;  // 32: a repeated entry ran it out
      if (v != target[j]) {
        cmp = v < target[j] ? -1 : 1;
        break;
      }
    }
    if (cmp < 0) return true;
    if (cmp > 0) continue;
    // Row a sorted equals the stored row 1: column order[j] holds target[j].
    int column_of[max_field_order];
    for (int j = 1; j < m; ++j) column_of[code[lead[j]]] = j;
    int order[row_stride];
    for (int j = 1; j < m; ++j) order[j] = column_of[target[j]];
    if (rest_smaller(s, w, k, m, order, 2, all_rows & ~(1u << a))) return true;
  }
  return false;
}

}  // namespace arcs
