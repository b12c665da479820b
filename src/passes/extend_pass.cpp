#include "passes/extend_pass.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "arclist/arclist.h"
#include "field/run.h"
#include "field/tables.h"
#include "passes/parallel.h"

namespace arcs {
namespace {

// Square submatrices of order t through entry (k-1, j): rows (k-1, r1, ...)
// with old rows r1 < r2 < ... from 0 .. k-2, columns (j, c1, ...) with
// earlier columns c1 < c2 < ... from 0 .. j-1, nested r1, c1, r2, c2, ...
struct minor_test {
  const arc_matrix& a;
  int k;
  int j;
  int t;
  int rows[max_rows];
  int cols[max_rows];

  bool nonzero_from(int level) noexcept {
    if (level == t) return gf_det(t, a.e, rows, cols) != 0;
    for (int rr = (level == 1 ? 0 : rows[level - 1] + 1); rr <= k - 2; ++rr) {
      rows[level] = rr;
      for (int c = (level == 1 ? 0 : cols[level - 1] + 1); c < j; ++c) {
        cols[level] = c;
        if (!nonzero_from(level + 1)) return false;
      }
    }
    return true;
  }
};

// The same submatrices, collecting the values of entry (k-1, j) that make one
// of them singular. The entry stands first in the row and the column list,
// so a determinant through it is d(v) = d(0) + v * M, with M the minor on the
// old rows r1 .. and the earlier columns c1 .., which is non-zero as the old
// record is an arc: each submatrix forbids exactly the value -d(0) / M.
struct forbidden_test {
  arc_matrix& a;
  int k;
  int j;
  int t;
  int rows[max_rows];
  int cols[max_rows];
  unsigned forbidden;

  void collect_from(int level) noexcept {
    if (level == t) {
      int* entry = &a[k - 1][j];
      *entry = 0;
      const int d0 = gf_det(t, a.e, rows, cols);
      const int minor = t == 2 ? a[rows[1]][cols[1]] : gf_det(t - 1, a.e, rows + 1, cols + 1);
      if (minor != 0)
        forbidden |= 1u << mul_tab[unary_tab[d0]][inv_tab[minor]];
      else if (d0 == 0)
        forbidden = ~0u;
      return;
    }
    for (int rr = (level == 1 ? 0 : rows[level - 1] + 1); rr <= k - 2; ++rr) {
      rows[level] = rr;
      for (int c = (level == 1 ? 0 : cols[level - 1] + 1); c < j; ++c) {
        cols[level] = c;
        collect_from(level + 1);
      }
    }
  }
};

// The values 2 .. q-1 of entry (k-1, j) that fail column_minors_nonzero, as a bit mask.
unsigned forbidden_entries(arc_matrix& a, int k, int j) noexcept {
  const int largest = j + 1 < k ? j + 1 : k;
  const unsigned candidates = ((q >= 32 ? 0u : (1u << q)) - 1u) & ~3u;
  unsigned forbidden = 0;
  for (int t = 2; t <= largest && (forbidden & candidates) != candidates; ++t) {
    forbidden_test test{a, k, j, t, {}, {}, forbidden};
    test.rows[0] = k - 1;
    test.cols[0] = j;
    test.collect_from(1);
    forbidden = test.forbidden;
  }
  return forbidden;
}

bool prepared_copy_smaller(const arc_matrix& a, arc_matrix& image, int k, int m, int column,
                           int row) noexcept {
  copy_rows(image, a, k);
  if (column > 0) normalize_rows_by_column(image, k, m, column);
  if (row > 0) normalize_columns_by_row(image, k, m, row);
  return some_row_order_smaller(a, image, k, m);
}

bool prefilter_keeps(const arc_matrix& a, int k, int m) noexcept {
  arc_matrix image;
  // The record's own frame in its other row orders, then e_0 exchanged with
  // e_r, then the unit point exchanged with column point c, alone and
  // followed by each e_r.
  if (some_row_order_smaller(a, a, k, m, true)) return false;
  for (int row = 1; row < k; ++row)
    if (prepared_copy_smaller(a, image, k, m, 0, row)) return false;
  for (int column = 1; column < m; ++column) {
    if (prepared_copy_smaller(a, image, k, m, column, 0)) return false;
    for (int row = 1; row < k; ++row)
      if (prepared_copy_smaller(a, image, k, m, column, row)) return false;
  }
  return true;
}

// The new rows from column j on, the earlier entries fixed, whose entry j
// lies in low .. high: keep(a) for each one the pre-filter keeps, with the
// row in place as row k-1 of a.
template <class Keep>
void rows_from(arc_matrix& a, int k, int m, int j, int low, int high, Keep& keep) {
  int* row = a[k - 1];
  const unsigned forbidden = forbidden_entries(a, k, j);
  for (int v = low; v <= high; ++v) {
    if (forbidden & (1u << v)) continue;
    row[j] = v;
    if (j < m - 1) {
      rows_from(a, k, m, j + 1, 2, q - 1, keep);
    } else {
      extension_prefilter(a, k, m);
      if (keep_flag == 1) keep(a);
    }
  }
}

}  // namespace

bool column_minors_nonzero(const arc_matrix& a, int k, int j) noexcept {
  const int largest = j + 1 < k ? j + 1 : k;
  for (int t = 2; t <= largest; ++t) {
    minor_test test{a, k, j, t, {}, {}};
    test.rows[0] = k - 1;
    test.cols[0] = j;
    if (!test.nonzero_from(1)) return false;
  }
  return true;
}

void extension_prefilter(const arc_matrix& a, int k, int m) noexcept {
  keep_flag = prefilter_keeps(a, k, m) ? 1 : 0;
}

void enumerate_new_rows(arc_matrix& a, int k, int m, std::vector<int>& kept) {
  a[k - 1][0] = 1;
  auto keep = [&](const arc_matrix& b) { kept.insert(kept.end(), b[k - 1] + 1, b[k - 1] + m); };
  rows_from(a, k, m, 1, 2, q - 1, keep);
}

namespace {

// The text storage a slot of the window keeps for its next job; a job that
// writes more allocates its own, which costs little beside the work of
// finding that many records, and frees it once written.
constexpr std::size_t slot_text_bytes = 1 << 10;

// Records split into one job per value, per thread, at the start of a list.
constexpr int split_records_per_thread = 64;

}  // namespace

void extend_pass() {
  if (!is_supported_order(q)) return;
  const int d = dim;
  const int k = d + 1;
  const int m = arc_size - d;
  list_reader in(arc_list_name("arc-", q, d - 1, arc_size));
  int header_points = 0, header_rows = 0;
  in.read_list_header(header_points, header_rows);
  list_writer out("work.txt");
  out.write_list_header(q, arc_size + 1, k);
  fill_tables(extend_tables);
  long long written = 0;

  // A job is one input record with a range of values of the new row's first
  // free entry. The first records of a list are split into one job per value,
  // so that a list of few records still keeps every thread busy; later ones
  // are whole jobs, since a long list has enough records for all threads and
  // a job costs the writing thread the same whether its record is split or
  // not. The jobs of a record follow each other in value order, which is the
  // order of the rows. Each job slot holds the index of its record, the
  // range, and the text and number of the records the pre-filter kept: the
  // worker formats them, so that the writing thread only copies them out.
  //
  // The records have a ring of their own with as many places as the window
  // has job slots. Every record gives at least one job and jobs are written
  // in order, so while a job of record i is in the window, so are the jobs of
  // every later record: a record i + places would make more jobs than the
  // window holds, and record i's place is reused only once its jobs are done.
  const int places = stream_slots();
  const std::size_t slots = static_cast<std::size_t>(places);
  arc_matrix* const records = window_records();
  std::vector<int> record_of(slots);
  std::vector<int> low(slots), high(slots);
  std::vector<long long> found(slots);
  std::vector<std::string> text(slots);
  const long long split_records = static_cast<long long>(split_records_per_thread) * thread_count;
  long long records_in = 0;
  int place = places - 1;  // where the last record read lies
  int next_low = q;        // no record read yet
  run_ordered([&](int slot) {
                if (next_low == q) {
                  const int next = place + 1 == places ? 0 : place + 1;
                  if (!in.read_record(d, m, records[static_cast<std::size_t>(next)])) return false;
                  ++records_in;
                  place = next;
                  next_low = 2;
                }
                record_of[slot] = place;
                low[slot] = next_low;
                high[slot] = records_in <= split_records ? next_low : q - 1;
                next_low = high[slot] + 1;
                return true;
              },
              [&](int slot) {
                // The worker's own copy: the old rows, and the new row filled in.
                arc_matrix a;
                std::memcpy(a.e, records[static_cast<std::size_t>(record_of[slot])].e,
                            sizeof(int) * row_stride * static_cast<std::size_t>(d));
                a[k - 1][0] = 1;
                std::string& out_text = text[slot];
                out_text.clear();
                long long count = 0;
                auto keep = [&](const arc_matrix& b) {
                  char record_text[record_text_size];
                  out_text.append(record_text, format_record(k, m, b, value_format::plain, record_text));
                  ++count;
                };
                rows_from(a, k, m, 1, low[slot], high[slot], keep);
                found[slot] = count;
              },
              [&](int slot) {
                out.write_formatted(text[slot].data(), text[slot].size(), found[slot]);
                written += found[slot];
                // A slot keeps the storage of a large job only until it is
                // written, so that the window's memory stays bounded however
                // long the list is.
                if (text[slot].capacity() > slot_text_bytes) std::string().swap(text[slot]);
              });
  out.write_list_end(m, list_end::work, written);
  out.commit();
}

}  // namespace arcs
