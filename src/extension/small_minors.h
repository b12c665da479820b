#pragma once
// The tables of a record's small minors through the new row, and the
// narrowing of the open columns' values by them: the search's inner loop
// for records of up to three old rows.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "field/det.h"
#include "field/field.h"
#include "matrix/arc_matrix.h"

namespace arcs {

inline int count_values(unsigned x) noexcept {
  x = x - ((x >> 1) & 0x55555555u);
  x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
  x = (x + (x >> 4)) & 0x0f0f0f0fu;
  return static_cast<int>((x * 0x01010101u) >> 24);
}

// The submatrices of one and two old rows through the new row, as
// coefficients. A 2 x 2 submatrix on old row r and columns c, p is
// singular when x_p = x_c a[r][p] / a[r][c], which for row 0, all ones, is
// x_p = x_c; a 3 x 3 one on old rows R and columns b, c, p when
// x_p = K_R(c, b, p) x_c + K_R(b, c, p) x_b, with K_R(c, b, p) =
// -M_R(b, p) / M_R(c, b), M_R the 2 x 2 minor of rows R. Both hold for any
// order of b, c and p. With row 0 in R = {0, r} the three points
// (a[r][j], x_j) of the affine plane are collinear: x_p = x_b + (x_c - x_b)
// T_r(c, b, p), T_r(c, b, p) = (a[r][p] - a[r][b]) / (a[r][c] - a[r][b]),
// one coefficient where the general form takes two.
class small_minors {
 public:
  void build(const field_context& f, const arc_matrix& a, int k, int m) {
    rows_ = k - 1;
    m_ = m;
    const std::size_t mm = static_cast<std::size_t>(m) * static_cast<std::size_t>(m);
    ratio_.assign(static_cast<std::size_t>(rows_) * mm, 0);
    const int pairs = rows_ * (rows_ - 1) / 2;
    pair_.assign(static_cast<std::size_t>(pairs) * mm * static_cast<std::size_t>(m), 0);
    const auto& mul = f.mul_tab;
    const auto& add = f.add_tab;
    const auto& neg = f.neg_tab;
    const auto& inv = f.inv_tab;
    // Row 0 is all ones: its ratios are 1, and forbid() needs no table.
    for (int r = 1; r < rows_; ++r)
      for (int c = 0; c < m; ++c)
        for (int p = 0; p < m; ++p)
          if (p != c) ratio_[(static_cast<std::size_t>(r) * m + c) * m + p] =
                          static_cast<std::uint8_t>(mul[a[r][p]][inv[a[r][c]]]);
    int pair = 0;
    int minor[max_columns][max_columns];
    for (int r1 = 0; r1 < rows_; ++r1)
      for (int r2 = r1 + 1; r2 < rows_; ++r2, ++pair) {
        for (int b = 0; b < m; ++b)
          for (int p = 0; p < m; ++p)
            minor[b][p] = gf_det2(f, a[r1][b], a[r1][p], a[r2][b], a[r2][p]);
        std::uint8_t* table = pair_.data() + static_cast<std::size_t>(pair) * mm * m;
        const int* on = a[r2];
        for (int c = 0; c < m; ++c)
          for (int b = 0; b < m; ++b) {
            if (b == c) continue;
            std::uint8_t* row = table + (static_cast<std::size_t>(c) * m + b) * m;
            if (r1 == 0) {
              const int scale = inv[add[on[c]][neg[on[b]]]];
              for (int p = 0; p < m; ++p)
                if (p != b && p != c)
                  row[p] = static_cast<std::uint8_t>(mul[add[on[p]][neg[on[b]]]][scale]);
              continue;
            }
            const int scale = neg[inv[minor[c][b]]];
            for (int p = 0; p < m; ++p)
              if (p != b && p != c) row[p] = static_cast<std::uint8_t>(mul[minor[b][p]][scale]);
          }
      }
    pairs_ = pairs;
    if (rows_ == 3) build_solid(f, a, m);
  }

  // For two old rows: takes from domain[i] of every open column p =
  // open[i] what forbid() would add, one column at a time and those with
  // at most `few` values first, so that a column left without a value ends
  // the work at once (most partial rows deep in the search fail so). False
  // then.
  bool narrow_plane(const field_context& f, const int* line, int c, std::uint64_t others,
                    const int* open, int opens, unsigned* domain, int few) const noexcept {
    const int m = m_;
    const int xc = line[c];
    const std::uint8_t* ratio = ratio_.data() + (static_cast<std::size_t>(m) + c) * m;
    const int* by_c = f.mul_tab[xc];
    const std::uint8_t* table = pair_.data();
    const int* plus[max_columns];
    const int* by_step[max_columns];
    const std::uint8_t* along[max_columns];
    int n = 0;
    for (std::uint64_t rest = others; rest; rest &= rest - 1) {
      const int b = __builtin_ctzll(rest);
      plus[n] = f.add_tab[line[b]];
      by_step[n] = f.mul_tab[f.add_tab[xc][f.neg_tab[line[b]]]];
      along[n++] = table + (static_cast<std::size_t>(c) * m + b) * m;
    }
    const unsigned same = 1u << xc;
    for (int pass = 0; pass < 2; ++pass)
      for (int i = 0; i < opens; ++i) {
        if ((count_values(domain[i]) <= few) != (pass == 0)) continue;
        const int p = open[i];
        unsigned forbidden = same | 1u << by_c[ratio[p]];
        for (int j = 0; j < n; ++j) forbidden |= 1u << plus[j][by_step[j][along[j][p]]];
        domain[i] &= ~forbidden;
        if (domain[i] == 0) return false;
      }
    return true;
  }

  // Whether narrow_solid() stands for the submatrices of three old rows.
  bool solid() const noexcept { return rows_ == 3; }

  // Takes from domain[i], for every open column p = open[i], the values of
  // x_p that make singular a 4 x 4 submatrix through p, c and two columns
  // of `others`, one column at a time and those with at most `few` values
  // first, as narrow_plane(); false when a column has no value left. They
  // are the values that put the point (a_p, b_p, x_p) of affine 3-space
  // (a, b the old rows 1 and 2) on the plane through P_c, P_b and P_d. With
  // P_c as origin that plane is x = x_c + alpha (a - a_c) + beta (b - b_c),
  // alpha and beta by Cramer's rule from the differences to P_b and P_d,
  // whose determinant is a 3 x 3 minor of the record, never 0.
  bool narrow_solid(const field_context& f, const int* line, int c, std::uint64_t others,
                    const int* open, int opens, unsigned* domain, int few) const noexcept {
    const int m = m_;
    const int xc = line[c];
    const std::uint8_t* da = step_a_.data() + static_cast<std::size_t>(c) * m;
    const std::uint8_t* db = step_b_.data() + static_cast<std::size_t>(c) * m;
    const std::uint8_t* inv = inv_det_.data() + static_cast<std::size_t>(c) * m * m;
    const auto& mul = f.mul_tab;
    const auto& add = f.add_tab;
    const auto& neg = f.neg_tab;
    int other[max_columns], rise[max_columns];
    int n = 0;
    for (std::uint64_t rest = others; rest; rest &= rest - 1) {
      const int b = __builtin_ctzll(rest);
      other[n] = b;
      rise[n++] = add[line[b]][neg[xc]];
    }
    // The planes' alpha and beta, pair by pair.
    const int* by_alpha[max_columns * (max_columns - 1) / 2];
    const int* by_beta[max_columns * (max_columns - 1) / 2];
    int planes = 0;
    for (int i = 0; i < n; ++i) {
      const int b = other[i];
      for (int j = i + 1; j < n; ++j, ++planes) {
        const int d = other[j];
        const int scale = inv[b * m + d];
        by_alpha[planes] = mul[mul[add[mul[rise[i]][db[d]]][neg[mul[db[b]][rise[j]]]]][scale]];
        by_beta[planes] = mul[mul[add[mul[da[b]][rise[j]]][neg[mul[rise[i]][da[d]]]]][scale]];
      }
    }
    const int* plus_c = add[xc];
    for (int pass = 0; pass < 2; ++pass)
      for (int i = 0; i < opens; ++i) {
        if ((count_values(domain[i]) <= few) != (pass == 0)) continue;
        const int along_a = da[open[i]], along_b = db[open[i]];
        unsigned forbidden = 0;
        for (int l = 0; l < planes; ++l)
          forbidden |= 1u << plus_c[add[by_alpha[l][along_a]][by_beta[l][along_b]]];
        domain[i] &= ~forbidden;
        if (domain[i] == 0) return false;
      }
    return true;
  }

  // Adds to forbidden[i], for every open column p = open[i] of `opens`,
  // the values of x_p that make singular a submatrix of one or two old
  // rows through p, c and columns of `others` (columns already set besides
  // c), the new row's entries in `line`.
  void forbid(const field_context& f, const int* line, int c, std::uint64_t others,
              const int* open, int opens, unsigned* forbidden) const noexcept {
    const int m = m_;
    const std::size_t mm = static_cast<std::size_t>(m) * static_cast<std::size_t>(m);
    const int* by_c = f.mul_tab[line[c]];
    const unsigned same = 1u << line[c];
    for (int i = 0; i < opens; ++i) forbidden[i] |= same;
    for (int r = 1; r < rows_; ++r) {
      const std::uint8_t* row = ratio_.data() + (static_cast<std::size_t>(r) * m + c) * m;
      for (int i = 0; i < opens; ++i) forbidden[i] |= 1u << by_c[row[open[i]]];
    }
    const auto& add = f.add_tab;
    // The pairs (0, r) first, in the affine form.
    for (int pair = 0; pair < rows_ - 1; ++pair) {
      const std::uint8_t* table = pair_.data() + static_cast<std::size_t>(pair) * mm * m;
      for (std::uint64_t rest = others; rest; rest &= rest - 1) {
        const int b = __builtin_ctzll(rest);
        const int* plus_b = add[line[b]];
        const int* by_step = f.mul_tab[add[line[c]][f.neg_tab[line[b]]]];
        const std::uint8_t* along = table + (static_cast<std::size_t>(c) * m + b) * m;
        for (int i = 0; i < opens; ++i) forbidden[i] |= 1u << plus_b[by_step[along[open[i]]]];
      }
    }
    for (int pair = rows_ - 1; pair < pairs_; ++pair) {
      const std::uint8_t* table = pair_.data() + static_cast<std::size_t>(pair) * mm * m;
      for (std::uint64_t rest = others; rest; rest &= rest - 1) {
        const int b = __builtin_ctzll(rest);
        const int* by_b = f.mul_tab[line[b]];
        const std::uint8_t* of_c = table + (static_cast<std::size_t>(c) * m + b) * m;
        const std::uint8_t* of_b = table + (static_cast<std::size_t>(b) * m + c) * m;
        for (int i = 0; i < opens; ++i) {
          const int p = open[i];
          forbidden[i] |= 1u << add[by_c[of_c[p]]][by_b[of_b[p]]];
        }
      }
    }
  }

 private:
  int rows_ = 0;
  int m_ = 0;
  int pairs_ = 0;
  // ratio_[(r * m + c) * m + p] = a[r][p] / a[r][c], for the rows r >= 1
  std::vector<std::uint8_t> ratio_;
  // pair_[((R * m + c) * m + b) * m + p] = K_R(c, b, p), R the rank of the
  // pair of old rows in the order (0, 1), (0, 2), ..., (1, 2), ...
  std::vector<std::uint8_t> pair_;
  // For three old rows: step_a_[c * m + p] = a_p - a_c, step_b_ the same
  // for b, and inv_det_[(c * m + b) * m + d] the inverse of
  // (a_b - a_c)(b_d - b_c) - (b_b - b_c)(a_d - a_c).
  std::vector<std::uint8_t> step_a_, step_b_, inv_det_;

  void build_solid(const field_context& f, const arc_matrix& a, int m) {
    const std::size_t mm = static_cast<std::size_t>(m) * static_cast<std::size_t>(m);
    step_a_.assign(mm, 0);
    step_b_.assign(mm, 0);
    inv_det_.assign(mm * static_cast<std::size_t>(m), 0);
    const auto& mul = f.mul_tab;
    const auto& add = f.add_tab;
    const auto& neg = f.neg_tab;
    for (int c = 0; c < m; ++c)
      for (int p = 0; p < m; ++p) {
        step_a_[static_cast<std::size_t>(c) * m + p] =
            static_cast<std::uint8_t>(add[a[1][p]][neg[a[1][c]]]);
        step_b_[static_cast<std::size_t>(c) * m + p] =
            static_cast<std::uint8_t>(add[a[2][p]][neg[a[2][c]]]);
      }
    for (int c = 0; c < m; ++c)
      for (int b = 0; b < m; ++b)
        for (int d = 0; d < m; ++d) {
          const int ab = step_a_[static_cast<std::size_t>(c) * m + b];
          const int bb = step_b_[static_cast<std::size_t>(c) * m + b];
          const int ad = step_a_[static_cast<std::size_t>(c) * m + d];
          const int bd = step_b_[static_cast<std::size_t>(c) * m + d];
          inv_det_[(static_cast<std::size_t>(c) * m + b) * m + d] =
              static_cast<std::uint8_t>(f.inv_tab[add[mul[ab][bd]][neg[mul[bb][ad]]]]);
        }
  }
};

}  // namespace arcs
