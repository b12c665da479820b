#include "passes/complete_pass.h"

#include "field/det.h"
#include "passes/engine.h"

namespace arcs {
namespace {

// Does every square submatrix on row `level`, rows below it from 0 .. level-1
// and the candidate column with columns from 0 .. m-1 have a non-zero
// determinant? Sizes rise from 2; columns and rows are chosen alternately,
// c1 outermost.
struct candidate_test {
  const field_context& f;
  const arc_matrix& a;
  int m;
  int level;
  int size;
  const int* rows[max_rows];  // the picked rows, rows[t] = a[row index]
  int row_index[max_rows];
  int cols[max_rows];

  bool choices_nonzero(int t) noexcept {
    if (t == size) return gf_det(f, size, rows, cols) != 0;
    for (int c = (t == 1 ? 0 : cols[t - 1] + 1); c < m; ++c) {
      cols[t] = c;
      for (int rr = (t == 1 ? 0 : row_index[t - 1] + 1); rr < level; ++rr) {
        row_index[t] = rr;
        rows[t] = a[rr];
        if (!choices_nonzero(t + 1)) return false;
      }
    }
    return true;
  }
};

bool entry_admissible(const field_context& f, const arc_matrix& a, int m, int level) noexcept {
  for (int size = 2; size <= level + 1; ++size) {
    candidate_test test{f, a, m, level, size, {}, {}, {}};
    test.rows[0] = a[level];
    test.row_index[0] = level;
    test.cols[0] = m;
    if (!test.choices_nonzero(1)) return false;
  }
  return true;
}

bool search_from(const field_context& f, arc_matrix& a, int k, int m, int level) noexcept {
  if (level == k) return true;
  for (int v = 2; v < f.order; ++v) {
    a[level][m] = v;
    if (entry_admissible(f, a, m, level) && search_from(f, a, k, m, level + 1)) return true;
  }
  return false;
}

}  // namespace

bool extension_search(const field_context& f, arc_matrix& a, int k, int m) noexcept {
  return search_from(f, a, k, m, 1);
}

bool is_complete(const field_context& f, const arc_matrix& record, int k, int m) noexcept {
  arc_matrix a = record;
  a[0][m] = 1;
  return !extension_search(f, a, k, m);
}

void complete_records(const field_context& f, thread_window& window, record_source& in,
                      record_sink& out) {
  const int k = in.header().rows, m = in.header().columns();
  filter_records(window, in, out,
                 [&](const arc_matrix& record) { return is_complete(f, record, k, m); });
}

record_counter complete_pass(const pass_context& run, final_list input, int r, int n) {
  const int q = run.field.order;
  const bool archo = input == final_list::archo;
  return list_to_list(
      run, arc_list_name(archo ? "archo-" : "arc-", q, r, n),
      [=](const list_header& h) {
        return arc_list_name(archo ? "completo-" : "complete-", q, r, h.points);
      },
      list_end::plain, stage_job::complete);
}

}  // namespace arcs
