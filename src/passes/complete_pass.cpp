#include "passes/complete_pass.h"

#include <string>

#include "arclist/arclist.h"
#include "field/run.h"
#include "field/tables.h"
#include "passes/parallel.h"

namespace arcs {
namespace {

// Does every square submatrix on row `level`, rows below it from 0 .. level-1
// and the candidate column with columns from 0 .. m-1 have a non-zero
// determinant? Sizes rise from 2; columns and rows are chosen alternately,
// c1 outermost.
struct candidate_test {
  const arc_matrix& a;
  int m;
  int level;
  int size;
  int rows[max_rows];
  int cols[max_rows];

  bool choices_nonzero(int t) noexcept {
    if (t == size) return gf_det(size, a.e, rows, cols) != 0;
    for (int c = (t == 1 ? 0 : cols[t - 1] + 1); c < m; ++c) {
      cols[t] = c;
      for (int rr = (t == 1 ? 0 : rows[t - 1] + 1); rr < level; ++rr) {
        rows[t] = rr;
        if (!choices_nonzero(t + 1)) return false;
      }
    }
    return true;
  }
};

bool entry_admissible(const arc_matrix& a, int m, int level) noexcept {
  for (int size = 2; size <= level + 1; ++size) {
    candidate_test test{a, m, level, size, {}, {}};
    test.rows[0] = level;
    test.cols[0] = m;
    if (!test.choices_nonzero(1)) return false;
  }
  return true;
}

bool search_from(arc_matrix& a, int k, int m, int level) noexcept {
  if (level == k) return true;
  for (int v = 2; v < q; ++v) {
    a[level][m] = v;
    if (entry_admissible(a, m, level) && search_from(a, k, m, level + 1)) return true;
  }
  return false;
}

bool complete(const arc_matrix& record, int k, int m) {
  arc_matrix a = record;
  a[0][m] = 1;
  return !extension_search(a, k, m);
}

}  // namespace

bool extension_search(arc_matrix& a, int k, int m) noexcept { return search_from(a, k, m, 1); }

void complete_pass(const char* prefix) {
  if (!is_supported_order(q)) return;
  const std::string input = std::string(prefix) + std::to_string(q) + "-" + std::to_string(r) +
                            "-" + std::to_string(arc_size) + ".txt";
  list_reader in(input);
  int points = 0, k = 0;
  in.read_list_header(points, k);
  const int m = arc_size - r - 1;
  // "archo-" lists give "completo-" lists: the 'o' at position 4 tells them apart.
  const char* output_prefix = input[4] == 'o' ? "completo-" : "complete-";
  list_writer out(arc_list_name(output_prefix, q, r, points));
  out.write_list_header(q, points, k);
  fill_tables(complete_tables);
  reset_record_counter();
  filter_records(in, out, r + 1, m, complete);
  out.write_list_end(m, list_end::counted);
  out.commit();
}

}  // namespace arcs
