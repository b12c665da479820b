#include "passes/complete_pass.h"

#include "field/det.h"
#include "passes/engine.h"
#include "passes/record_minors.h"

namespace arcs {
namespace {

// The values 2 .. q-1 of entry (level, m) of the candidate column that make
// a square submatrix singular, as a bit mask: the submatrices on row
// `level`, rows below it from 0 .. level-1, the candidate column and
// columns from 0 .. m-1, of every size from 2. The entry stands first in
// the row and the column list, so a determinant through it is
// d(v) = d(0) + v * M, with M the minor on the earlier rows and the arc's
// columns alone, which is non-zero as the record is an arc: each submatrix
// forbids exactly the value -d(0) / M. Here from two determinants per
// submatrix, for the arcs whose minors record_minors does not keep.
struct column_determinants {
  const field_context& f;
  arc_matrix& a;
  int m;
  int level;
  int size;
  unsigned candidates;
  const int* rows[max_rows];  // the picked rows, rows[t] = a[row index]
  int row_index[max_rows];
  int cols[max_rows];
  unsigned forbidden;

  // False once every candidate value is forbidden: nothing is left to find.
  bool collect_from(int t) noexcept {
    if (t == size) {
      a[level][m] = 0;
      const int d0 = gf_det(f, size, rows, cols);
      const int minor = size == 2 ? rows[1][cols[1]] : gf_det(f, size - 1, rows + 1, cols + 1);
      if (minor != 0)
        forbidden |= 1u << f.mul_tab[f.neg_tab[d0]][f.inv_tab[minor]];
      else if (d0 == 0)
        forbidden = ~0u;
      return (forbidden & candidates) != candidates;
    }
    for (int c = (t == 1 ? 0 : cols[t - 1] + 1); c < m; ++c) {
      cols[t] = c;
      for (int rr = (t == 1 ? 0 : row_index[t - 1] + 1); rr < level; ++rr) {
        row_index[t] = rr;
        rows[t] = a[rr];
        if (!collect_from(t + 1)) return false;
      }
    }
    return true;
  }
};

unsigned forbidden_column_entries(const field_context& f, arc_matrix& a, int m,
                                  int level) noexcept {
  const int q = f.order;
  const unsigned candidates = ((q >= 32 ? 0u : (1u << q)) - 1u) & ~3u;
  unsigned forbidden = 0;
  for (int size = 2; size <= level + 1; ++size) {
    column_determinants test{f, a, m, level, size, candidates, {}, {}, {}, forbidden};
    test.rows[0] = a[level];
    test.row_index[0] = level;
    test.cols[0] = m;
    const bool open = test.collect_from(1);
    forbidden = test.forbidden;
    if (!open) break;
  }
  return forbidden;
}

// The search for a new column below entry `level`, its entries so far in
// column[0 .. level-1] and in column m of a: from the arc's minors when
// they were kept, else from the determinants.
struct column_search {
  const field_context& f;
  const record_minors& minors;
  arc_matrix& a;
  int k;
  int m;
  int column[max_rows];

  bool from(int level) noexcept {
    if (level == k) return true;
    const unsigned forbidden = minors.kept() ? minors.forbidden_in_column(f, column, level)
                                             : forbidden_column_entries(f, a, m, level);
    for (int v = 2; v < f.order; ++v) {
      if (forbidden & (1u << v)) continue;
      a[level][m] = column[level] = v;
      if (from(level + 1)) return true;
    }
    return false;
  }
};

}  // namespace

bool extension_search(const field_context& f, arc_matrix& a, int k, int m) noexcept {
  record_minors minors;
  minors.build_columns(f, a, k, m);
  column_search search{f, minors, a, k, m, {}};
  for (int i = 0; i < k; ++i) search.column[i] = a[i][m];
  return search.from(1);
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
