// The exponent form of the canonicity tests against the code form: every
// role exchange, done on exponents and read back, gives the matrix of the
// code-form operation, and the row-order decision gives the same verdict.

#include "support/keep_flag.h"
#include "support/log_matrix.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "support/arc_model.h"
#include "support/order_listing_test.h"

namespace arcs {
namespace {

constexpr int orders[] = {3, 4, 5, 7, 8, 9, 11, 13, 16, 17, 19, 23, 25, 27, 29, 31, 32};

// Rows 1 .. k-1, columns 1 .. m-1 of w read back as codes.
arc_matrix codes_of(const log_tables& t, const log_matrix& w, const arc_matrix& frame, int k,
                    int m) {
  arc_matrix a = frame;
  for (int i = 1; i < k; ++i)
    for (int j = 1; j < m; ++j) a[i][j] = t.code_of[w.e[i][j]];
  return a;
}

bool same_block(const arc_matrix& a, const arc_matrix& b, int k, int m) {
  for (int i = 1; i < k; ++i)
    for (int j = 1; j < m; ++j)
      if (a[i][j] != b[i][j]) return false;
  return true;
}

class ExponentForm : public test::order_listing_test {
 protected:
  void SetUp() override {
    order_listing_test::SetUp();
    lab = test::field_model(q, listing);
    rng.seed(static_cast<unsigned>(31 * q + listing));
  }

  test::field_model lab;
  std::mt19937 rng;
};

TEST_P(ExponentForm, LogTablesInvertEachOtherAndGiveOneMinus) {
  ASSERT_EQ(f.log.order_minus_one, q - 1);
  std::vector<bool> seen(static_cast<std::size_t>(q), false);
  for (int e = 0; e < q - 1; ++e) {
    const int code = f.log.code_of[e];
    ASSERT_GE(code, 1);
    ASSERT_LT(code, q);
    EXPECT_FALSE(seen[static_cast<std::size_t>(code)]) << "code " << code << " twice";
    seen[static_cast<std::size_t>(code)] = true;
    EXPECT_EQ(f.log.log_of[code], e);
    if (e > 0) {
      EXPECT_EQ(f.log.code_of[f.log.one_minus[e]], f.one_minus_tab[code]);
    }
  }
  // code_of is a power sequence: g^(e+1) = g^e * g.
  for (int e = 0; e + 1 < q - 1; ++e)
    EXPECT_EQ(f.log.code_of[e + 1], f.mul_tab[f.log.code_of[e]][f.log.code_of[1]]);
}

TEST_P(ExponentForm, RoleExchangesMatchTheCodeForm) {
  for (int k = 2; k <= 6; ++k)
    for (int m = 2; m <= 6 && k + m <= q + 1; ++m)
      for (int trial = 0; trial < 4; ++trial) {
        const arc_matrix a = test::random_arc(k, m, rng, lab);
        log_matrix w;
        log_from_codes(f.log, w, a, k, m);
        ASSERT_TRUE(same_block(codes_of(f.log, w, a, k, m), a, k, m));

        log_matrix to;
        arc_matrix expected = a;
        log_map_one_minus(f.log, to, w, k, m);
        map_entries_unary(f, expected, k, m);
        EXPECT_TRUE(same_block(codes_of(f.log, to, a, k, m), expected, k, m))
            << "U, k " << k << " m " << m;
        for (int c = 1; c < m; ++c) {
          expected = a;
          log_normalize_rows_by_column(f.log, to, w, k, c);
          normalize_rows_by_column(f, expected, k, m, c);
          EXPECT_TRUE(same_block(codes_of(f.log, to, a, k, m), expected, k, m)) << "C(" << c << ")";
        }
        for (int r = 1; r < k; ++r) {
          expected = a;
          log_normalize_columns_by_row(f.log, to, w, k, r);
          normalize_columns_by_row(f, expected, k, m, r);
          EXPECT_TRUE(same_block(codes_of(f.log, to, a, k, m), expected, k, m)) << "R(" << r << ")";
        }
        // In place, as the chains use them, composed.
        expected = a;
        log_matrix in_place = w;
        log_normalize_rows_by_column(f.log, in_place, in_place, k, 1);
        log_map_one_minus(f.log, in_place, in_place, k, m);
        log_normalize_columns_by_row(f.log, in_place, in_place, k, k - 1);
        normalize_rows_by_column(f, expected, k, m, 1);
        map_entries_unary(f, expected, k, m);
        normalize_columns_by_row(f, expected, k, m, k - 1);
        EXPECT_TRUE(same_block(codes_of(f.log, in_place, a, k, m), expected, k, m))
            << "C U R chain";
      }
}

TEST_P(ExponentForm, RowOrderDecisionMatchesTheCodeForm) {
  for (int k = 2; k <= 7; ++k)
    for (int m = 2; m <= 7 && k + m <= q + 1; ++m)
      for (int trial = 0; trial < 6; ++trial) {
        const arc_matrix s = test::random_arc(k, m, rng, lab);
        // Candidates: s itself, s in other frames, and an unrelated arc.
        std::vector<arc_matrix> candidates{s, test::random_arc(k, m, rng, lab)};
        for (int c = 1; c < m; ++c) {
          arc_matrix x = s;
          normalize_rows_by_column(f, x, k, m, c);
          candidates.push_back(x);
          map_entries_unary(f, x, k, m);
          candidates.push_back(x);
        }
        for (int r = 1; r < k; ++r) {
          arc_matrix x = s;
          normalize_columns_by_row(f, x, k, m, r);
          candidates.push_back(x);
        }
        for (const arc_matrix& x : candidates) {
          log_matrix w;
          log_from_codes(f.log, w, x, k, m);
          const bool expected = some_row_order_smaller(s, x, k, m);
          EXPECT_EQ(log_row_order_smaller(f.log, s, w, k, m), expected) << "k " << k << " m " << m;
          const long long calls = perm_search_calls;
          EXPECT_EQ(log_perm_search(f.log, s, w, k, m), expected);
          EXPECT_EQ(perm_search_calls, calls + 1);
        }
      }
}

INSTANTIATE_TEST_SUITE_P(AllFields, ExponentForm,
                         ::testing::Combine(::testing::ValuesIn(orders), ::testing::Values(1, 2)),
                         test::order_listing_name);

}  // namespace
}  // namespace arcs
