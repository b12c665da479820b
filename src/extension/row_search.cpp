#include "extension/row_search.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "field/det.h"

namespace arcs {
namespace {

unsigned values_between(int low, int high) noexcept {
  if (low > high) return 0;
  const unsigned up_to_high = high >= 31 ? ~0u : (2u << high) - 1u;
  return up_to_high & ~((1u << low) - 1u);
}

std::uint64_t bit(int i) noexcept { return std::uint64_t{1} << i; }

int count_values(unsigned x) noexcept {
  x = x - ((x >> 1) & 0x55555555u);
  x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
  x = (x + (x >> 4)) & 0x0f0f0f0fu;
  return static_cast<int>((x * 0x01010101u) >> 24);
}

using found_row = std::array<unsigned char, max_columns>;

}  // namespace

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

struct found_rows {
  std::vector<found_row> rows;
  // The elements of the record's stabiliser that wait for a column to be
  // set, each as (element << 8 | position): those of the current partial
  // row, every element once; and the columns whose lists the current path
  // appended to, in order, to take back on return.
  std::vector<std::uint32_t> waiting[max_columns];
  std::vector<std::uint8_t> appended;
};

namespace {

// The search in column order from column j, each value tested by the
// submatrices through it and the columns before; rows in lexicographic
// order as they are found.
void plain_rows(const field_context& f, const record_minors& minors, arc_matrix& a, int k, int m,
                int j, const row_range& range, bool at_low, bool at_high,
                const std::function<bool(const arc_matrix&)>& accept,
                const std::function<void(const arc_matrix&)>& emit) {
  const bool ranged = j <= range.width;
  const int low = ranged && at_low ? range.low[j] : 2;
  const int high = ranged && at_high ? range.high[j] : f.order - 1;
  const unsigned forbidden = minors.forbidden(f, a, k, j);
  int* row = a[k - 1];
  for (int v = low; v <= high; ++v) {
    if (forbidden >> v & 1u) continue;
    row[j] = v;
    if (j < m - 1)
      plain_rows(f, minors, a, k, m, j + 1, range, ranged && at_low && v == low,
                 ranged && at_high && v == high, accept, emit);
    else if (accept(a))
      emit(a);
  }
}

// The stabiliser's elements are followed while the partial row has fewer
// than this many entries set (column 0 among them), and a whole row is
// compared with all of them. Deeper, a partial row has few completions
// left, and following every element costs more than the rows it rules out
// (measured on the large arcs of the plane for q = 27 .. 32: 7 took
// 10 - 50 % less time than following them to the end, 5 up to twice as
// much for the 33-arcs of PG(2, 32)).
constexpr int watched_columns = 7;

// One search: the record, the range, and where it stands.
class row_search {
 public:
  row_search(const field_context& f, const record_minors& minors, const small_minors& small,
             arc_matrix& a, int k, int m, const row_range& range,
             const std::function<bool(const arc_matrix&)>& accept, found_rows& found,
             const row_symmetries& symmetries, const std::atomic<int>* stop)
      : f_(f), minors_(minors), small_(small), a_(a), k_(k), m_(m), range_(range),
        accept_(accept), rows_(found.rows), found_(found),
        symmetries_(symmetries.size() ? &symmetries : nullptr),
        all_(values_between(2, f.order - 1)), stop_(stop) {}

  // False when it gave up on a stop request.
  bool run() {
    // The open columns in ascending order, and the values left to each.
    int open[max_columns];
    unsigned domain[max_columns];
    const int opens = m_ - 1;
    for (int i = 0; i < opens; ++i) {
      open[i] = i + 1;
      domain[i] = all_;
    }
    if (!narrow(0, 0, open, opens, domain)) return true;
    if (symmetries_ && !start_watching()) return true;
    ahead(1, open, domain, opens, true, true);
    return !given_up_;
  }

  unsigned long long nodes() const noexcept { return nodes_; }

 private:
  static int count_of(unsigned x) noexcept {
    x = x - ((x >> 1) & 0x55555555u);
    x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
    x = (x + (x >> 4)) & 0x0f0f0f0fu;
    return static_cast<int>((x * 0x01010101u) >> 24);
  }

  // The values column j may take within the range, given whether the
  // entries before it equal those of the range's low and high ends.
  unsigned in_range(int j, bool at_low, bool at_high) const noexcept {
    if (j > range_.width) return ~0u;
    return values_between(at_low ? range_.low[j] : 2, at_high ? range_.high[j] : f_.order - 1);
  }

  // Column c just set, `others` the columns set before it, open[0 ..
  // opens-1] those not yet set: takes from domain[i] of every open column
  // the values that a submatrix through it, c and other set columns
  // forbids. False when an open column has no value left, or the open
  // columns, whose entries must differ, have fewer values left among them
  // than they are.
  bool narrow(int c, std::uint64_t others, const int* open, int opens, unsigned* domain) const
      noexcept {
    const int* line = a_[k_ - 1];
    if (k_ == 3) {
      if (!small_.narrow_plane(f_, line, c, others, open, opens, domain, few_values)) return false;
    } else {
      unsigned forbidden[max_columns] = {};
      small_.forbid(f_, line, c, others, open, opens, forbidden);
      for (int i = 0; i < opens; ++i) {
        domain[i] &= ~forbidden[i];
        if (domain[i] == 0) return false;
      }
      // Three old rows: the submatrices of order 4, one plane each.
      if (k_ == 4 && small_.solid() &&
          !small_.narrow_solid(f_, line, c, others, open, opens, domain, few_values))
        return false;
    }
    unsigned left = 0;
    for (int i = 0; i < opens; ++i) left |= domain[i];
    if (count_of(left) < opens) return false;
    if (k_ > 4 && !minors_.narrow_set(f_, line, others | bit(c), c, open, opens, domain, 3))
      return false;
    return true;
  }

  // Every element of the stabiliser compared from position 1 with the row
  // of column 0 alone: false when one of them already settles g x < x.
  bool start_watching() {
    for (auto& list : found_.waiting) list.clear();
    found_.appended.clear();
    const int* line = a_[k_ - 1];
    for (std::size_t e = 0; e < symmetries_->size(); ++e) {
      const row_symmetries::look look = symmetries_->compare(f_, e, 1, line, 1);
      if (look.verdict == row_symmetries::look::smaller) return false;
      if (look.verdict == row_symmetries::look::wait)
        found_.waiting[look.column].push_back(static_cast<std::uint32_t>(e << 8 | look.position));
    }
    return true;
  }

  // Column c just set, `set` the columns set now: the elements that waited
  // for c compared again, each appended to the list of the next column it
  // waits for. False when one of them settles g x < x, which no completion
  // of the row can undo.
  bool watch(int c, std::uint64_t set) {
    const int* line = a_[k_ - 1];
    const std::vector<std::uint32_t>& list = found_.waiting[c];
    for (const std::uint32_t entry : list) {
      const row_symmetries::look look =
          symmetries_->compare(f_, entry >> 8, static_cast<int>(entry & 0xffu), line, set);
      if (look.verdict == row_symmetries::look::smaller) return false;
      if (look.verdict == row_symmetries::look::wait) {
        found_.waiting[look.column].push_back((entry & ~0xffu) |
                                              static_cast<std::uint32_t>(look.position));
        found_.appended.push_back(static_cast<std::uint8_t>(look.column));
      }
    }
    return true;
  }

  // Takes back what the lists gained since `mark`.
  void unwatch(std::size_t mark) noexcept {
    while (found_.appended.size() > mark) {
      found_.waiting[found_.appended.back()].pop_back();
      found_.appended.pop_back();
    }
  }

  // open[0 .. opens-1] the columns not yet set, in ascending order, and
  // domain[i] the values still open for each; the range's columns 1 ..
  // width are set first and in order (the first open ones), then always a
  // column with the fewest values left.
  void ahead(int prefix, const int* open, const unsigned* domain, int opens, bool at_low,
             bool at_high) {
    // A look at the stop flag every few thousand partial rows, a
    // millisecond or so.
    if ((++nodes_ & stop_check_mask) == 0 && stop_ && stop_->load(std::memory_order_relaxed))
      given_up_ = true;
    if (given_up_) return;
    int chosen = 0;
    unsigned values;
    if (prefix <= range_.width && prefix < m_) {
      values = domain[0] & in_range(prefix, at_low, at_high);
    } else {
      int fewest = 64;
      for (int i = 0; i < opens; ++i) {
        const int count = count_of(domain[i]);
        if (count < fewest) {
          fewest = count;
          chosen = i;
        }
      }
      values = domain[chosen];
    }
    const int column = open[chosen];
    int* row = a_[k_ - 1];
    std::uint64_t set = bit(m_) - 1;
    for (int i = 0; i < opens; ++i) set &= ~bit(open[i]);
    // The columns left open after this one, and their values.
    int rest[max_columns];
    unsigned next[max_columns];
    const int rests = opens - 1;
    for (int i = 0, at = 0; i < opens; ++i)
      if (i != chosen) rest[at++] = open[i];
    const std::size_t mark = found_.appended.size();
    const bool watching = symmetries_ && m_ - opens < watched_columns;
    for (; values; values &= values - 1) {
      const int v = __builtin_ctz(values);
      row[column] = v;
      if (watching) {
        unwatch(mark);
        if (!watch(column, set | bit(column))) continue;
      }
      if (rests == 0) {
        found();
        continue;
      }
      const bool low_here = at_low && column <= range_.width && v == range_.low[column];
      const bool high_here = at_high && column <= range_.width && v == range_.high[column];
      for (int i = 0, at = 0; i < opens; ++i)
        if (i != chosen) next[at++] = domain[i];
      if (!narrow(column, set, rest, rests, next)) continue;
      ahead(column == prefix ? prefix + 1 : prefix, rest, next, rests, low_here, high_here);
    }
    if (watching) unwatch(mark);
  }

  void found() {
    if (!accept_(a_)) return;
    // A whole row is compared with all its images: what the rejection
    // would cost it is far more.
    if (symmetries_ && !symmetries_->least_of_images(f_, a_[k_ - 1])) return;
    found_row r;
    for (int j = 0; j < m_; ++j)
      r[static_cast<std::size_t>(j)] = static_cast<unsigned char>(a_[k_ - 1][j]);
    rows_.push_back(r);
  }

  const field_context& f_;
  const record_minors& minors_;
  const small_minors& small_;
  arc_matrix& a_;
  const int k_;
  const int m_;
  const row_range& range_;
  const std::function<bool(const arc_matrix&)>& accept_;
  std::vector<found_row>& rows_;
  found_rows& found_;
  const row_symmetries* symmetries_;  // null for a record without symmetry kept
  const unsigned all_;
  const std::atomic<int>* stop_;
  static constexpr unsigned long long stop_check_mask = (1u << 12) - 1;
  unsigned long long nodes_ = 0;
  // The columns narrowed first, those most likely to lose their last
  // value: the columns with one value left.
  static constexpr int few_values = 1;
  bool given_up_ = false;
};

}  // namespace

new_row_tables::new_row_tables()
    : small_(std::make_unique<small_minors>()), rows_(std::make_unique<found_rows>()) {}

new_row_tables::~new_row_tables() = default;

void new_row_tables::prepare(const field_context& f, const arc_matrix& a, int k, int m,
                             bool symmetric) {
  symmetric = symmetric && m > plain_search_columns && k - 1 <= symmetric_rows;
  bool same = field_ == &f && order_ == f.order && listing_ == f.listing && k_ == k && m_ == m &&
              symmetric_ == symmetric;
  for (int i = 0; same && i < k - 1; ++i)
    same = std::memcmp(record_[i], a[i], sizeof(int) * static_cast<std::size_t>(m)) == 0;
  if (same) return;
  minors_.build(f, a, k, m);
  // Short records are searched in column order, from the minors alone.
  if (m > plain_search_columns) small_->build(f, a, k, m);
  if (symmetric)
    symmetries_.build(f, a, k - 1, m);
  else
    symmetries_.clear();
  symmetric_ = symmetric;
  field_ = &f;
  order_ = f.order;
  listing_ = f.listing;
  k_ = k;
  m_ = m;
  for (int i = 0; i < k - 1; ++i)
    std::memcpy(record_[i], a[i], sizeof(int) * static_cast<std::size_t>(m));
}

bool search_new_rows(new_row_tables& tables, const field_context& f, arc_matrix& a, int k, int m,
                     const row_range& range,
                     const std::function<bool(const arc_matrix&)>& accept,
                     const std::function<void(const arc_matrix&)>& emit,
                     const std::atomic<int>* stop) {
  const record_minors& minors = tables.minors();
  // Short rows take microseconds: they finish whatever the stop flag says.
  if (m <= plain_search_columns || !minors.kept()) {
    plain_rows(f, minors, a, k, m, 1, range, true, true, accept, emit);
    return true;
  }
  // The jobs of a stopped stage that are still waiting give up at once,
  // not after their first few thousand partial rows.
  if (stop && stop->load(std::memory_order_relaxed)) return false;
  std::vector<found_row>& rows = tables.rows().rows;
  rows.clear();
  row_search search(f, minors, tables.small(), a, k, m, range, accept, tables.rows(),
                    tables.symmetries(), stop);
  const bool done = search.run();
  tables.count_nodes(search.nodes());
  if (!done) return false;
  const std::size_t width = static_cast<std::size_t>(m);
  std::sort(rows.begin(), rows.end(), [width](const found_row& x, const found_row& y) {
    return std::memcmp(x.data(), y.data(), width) < 0;
  });
  int* row = a[k - 1];
  for (const found_row& r : rows) {
    // What a row emitted costs is the caller's (a canonicity test, seconds
    // over all the rows of a long record): a stop is looked at between rows.
    if (stop && stop->load(std::memory_order_relaxed)) return false;
    for (int j = 0; j < m; ++j) row[j] = r[static_cast<std::size_t>(j)];
    emit(a);
  }
  return true;
}

}  // namespace arcs
