#include "field/det.h"

#include "field/tables.h"

namespace arcs {

int gf_det(int k, const matrix_rows& a, const int* rows, int* cols) noexcept {
  if (k == 2)
    return add_tab[mul_tab[a[rows[0]][cols[0]]][a[rows[1]][cols[1]]]]
                  [unary_tab[mul_tab[a[rows[0]][cols[1]]][a[rows[1]][cols[0]]]]];
  const int* last = a[rows[k - 1]];
  int sum = 0;
  for (int i = 0; i < k; ++i) {
    // Pivot: the last listed row and the current last column; the minor takes
    // the remaining columns in cyclic order, so only even orders alternate signs.
    int term = mul_tab[last[cols[k - 1]]][gf_det(k - 1, a, rows, cols)];
    if ((k % 2 == 0) && (i % 2 == 1)) term = unary_tab[term];
    sum = (i == 0) ? term : add_tab[sum][term];
    const int first = cols[0];
    for (int t = 0; t + 1 < k; ++t) cols[t] = cols[t + 1];
    cols[k - 1] = first;
  }
  return sum;
}

}  // namespace arcs
