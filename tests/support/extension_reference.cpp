#include "support/keep_flag.h"
#include "support/extension_reference.h"

#include <algorithm>

#include "extension/row_search.h"
#include "support/arc_model.h"
#include "field/det.h"
#include "passes/extend_pass.h"

namespace arcs {
namespace {

// Square submatrices of order t through entry (k-1, j): rows (k-1, r1, ...)
// with old rows r1 < r2 < ... from 0 .. k-2, columns (j, c1, ...) with
// earlier columns c1 < c2 < ... from 0 .. j-1, nested r1, c1, r2, c2, ...
struct minor_test {
  const field_context& f;
  const arc_matrix& a;
  int k;
  int j;
  int t;
  const int* rows[max_rows];  // the picked rows, rows[l] = a[row_index[l]]
  int row_index[max_rows];
  int cols[max_rows];

  bool nonzero_from(int level) noexcept {
    if (level == t) return gf_det(f, t, rows, cols) != 0;
    for (int rr = (level == 1 ? 0 : row_index[level - 1] + 1); rr <= k - 2; ++rr) {
      row_index[level] = rr;
      rows[level] = a[rr];
      for (int c = (level == 1 ? 0 : cols[level - 1] + 1); c < j; ++c) {
        cols[level] = c;
        if (!nonzero_from(level + 1)) return false;
      }
    }
    return true;
  }
};

}  // namespace

bool column_minors_nonzero(const field_context& f, const arc_matrix& a, int k, int j) noexcept {
  const int largest = j + 1 < k ? j + 1 : k;
  for (int t = 2; t <= largest; ++t) {
    minor_test test{f, a, k, j, t, {}, {}, {}};
    test.rows[0] = a[k - 1];
    test.row_index[0] = k - 1;
    test.cols[0] = j;
    if (!test.nonzero_from(1)) return false;
  }
  return true;
}

void extension_prefilter(const field_context& f, const arc_matrix& a, int k, int m) noexcept {
  keep_flag = prefilter_keeps(f, a, k, m) ? 1 : 0;
}

void enumerate_new_rows(const field_context& f, arc_matrix& a, int k, int m,
                        std::vector<int>& kept) {
  a[k - 1][0] = 1;
  new_row_tables tables;
  tables.prepare(f, a, k, m);
  search_new_rows(
      tables, f, a, k, m, row_range{},
      [&](const arc_matrix& b) { return prefilter_keeps(f, b, k, m); },
      [&](const arc_matrix& b) { kept.insert(kept.end(), b[k - 1] + 1, b[k - 1] + m); });
}

namespace {

void model_rows_from(const test::field_model& f, arc_matrix& a, int k, int m, int j,
                     std::vector<std::vector<int>>& rows) {
  for (const int v : test::admissible_entries(a, k - 1, j, f)) {
    a[k - 1][j] = v;
    if (j + 1 < m)
      model_rows_from(f, a, k, m, j + 1, rows);
    else
      rows.emplace_back(a[k - 1] + 1, a[k - 1] + m);
  }
  a[k - 1][j] = 0;
}

}  // namespace

std::vector<std::vector<int>> new_rows_by_model(const test::field_model& f, arc_matrix a, int k,
                                                int m) {
  a[k - 1][0] = 1;
  std::vector<std::vector<int>> rows;
  model_rows_from(f, a, k, m, 1, rows);
  std::sort(rows.begin(), rows.end());
  return rows;
}

}  // namespace arcs
