#pragma once
// Helpers shared by the matrix tests: whole-array comparison and printing of
// arc matrices, the brute-force smallest row order, and a sweep that compares
// perm_search and some_row_order_smaller with the literal enumeration on
// random records of one field context.

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "support/keep_flag.h"
#include "matrix/arc_matrix.h"
#include "perm_search_reference.h"
#include "support/arc_model.h"

namespace arcs::test {

// Equal in every entry of the array, inside the record or not.
inline bool same(const arc_matrix& a, const arc_matrix& b) {
  for (int i = 0; i < max_rows; ++i)
    for (int j = 0; j < row_stride; ++j)
      if (a[i][j] != b[i][j]) return false;
  return true;
}

inline std::string show(const arc_matrix& a, int k, int m) {
  std::string text;
  for (int i = 0; i < k; ++i) {
    for (int j = 0; j < m; ++j) text += " " + std::to_string(a[i][j]);
    text += "\n";
  }
  return text;
}

// Rows 1 .. k-1 of W in the given order (order[0] goes to row 1), columns
// sorted by the new row 1; row 0 and column 0 left zero.
inline arc_matrix row_order_image(const arc_matrix& w, int k, int m, const std::vector<int>& order) {
  std::vector<int> cols(m - 1);
  std::iota(cols.begin(), cols.end(), 1);
  std::sort(cols.begin(), cols.end(),
            [&](int x, int y) { return w[order[0]][x] < w[order[0]][y]; });
  arc_matrix l{};
  for (int i = 1; i < k; ++i)
    for (int j = 1; j < m; ++j) l[i][j] = w[order[i - 1]][cols[j - 1]];
  return l;
}

// The smallest row order of W, by trying every one; in normal form.
inline arc_matrix smallest_row_order(const arc_matrix& w, int k, int m) {
  std::vector<int> order(k - 1);
  std::iota(order.begin(), order.end(), 1);
  arc_matrix best = row_order_image(w, k, m, order);
  while (std::next_permutation(order.begin(), order.end())) {
    const arc_matrix l = row_order_image(w, k, m, order);
    if (std::lexicographical_compare(&l.e[1][0], &l.e[k][0], &best.e[1][0], &best.e[k][0]))
      best = l;
  }
  for (int i = 0; i < k; ++i) best[i][0] = 1;
  for (int j = 0; j < m; ++j) best[0][j] = 1;
  return best;
}

// Random records over the field of `f`, in its labelling, and the verdicts on them.
class perm_search_sweep {
 public:
  perm_search_sweep(const field_context& f, unsigned seed)
      : f_(f), lab_(f.order, f.listing), rng_(seed) {}

  // Both production entries give the literal verdict, read only their inputs,
  // and set keep_flag whatever it held before. Returns the verdict.
  int check(const arc_matrix& s, const arc_matrix& w, int k, int m, const char* what) {
    const int expected = literal_perm_search(s, w, k, m);
    const arc_matrix s_copy = s, w_copy = w;
    for (int preset : {0, 1}) {
      keep_flag = preset;
      perm_search(s, w, k, m);
      EXPECT_EQ(keep_flag, expected) << what << ", q = " << f_.order << ", listing " << f_.listing
                                     << ", k = " << k << ", m = " << m << "\nS\n"
                                     << show(s, k, m) << "W\n" << show(w, k, m);
    }
    EXPECT_EQ(some_row_order_smaller(s, w, k, m), expected == 0) << what;
    EXPECT_TRUE(same(s, s_copy));
    EXPECT_TRUE(same(w, w_copy));
    // Row 0 and column 0 play no part: the same verdict whatever they hold.
    arc_matrix s_marked = s, w_marked = w;
    for (int i = 0; i < k; ++i) s_marked[i][0] = w_marked[i][0] = 99;
    for (int j = 0; j < m; ++j) s_marked[0][j] = w_marked[0][j] = 99;
    perm_search(s_marked, w_marked, k, m);
    EXPECT_EQ(keep_flag, expected) << what << ", row 0 and column 0 marked";
    ++checked;
    rejected += expected == 0;
    return expected;
  }

  // S random; W = S, a row shuffle of S, S in another frame, another arc; and
  // S the smallest row order of W, as it is, with W shuffled, and with one
  // entry raised (rejected) or lowered (kept), so that near ties reach the
  // last rows of the search.
  void run(int max_k, int max_m, int records_small_k, int records_large_k) {
    for (int k = 2; k <= max_k; ++k) {
      const int top_m = std::min(f_.order + 1 - k, max_m);
      if (top_m < 2) continue;
      const int records = k <= 5 ? records_small_k : records_large_k;
      for (int t = 0; t < records; ++t) {
        const int m = 2 + static_cast<int>(rng_() % (top_m - 1));
        const arc_matrix s = random_arc(k, m, rng_, lab_);
        check(s, s, k, m, "W = S");
        check(s, rows_shuffled(s, k), k, m, "W = S, rows shuffled");
        check(s, renormalised(s, k, m), k, m, "W = S in another frame");
        check(s, random_arc(k, m, rng_, lab_), k, m, "W another arc");

        const arc_matrix w = renormalised(s, k, m);
        const arc_matrix best = smallest_row_order(w, k, m);
        EXPECT_EQ(check(best, w, k, m, "S smallest"), 1);
        EXPECT_EQ(check(best, rows_shuffled(best, k), k, m, "S smallest, W its shuffle"), 1);
        const int i = 1 + static_cast<int>(rng_() % (k - 1));
        const int j = 1 + static_cast<int>(rng_() % (m - 1));
        arc_matrix raised = best, lowered = best;
        ++raised[i][j];
        --lowered[i][j];
        EXPECT_EQ(check(raised, w, k, m, "S smallest, one entry raised"), 0);
        EXPECT_EQ(check(lowered, w, k, m, "S smallest, one entry lowered"), 1);
        arc_matrix last_raised = best;
        ++last_raised[k - 1][m - 1];
        EXPECT_EQ(check(last_raised, w, k, m, "S smallest, last entry raised"), 0);
      }
    }
  }

  int checked = 0;
  int rejected = 0;

 private:
  arc_matrix renormalised(arc_matrix a, int k, int m) {
    const int steps = 1 + static_cast<int>(rng_() % 3);
    for (int t = 0; t < steps; ++t) {
      auto pick = [&](int bound) { return 1 + static_cast<int>(rng_() % (bound - 1)); };
      switch (rng_() % 3) {
        case 0: normalize_columns_by_row(f_, a, k, m, pick(k)); break;
        case 1: normalize_rows_by_column(f_, a, k, m, pick(m)); break;
        case 2: map_entries_unary(f_, a, k, m); break;
      }
    }
    return a;
  }

  arc_matrix rows_shuffled(const arc_matrix& a, int k) {
    std::vector<int> order(k - 1);
    std::iota(order.begin(), order.end(), 1);
    std::shuffle(order.begin(), order.end(), rng_);
    arc_matrix b = a;
    for (int i = 1; i < k; ++i)
      for (int j = 0; j < row_stride; ++j) b[i][j] = a[order[i - 1]][j];
    return b;
  }

  const field_context& f_;
  field_model lab_;
  std::mt19937 rng_;
};

}  // namespace arcs::test
