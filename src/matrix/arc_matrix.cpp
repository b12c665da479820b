#include "matrix/arc_matrix.h"

#include "field/tables.h"

namespace arcs {

void set_perm_bounds(int k) noexcept {
  perm_rotations = k <= 2 ? 0 : (k == 3 ? 1 : 5);
  perm_bound_4 = k > 4 ? 4 : 1;
  perm_bound_5 = k > 5 ? 5 : 1;
  perm_bound_6 = k > 6 ? 6 : 1;
  perm_bound_7 = k > 7 ? 7 : 1;
  perm_bound_8 = k > 8 ? 8 : 1;
  perm_bound_9 = k > 9 ? 9 : 1;
}

void sort_columns_by_first_row(arc_matrix& a, int k, int m) noexcept {
  for (int i = 1; i < m - 1; ++i)
    for (int j = i + 1; j < m; ++j)
      if (a[1][j] < a[1][i])
        for (int t = 1; t < k; ++t) {
          const int v = a[t][i];
          a[t][i] = a[t][j];
          a[t][j] = v;
        }
}

void swap_rows(arc_matrix& a, int width, int row_a, int row_b) noexcept {
  for (int t = 1; t < width; ++t) {
    const int v = a[row_a][t];
    a[row_a][t] = a[row_b][t];
    a[row_b][t] = v;
  }
}

int compare_with_stored(const arc_matrix& s, const arc_matrix& x, int k, int m) noexcept {
  for (int i = 1; i < k; ++i)
    for (int j = 1; j < m; ++j)
      if (x[i][j] != s[i][j]) return keep_flag = (x[i][j] < s[i][j] ? 0 : 1);
  return keep_flag = 1;
}

namespace {

// The rows of w not yet placed (bit i for row i), to be put in positions
// pos .. k-1 under the column order `order`: is some placement smaller than s?
// The rows of an arc's matrix are pairwise distinct, so at most one row ties
// the stored row at each position and the search is a single path per first row.
// With `own` the rows so far stand in w's own order and that order is not to
// count: a smaller prefix then counts only if a different order completes it.
bool rest_smaller(const arc_matrix& s, const arc_matrix& w, int k, int m, const int* order,
                  int pos, unsigned unused, bool own) noexcept {
  if (pos == k) return false;
  const int* target = s[pos];
  for (int b = 1; b < k; ++b) {
    if (!(unused & (1u << b))) continue;
    const int* row = w[b];
    int cmp = 0;
    for (int j = 1; j < m; ++j) {
      const int v = row[order[j]];
      if (v != target[j]) {
        cmp = v < target[j] ? -1 : 1;
        break;
      }
    }
    const bool still_own = own && b == pos;
    if (cmp < 0 && !(still_own && k - 1 - pos < 2)) return true;
    if (cmp == 0 && rest_smaller(s, w, k, m, order, pos + 1, unused & ~(1u << b), still_own))
      return true;
  }
  return false;
}

}  // namespace

bool some_row_order_smaller(const arc_matrix& s, const arc_matrix& w, int k, int m,
                            bool skip_own_order) noexcept {
  const unsigned all_rows = ((1u << k) - 1) & ~1u;
  const int* target = s[1];
  for (int a = 1; a < k; ++a) {
    // Row a in position 1: its entries are distinct codes below 32, so their
    // ascending order is the order of the set bits of a mask.
    const int* lead = w[a];
    unsigned mask = 0;
    for (int j = 1; j < m; ++j) mask |= 1u << lead[j];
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
    // Row a sorted equals the stored row 1: the column order puts the column
    // holding target[j] in position j; the later rows decide.
    int column_of[32];
    for (int j = 1; j < m; ++j) column_of[lead[j]] = j;
    int order[row_stride];
    for (int j = 1; j < m; ++j) order[j] = column_of[target[j]];
    if (rest_smaller(s, w, k, m, order, 2, all_rows & ~(1u << a), own)) return true;
  }
  return false;
}

void perm_search(const arc_matrix& s, const arc_matrix& w, int k, int m) noexcept {
  ++perm_search_calls;
  keep_flag = some_row_order_smaller(s, w, k, m) ? 0 : 1;
}

}  // namespace arcs
