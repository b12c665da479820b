/*
 * Lists the points of a record's arc as coordinate vectors and computes the orders of the
 * projective groups as exact big integers.
 */
#include "normal_form/stabiliser.h"

#include "field/gf.h"

namespace arcs {

arc_points points_of_record(const arc_matrix& s, int k, int m) noexcept {
  arc_points arc;
  arc.k = k;
  arc.n = k + m;
  for (int j = 0; j < k; ++j)
    for (int i = 0; i < k; ++i) arc.point[j][i] = i == j ? 1 : 0;
  for (int c = 0; c < m; ++c)
    for (int i = 0; i < k; ++i) arc.point[k + c][i] = (i == 0 || c == 0) ? 1 : s[i][c];
  return arc;
}

mpz_class pgl_order(int q, int k) {
  mpz_class order;
  // k(k - 1) is even, so the halving is exact: q = 4, k = 3 gives 4^3 * 15 * 63 = 60480.
  mpz_ui_pow_ui(order.get_mpz_t(), q, static_cast<unsigned long>(k * (k - 1) / 2));
  for (int i = 2; i <= k; ++i) {
    mpz_class power;
    mpz_ui_pow_ui(power.get_mpz_t(), q, i);
    order *= power - 1;
  }
  return order;
}

mpz_class pgammal_order(int q, int k) { return pgl_order(q, k) * field_degree(q); }

}  // namespace arcs
