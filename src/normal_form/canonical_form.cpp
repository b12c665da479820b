#include "normal_form/canonical_form.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "base/error.h"
#include "field/det.h"

namespace arcs {
namespace {

// The search for the least normal form over the ordered frames of one arc
// (and of its Frobenius images, one after another), keeping the frame that
// gives it.
//
// For a set S of k - 2 points, [X, Y] is the determinant of the images of
// X and Y in the quotient line V / <S>; with w(Q) = [Q, P_0] / [Q, P_1],
// the row-1 entry of a point Q of the frame (P_0, P_1, S, U) is
// w(Q) / w(U). Its logarithm is a difference of the logarithms of w, so row
// 1 for every U of a pair (P_0, P_1) is one bit set of exponents rotated,
// read as a bit set of codes through four byte tables. Two rows of m - 1
// distinct codes compare, as sorted sequences, by the least code in which
// their sets differ.
class least_form_search {
 public:
  // `stop`, when given, ends the search early once it holds a signal number.
  least_form_search(const field_context& f, const std::atomic<int>* stop) noexcept
      : f_(f), stop_(stop) {
    q1_ = f.log.order_minus_one;
    full_ = (std::uint64_t{1} << q1_) - 1;
    for (int b = 0; b < 4; ++b)
      for (int v = 0; v < 256; ++v) {
        std::uint32_t codes = 0;
        for (int i = 0; i < 8; ++i)
          if ((v >> i & 1) && 8 * b + i < q1_) codes |= std::uint32_t{1} << f.log.code_of[8 * b + i];
        codes_of_byte_[b][v] = codes;
      }
  }

  // Every frame of `arc`, the Frobenius image sigma^t of the original: the
  // best so far is replaced only by a smaller form.
  void search(const arc_points& arc, int t) noexcept {
    arc_ = &arc;
    t_ = t;
    k_ = arc.k;
    m_ = arc.n - arc.k;
    choose_set(0, 0);
  }

  // Every ordered frame of `arc` whose normal form is the record s, into
  // `frames`; only the first with first_only.
  long long enumerate(const arc_points& arc, const arc_matrix& s, bool first_only,
                      std::vector<ordered_frame>* frames) {
    arc_ = &arc;
    k_ = arc.k;
    m_ = arc.n - arc.k;
    enumerating_ = true;
    frames_ = frames;
    first_only_ = first_only;
    have_best_ = true;
    std::uint32_t row_one = std::uint32_t{1} << f_.log.code_of[0];
    for (int j = 1; j < m_; ++j) row_one |= std::uint32_t{1} << s[1][j];
    set_best_row_one(row_one);
    for (int i = 2; i < k_; ++i)
      for (int j = 1; j < m_; ++j) best_rows_[i][j] = s[i][j];
    choose_set(0, 0);
    return found_;
  }

  // The best form found, with its map from `original` (the arc before any
  // Frobenius power).
  canonical_form result(const arc_points& original) const noexcept {
    canonical_form c;
    const int k = k_, m = m_;
    c.k = k;
    c.m = m;
    for (int j = 0; j < m; ++j) c.record[0][j] = 1;
    for (int i = 1; i < k; ++i) c.record[i][0] = 1;
    int column = 1;
    for (std::uint32_t codes = best_row_one_ & ~(std::uint32_t{1} << f_.log.code_of[0]); codes;
         codes &= codes - 1)
      c.record[1][column++] = __builtin_ctz(codes);
    for (int i = 2; i < k; ++i)
      for (int j = 1; j < m; ++j) c.record[i][j] = best_rows_[i][j];

    // M = diag(1/c) B^-1 with B the basis of the image and c = B^-1 U.
    const arc_points image = frobenius_image(f_, original, best_t_);
    const int* columns[max_rows] = {};
    for (int j = 0; j < k; ++j) columns[j] = image.point[best_basis_[j]];
    square_matrix inverse;
    invert_columns(f_, k, columns, inverse);
    int cu[max_rows];
    apply_matrix(f_, k, inverse, image.point[best_unit_], cu);
    for (int i = 0; i < k; ++i)
      for (int j = 0; j < k; ++j) c.matrix[i][j] = f_.mul_tab[f_.inv_tab[cu[i]]][inverse[i][j]];
    c.frobenius = best_t_;

    int column_of[max_field_order];
    for (int j = 1; j < m; ++j) column_of[c.record[1][j]] = j;
    bool placed[max_arc_points] = {};
    for (int j = 0; j < k; ++j) c.permutation[j] = best_basis_[j], placed[best_basis_[j]] = true;
    c.permutation[k] = best_unit_;
    placed[best_unit_] = true;
    for (int p = 0; p < original.n; ++p) {
      if (placed[p]) continue;
      int y[max_rows];
      apply_matrix(f_, k, c.matrix, image.point[p], y);
      c.permutation[k + column_of[f_.mul_tab[y[1]][f_.inv_tab[y[0]]]]] = p;
    }
    return c;
  }

 private:
  // Every set S of k - 2 points, as increasing indices.
  void choose_set(int depth, int from) noexcept {
    if (done_) return;
    if (depth == k_ - 2) {
      if (stop_ && stop_->load(std::memory_order_relaxed)) {
        done_ = true;
        return;
      }
      search_set();
      return;
    }
    for (int j = from; j <= arc_->n - (k_ - 2 - depth); ++j) {
      set_[depth] = j;
      choose_set(depth + 1, j + 1);
    }
  }

  void search_set() noexcept {
    const int* set_points[max_rows];
    for (int r = 0; r < k_ - 2; ++r) set_points[r] = arc_->point[set_[r]];
    int phi[2][max_rows];
    if (!annihilator(f_, k_, set_points, phi)) return;
    std::uint64_t in_set = 0;
    for (int r = 0; r < k_ - 2; ++r) in_set |= std::uint64_t{1} << set_[r];
    int z[max_arc_points][2];
    rest_count_ = 0;
    for (int j = 0; j < arc_->n; ++j) {
      if (in_set >> j & 1) continue;
      rest_[rest_count_] = j;
      for (int t = 0; t < 2; ++t) {
        int sum = 0;
        for (int i = 0; i < k_; ++i) sum = f_.add_tab[sum][f_.mul_tab[phi[t][i]][arc_->point[j][i]]];
        z[rest_count_][t] = sum;
      }
      ++rest_count_;
    }
    // log [X, Y] (non-zero for distinct points of an arc).
    for (int a = 0; a < rest_count_; ++a)
      for (int b = 0; b < rest_count_; ++b) {
        if (a == b) continue;
        const int det = gf_det2(f_, z[a][0], z[a][1], z[b][0], z[b][1]);
        log_det_[a][b] = f_.log.log_of[det];
      }
    for (int a0 = 0; a0 < rest_count_; ++a0)
      for (int a1 = 0; a1 < rest_count_; ++a1) {
        if (a0 == a1) continue;
        // [P_0, Q] / [P_1, Q] = [Q, P_0] / [Q, P_1]: the rows of P_0 and P_1.
        const std::uint8_t* row0 = log_det_[a0];
        const std::uint8_t* row1 = log_det_[a1];
        // Every point but P_0 and P_1: three runs of indices.
        const int low = a0 < a1 ? a0 : a1, high = a0 < a1 ? a1 : a0;
        const std::uint64_t w = exponents(row0, row1, 0, low) |
                                exponents(row0, row1, low + 1, high) |
                                exponents(row0, row1, high + 1, rest_count_);
        // The units U whose row 1 holds every code of the best row's
        // opening run 2, 3, .., c: log w(U) + log c must be an exponent of w.
        std::uint64_t units = w;
        for (int i = 0; i < need_count_ && units; ++i) units &= rotate(w, need_log_[i]);
        bool indexed = false;
        for (; units && !done_; units &= units - 1) {
          const int s = __builtin_ctzll(units);
          const std::uint32_t row_one = codes_of(rotate(w, s));
          if (have_best_ && row_one != best_row_one_ && (enumerating_ || !smaller(row_one, best_row_one_)))
            continue;
          if (!indexed) {
            for (int b = 0; b < rest_count_; ++b)
              if (b != a0 && b != a1) point_of_log_[log_of_w(row0, row1, b)] = b;
            indexed = true;
          }
          consider(row_one, rest_[a0], rest_[a1], rest_[point_of_log_[s]], s);
        }
      }
  }

  int log_of_w(const std::uint8_t* row0, const std::uint8_t* row1, int b) const noexcept {
    const int d = row0[b] - row1[b];
    return d + (q1_ & (d >> 31));  // d mod (q - 1), without a branch on the sign
  }

  // The bits log w(Q) of the points Q from..to-1.
  std::uint64_t exponents(const std::uint8_t* row0, const std::uint8_t* row1, int from,
                          int to) const noexcept {
    std::uint64_t w = 0;
    for (int b = from; b < to; ++b) w |= std::uint64_t{1} << log_of_w(row0, row1, b);
    return w;
  }

  // Bit e - s (mod q - 1) for each bit e of w.
  std::uint64_t rotate(std::uint64_t w, int s) const noexcept {
    return ((w >> s) | (w << (q1_ - s))) & full_;
  }

  std::uint32_t codes_of(std::uint64_t exponents) const noexcept {
    return codes_of_byte_[0][exponents & 255] | codes_of_byte_[1][exponents >> 8 & 255] |
           codes_of_byte_[2][exponents >> 16 & 255] | codes_of_byte_[3][exponents >> 24 & 255];
  }

  // a < b as sorted sequences of codes, for sets of one size.
  static bool smaller(std::uint32_t a, std::uint32_t b) noexcept {
    const std::uint32_t differ = a ^ b;
    return (a & differ & (~differ + 1)) != 0;
  }

  // The frame (P_0, P_1, S, U) has a row 1 no larger than the best: its
  // whole form, rows 2 .. k-1 sorted, replaces the best if smaller.
  // log w(U) = s.
  void consider(std::uint32_t row_one, int p0, int p1, int u, int s) noexcept {
    const int k = k_, m = m_;
    int basis[max_rows] = {p0, p1};
    for (int r = 0; r < k - 2; ++r) basis[2 + r] = set_[r];
    const int* columns[max_rows] = {};
    for (int j = 0; j < k; ++j) columns[j] = arc_->point[basis[j]];
    square_matrix inverse;
    invert_columns(f_, k, columns, inverse);
    int cu[max_rows];
    apply_matrix(f_, k, inverse, arc_->point[u], cu);
    // scale[i] = c_0 / c_i: entry i of a point with coordinates y is (y_i / y_0) scale[i].
    int scale[max_rows];
    for (int i = 1; i < k; ++i) scale[i] = f_.mul_tab[cu[0]][f_.inv_tab[cu[i]]];
    if (have_best_ && row_one == best_row_one_ && k > 2 && !least_row_ties(inverse, scale, s))
      return;
    int column_of[max_field_order];
    int column = 1;
    for (std::uint32_t codes = row_one & ~(std::uint32_t{1} << f_.log.code_of[0]); codes;
         codes &= codes - 1)
      column_of[__builtin_ctz(codes)] = column++;
    int form[max_rows][row_stride];
    for (int r = 0; r < rest_count_; ++r) {
      const int point = rest_[r];
      if (point == p0 || point == p1 || point == u) continue;
      int y[max_rows];
      apply_matrix(f_, k, inverse, arc_->point[point], y);
      const int over = f_.inv_tab[y[0]];
      const int c = column_of[f_.mul_tab[f_.mul_tab[y[1]][over]][scale[1]]];
      for (int i = 2; i < k; ++i) form[i][c] = f_.mul_tab[f_.mul_tab[y[i]][over]][scale[i]];
    }
    // Rows 2 .. k-1 in increasing order: order[i] is the row of `form` put at i.
    int order[max_rows];
    for (int i = 2; i < k; ++i) order[i] = i;
    auto row_less = [&](int a, int b) {
      for (int j = 1; j < m; ++j)
        if (form[a][j] != form[b][j]) return form[a][j] < form[b][j];
      return false;
    };
    for (int i = 3; i < k; ++i)
      for (int j = i; j > 2 && row_less(order[j], order[j - 1]); --j) std::swap(order[j], order[j - 1]);
    if (have_best_ && row_one == best_row_one_) {
      int cmp = 0;
      for (int i = 2; i < k && cmp == 0; ++i)
        for (int j = 1; j < m; ++j)
          if (form[order[i]][j] != best_rows_[i][j]) {
            cmp = form[order[i]][j] < best_rows_[i][j] ? -1 : 1;
            break;
          }
      if (enumerating_) {
        if (cmp == 0 && !done_) {
          ++found_;
          if (frames_) {
            ordered_frame frame;
            frame.basis[0] = p0;
            frame.basis[1] = p1;
            for (int i = 2; i < k; ++i) frame.basis[i] = basis[order[i]];
            frame.unit = u;
            frames_->push_back(frame);
          }
          done_ = first_only_;
        }
        return;
      }
      if (cmp >= 0) return;
    }
    have_best_ = true;
    if (best_row_one_ != row_one) set_best_row_one(row_one);
    for (int i = 2; i < k; ++i)
      for (int j = 1; j < m; ++j) best_rows_[i][j] = form[order[i]][j];
    best_basis_[0] = p0;
    best_basis_[1] = p1;
    for (int i = 2; i < k; ++i) best_basis_[i] = basis[order[i]];
    best_unit_ = u;
    best_t_ = t_;
  }

  // Row 1 ties the best. The least of the candidate's rows 2 .. k-1 is
  // compared with the best row 2 column by column, the points taken in the
  // order of the columns (the point of column j has log w = s + log of its
  // code): false as soon as every row exceeds it, or, enumerating, as soon
  // as one falls below it (then the form is larger, or not the target).
  bool least_row_ties(const square_matrix& inverse, const int* scale, int s) const noexcept {
    const int k = k_;
    unsigned tied = ((1u << k) - 1) & ~3u;  // the rows that equal best row 2 so far
    for (int j = 1; j < m_; ++j) {
      const int l = s + best_logs_[j];
      const int point = rest_[point_of_log_[l >= q1_ ? l - q1_ : l]];
      int y[max_rows];
      apply_matrix(f_, k, inverse, arc_->point[point], y);
      const int over = f_.inv_tab[y[0]];
      const int target = best_rows_[2][j];
      for (unsigned rows = tied; rows; rows &= rows - 1) {
        const int i = __builtin_ctz(rows);
        const int v = f_.mul_tab[f_.mul_tab[y[i]][over]][scale[i]];
        if (v < target) return !enumerating_;
        if (v > target) tied &= ~(1u << i);
      }
      if (!tied) return false;
    }
    return true;
  }

  void set_best_row_one(std::uint32_t row_one) noexcept {
    best_row_one_ = row_one;
    int column = 1;
    for (std::uint32_t codes = row_one & ~(std::uint32_t{1} << f_.log.code_of[0]); codes;
         codes &= codes - 1)
      best_logs_[column++] = f_.log.log_of[__builtin_ctz(codes)];
    // The codes 2, 3, .. that open the best row 1, as exponents.
    need_count_ = 0;
    for (int code = 2; code < f_.order && (row_one >> code & 1); ++code)
      need_log_[need_count_++] = f_.log.log_of[code];
  }

  const field_context& f_;
  const std::atomic<int>* stop_;
  bool enumerating_ = false;  // counting the frames that give a target instead of a least form
  std::vector<ordered_frame>* frames_ = nullptr;  // enumerating: where they go, if anywhere
  long long found_ = 0;
  bool first_only_ = false;
  bool done_ = false;
  int q1_ = 1;
  std::uint64_t full_ = 0;
  std::uint32_t codes_of_byte_[4][256];  // the codes g^(8b + i) for the bits i of byte value v
  const arc_points* arc_ = nullptr;
  int t_ = 0;
  int k_ = 0;
  int m_ = 0;
  int set_[max_rows] = {};
  int rest_[max_arc_points] = {};  // the points outside S
  int rest_count_ = 0;
  std::uint8_t log_det_[max_arc_points][max_arc_points];  // log [X, Y] for the points outside S
  int point_of_log_[max_field_order] = {};  // for the current (P_0, P_1): the point with log w = l
  int best_logs_[row_stride] = {};  // the logarithms of the codes of the best row 1, by column
  bool have_best_ = false;
  int need_log_[max_field_order] = {};  // the exponents of the codes 2 .. c that open the best row 1
  int need_count_ = 0;
  std::uint32_t best_row_one_ = 0;
  int best_rows_[max_rows][row_stride];
  int best_basis_[max_rows] = {};
  int best_unit_ = 0;
  int best_t_ = 0;
};

}  // namespace

arc_points frobenius_image(const field_context& f, const arc_points& arc, int t) noexcept {
  arc_points image = arc;
  for (int s = 0; s < t; ++s)
    for (int p = 0; p < arc.n; ++p)
      for (int i = 0; i < arc.k; ++i) image.point[p][i] = f.frobenius_tab[image.point[p][i]];
  return image;
}

namespace {

// A search that `stop` ended early has no result: the stop is thrown.
void throw_if_stopped(const std::atomic<int>* stop) {
  if (stop)
    if (const int signal_number = stop->load()) throw stage_stopped(signal_number);
}

}  // namespace

void frames_of_record(const field_context& f, const arc_points& arc, const arc_matrix& s,
                      bool first_only, std::vector<ordered_frame>& frames) {
  auto search = std::make_unique<least_form_search>(f, nullptr);
  search->enumerate(arc, s, first_only, &frames);
}

long long count_frames_of_record(const field_context& f, const arc_points& arc,
                                 const arc_matrix& s, bool first_only,
                                 const std::atomic<int>* stop) {
  auto search = std::make_unique<least_form_search>(f, stop);
  const long long found = search->enumerate(arc, s, first_only, nullptr);
  throw_if_stopped(stop);
  return found;
}

canonical_form canonical_form_of(const field_context& f, const arc_points& arc, bool pgammal) {
  // The search holds a table of 4 KiB and the arc's determinants: on the heap.
  auto search = std::make_unique<least_form_search>(f, nullptr);
  const int powers = pgammal ? f.degree : 1;
  for (int t = 0; t < powers; ++t) {
    const arc_points image = frobenius_image(f, arc, t);
    search->search(image, t);
  }
  return search->result(arc);
}

canonical_forms canonical_forms_of(const field_context& f, const arc_points& arc,
                                   const std::atomic<int>* stop) {
  auto search = std::make_unique<least_form_search>(f, stop);
  canonical_forms forms;
  search->search(arc, 0);
  throw_if_stopped(stop);
  forms.pgl = search->result(arc);
  for (int t = 1; t < f.degree; ++t) {
    search->search(frobenius_image(f, arc, t), t);
    throw_if_stopped(stop);
  }
  forms.pgammal = search->result(arc);
  return forms;
}

}  // namespace arcs
