#include "support/stabiliser_reference.h"

#include <cstdint>
#include <utility>

#include "field/det.h"
#include "normal_form/frobenius.h"
#include "normal_form/linear.h"

namespace arcs {
namespace {

// The search over frames of one arc for one record s.
//
// Row 1 of the normal form of a frame (P_0, P_1, P_2 .. P_(k-1), U) depends
// only on the images of the points in the quotient line V / <P_2 .. P_(k-1)>:
// with [X, Y] the determinant of the images of X and Y there, the entry of
// a point Q is x(Q) = [Q, P_0] [U, P_1] / ([Q, P_1] [U, P_0]). With
// w(Q) = [Q, P_0] / [Q, P_1] that is w(Q) / w(U): for fixed P_0, P_1 and
// basis set S, the logarithms of w over the m points outside S, P_0, P_1
// must be the logarithms of row 1 of s (with 0 for U's own column of ones)
// shifted by log w(U). Each shift that fits names U; only then are the
// orders of S tried, on the whole normal form.
class frame_search {
 public:
  frame_search(const field_context& f, const arc_points& arc, const arc_matrix& s, int k, int m,
               bool first_only) noexcept
      : f_(f), arc_(arc), s_(s), k_(k), m_(m), first_only_(first_only) {
    const int q1 = f.log.order_minus_one;
    full_ = (std::uint64_t{1} << q1) - 1;
    target_ = 1;  // log 1 = 0: U's own column
    for (int c = 0; c < f.order; ++c) column_of_[c] = -1;
    for (int c = 1; c < m; ++c) {
      target_ |= std::uint64_t{1} << f.log.log_of[s[1][c]];
      column_of_[s[1][c]] = c;
    }
    for (int shift = 0; shift < q1; ++shift)
      shifted_[shift] = ((target_ << shift) | (target_ >> (q1 - shift))) & full_;
  }

  long long run() noexcept {
    choose_basis_set(0, 0);
    return count_;
  }

 private:
  bool done() const noexcept { return first_only_ && count_ > 0; }

  // Every set S of k - 2 points, as increasing indices.
  void choose_basis_set(int depth, int from) noexcept {
    if (done()) return;
    if (depth == k_ - 2) {
      search_set();
      return;
    }
    for (int j = from; j <= arc_.n - (k_ - 2 - depth); ++j) {
      set_[depth] = j;
      choose_basis_set(depth + 1, j + 1);
      if (done()) return;
    }
  }

  int dot(const int* phi, const int* v) const noexcept {
    int sum = 0;
    for (int i = 0; i < k_; ++i) sum = f_.add_tab[sum][f_.mul_tab[phi[i]][v[i]]];
    return sum;
  }

  // Two linear forms vanishing on S: a basis of its annihilator.
  bool annihilator(int phi[2][max_rows]) const noexcept {
    const int* points[max_rows];
    for (int r = 0; r < k_ - 2; ++r) points[r] = arc_.point[set_[r]];
    return arcs::annihilator(f_, k_, points, phi);
  }

  void search_set() noexcept {
    int phi[2][max_rows];
    if (!annihilator(phi)) return;
    // The points outside S and their images on the quotient line.
    std::uint64_t in_set = 0;
    for (int r = 0; r < k_ - 2; ++r) in_set |= std::uint64_t{1} << set_[r];
    int z[max_arc_points][2];
    rest_count_ = 0;
    for (int j = 0; j < arc_.n; ++j) {
      if (in_set >> j & 1) continue;
      rest_[rest_count_] = j;
      z[rest_count_][0] = dot(phi[0], arc_.point[j]);
      z[rest_count_][1] = dot(phi[1], arc_.point[j]);
      ++rest_count_;
    }
    // log [X, Y] for the points outside S; -1 where it vanishes (not an arc).
    for (int a = 0; a < rest_count_; ++a)
      for (int b = 0; b < rest_count_; ++b) {
        const int det = gf_det2(f_, z[a][0], z[a][1], z[b][0], z[b][1]);
        log_det_[a][b] = det == 0 ? -1 : f_.log.log_of[det];
      }
    const int q1 = f_.log.order_minus_one;
    for (int a0 = 0; a0 < rest_count_; ++a0)
      for (int a1 = 0; a1 < rest_count_; ++a1) {
        if (a0 == a1) continue;
        std::uint64_t w = 0;
        bool arc = true;
        for (int b = 0; b < rest_count_ && arc; ++b) {
          if (b == a0 || b == a1) continue;
          const int d0 = log_det_[b][a0], d1 = log_det_[b][a1];
          if (d0 < 0 || d1 < 0) {
            arc = false;
            break;
          }
          const int l = (d0 - d1 + q1) % q1;
          if (w >> l & 1) arc = false;
          w |= std::uint64_t{1} << l;
        }
        if (!arc) continue;
        // U is a point whose logarithm is the shift (U's own entry is 1).
        for (int b = 0; b < rest_count_; ++b) {
          if (b == a0 || b == a1) continue;
          const int shift = (log_det_[b][a0] - log_det_[b][a1] + q1) % q1;
          if (shifted_[shift] != w) continue;
          if (k_ == 2 || whole_form_matches(rest_[a0], rest_[a1], rest_[b])) ++count_;
          if (done()) return;
        }
      }
  }

  // Row 1 already matches s. Puts the arc in normal form for the basis
  // P_0, P_1, S (in increasing order) and unit point U, and decides whether
  // some order of S gives rows 2 .. k-1 of s: the rows of a normal form are
  // distinct (two equal rows i, j would put n - 2 >= k points in the
  // hyperplane x_i = x_j), so at most one order does, and it does exactly
  // when every row of the candidate is a row of s.
  bool whole_form_matches(int p0, int p1, int u) const noexcept {
    const int k = k_;
    int basis[max_rows];
    basis[0] = p0;
    basis[1] = p1;
    for (int r = 0; r < k - 2; ++r) basis[2 + r] = set_[r];
    // B^-1, B's columns the basis points: coordinates in that basis.
    const int* columns[max_rows];
    for (int j = 0; j < k; ++j) columns[j] = arc_.point[basis[j]];
    square_matrix inverse;
    if (!invert_columns(f_, k, columns, inverse)) return false;
    auto coordinates = [&](int point, int* c) { apply_matrix(f_, k, inverse, arc_.point[point], c); };
    int cu[max_rows];
    coordinates(u, cu);
    // ratio[i] = u_0 / u_i, so that entry i of Q is (c_i / c_0) * ratio[i].
    int ratio[max_rows];
    for (int i = 1; i < k; ++i) ratio[i] = f_.mul_tab[cu[0]][f_.inv_tab[cu[i]]];
    int form[max_rows][row_stride];
    for (int r = 0; r < rest_count_; ++r) {
      const int point = rest_[r];
      if (point == p0 || point == p1 || point == u) continue;
      int c[max_rows];
      coordinates(point, c);
      const int over = f_.inv_tab[c[0]];
      const int column = column_of_[f_.mul_tab[f_.mul_tab[c[1]][over]][ratio[1]]];
      if (column < 0) return false;
      for (int i = 2; i < k; ++i) form[i][column] = f_.mul_tab[f_.mul_tab[c[i]][over]][ratio[i]];
    }
    for (int i = 2; i < k; ++i) {
      bool found = false;
      for (int j = 2; j < k && !found; ++j) {
        bool same = true;
        for (int c = 1; c < m_ && same; ++c) same = form[i][c] == s_[j][c];
        found = same;
      }
      if (!found) return false;
    }
    return true;
  }

  const field_context& f_;
  const arc_points& arc_;
  const arc_matrix& s_;
  const int k_;
  const int m_;
  const bool first_only_;
  std::uint64_t full_ = 0;
  std::uint64_t target_ = 0;        // bit e set when g^e is in row 1 of s or e = 0
  std::uint64_t shifted_[max_field_order];  // shifted_[t] = target_ rotated by t
  int column_of_[max_field_order];  // column_of_[x] = the column of s whose row-1 entry is x
  int set_[max_rows] = {};          // S, increasing
  int rest_[max_arc_points] = {};       // the points outside S
  int rest_count_ = 0;
  int log_det_[max_arc_points][max_arc_points];
  long long count_ = 0;
};

}  // namespace

long long frames_giving(const field_context& f, const arc_points& arc, const arc_matrix& s, int k,
                        int m, bool first_only) noexcept {
  frame_search search(f, arc, s, k, m, first_only);
  return search.run();
}

stabiliser_orders stabilisers_of(const field_context& f, const arc_matrix& s, int k,
                                 int m) noexcept {
  stabiliser_orders orders;
  orders.pgl = frames_giving(f, points_of_record(s, k, m), s, k, m, false);
  long long automorphisms = 1;  // sigma^0
  arc_matrix image = s;
  for (int t = 1; t < f.degree; ++t) {
    frobenius_power_step(f, image, k, m);
    if (frames_giving(f, points_of_record(image, k, m), s, k, m, true) > 0) ++automorphisms;
  }
  orders.pgammal = orders.pgl * automorphisms;
  return orders;
}

}  // namespace arcs
