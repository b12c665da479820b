#include "field/det.h"

namespace arcs {

int gf_det(const field_context& f, int k, const int* const* rows, int* cols) noexcept {
  const auto& mul_tab = f.mul_tab;
  const auto& add_tab = f.add_tab;
  const auto& neg_tab = f.neg_tab;
  if (k == 2) return gf_det2(f, rows[0][cols[0]], rows[0][cols[1]], rows[1][cols[0]], rows[1][cols[1]]);
  if (k == 3) {
    // The cofactor expansion along the last row, written out: the same value.
    const int* x = rows[0];
    const int* y = rows[1];
    const int* z = rows[2];
    const int c0 = cols[0], c1 = cols[1], c2 = cols[2];
    // z0 (x1 y2 - x2 y1) + z1 (x2 y0 - x0 y2) + z2 (x0 y1 - x1 y0)
    const int t0 = mul_tab[z[c0]][gf_det2(f, x[c1], x[c2], y[c1], y[c2])];
    const int t1 = mul_tab[z[c1]][gf_det2(f, x[c2], x[c0], y[c2], y[c0])];
    const int t2 = mul_tab[z[c2]][gf_det2(f, x[c0], x[c1], y[c0], y[c1])];
    return add_tab[add_tab[t2][t0]][t1];
  }
  const int* last = rows[k - 1];
  int sum = 0;
  for (int i = 0; i < k; ++i) {
    // Pivot: the last listed row and the current last column; the minor takes
    // the remaining columns in cyclic order, so only even orders alternate signs.
    int term = mul_tab[last[cols[k - 1]]][gf_det(f, k - 1, rows, cols)];
    if ((k % 2 == 0) && (i % 2 == 1)) term = neg_tab[term];
    sum = (i == 0) ? term : add_tab[sum][term];
    const int first = cols[0];
    for (int t = 0; t + 1 < k; ++t) cols[t] = cols[t + 1];
    cols[k - 1] = first;
  }
  return sum;
}

}  // namespace arcs
