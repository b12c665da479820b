#pragma once
// Random arcs for the tests: k x m matrices A in normal form (row 0 and
// column 0 all ones) over GF(q), in the labels of a listing, such that
// every square submatrix of A is nonsingular, so that [I_k | A] generates an
// MDS code and its columns form an arc. Nonsingularity is checked by row
// reduction with the gf_* functions, not through the tables.

#include <algorithm>
#include <bit>
#include <numeric>
#include <random>
#include <vector>

#include "../field/field_reference.h"
#include "matrix/arc_matrix.h"

namespace arcs::test {

// A-list arithmetic of GF(q) in tables of the test's own, from the gf_*
// functions: the arc search computes many small determinants.
struct code_arithmetic {
  int mul[max_field_order][max_field_order];
  int sub[max_field_order][max_field_order];
  int inv[max_field_order];
  int neg[max_field_order];

  explicit code_arithmetic(int q) {
    for (int a = 0; a < q; ++a) {
      inv[a] = gf_inv(q, a);
      neg[a] = gf_neg(q, a);
      for (int b = 0; b < q; ++b) {
        mul[a][b] = gf_mul(q, a, b);
        sub[a][b] = gf_sub(q, a, b);
      }
    }
  }

  // det of the n x n matrix s (A-list codes), by row reduction; s is destroyed.
  int det(int n, int (*s)[max_rows]) const {
    int d = 1;
    for (int c = 0; c < n; ++c) {
      int p = c;
      while (p < n && s[p][c] == 0) ++p;
      if (p == n) return 0;
      if (p != c) {
        for (int j = c; j < n; ++j) std::swap(s[p][j], s[c][j]);
        d = neg[d];
      }
      d = mul[d][s[c][c]];
      const int pivot_inv = inv[s[c][c]];
      for (int i = c + 1; i < n; ++i) {
        const int f = mul[s[i][c]][pivot_inv];
        if (f == 0) continue;
        for (int j = c; j < n; ++j) s[i][j] = sub[s[i][j]][mul[f][s[c][j]]];
      }
    }
    return d;
  }
};

// The square submatrices of rows 0 .. i, columns 0 .. j that use row i and
// column j, as pairs of bit masks of the other rows and columns.
template <class Visit>
bool for_minors_through(int i, int j, Visit&& visit) {
  for (unsigned rows = 0; rows < (1u << i); ++rows) {
    const int size = std::popcount(rows);
    if (size > j) continue;
    for (unsigned cols = 0; cols < (1u << j); ++cols)
      if (std::popcount(cols) == size && !visit(rows, cols)) return false;
  }
  return true;
}

// Fills s with the A-list codes of `a` on the masked rows and columns plus row
// i and column j (last); returns the order.
inline int gather(const arc_matrix& a, unsigned rows, unsigned cols, int i, int j,
                  const label_maps& lab, int (*s)[max_rows]) {
  int r = 0;
  for (int x = 0; x <= i; ++x) {
    if (x != i && !((rows >> x) & 1)) continue;
    int c = 0;
    for (int y = 0; y <= j; ++y)
      if (y == j || ((cols >> y) & 1)) s[r][c++] = lab.code[a[x][y]];
    ++r;
  }
  return r;
}

// Every square submatrix of the k x m matrix is nonsingular.
inline bool is_arc_matrix(const arc_matrix& a, int k, int m, const label_maps& lab) {
  const code_arithmetic f(lab.order);
  int s[max_rows][max_rows];
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < m; ++j) {
      const bool ok = for_minors_through(i, j, [&](unsigned rows, unsigned cols) {
        return f.det(gather(a, rows, cols, i, j, lab, s), s) != 0;
      });
      if (!ok) return false;
    }
  return true;
}

// The labels x that (i, j) may take given the entries before it in row-major
// order: each square submatrix ending in (i, j) has determinant x C + D with
// C its nonzero minor without row i and column j, and rules out x = -D / C.
inline std::vector<int> admissible_entries(arc_matrix& a, int i, int j, const label_maps& lab,
                                           const code_arithmetic& f) {
  const int q = lab.order;
  std::vector<bool> ruled_out(q, false);
  ruled_out[0] = true;
  int s[max_rows][max_rows];
  for_minors_through(i, j, [&](unsigned rows, unsigned cols) {
    a[i][j] = 0;
    const int n = gather(a, rows, cols, i, j, lab, s);
    const int d = f.det(n, s);
    gather(a, rows, cols, i, j, lab, s);
    const int c = n == 1 ? 1 : f.det(n - 1, s);
    ruled_out[f.mul[f.neg[d]][f.inv[c]]] = true;
    return true;
  });
  std::vector<int> labels;
  for (int x = 0; x < q; ++x)
    if (!ruled_out[x]) labels.push_back(lab.label[x]);
  return labels;
}

// The arc of k + m random points of the normal rational curve
// {(1, t, ..., t^(k-1))} + {(0, ..., 0, 1)} in random order, k + m <= q + 1:
// its generator matrix row-reduced to [I_k | B] and B scaled to normal form.
inline arc_matrix random_rational_curve_arc(int k, int m, std::mt19937& rng,
                                            const label_maps& lab) {
  const int q = lab.order;
  std::vector<int> params(q + 1);  // q stands for the point at infinity
  std::iota(params.begin(), params.end(), 0);
  std::shuffle(params.begin(), params.end(), rng);
  const int n = k + m;
  std::vector<std::vector<int>> g(k, std::vector<int>(n));
  for (int c = 0; c < n; ++c) {
    const int t = params[c];
    int power = 1;
    for (int i = 0; i < k; ++i) {
      g[i][c] = t == q ? (i == k - 1 ? 1 : 0) : power;
      if (t != q) power = gf_mul(q, power, t);
    }
  }
  for (int c = 0; c < k; ++c) {  // the first k points are independent
    int p = c;
    while (g[p][c] == 0) ++p;
    std::swap(g[p], g[c]);
    const int s = gf_inv(q, g[c][c]);
    for (int& v : g[c]) v = gf_mul(q, s, v);
    for (int i = 0; i < k; ++i) {
      if (i == c || g[i][c] == 0) continue;
      const int f = g[i][c];
      for (int j = 0; j < n; ++j) g[i][j] = gf_sub(q, g[i][j], gf_mul(q, f, g[c][j]));
    }
  }
  arc_matrix a{};
  for (int j = 0; j < m; ++j) {
    const int column_scale = gf_inv(q, g[0][k + j]);
    for (int i = 0; i < k; ++i) a[i][j] = gf_mul(q, column_scale, g[i][k + j]);
  }
  for (int i = 0; i < k; ++i) {
    const int row_scale = gf_inv(q, a[i][0]);
    for (int j = 0; j < m; ++j) a[i][j] = lab.label[gf_mul(q, row_scale, a[i][j])];
  }
  return a;
}

// A random arc matrix, k + m <= q + 1: by backtracking over the entries of
// rows 1 .. k-1 and columns 1 .. m-1 in row-major order, which gives arcs of
// every kind but runs long on large shapes; then from the rational curve.
// Only rows 0 .. k-1 and columns 0 .. m-1 are written.
inline arc_matrix random_arc(int k, int m, std::mt19937& rng, const label_maps& lab) {
  constexpr long step_budget = 200;
  const code_arithmetic f(lab.order);
  const int cells = (k - 1) * (m - 1);
  arc_matrix a{};
  for (int i = 0; i < k; ++i) a[i][0] = 1;
  for (int j = 0; j < m; ++j) a[0][j] = 1;
  std::vector<std::vector<int>> candidates(cells);
  int cell = 0;
  bool fresh = true;
  for (long steps = 0; cell < cells && steps < step_budget; ++steps) {
    const int i = 1 + cell / (m - 1), j = 1 + cell % (m - 1);
    if (fresh) {
      candidates[cell] = admissible_entries(a, i, j, lab, f);
      std::shuffle(candidates[cell].begin(), candidates[cell].end(), rng);
    }
    if (!candidates[cell].empty()) {
      a[i][j] = candidates[cell].back();
      candidates[cell].pop_back();
      ++cell;
      fresh = true;
    } else {
      a[i][j] = 0;
      if (cell == 0) break;
      --cell;
      fresh = false;
    }
  }
  if (cell == cells) return a;
  return random_rational_curve_arc(k, m, rng, lab);
}

}  // namespace arcs::test
