#include "normal_form/frame_search.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "matrix/binomial.h"
#include "normal_form/linear.h"

namespace arcs {
namespace {

inline constexpr int line_slots = max_field_order + 1;  // GF(q) and infinity (index q)

// The tables of the search for one field in the run's labelling.
struct search_tables {
  int order = 0;
  int listing = 0;
  int q1 = 0;  // q - 1, the exponents of the non-zero elements
  std::uint8_t code_of[max_field_order];
  std::uint8_t log_of[max_field_order];
  // diff_log[a][b] = log(a - b) for distinct elements a, b; 0 when either is
  // infinity (index q): the factor infinity brings into a cross ratio is the
  // same for every point and cancels.
  std::uint8_t diff_log[line_slots][line_slots];
  // orbit_weight[e]: a fixed pseudo-random weight of the orbit of the cross
  // ratio g^e under the six permutations of cross ratios (its value as an
  // unordered four-point set), the same for every element of the orbit.
  std::uint64_t orbit_weight[max_field_order];
};

std::uint64_t mix(std::uint64_t x) noexcept {
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

// The tables of `f` in t, unless they are there already.
const search_tables& tables_for(search_tables& t, const field_context& f) noexcept {
  if (t.order == f.order && t.listing == f.listing) return t;
  const int q = f.order, q1 = q - 1;
  t.order = q;
  t.listing = f.listing;
  t.q1 = q1;
  for (int e = 0; e < max_field_order; ++e) t.code_of[e] = f.log.code_of[e];
  for (int c = 0; c < max_field_order; ++c) t.log_of[c] = f.log.log_of[c];
  for (int a = 0; a <= q; ++a)
    for (int b = 0; b <= q; ++b)
      t.diff_log[a][b] = (a == q || b == q || a == b)
                             ? 0
                             : f.log.log_of[f.add_tab[a][f.neg_tab[b]]];
  // The orbit of g^e is closed under x -> 1/x and x -> 1 - x.
  for (int e = 1; e < q1; ++e) {
    int orbit[6] = {e};
    int size = 1, least = e;
    for (int at = 0; at < size; ++at)
      for (const int next : {(q1 - orbit[at]) % q1, static_cast<int>(f.log.one_minus[orbit[at]])}) {
        bool seen = next == 0;
        for (int i = 0; i < size; ++i) seen = seen || orbit[i] == next;
        if (!seen && size < 6) {
          orbit[size++] = next;
          least = next < least ? next : least;
        }
      }
    t.orbit_weight[e] = mix(static_cast<std::uint64_t>(least));
  }
  t.orbit_weight[0] = 0;
  return t;
}

// The spans (sets W of k - 2 points) in search order for the last shape
// (n, k), each span that rejected a record moved to the front, and the
// projections of the current arc from each span, computed on demand.
// line[rank * n + p] is the coordinate of point p's projection on the line
// from the span of that rank (a field element, or q for infinity); a slot
// holds the current arc when its stamp equals the clock.
struct span_workspace {
  int n = 0;
  int k = 0;
  std::vector<std::uint64_t> spans;
  std::vector<std::uint8_t> line;
  std::vector<std::uint32_t> stamp;
  std::uint32_t clock = 0;
};

}  // namespace

struct frame_workspace::state {
  search_tables tables;
  span_workspace spans;
};

frame_workspace::frame_workspace() : state_(std::make_unique<state>()) {}
frame_workspace::~frame_workspace() = default;

namespace {

// The search order of the sets W: sets with more of the record's own basis
// points e_1 .. e_(k-1) first (frames near the record's own tend to be the
// ones that beat it).
void prepare_workspace(span_workspace& work, int n, int k) {
  if (work.n == n && work.k == k) return;
  const int size = k - 2;
  work.n = n;
  work.k = k;
  work.spans.clear();
  std::uint64_t chosen = 0;
  auto walk = [&](auto&& self, int from, int left) -> void {
    if (left == 0) {
      work.spans.push_back(chosen);
      return;
    }
    for (int p = from; p <= n - left; ++p) {
      chosen |= std::uint64_t{1} << p;
      self(self, p + 1, left - 1);
      chosen &= ~(std::uint64_t{1} << p);
    }
  };
  walk(walk, 0, size);
  const std::uint64_t own = ((std::uint64_t{1} << k) - 1) & ~std::uint64_t{1};
  std::stable_sort(work.spans.begin(), work.spans.end(), [&](std::uint64_t a, std::uint64_t b) {
    return __builtin_popcountll(a & own) > __builtin_popcountll(b & own);
  });
  const std::size_t count = binomial.of[n][size];
  work.line.assign(count * n, 0);
  work.stamp.assign(count, 0);
  work.clock = 0;
}

class frame_searcher {
 public:
  frame_searcher(span_workspace& work, const search_tables& t, const field_context& f,
                 const arc_matrix& s, const arc_matrix& source, int k, int m,
                 bool own_frame) noexcept
      : work_(work), f_(f), t_(t), s_(s), k_(k), m_(m), n_(k + m), own_frame_(own_frame) {
    for (int p = 0; p < n_; ++p)
      for (int i = 0; i < k; ++i) point_[p][i] = p < k ? (i == p) : 1;
    for (int c = 1; c < m; ++c)
      for (int i = 1; i < k; ++i) point_[k + c][i] = source[i][c];
    // Candidates have row 1 ascending. Up to the end of the record's longest
    // ascending start a_1 < .. < a_p, a candidate's row 1 compares as a set
    // with {a_1 .. a_p}; one that starts with all of them is larger unless
    // p = m - 1, when it ties.
    int p = 1;
    while (p + 1 < m && s[1][p + 1] > s[1][p]) ++p;
    std::uint32_t row_one = 0;
    for (int j = 1; j <= p; ++j) row_one |= 1u << s[1][j];
    const int largest = s[1][p];
    row_one_sorted_ = p == m - 1;
    for (int c = 2; c <= largest; ++c)
      walk_[walk_length_++] = {t_.log_of[c], (row_one >> c & 1) != 0};
    // Row 1 the m - 1 smallest codes: no row 1 is smaller, and one equal to
    // it puts the points off the span W at 0, infinity, 1 and the elements
    // coded 2 .. m of the line, so the span's points on the line must be
    // projectively equivalent to those.
    if (row_one_sorted_ && largest == m && m <= max_screened_columns) {
      std::uint8_t target[max_field_order];
      target[0] = 0;
      target[1] = static_cast<std::uint8_t>(f.order);
      for (int c = 1; c <= m; ++c) target[c + 1] = static_cast<std::uint8_t>(c);
      screen_ = true;
      target_shape_ = shape_of(target, m + 2);
    }
  }

  // True when some frame choice in some row order is smaller than s.
  bool some_frame_smaller() noexcept {
    const std::uint64_t all = (std::uint64_t{1} << n_) - 1;
    const std::uint64_t own_basis = ((std::uint64_t{1} << k_) - 1) & ~std::uint64_t{1};
    const int q1 = t_.q1;
    for (std::size_t at = 0; at < work_.spans.size(); ++at) {
      const std::uint64_t w = work_.spans[at];
      const std::uint8_t* line = line_of(w);
      const std::uint64_t outside = all & ~w;
      if (screen_) {
        std::uint8_t on_line[max_arc_points];
        int count = 0;
        for (std::uint64_t xs = outside; xs; xs &= xs - 1) on_line[count++] = line[__builtin_ctzll(xs)];
        if (shape_of(on_line, count) != target_shape_) continue;
      }
      for (std::uint64_t e0s = outside; e0s; e0s &= e0s - 1) {
        const int e0 = __builtin_ctzll(e0s);
        std::uint8_t from_e0[max_arc_points];
        for (std::uint64_t xs = outside & ~(std::uint64_t{1} << e0); xs; xs &= xs - 1) {
          const int x = __builtin_ctzll(xs);
          from_e0[x] = t_.diff_log[line[x]][line[e0]];
        }
        // E1 after E0: the exchange of the two roles inverts every entry of
        // row 1, so one pass over the points serves both orders.
        for (std::uint64_t e1s = outside & ~((std::uint64_t{2} << e0) - 1); e1s; e1s &= e1s - 1) {
          const int e1 = __builtin_ctzll(e1s);
          const std::uint64_t rest = outside & ~(std::uint64_t{1} << e0) & ~(std::uint64_t{1} << e1);
          // v[x]: the exponent of x's row-1 entry for E0 -> 0, E1 -> infinity,
          // before the division by U's; -v[x] for the exchanged roles.
          std::uint8_t forward_point[max_field_order];
          std::uint8_t backward_point[max_field_order];
          std::uint64_t forward = 0, backward = 0;
          int own_unit = 0;
          for (std::uint64_t xs = rest; xs; xs &= xs - 1) {
            const int x = __builtin_ctzll(xs);
            const int e = sub(from_e0[x], t_.diff_log[line[x]][line[e1]]);
            const int minus_e = e == 0 ? 0 : q1 - e;
            forward_point[e] = static_cast<std::uint8_t>(x);
            backward_point[minus_e] = static_cast<std::uint8_t>(x);
            forward |= std::uint64_t{1} << e;
            backward |= std::uint64_t{1} << minus_e;
            if (x == k_) own_unit = e;
          }
          // The record's own frame choice: e_0 in role E0, the unit point in
          // role U and its own basis points.
          std::uint64_t forward_units = forward, backward_units = backward;
          if (!own_frame_ && (rest >> k_ & 1)) {
            if (e0 == 0 && (w | std::uint64_t{1} << e1) == own_basis)
              forward_units &= ~(std::uint64_t{1} << own_unit);
            if (e1 == 0 && (w | std::uint64_t{1} << e0) == own_basis)
              backward_units &= ~(std::uint64_t{1} << (own_unit == 0 ? 0 : q1 - own_unit));
          }
          if (frames_smaller(w, e0, e1, forward, forward_units, forward_point) ||
              frames_smaller(w, e1, e0, backward, backward_units, backward_point)) {
            // The next records (often of the same parent) try this span first.
            std::rotate(work_.spans.begin(), work_.spans.begin() + static_cast<std::ptrdiff_t>(at),
                        work_.spans.begin() + static_cast<std::ptrdiff_t>(at) + 1);
            return true;
          }
        }
      }
    }
    return false;
  }

 private:
  // Up to this many columns the screen of the spans pays: its C(m + 2, 4)
  // cross ratios cost less than the pairs (E0, E1) it saves.
  static constexpr int max_screened_columns = 5;

  int sub(int a, int b) const noexcept { return a >= b ? a - b : a - b + t_.q1; }

  // A projective invariant of `count` distinct points of the line (their
  // coordinates): the sum of the orbit weights of the cross ratios of every
  // four of them.
  std::uint64_t shape_of(const std::uint8_t* x, int count) const noexcept {
    std::uint64_t sum = 0;
    for (int a = 0; a < count; ++a)
      for (int b = a + 1; b < count; ++b)
        for (int c = b + 1; c < count; ++c) {
          const int ca = t_.diff_log[x[c]][x[a]], cb = t_.diff_log[x[c]][x[b]];
          for (int d = c + 1; d < count; ++d) {
            const int e = (t_.diff_log[x[d]][x[a]] + cb + 2 * t_.q1 - t_.diff_log[x[d]][x[b]] - ca) % t_.q1;
            sum += t_.orbit_weight[e];
          }
        }
    return sum;
  }

  // The frame choices (E0, U, w + E1) with E1 first, for every U whose
  // exponent is in `units`; `exponents` holds the exponent v of every point
  // outside w, E0, E1 (point_of inverts it). U's row 1 holds the code c iff
  // v(U) + log c is in `exponents`. Walking the codes upwards, `equal` keeps
  // the U whose row 1 holds every code of the record's row 1 met so far; one
  // of them holding a code the record's row 1 lacks is smaller. The U left at
  // the end tie on row 1 and go on to the later rows (with the record's row
  // 1 ascending; else they are larger).
  bool frames_smaller(std::uint64_t w, int e0, int e1, std::uint64_t exponents,
                      std::uint64_t units, const std::uint8_t* point_of) noexcept {
    const int q1 = t_.q1;
    const std::uint64_t full = (std::uint64_t{1} << q1) - 1;
    std::uint64_t equal = units;
    for (int i = 0; i < walk_length_; ++i) {
      const int shift = walk_[i].shift;
      const std::uint64_t holding = equal & ((exponents >> shift) | (exponents << (q1 - shift))) & full;
      if (walk_[i].in_record) {
        equal = holding;
        if (equal == 0) return false;
      } else if (holding != 0) {
        return true;
      }
    }
    if (!row_one_sorted_) return false;
    for (; equal; equal &= equal - 1) {
      const int c = __builtin_ctzll(equal);
      if (later_rows_smaller(w, e0, e1, point_of[c], c, point_of)) return true;
    }
    return false;
  }

  // The projections of every point from the points of w (k - 2 of them).
  const std::uint8_t* line_of(std::uint64_t w) noexcept {
    unsigned rank = 0;
    int i = 0;
    for (std::uint64_t b = w; b; b &= b - 1) rank += binomial.of[__builtin_ctzll(b)][++i];
    std::uint8_t* line = &work_.line[static_cast<std::size_t>(rank) * n_];
    if (work_.stamp[rank] == work_.clock) return line;
    work_.stamp[rank] = work_.clock;
    // A basis point e_i of w removes coordinate i; the other points of w, on
    // the coordinates left, in reduced echelon form.
    const std::uint64_t units = w & ((std::uint64_t{1} << k_) - 1);
    int left[max_rows];
    int left_count = 0;
    for (int c = 0; c < k_; ++c)
      if (!(units >> c & 1)) left[left_count++] = c;
    // The points of an arc's span are independent: each adds a row.
    echelon_form e;
    for (std::uint64_t b = w & ~units; b; b &= b - 1)
      e.add(f_, point_[__builtin_ctzll(b)], left, left_count, left_count);
    const int rows = e.rows;
    const unsigned pivots = e.pivots;
    const int (&echelon)[max_rows][2 * max_rows] = e.row;
    const int* pivot = e.pivot;
    int free_at = 0;
    while (pivots >> left[free_at] & 1) ++free_at;
    const int free_a = left[free_at++];
    while (pivots >> left[free_at] & 1) ++free_at;
    const int free_b = left[free_at];
    const int infinity = f_.order;
    // A basis point left is a free coordinate (at infinity or 0) or a pivot
    // of one of the rows, whose negated entries it takes.
    line[free_a] = static_cast<std::uint8_t>(infinity);
    line[free_b] = 0;
    for (int r = 0; r < rows; ++r) {
      const int b = echelon[r][free_b];
      line[pivot[r]] = static_cast<std::uint8_t>(
          b == 0 ? infinity : f_.mul_tab[echelon[r][free_a]][f_.inv_tab[b]]);
    }
    for (int p = k_; p < n_; ++p) {
      if (w >> p & 1) continue;
      const int* x = point_[p];
      int a = x[free_a], b = x[free_b];
      for (int r = 0; r < rows; ++r)
        if (const int y = x[pivot[r]]) {
          a = minus(a, f_.mul_tab[y][echelon[r][free_a]]);
          b = minus(b, f_.mul_tab[y][echelon[r][free_b]]);
        }
      line[p] = static_cast<std::uint8_t>(b == 0 ? infinity : f_.mul_tab[a][f_.inv_tab[b]]);
    }
    return line;
  }

  int minus(int a, int b) const noexcept { return f_.add_tab[a][f_.neg_tab[b]]; }

  // The frame choice (E0, U, w + E1) with E1 first, whose row 1 equals the
  // record's: columns in the record's order, is some order of the points of
  // w in rows 2 .. k-1 smaller than s?
  bool later_rows_smaller(std::uint64_t w, int e0, int e1, int u, int c,
                          const std::uint8_t* point_of) noexcept {
    if (k_ == 2) return false;
    for (int j = 1; j < m_; ++j) {
      int e = t_.log_of[s_[1][j]] + c;
      if (e >= t_.q1) e -= t_.q1;
      column_[j] = point_of[e];
    }
    int count = 0;
    for (std::uint64_t b = w; b; b &= b - 1) {
      leader_[count] = __builtin_ctzll(b);
      have_[count++] = false;
    }
    w_ = w;
    e0_ = e0;
    e1_ = e1;
    u_ = u;
    return place(2, (1u << count) - 1);
  }

  // Row of the frame choice (E0, U, w + E1) led by the point of w numbered `which`.
  const std::uint8_t* row_of(int which) noexcept {
    std::uint8_t* row = rows_[which];
    if (have_[which]) return row;
    have_[which] = true;
    const int b = leader_[which];
    const std::uint8_t* line = line_of((w_ & ~(std::uint64_t{1} << b)) | std::uint64_t{1} << e1_);
    const int z = sub(t_.diff_log[line[u_]][line[e0_]], t_.diff_log[line[u_]][line[b]]);
    for (int j = 1; j < m_; ++j) {
      const int x = column_[j];
      row[j] = t_.code_of[sub(sub(t_.diff_log[line[x]][line[e0_]], t_.diff_log[line[x]][line[b]]), z)];
    }
    return row;
  }

  bool place(int pos, unsigned unused) noexcept {
    if (pos == k_) return false;
    const int* target = s_[pos];
    for (unsigned left = unused; left; left &= left - 1) {
      const int which = __builtin_ctz(left);
      const std::uint8_t* row = row_of(which);
      int j = 1;
      while (j < m_ && row[j] == target[j]) ++j;
      if (j < m_ && row[j] < target[j]) return true;
      if (j == m_ && place(pos + 1, unused & ~(1u << which))) return true;
    }
    return false;
  }

  span_workspace& work_;
  const field_context& f_;
  const search_tables& t_;
  const arc_matrix& s_;
  const int k_;
  const int m_;
  const int n_;
  const bool own_frame_;
  int point_[max_arc_points][max_rows];  // coordinates of the arc's points: e_0 .. e_(k-1), unit, columns
  // The codes 2 .. the largest of the record's row 1, ascending: each as the
  // exponent of the element it codes and whether the record's row 1 holds it.
  struct walk_step {
    int shift;
    bool in_record;
  };
  walk_step walk_[max_field_order];
  int walk_length_ = 0;
  bool row_one_sorted_ = true;      // whether the record's row 1 ascends (else no candidate ties it)
  bool screen_ = false;             // whether spans are screened by their points on the line
  std::uint64_t target_shape_ = 0;  // the invariant of 0, infinity, 1 and the elements coded 2 .. m
  // The frame choice whose later rows are being compared.
  std::uint64_t w_ = 0;
  int e0_ = 0;
  int e1_ = 0;
  int u_ = 0;
  int column_[max_columns];
  int leader_[max_rows];
  bool have_[max_rows];
  std::uint8_t rows_[max_rows][max_columns];
};

}  // namespace

bool frames_keep(frame_workspace& workspace, const field_context& f, const arc_matrix& s,
                 const arc_matrix& source, int k, int m, bool own_frame) noexcept {
  frame_workspace::state& state = workspace.get();
  span_workspace& work = state.spans;
  prepare_workspace(work, k + m, k);
  if (++work.clock == 0) {
    std::fill(work.stamp.begin(), work.stamp.end(), 0);
    work.clock = 1;
  }
  frame_searcher search(work, tables_for(state.tables, f), f, s, source, k, m, own_frame);
  return !search.some_frame_smaller();
}

}  // namespace arcs
