#pragma once
// Reference arithmetic for the tests, independent of the tables: the field
// orders, the labels of the B-list as powers of the primitive element, and a
// determinant by Gaussian elimination over A-list codes with the gf_* functions.

#include <array>
#include <utility>
#include <vector>

#include "field/gf.h"
#include "field/run.h"
#include "field/tables.h"

namespace arcs::test {

// Every order for which GF(q) is supported: the primes up to 31 and 4, 8, 9, 16, 25, 27, 32.
inline constexpr std::array<int, 18> field_orders{2,  3,  4,  5,  7,  8,  9,  11, 13,
                                                  16, 17, 19, 23, 25, 27, 29, 31, 32};
inline constexpr std::array<int, 7> proper_prime_powers{4, 8, 9, 16, 25, 27, 32};

// Conversion between the labels of a listing and A-list codes for the run's q:
// in the A-list both maps are the identity; in the B-list label 0 is zero and
// label i >= 1 is g^(i-1) for g = prim_elem(q).
struct labelling {
  std::array<int, max_field_order> code{};   // label -> A-list code
  std::array<int, max_field_order> label{};  // A-list code -> label
};

inline labelling make_labelling(int listing_kind) {
  labelling l;
  const int g = prim_elem(q);
  int power = 1;
  for (int i = 0; i < q; ++i) {
    if (listing_kind == 1 || i == 0) {
      l.code[i] = i;
    } else {
      l.code[i] = power;
      power = gf_mul(power, g);
    }
  }
  for (int i = 0; i < q; ++i) l.label[l.code[i]] = i;
  return l;
}

inline int gf_sub(int a, int b) { return gf_add(a, gf_neg(b)); }

// det of a square matrix of A-list codes, by row reduction.
inline int gauss_det(std::vector<std::vector<int>> s) {
  const int k = static_cast<int>(s.size());
  int det = 1;
  for (int c = 0; c < k; ++c) {
    int p = c;
    while (p < k && s[p][c] == 0) ++p;
    if (p == k) return 0;
    if (p != c) {
      std::swap(s[p], s[c]);
      det = gf_neg(det);
    }
    det = gf_mul(det, s[c][c]);
    const int pivot_inv = gf_inv(s[c][c]);
    for (int i = c + 1; i < k; ++i) {
      const int f = gf_mul(s[i][c], pivot_inv);
      if (f == 0) continue;
      for (int j = c; j < k; ++j) s[i][j] = gf_sub(s[i][j], gf_mul(f, s[c][j]));
    }
  }
  return det;
}

}  // namespace arcs::test
