#include "matrix/arc_matrix.h"

#include "matrix/row_order.h"

namespace arcs {

perm_bounds perm_bounds_for(int k) noexcept {
  perm_bounds b{k <= 2 ? 0 : (k == 3 ? 1 : 5), {}};
  for (int p = 4; p <= 9; ++p) b.bound[p] = k > p ? p : 1;
  return b;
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
      if (x[i][j] != s[i][j]) return x[i][j] < s[i][j] ? 0 : 1;
  return 1;
}

bool some_row_order_smaller(const arc_matrix& s, const arc_matrix& w, int k, int m,
                            bool skip_own_order) noexcept {
  return detail::row_order_smaller(
      s, w, k, m, [](const arc_matrix& x, int i, int j) { return x[i][j]; }, skip_own_order);
}

}  // namespace arcs
