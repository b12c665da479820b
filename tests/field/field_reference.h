#pragma once
// Reference arithmetic for the tests, independent of the tables: the field
// orders, the labels of the B-list as powers of the primitive element, and a
// determinant by Gaussian elimination over A-list codes with the gf_* functions.

#include <array>
#include <utility>
#include <vector>

#include "field/gf.h"
#include "field/tables.h"

namespace arcs::test {

// Every order for which GF(q) is supported: the primes up to 31 and 4, 8, 9, 16, 25, 27, 32.
inline constexpr std::array<int, 18> field_orders{2,  3,  4,  5,  7,  8,  9,  11, 13,
                                                  16, 17, 19, 23, 25, 27, 29, 31, 32};
inline constexpr std::array<int, 7> proper_prime_powers{4, 8, 9, 16, 25, 27, 32};

// Conversion between the labels of a listing of GF(order) and A-list codes:
// in the A-list both maps are the identity; in the B-list label 0 is zero and
// label i >= 1 is g^(i-1) for g = prim_elem(order).
struct label_maps {
  int order = 0;
  std::array<int, max_field_order> code{};   // label -> A-list code
  std::array<int, max_field_order> label{};  // A-list code -> label
};

inline label_maps make_label_maps(int order, int listing) {
  label_maps l;
  l.order = order;
  const int g = prim_elem(order);
  int power = 1;
  for (int i = 0; i < order; ++i) {
    if (listing == 1 || i == 0) {
      l.code[i] = i;
    } else {
      l.code[i] = power;
      power = gf_mul(order, power, g);
    }
  }
  for (int i = 0; i < order; ++i) l.label[l.code[i]] = i;
  return l;
}

inline int gf_sub(int order, int a, int b) { return gf_add(order, a, gf_neg(order, b)); }

// det of a square matrix of A-list codes of GF(order), by row reduction.
inline int gauss_det(int order, std::vector<std::vector<int>> s) {
  const int k = static_cast<int>(s.size());
  int det = 1;
  for (int c = 0; c < k; ++c) {
    int p = c;
    while (p < k && s[p][c] == 0) ++p;
    if (p == k) return 0;
    if (p != c) {
      std::swap(s[p], s[c]);
      det = gf_neg(order, det);
    }
    det = gf_mul(order, det, s[c][c]);
    const int pivot_inv = gf_inv(order, s[c][c]);
    for (int i = c + 1; i < k; ++i) {
      const int f = gf_mul(order, s[i][c], pivot_inv);
      if (f == 0) continue;
      for (int j = c; j < k; ++j) s[i][j] = gf_sub(order, s[i][j], gf_mul(order, f, s[c][j]));
    }
  }
  return det;
}

}  // namespace arcs::test
