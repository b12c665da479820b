#pragma once
// Brute-force references for the pass tests, on the tests' field and arc
// models: normal forms with respect to any frame are found by solving linear
// systems over GF(q) (Gauss-Jordan on A-list codes), and only converted to the
// run's labels to be compared. Nothing here uses the production tables or the
// normalisation operations of the arc matrix, so a verdict computed here is a
// second opinion, not a restatement.

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "matrix/arc_matrix.h"
#include "support/arc_model.h"
#include "support/field_model.h"

namespace arcs::test {

// The inverse of the k x k matrix whose columns are b[0..k-1]; false if singular.
inline bool invert_columns(const field_model& f, int k, const point* const* b, int (*out)[max_k]) {
  wide_row a[max_k];
  int pivots[max_k];
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j) {
      a[i][j] = (*b[j])[i];
      a[i][k + j] = i == j ? 1 : 0;
    }
  // [B | I] reduces to [I | B^-1] exactly when B is nonsingular.
  if (row_reduce(f, a, k, 2 * k, pivots) < k || pivots[k - 1] != k - 1) return false;
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j) out[i][j] = a[i][k + j];
  return true;
}


// ---- records and points ----

// The points of the record a (k x m, run's labels): the basis points e_0 ..
// e_(k-1), then the columns of a (column 0, the unit point, first).
// A frame choice: indices into the points of an arc.
struct frame {
  int e0;
  int unit;
  int rest[max_k];  // the points in the roles e_1 .. e_(k-1), in row order
};

// The normal form (run's labels) of the arc pts for the frame fr: the
// coordinates of every point with respect to the basis (e0, rest...), each
// coordinate i divided by that of the unit point, each column divided by its
// coordinate 0. Column 0 is the unit point; columns 1 .. m-1 are the other
// points in increasing index order.
inline void normal_form(const field_model& f, const arc& pts, int k, const frame& fr,
                        arcs::arc_matrix& out) {
  const point* basis[max_k];
  basis[0] = &pts[fr.e0];
  for (int i = 1; i < k; ++i) basis[i] = &pts[fr.rest[i - 1]];
  int binv[max_k][max_k];
  invert_columns(f, k, basis, binv);
  auto coords = [&](const point& v, int* x) {
    for (int i = 0; i < k; ++i) {
      int s = 0;
      for (int j = 0; j < k; ++j) s = f.add(s, f.mul(binv[i][j], v[j]));
      x[i] = s;
    }
  };
  int u[max_k];
  coords(pts[fr.unit], u);
  int scale[max_k];
  for (int i = 0; i < k; ++i) scale[i] = f.inv(u[i]);
  bool used[max_points] = {};
  used[fr.e0] = used[fr.unit] = true;
  for (int i = 1; i < k; ++i) used[fr.rest[i - 1]] = true;
  for (int i = 0; i < k; ++i) out[i][0] = 1;
  int column = 1;
  for (int idx = 0; idx < static_cast<int>(pts.size()); ++idx) {
    if (used[idx]) continue;
    int x[max_k];
    coords(pts[idx], x);
    for (int i = 0; i < k; ++i) x[i] = f.mul(x[i], scale[i]);
    const int z = f.inv(x[0]);
    for (int i = 0; i < k; ++i) out[i][column] = f.label(f.mul(x[i], z));
    ++column;
  }
}

// Lexicographic order of records: rows 1 .. k-1, columns 1 .. m-1.
inline int compare(const arcs::arc_matrix& x, const arcs::arc_matrix& s, int k, int m) {
  for (int i = 1; i < k; ++i)
    for (int j = 1; j < m; ++j)
      if (x[i][j] != s[i][j]) return x[i][j] < s[i][j] ? -1 : 1;
  return 0;
}

// Calls body(candidate) for every order of rows 1 .. k-1 of nf, its columns
// then sorted by the new row 1; stops when body returns false.
template <class F>
bool for_each_row_order(const arcs::arc_matrix& nf, int k, int m, F&& body) {
  int order[max_k];
  for (int i = 1; i < k; ++i) order[i] = i;
  arcs::arc_matrix c{};
  int cols[32];
  do {
    std::iota(cols + 1, cols + m, 1);
    const int* lead = nf[order[1]];
    std::sort(cols + 1, cols + m, [&](int a, int b) { return lead[a] < lead[b]; });
    for (int i = 0; i < k; ++i) c[i][0] = 1;
    for (int j = 0; j < m; ++j) c[0][j] = 1;
    for (int i = 1; i < k; ++i)
      for (int j = 1; j < m; ++j) c[i][j] = nf[order[i]][cols[j]];
    if (!body(static_cast<const arcs::arc_matrix&>(c))) return false;
  } while (std::next_permutation(order + 1, order + k));
  return true;
}

// Calls body(frame) for every frame choice of an arc of n points in PG(k-1, q)
// (e_0, unit point, and the set of e_1 .. e_(k-1) in increasing index order);
// stops when body returns false.
template <class F>
bool for_each_frame(int n, int k, F&& body) {
  for (int e0 = 0; e0 < n; ++e0)
    for (int unit = 0; unit < n; ++unit) {
      if (unit == e0) continue;
      int others[max_points];
      int count = 0;
      for (int i = 0; i < n; ++i)
        if (i != e0 && i != unit) others[count++] = i;
      frame fr{e0, unit, {}};
      const bool go_on = for_each_subset(count, k - 1, [&](const int* idx) {
        for (int i = 0; i + 1 < k; ++i) fr.rest[i] = others[idx[i]];
        return body(static_cast<const frame&>(fr));
      });
      if (!go_on) return false;
    }
  return true;
}

inline bool is_own_frame(const frame& fr, int k) {
  if (fr.e0 != 0 || fr.unit != k) return false;
  for (int i = 1; i < k; ++i)
    if (fr.rest[i - 1] != i) return false;
  return true;
}

// Does some row order of the normal form for fr give a candidate smaller than s?
inline bool frame_gives_smaller(const field_model& f, const arc& pts, int k, int m, const frame& fr,
                                const arcs::arc_matrix& s) {
  arcs::arc_matrix nf{};
  normal_form(f, pts, k, fr, nf);
  return !for_each_row_order(nf, k, m, [&](const arcs::arc_matrix& c) {
    return compare(c, s, k, m) >= 0;
  });
}

// The canonicity verdict by brute force: keep s unless a frame choice of its
// arc other than its own gives, in some row order, a smaller normal form.
inline bool canonical_reference(const field_model& f, const arcs::arc_matrix& s, int k, int m) {
  const arc pts = points_of(f, s, k, m);
  return for_each_frame(k + m, k, [&](const frame& fr) {
    return is_own_frame(fr, k) || !frame_gives_smaller(f, pts, k, m, fr, s);
  });
}

// The pre-filter verdict by brute force: the k*m frames on the record's own
// basis points (any of them as e_0, the unit point or a column point as the
// unit), in every row order.
inline bool prefilter_reference(const field_model& f, const arcs::arc_matrix& s, int k, int m) {
  const arc pts = points_of(f, s, k, m);
  for (int e0 = 0; e0 < k; ++e0)
    for (int c = 0; c < m; ++c) {
      frame fr{e0, k + c, {}};
      int at = 0;
      for (int i = 0; i < k; ++i)
        if (i != e0) fr.rest[at++] = i;
      if (frame_gives_smaller(f, pts, k, m, fr, s)) return false;
    }
  return true;
}

// The arc with every coordinate raised to the power p^t (the Frobenius map sigma^t).
inline arc frobenius_image(const field_model& f, const arc& pts, int t) {
  long long e = 1;
  for (int i = 0; i < t; ++i) e *= f.characteristic();
  arc out = pts;
  for (point& v : out)
    for (int& x : v) x = f.power(x, e);
  return out;
}

// The automorphism verdict by brute force: keep s unless some frame choice
// of some image sigma^t (t = 1 .. h-1) of its arc, in some row order, is smaller.
inline bool frobenius_reference(const field_model& f, const arcs::arc_matrix& s, int k, int m) {
  const arc pts = points_of(f, s, k, m);
  for (int t = 1; t < f.degree(); ++t) {
    const arc image = frobenius_image(f, pts, t);
    const bool none = for_each_frame(k + m, k, [&](const frame& fr) {
      return !frame_gives_smaller(f, image, k, m, fr, s);
    });
    if (!none) return false;
  }
  return true;
}

// Calls body(candidate) for every frame choice and row order of pts.
template <class F>
void for_each_candidate(const field_model& f, const arc& pts, int k, int m, F&& body) {
  arcs::arc_matrix nf{};
  for_each_frame(k + m, k, [&](const frame& fr) {
    normal_form(f, pts, k, fr, nf);
    for_each_row_order(nf, k, m, [&](const arcs::arc_matrix& c) {
      body(c);
      return true;
    });
    return true;
  });
}

// The smallest normal form of the arc over all frame choices and row orders:
// the record that represents its projective class.
inline arcs::arc_matrix smallest_candidate(const field_model& f, const arc& pts, int k, int m) {
  arcs::arc_matrix best{};
  bool first = true;
  for_each_candidate(f, pts, k, m, [&](const arcs::arc_matrix& c) {
    if (first || compare(c, best, k, m) < 0) best = c;
    first = false;
  });
  return best;
}

// Is the arc of the record complete: no point of PG(k-1, q) can be added?
inline bool complete_reference(const field_model& f, const arcs::arc_matrix& s, int k, int m) {
  return !has_extension(f, k, points_of(f, s, k, m));
}

// ---- random arcs ----

// The normal form of pts for a random frame choice, its columns 1 .. m-1 in
// random order (sorted by row 1 when `sorted`).
inline arcs::arc_matrix random_record(const field_model& f, const arc& pts, int k, int m,
                                      std::mt19937& rng, bool sorted) {
  std::vector<int> idx(pts.size());
  std::iota(idx.begin(), idx.end(), 0);
  std::shuffle(idx.begin(), idx.end(), rng);
  frame fr{idx[0], idx[1], {}};
  for (int i = 1; i < k; ++i) fr.rest[i - 1] = idx[1 + i];
  arcs::arc_matrix nf{};
  normal_form(f, pts, k, fr, nf);
  int cols[32];
  std::iota(cols + 1, cols + m, 1);
  if (sorted)
    std::sort(cols + 1, cols + m, [&](int a, int b) { return nf[1][a] < nf[1][b]; });
  else
    std::shuffle(cols + 1, cols + m, rng);
  arcs::arc_matrix out{};
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < m; ++j) out[i][j] = j == 0 ? 1 : nf[i][cols[j]];
  return out;
}

// The record with rows 1 .. k-1 in the given order and columns sorted by the new row 1.
inline arcs::arc_matrix reorder_rows(const arcs::arc_matrix& a, int k, int m, const int* order) {
  arcs::arc_matrix out{};
  int cols[32];
  std::iota(cols + 1, cols + m, 1);
  const int* lead = a[order[1]];
  std::sort(cols + 1, cols + m, [&](int x, int y) { return lead[x] < lead[y]; });
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < m; ++j)
      out[i][j] = (i == 0 || j == 0) ? 1 : a[order[i]][cols[j]];
  return out;
}

}  // namespace arcs::test

namespace arcs::test {

// The entries of rows 1 .. k-1, columns 1 .. m-1, row by row.
inline std::vector<int> entries(const arcs::arc_matrix& a, int k, int m) {
  std::vector<int> v;
  for (int i = 1; i < k; ++i)
    for (int j = 1; j < m; ++j) v.push_back(a[i][j]);
  return v;
}

// The smallest record of every class of arcs of k + m points in PG(k-1, q),
// under the projective group, or with the Frobenius maps added, in increasing
// order. Walks every record whose row 1 is increasing (each class has one)
// and marks every normal form of each new class as seen.
inline std::vector<arcs::arc_matrix> class_minima(const field_model& f, int k, int m,
                                                  bool with_frobenius) {
  std::vector<arcs::arc_matrix> minima;
  std::vector<std::vector<int>> seen;  // sorted, for binary search
  arcs::arc_matrix a{};
  for (int i = 0; i < k; ++i) a[i][0] = 1;
  for (int j = 0; j < m; ++j) a[0][j] = 1;

  auto visit_class = [&]() {
    const arc pts = points_of(f, a, k, m);
    std::vector<std::vector<int>> fresh;
    arcs::arc_matrix best = a;
    const int images = with_frobenius ? f.degree() : 1;
    for (int t = 0; t < images; ++t) {
      const arc image = frobenius_image(f, pts, t);
      for_each_candidate(f, image, k, m, [&](const arcs::arc_matrix& c) {
        fresh.push_back(entries(c, k, m));
        if (compare(c, best, k, m) < 0) best = c;
      });
    }
    minima.push_back(best);
    seen.insert(seen.end(), fresh.begin(), fresh.end());
    std::sort(seen.begin(), seen.end());
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
  };

  // Row i, column j: every value 2 .. q-1 (increasing along row 1), rows
  // checked as soon as they are complete.
  auto fill = [&](auto&& self, int i, int j) -> void {
    if (i == k) {
      if (!std::binary_search(seen.begin(), seen.end(), entries(a, k, m))) visit_class();
      return;
    }
    if (j == m) {
      if (is_arc(f, i + 1, points_of(f, a, i + 1, m))) self(self, i + 1, 1);
      return;
    }
    for (int v = (i == 1 ? std::max(2, a[1][j - 1] + 1) : 2); v < f.order(); ++v) {
      a[i][j] = v;
      self(self, i, j + 1);
    }
  };
  fill(fill, 1, 1);
  std::sort(minima.begin(), minima.end(), [&](const arcs::arc_matrix& x, const arcs::arc_matrix& y) {
    return compare(x, y, k, m) < 0;
  });
  return minima;
}

}  // namespace arcs::test

namespace arcs::test {

// Every distinct normal form of the arc over all frame choices and row
// orders, in increasing order. A record near the front has few smaller
// candidates, so its verdict hangs on the few frame choices that give them.
inline std::vector<arcs::arc_matrix> sorted_candidates(const field_model& f, const arc& pts, int k, int m) {
  std::vector<std::vector<int>> all;
  for_each_candidate(f, pts, k, m, [&](const arcs::arc_matrix& c) { all.push_back(entries(c, k, m)); });
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  std::vector<arcs::arc_matrix> out;
  for (const std::vector<int>& v : all) {
    arcs::arc_matrix a{};
    for (int i = 0; i < k; ++i) a[i][0] = 1;
    for (int j = 0; j < m; ++j) a[0][j] = 1;
    std::size_t at = 0;
    for (int i = 1; i < k; ++i)
      for (int j = 1; j < m; ++j) a[i][j] = v[at++];
    out.push_back(a);
  }
  return out;
}

}  // namespace arcs::test

namespace arcs::test {

// The distinct normal forms, in increasing order, of the k*m frames on the
// record's own basis points (any of them as e_0, the unit point or a column
// point as the unit), in every row order. Every record among them has the
// same basis points and so the same k*m frames.
inline std::vector<arcs::arc_matrix> basis_candidates(const field_model& f, const arcs::arc_matrix& s, int k, int m) {
  const arc pts = points_of(f, s, k, m);
  std::vector<std::vector<int>> all;
  std::vector<arcs::arc_matrix> forms;
  arcs::arc_matrix nf{};
  for (int e0 = 0; e0 < k; ++e0)
    for (int c = 0; c < m; ++c) {
      frame fr{e0, k + c, {}};
      int at = 0;
      for (int i = 0; i < k; ++i)
        if (i != e0) fr.rest[at++] = i;
      normal_form(f, pts, k, fr, nf);
      for_each_row_order(nf, k, m, [&](const arcs::arc_matrix& cand) {
        all.push_back(entries(cand, k, m));
        forms.push_back(cand);
        return true;
      });
    }
  std::vector<std::size_t> order(forms.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return all[a] < all[b]; });
  std::vector<arcs::arc_matrix> out;
  for (std::size_t i = 0; i < order.size(); ++i)
    if (i == 0 || all[order[i]] != all[order[i - 1]]) out.push_back(forms[order[i]]);
  return out;
}

}  // namespace arcs::test
