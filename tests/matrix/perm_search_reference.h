#pragma once
// The row-order search written out step by step from the matrix operations:
// W copied into L with its columns sorted by row 1 and compared with S; then
// six nested levels x9 .. x4 (level p, where row p exists, brings the row in
// position x_p into position p) and, inside them, the exchanges of rows
// (1 2), (2 3), (3 1), (1 2), (2 3) that run through the six orders of the
// rows left in positions 1 .. 3. After every exchange the columns are sorted
// again by the new row 1 and L is compared with S; the first smaller L ends
// the search. The bounds are those of perm_bounds_for(k).

#include "support/keep_flag.h"
#include "matrix/arc_matrix.h"

namespace arcs::test {

// `seen` is called with L after every comparison. Returns keep_flag: 0 as
// soon as some L is smaller than S, else 1.
template <class Seen>
int enumerate_row_orders(const arc_matrix& s, const arc_matrix& w, int k, int m, Seen&& seen) {
  arc_matrix l{};
  auto refill = [&] {
    for (int i = 1; i < k; ++i)
      for (int j = 1; j < m; ++j) l[i][j] = w[i][j];
  };
  auto sort_and_compare = [&] {
    sort_columns_by_first_row(l, k, m);
    const int result = compare_and_flag(s, l, k, m);
    seen(static_cast<const arc_matrix&>(l));
    return result;
  };
  const perm_bounds b = perm_bounds_for(k);
  refill();
  if (sort_and_compare() == 0 || k <= 2) return keep_flag;
  for (int x9 = 0; x9 < b.bound[9]; ++x9)
    for (int x8 = 0; x8 < b.bound[8]; ++x8)
      for (int x7 = 0; x7 < b.bound[7]; ++x7)
        for (int x6 = 0; x6 < b.bound[6]; ++x6)
          for (int x5 = 0; x5 < b.bound[5]; ++x5)
            for (int x4 = 0; x4 < b.bound[4]; ++x4) {
              refill();
              const int x[] = {x9, x8, x7, x6, x5, x4};
              for (int level = 0; level < 6; ++level) {
                const int p = 9 - level;
                if (x[level] > 0) {
                  swap_rows(l, m, x[level], p);
                  if (sort_and_compare() == 0) return keep_flag;
                }
              }
              for (int t = 0; t < b.rotations; ++t) {
                swap_rows(l, m, t % 3 + 1, (t + 1) % 3 + 1);
                if (sort_and_compare() == 0) return keep_flag;
              }
            }
  return keep_flag;
}

inline int literal_perm_search(const arc_matrix& s, const arc_matrix& w, int k, int m) {
  return enumerate_row_orders(s, w, k, m, [](const arc_matrix&) {});
}

}  // namespace arcs::test
