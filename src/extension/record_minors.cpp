#include "extension/record_minors.h"

#include "field/det.h"
#include "matrix/binomial.h"

namespace arcs {
namespace {

// The next larger set of the same size, as a bit mask (Gosper's rule).
constexpr std::uint64_t next_set(std::uint64_t set) noexcept {
  const std::uint64_t lowest = set & (~set + 1);
  const std::uint64_t ripple = set + lowest;
  return ripple | (((set ^ ripple) >> 2) / lowest);
}

// The elements of `set` in ascending order; returns how many.
int elements(std::uint64_t set, int* out) noexcept {
  int n = 0;
  for (; set; set &= set - 1) out[n++] = __builtin_ctzll(set);
  return n;
}

// The colexicographic rank of a set, given its elements in ascending order.
int rank_of(const int* e, int n) noexcept {
  int rank = 0;
  for (int l = 0; l < n; ++l) rank += binomial.of[e[l]][l + 1];
  return rank;
}

// rank_without[i]: the rank of the set e without its element i.
void ranks_without(const int* e, int n, int* rank_without) noexcept {
  for (int i = 0; i < n; ++i) {
    int rank = 0;
    for (int l = 0; l < i; ++l) rank += binomial.of[e[l]][l + 1];
    for (int l = i + 1; l < n; ++l) rank += binomial.of[e[l]][l];
    rank_without[i] = rank;
  }
}

// Square submatrices of order t through entry (row, column) of the new
// line: rows (row, r1, ...) with other rows r1 < r2 < ... from
// 0 .. rows_end-1, columns (column, c1, ...) with other columns
// c1 < c2 < ... from 0 .. columns_end-1. Each forbids the value of the
// entry that makes it singular, -d(0) / M (see the header). For a new row
// the entry is (k-1, j) over the old rows and the columns before j; for a
// new column, (level, m) over the rows before level and the arc's columns.
struct determinant_test {
  const field_context& f;
  arc_matrix& a;
  int row;
  int rows_end;
  int column;
  int columns_end;
  int t;
  unsigned candidates;
  const int* rows[max_rows];  // the picked rows, rows[l] = a[row_index[l]]
  int row_index[max_rows];
  int cols[max_rows];
  unsigned forbidden;

  // False once every candidate value is forbidden: nothing is left to find.
  bool collect_from(int level) noexcept {
    if (level == t) {
      a[row][column] = 0;
      const int d0 = gf_det(f, t, rows, cols);
      const int minor = t == 2 ? rows[1][cols[1]] : gf_det(f, t - 1, rows + 1, cols + 1);
      if (minor != 0)
        forbidden |= 1u << f.mul_tab[f.neg_tab[d0]][f.inv_tab[minor]];
      else if (d0 == 0)
        forbidden = ~0u;
      return (forbidden & candidates) != candidates;
    }
    for (int rr = (level == 1 ? 0 : row_index[level - 1] + 1); rr < rows_end; ++rr) {
      row_index[level] = rr;
      rows[level] = a[rr];
      for (int c = (level == 1 ? 0 : cols[level - 1] + 1); c < columns_end; ++c) {
        cols[level] = c;
        if (!collect_from(level + 1)) return false;
      }
    }
    return true;
  }
};

unsigned candidate_values(const field_context& f) noexcept {
  const int q = f.order;
  return ((q >= 32 ? 0u : (1u << q)) - 1u) & ~3u;
}

// The values of entry (row, column) that the submatrices of every order
// forbid, with the other rows and columns as in determinant_test.
unsigned forbidden_by_determinants(const field_context& f, arc_matrix& a, int row, int rows_end,
                                   int column, int columns_end) noexcept {
  const int largest = (rows_end < columns_end ? rows_end : columns_end) + 1;
  const unsigned candidates = candidate_values(f);
  unsigned forbidden = 0;
  for (int t = 2; t <= largest; ++t) {
    determinant_test test{f, a, row, rows_end, column, columns_end, t, candidates,
                          {},  {}, {},       forbidden};
    test.rows[0] = a[row];
    test.row_index[0] = row;
    test.cols[0] = column;
    const bool open = test.collect_from(1);
    forbidden = test.forbidden;
    if (!open) break;
  }
  a[row][column] = 0;
  return forbidden;
}

// The values of the new line's entry at a place p that make singular a
// square submatrix on places D = C + {p}, |C| = s, and any s of the old
// lines, from the minors of size s of those lines (block, C(places, s) per
// line set): M(R, C) at rank_c, and d(0) the sum over i of weight[i]
// (the entry at the i-th place of C, signed) times the minor at rank[i]
// (of D without that place). The value is -d(0) / M(R, C).
unsigned forbidden_over_lines(const field_context& f, const std::uint8_t* block, int line_sets,
                              int place_sets, int s, int rank_c, const int* rank,
                              const int* weight) noexcept {
  const auto& mul = f.mul_tab;
  const auto& add = f.add_tab;
  const auto& neg = f.neg_tab;
  const auto& inv = f.inv_tab;
  unsigned forbidden = 0;
  for (int line_rank = 0; line_rank < line_sets; ++line_rank) {
    const std::uint8_t* minors = block + line_rank * place_sets;
    const int minor = minors[rank_c];
    int d0 = 0;
    for (int i = 0; i < s; ++i) d0 = add[d0][mul[weight[i]][minors[rank[i]]]];
    if (minor != 0)
      forbidden |= 1u << mul[neg[d0]][inv[minor]];
    else if (d0 == 0)
      forbidden = ~0u;
  }
  return forbidden;
}

}  // namespace

void record_minors::build(const field_context& f, const arc_matrix& a, int k, int m) noexcept {
  held_ = build_from(f, k - 1, m, [&](int row, int column) { return a[row][column]; });
}

void record_minors::build_columns(const field_context& f, const arc_matrix& a, int k,
                                  int m) noexcept {
  held_ = build_from(f, m, k, [&](int column, int row) { return a[row][column]; });
}

template <class Entry>
bool record_minors::build_from(const field_context& f, int lines, int places,
                               Entry entry) noexcept {
  // A new line's entry at place j lies on submatrices of at most j other places.
  const int largest = lines < places - 1 ? lines : places - 1;
  lines_ = lines;
  places_ = places;
  long long total = 0;
  for (int s = 1; s <= largest; ++s) {
    offset_[s] = static_cast<int>(total);
    const long long size = static_cast<long long>(binomial.of[lines][s]) * binomial.of[places][s];
    if (size > capacity - total) return false;
    total += size;
  }
  if (minor_.size() < static_cast<std::size_t>(total)) minor_.resize(static_cast<std::size_t>(total));
  const auto& mul = f.mul_tab;
  const auto& add = f.add_tab;
  const auto& neg = f.neg_tab;
  int line_of[max_rows], place_of[max_rows], without[max_rows];
  for (int s = 1; s <= largest; ++s) {
    const int line_sets = binomial.of[lines][s];
    const int place_sets = binomial.of[places][s];
    std::uint8_t* block = minor_.data() + offset_[s];
    const std::uint8_t* smaller = s > 1 ? minor_.data() + offset_[s - 1] : nullptr;
    const int smaller_places = s > 1 ? binomial.of[places][s - 1] : 0;
    std::uint64_t place_set = (std::uint64_t{1} << s) - 1;
    for (int place_rank = 0; place_rank < place_sets;
         ++place_rank, place_set = next_set(place_set)) {
      elements(place_set, place_of);
      if (s > 1) ranks_without(place_of, s, without);
      std::uint64_t line_set = (std::uint64_t{1} << s) - 1;
      for (int line_rank = 0; line_rank < line_sets; ++line_rank, line_set = next_set(line_set)) {
        elements(line_set, line_of);
        int value;
        if (s == 1) {
          value = entry(line_of[0], place_of[0]);
        } else {
          // Along the first line: the sum of (-1)^i entry(l1, p_i) times
          // the minor of the other lines without place p_i.
          const int rest = rank_of(line_of + 1, s - 1) * smaller_places;
          value = 0;
          for (int i = 0; i < s; ++i) {
            int term = mul[entry(line_of[0], place_of[i])][smaller[rest + without[i]]];
            if (i % 2 == 1) term = neg[term];
            value = add[value][term];
          }
        }
        block[line_rank * place_sets + place_rank] = static_cast<std::uint8_t>(value);
      }
    }
  }
  return true;
}

unsigned record_minors::forbidden(const field_context& f, arc_matrix& a, int k, int j) const
    noexcept {
  if (!held_) return forbidden_by_determinants(f, a, k - 1, k - 1, j, j);
  a[k - 1][j] = 0;
  return forbidden_at(f, a[k - 1], j);
}

unsigned record_minors::forbidden_in_column(const field_context& f, arc_matrix& a, int m,
                                            int level) const noexcept {
  if (!held_) return forbidden_by_determinants(f, a, level, level, m, m);
  int column[max_rows];
  for (int i = 0; i < level; ++i) column[i] = a[i][m];
  a[level][m] = 0;
  return forbidden_at(f, column, level);
}

unsigned record_minors::forbidden_at(const field_context& f, const int* line, int j) const
    noexcept {
  const int largest = j < lines_ ? j : lines_;
  const unsigned candidates = candidate_values(f);
  const auto& neg = f.neg_tab;
  unsigned forbidden = 0;
  int place_of[max_rows], without[max_rows], weight[max_rows];
  for (int s = 1; s <= largest; ++s) {
    // Submatrices of order t = s + 1: M on the places P, and the minors on
    // (P without p_i) and j.
    const int t = s + 1;
    const int line_sets = binomial.of[lines_][s];
    const int place_sets = binomial.of[places_][s];
    const std::uint8_t* block = minor_.data() + offset_[s];
    const int with_j = binomial.of[j][s];  // j stands last, at place s
    std::uint64_t place_set = (std::uint64_t{1} << s) - 1;
    for (int place_rank = 0; place_rank < binomial.of[j][s];
         ++place_rank, place_set = next_set(place_set)) {
      elements(place_set, place_of);
      ranks_without(place_of, s, without);
      // d(0) = sum over i of (-1)^(i + t) line[p_i] times the minor on
      // (P without p_i) and j, the places counted from 1: moving place j
      // from first to last among s places takes s - 1 transpositions.
      for (int i = 0; i < s; ++i) {
        without[i] += with_j;
        weight[i] = (i + 1 + t) % 2 == 1 ? neg[line[place_of[i]]] : line[place_of[i]];
      }
      forbidden |=
          forbidden_over_lines(f, block, line_sets, place_sets, s, place_rank, without, weight);
      if ((forbidden & candidates) == candidates) return forbidden;
    }
  }
  return forbidden;
}

bool record_minors::narrow_set(const field_context& f, const int* line, std::uint64_t set,
                               int place, const int* open_of, int opens, unsigned* domain,
                               int smallest) const noexcept {
  // A submatrix on rows R of the old lines and places D = C + {p}, C the
  // set places with `place` among them, |C| = |R| = s. Expanded along the
  // new line: x_p (-1)^pos(p) M(R, C) + sum over c in C of (-1)^pos(c) x_c
  // M(R, D - c) = 0, positions counted in D from 0; so the value of x_p
  // that makes it singular is -(-1)^pos(p) d / M(R, C), d that sum.
  int other[max_columns];
  const int others = elements(set & ~(std::uint64_t{1} << place), other);
  const int largest = others + 1 < lines_ ? others + 1 : lines_;
  const unsigned candidates = candidate_values(f);
  const auto& neg = f.neg_tab;
  int c_of[max_rows], d_of[max_rows + 1], without[max_rows + 1], weight[max_rows],
      rank_of_c[max_rows];
  for (int s = smallest; s <= largest; ++s) {
    const int line_sets = binomial.of[lines_][s];
    const int place_sets = binomial.of[places_][s];
    const std::uint8_t* block = minor_.data() + offset_[s];
    // The s - 1 places of C besides `place`, as a set of indices into other.
    std::uint64_t pick = (std::uint64_t{1} << (s - 1)) - 1;
    const std::uint64_t picks_end = std::uint64_t{1} << others;
    for (; pick < picks_end; pick = next_set(pick)) {
      int n = 0;
      bool placed = false;
      for (std::uint64_t rest = pick; rest; rest &= rest - 1) {
        const int e = other[__builtin_ctzll(rest)];
        if (!placed && place < e) {
          c_of[n++] = place;
          placed = true;
        }
        c_of[n++] = e;
      }
      if (!placed) c_of[n++] = place;
      for (int o = 0; o < opens; ++o) {
        const int p = open_of[o];
        // D in ascending order and where p stands in it.
        int at = 0;
        while (at < s && c_of[at] < p) ++at;
        for (int i = 0; i < at; ++i) d_of[i] = c_of[i];
        d_of[at] = p;
        for (int i = at; i < s; ++i) d_of[i + 1] = c_of[i];
        ranks_without(d_of, s + 1, without);
        const int rank_c = without[at];
        for (int i = 0; i < s; ++i) {
          const int position = i < at ? i : i + 1;
          rank_of_c[i] = without[position];
          weight[i] = (position + at) % 2 == 1 ? neg[line[c_of[i]]] : line[c_of[i]];
        }
        domain[o] &= ~forbidden_over_lines(f, block, line_sets, place_sets, s, rank_c,
                                           rank_of_c, weight);
        if ((domain[o] & candidates) == 0) return false;
      }
      if (s == 1) break;
    }
  }
  return true;
}

}  // namespace arcs
