#include "extension/row_search.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "extension/row_vectors.h"
#include "extension/small_minors.h"
#include "field/det.h"

namespace arcs {
namespace {

unsigned values_between(int low, int high) noexcept {
  if (low > high) return 0;
  const unsigned up_to_high = high >= 31 ? ~0u : (2u << high) - 1u;
  return up_to_high & ~((1u << low) - 1u);
}

std::uint64_t bit(int i) noexcept { return std::uint64_t{1} << i; }

using found_row = std::array<unsigned char, max_columns>;

}  // namespace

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
class row_search final : public row_walk {
 public:
  row_search(const field_context& f, const record_minors& minors, const small_minors& small,
             arc_matrix& a, int k, int m, const row_range& range,
             const std::function<bool(const arc_matrix&)>& accept, found_rows& found,
             const row_symmetries& symmetries, const std::atomic<int>* stop)
      : f_(f), minors_(minors), small_(small), a_(a), k_(k), m_(m), range_(range),
        accept_(accept), rows_(found.rows), found_(found),
        symmetries_(symmetries.size() ? &symmetries : nullptr),
        all_(values_between(2, f.order - 1)), stop_(stop) {}

  // False when it gave up on a stop request. With `vectors`, the tables of
  // a record of two or three old rows, on the processor's vectors.
  bool run(const row_vector_tables* vectors) {
    if (vectors)
      return row_vector_search(*vectors, f_, a_[k_ - 1], all_, range_, symmetries_ != nullptr,
                                 watched_columns, *this, stop_, nodes_);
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
  static int count_of(unsigned x) noexcept { return count_values(x); }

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
  bool start_watching() override {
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
  bool watch(int c, std::uint64_t set) override {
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
  std::size_t watch_mark() const noexcept override { return found_.appended.size(); }

  void unwatch(std::size_t mark) noexcept override {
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

  void found() override {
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
    : small_(std::make_unique<small_minors>()), rows_(std::make_unique<found_rows>()),
      vectors_wanted_(row_vectors_available()) {}

new_row_tables::~new_row_tables() = default;

void new_row_tables::use_vectors(bool wanted) noexcept {
  vectors_wanted_ = wanted && row_vectors_available();
  field_ = nullptr;
}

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
  vectors_ready_ = vectors_wanted_ && (k == 3 || k == 4) && m > plain_search_columns;
  if (vectors_ready_) {
    if (!vectors_) vectors_ = std::make_unique<row_vector_tables>();
    vectors_->build(f, a, k - 1, m);
  }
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
  const bool done = search.run(tables.vectors());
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
