// Determinants of square submatrices by cofactor expansion through the tables,
// checked against row reduction in the tests' field model and the permutation
// expansion written here with the gf_* functions, in both listings.

#include "field/det.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "field/gf.h"
#include "field/tables.h"
#include "support/field_model.h"
#include "support/order_listing_test.h"

namespace arcs {
namespace {

using test::field_orders;

// A record-shaped array: rows 0 .. 9, columns 0 .. 30 hold the entries.
constexpr int held_rows = 10;
// Column draws stay below this bound, so the extra int at index 31 of each row is filled by
// fill_random but is not listed by the tests.
constexpr int usable_columns = 31;
using test_matrix = int[held_rows][usable_columns + 1];

// The row pointers of the listed rows, as gf_det takes them.
std::vector<const int*> row_pointers(const test_matrix& a, const std::vector<int>& rows) {
  std::vector<const int*> p;
  // The pointers refer into a itself, so a must outlive the result, and later writes to a are seen
  // through them.
  for (int r : rows) p.push_back(a[r]);
  return p;
}

// The sign of the permutation perm of 0 .. k-1: +1 or -1.
int permutation_sign(const std::vector<int>& perm) {
  int sign = 1;
  // Each pair standing in the wrong order flips the sign once. For {2, 0, 1} the pairs (2, 0) and
  // (2, 1) are inverted, two flips, so the sign is +1.
  for (std::size_t i = 0; i < perm.size(); ++i)
    for (std::size_t j = i + 1; j < perm.size(); ++j)
      if (perm[i] > perm[j]) sign = -sign;
  return sign;
}

// det S = sum over permutations s of sign(s) * prod S[i][s(i)], in A-list codes.
int leibniz_det(int q, const std::vector<std::vector<int>>& s) {
  std::vector<int> perm(s.size());
  // next_permutation reaches all k! arrangements only when it starts from the ascending one. It
  // returns false after the last, which ends the loop.
  std::iota(perm.begin(), perm.end(), 0);
  int sum = 0;
  do {
    int term = 1;
    for (std::size_t i = 0; i < s.size(); ++i) term = gf_mul(q, term, s[i][perm[i]]);
    // An odd permutation's term is subtracted by adding its negative. In characteristic 2 gf_neg
    // returns its argument, so there the sign has no effect.
    sum = gf_add(q, sum, permutation_sign(perm) > 0 ? term : gf_neg(q, term));
  } while (std::next_permutation(perm.begin(), perm.end()));
  return sum;
}

// Matrix entries are labels of the run's listing, while the gf_* functions and the reference
// determinant work on A-list codes. The helpers convert on the way in and back on the way out, so
// that the tests compare labels with labels.
class Det : public test::order_listing_test {
 protected:
  void SetUp() override {
    // The base must go first, because the model and the seed below are made from the run's q and
    // listing.
    order_listing_test::SetUp();
    lab = test::field_model(q, listing);
    // The seed differs for each pair, since listing is 1 or 2: q = 9 in listing 2 gives 92. A
    // failing run can therefore be repeated with the same matrices.
    rng.seed(static_cast<unsigned>(q * 10 + listing));
  }

  void fill_random(test_matrix& a) {
    std::uniform_int_distribution<int> element(0, q - 1);
    for (auto& row : a)
      for (int& v : row) v = element(rng);
  }
  // k distinct indices below `bound`, in random order.
  std::vector<int> random_list(int k, int bound) {
    // Shuffling the whole range and keeping its first k entries gives distinct indices without
    // redrawing. It needs k <= bound, since a longer resize would append zeros and so repeat index
    // 0.
    std::vector<int> all(bound);
    std::iota(all.begin(), all.end(), 0);
    std::shuffle(all.begin(), all.end(), rng);
    all.resize(k);
    return all;
  }
  // The order of rows and cols is kept, not sorted, because it decides the sign of the
  // determinant.
  std::vector<std::vector<int>> submatrix_codes(const test_matrix& a, const std::vector<int>& rows,
                                                const std::vector<int>& cols) const {
    std::vector<std::vector<int>> s(rows.size(), std::vector<int>(cols.size()));
    for (std::size_t i = 0; i < rows.size(); ++i)
      for (std::size_t j = 0; j < cols.size(); ++j) s[i][j] = lab.code(a[rows[i]][cols[j]]);
    return s;
  }
  int reference(const test_matrix& a, const std::vector<int>& rows,
                const std::vector<int>& cols) const {
    return lab.label(test::determinant(lab, submatrix_codes(a, rows, cols)));
  }
  // cols is taken by value because gf_det receives a mutable pointer to it, so the caller's list
  // stays as it was. The temporary vector of row pointers lives until the call has returned.
  int det(const test_matrix& a, const std::vector<int>& rows, std::vector<int> cols) const {
    return gf_det(f, static_cast<int>(rows.size()), row_pointers(a, rows).data(), cols.data());
  }
  // gf_neg expects a code, so the label is converted both ways. In GF(7), listing 2, label 1 is
  // code 1, its negative is code 6 = 3^3, and that has label 4.
  int negative(int label) const { return lab.label(gf_neg(q, lab.code(label))); }

  test::field_model lab;
  std::mt19937 rng;
};

TEST_P(Det, AgreesWithRowReductionOnRandomSubmatrices) {
  struct sweep {
    int k;
    int count;
  };
  // The expansion has k! terms, 2 for k = 2 but 40320 for k = 8, so the number of tries falls as k
  // grows.
  const sweep sweeps[] = {{2, 80}, {3, 80}, {4, 60}, {5, 40}, {6, 20}, {7, 3}, {8, 2}};
  test_matrix a;
  int zeros = 0;
  for (const sweep& s : sweeps)
    for (int t = 0; t < s.count; ++t) {
      fill_random(a);
      const std::vector<int> rows = random_list(s.k, held_rows);
      const std::vector<int> cols = random_list(s.k, usable_columns);
      const int expected = reference(a, rows, cols);
      // Counts the singular submatrices met by chance, for the check at the end of the test.
      zeros += expected == 0;
      ASSERT_EQ(det(a, rows, cols), expected) << "k = " << s.k << ", try " << t;
    }
  // Small fields give singular submatrices by chance; larger ones get them here:
  // the last listed row made a combination of two others.
  std::uniform_int_distribution<int> element(0, q - 1);
  // k starts at 3 so that the last listed row differs from the two it is built from.
  for (int k = 3; k <= 7; ++k)
    for (int t = 0; t < 5; ++t) {
      fill_random(a);
      const std::vector<int> rows = random_list(k, held_rows);
      const std::vector<int> cols = random_list(k, usable_columns);
      // Either coefficient may be zero. The last row is then a multiple of one row or all zeros,
      // and the submatrix is still singular.
      const int x = lab.code(element(rng)), y = lab.code(element(rng));
      for (int c : cols)
        a[rows[k - 1]][c] = lab.label(gf_add(q, gf_mul(q, x, lab.code(a[rows[0]][c])),
                                             gf_mul(q, y, lab.code(a[rows[1]][c]))));
      // The model confirms that the construction really is singular before gf_det is asked about
      // it.
      ASSERT_EQ(reference(a, rows, cols), 0);
      ASSERT_EQ(det(a, rows, cols), 0) << "k = " << k;
    }
  // In these fields a random submatrix is often singular: for k = 2 and q = 5 the chance is 1 -
  // (24/25)(4/5), about 0.23. Without a zero among so many tries, the first loop would not have
  // tested that result.
  if (q <= 5) {
    EXPECT_GT(zeros, 0);
  }
}

TEST_P(Det, AgreesWithThePermutationExpansion) {
  test_matrix a;
  // leibniz_det visits all k! permutations for each matrix, already 720 at k = 6.
  for (int k = 2; k <= 6; ++k)
    for (int t = 0; t < 10; ++t) {
      fill_random(a);
      const std::vector<int> rows = random_list(k, held_rows);
      const std::vector<int> cols = random_list(k, usable_columns);
      ASSERT_EQ(det(a, rows, cols), lab.label(leibniz_det(q, submatrix_codes(a, rows, cols))))
          << "k = " << k;
    }
}

TEST_P(Det, ExchangingTwoListedRowsOrColumnsNegates) {
  test_matrix a;
  for (int k = 2; k <= 6; ++k)
    for (int t = 0; t < 4; ++t) {
      fill_random(a);
      const std::vector<int> rows = random_list(k, held_rows);
      const std::vector<int> cols = random_list(k, usable_columns);
      const int d = det(a, rows, cols);
      for (int i = 0; i < k; ++i)
        for (int j = i + 1; j < k; ++j) {
          // Fresh copies for each pair keep the change to one exchange per list, which is what
          // flips the sign exactly once.
          std::vector<int> rows2 = rows, cols2 = cols;
          std::swap(rows2[i], rows2[j]);
          std::swap(cols2[i], cols2[j]);
          ASSERT_EQ(det(a, rows2, cols), negative(d)) << "k = " << k << ", rows " << i << ", " << j;
          ASSERT_EQ(det(a, rows, cols2), negative(d)) << "k = " << k << ", cols " << i << ", " << j;
          // Both exchanges together flip the sign twice and so give d again.
          ASSERT_EQ(det(a, rows2, cols2), d);
        }
    }
}

TEST_P(Det, RepeatedRowOrColumnGivesZero) {
  test_matrix a;
  for (int k = 2; k <= 7; ++k)
    for (int t = 0; t < 3; ++t) {
      fill_random(a);
      std::vector<int> rows = random_list(k, held_rows);
      std::vector<int> cols = random_list(k, usable_columns);
      std::uniform_int_distribution<int> position(0, k - 1);
      const int i = position(rng);
      // The offset from i runs from 1 to k - 1, so j differs from i. With k = 5, i = 3 and a draw
      // of 4, j = (3 + 1 + 0) % 5 = 4. For k = 2 the remainder is 0 and j is the other position.
      const int j = (i + 1 + position(rng) % (k - 1)) % k;
      std::vector<int> rows2 = rows, cols2 = cols;
      rows2[j] = rows2[i];
      cols2[j] = cols2[i];
      EXPECT_EQ(det(a, rows2, cols), 0) << "k = " << k;
      EXPECT_EQ(det(a, rows, cols2), 0) << "k = " << k;
      // Two different matrix rows with equal entries in the listed columns.
      for (int c : cols) a[rows[j]][c] = a[rows[i]][c];
      EXPECT_EQ(det(a, rows, cols), 0) << "k = " << k;
    }
}

// Row lists that permute the rows of the identity: the determinant is the sign.
TEST_P(Det, PermutedIdentityGivesTheSign) {
  // The braces zero the array, which the test needs because only the diagonal is set afterwards.
  test_matrix a{};
  for (int i = 0; i < held_rows; ++i) a[i][i] = 1;
  // This is a label: in characteristic 2 it equals 1, so both signs then expect the same value.
  const int minus_one = negative(1);
  const int top = q <= 5 ? held_rows : 8;  // order 10 costs 6 million products
  for (int k = 2; k <= top; ++k) {
    std::vector<int> cols(k);
    std::iota(cols.begin(), cols.end(), 0);
    for (int t = 0; t < 3; ++t) {
      // With columns 0 .. k-1 in order, entry (i, j) is 1 exactly when rows[i] == j. One term of
      // the expansion survives, and its sign is that of rows.
      std::vector<int> rows = cols;
      // The first try keeps the identity order, so +1 is tested for each k whatever the shuffles
      // give.
      if (t > 0) std::shuffle(rows.begin(), rows.end(), rng);
      EXPECT_EQ(det(a, rows, cols), permutation_sign(rows) > 0 ? 1 : minus_one) << "k = " << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryOrderBothListings, Det,
                         ::testing::Combine(::testing::ValuesIn(field_orders),
                                            ::testing::Values(1, 2)),
                         test::order_listing_name);

TEST(DetWorked, Gf5TwoByTwo) {
  const field_context f = make_field(5, 1);
  const int x[] = {1, 2}, y[] = {3, 4};
  const int* rows[] = {x, y};
  const int* swapped_rows[] = {y, x};
  int cols[] = {0, 1};
  EXPECT_EQ(gf_det(f, 2, rows, cols), 3);  // 4 - 6 = -2
  // With the rows exchanged, 3*2 - 4*1 = 2, which is -3 modulo 5.
  EXPECT_EQ(gf_det(f, 2, swapped_rows, cols), 2);
  int swapped_cols[] = {1, 0};
  EXPECT_EQ(gf_det(f, 2, rows, swapped_cols), 2);
}

// In characteristic 2 every term is added: the determinant is the permanent.
TEST(DetWorked, CharacteristicTwoSumsAllTerms) {
  struct case_ {
    int order;
    std::vector<std::vector<int>> s;
    int expected;
  };
  // Codes here add as bit patterns. In the first case 2*2 = 3 and 3*3 = 2 in GF(4), and binary 11
  // + 10 gives 01, so the result is 1.
  const case_ cases[] = {
      {4, {{2, 3}, {3, 2}}, 1},                    // 3 + 2
      {4, {{1, 2, 3}, {2, 3, 1}, {3, 1, 2}}, 0},   // rows sum to zero
      {8, {{2, 4}, {1, 1}}, 6},                    // 2 + 4
      {8, {{1, 1, 1}, {1, 2, 4}, {1, 4, 6}}, 5},   // Vandermonde in 1, x, x^2
      {2, {{1, 1}, {1, 1}}, 0},
      {2, {{1, 1, 0}, {0, 1, 1}, {1, 0, 1}}, 0},
      {16, {{8, 1}, {1, 2}}, 2},                   // 8*2 + 1 = 3 + 1
  };
  for (const case_& c : cases) {
    const int q = c.order;
    // In listing 1 labels and codes coincide, so the entries of s serve both gf_det and the gf_*
    // functions unchanged.
    const field_context f = make_field(q, 1);
    const int k = static_cast<int>(c.s.size());
    test_matrix a{};
    for (int i = 0; i < k; ++i)
      for (int j = 0; j < k; ++j) a[i][j] = c.s[i][j];
    std::vector<int> rows(k), cols(k);
    std::iota(rows.begin(), rows.end(), 0);
    std::iota(cols.begin(), cols.end(), 0);
    // The permanent, by the permutation expansion without signs.
    std::vector<int> perm = rows;
    int permanent = 0;
    do {
      int term = 1;
      for (int i = 0; i < k; ++i) term = gf_mul(q, term, c.s[i][perm[i]]);
      permanent = gf_add(q, permanent, term);
    } while (std::next_permutation(perm.begin(), perm.end()));
    // The expected value is first confirmed by the gf_* functions alone, so a wrong table entry
    // shows apart from a wrong gf_det.
    EXPECT_EQ(permanent, c.expected) << "q = " << q;
    EXPECT_EQ(gf_det(f, k, row_pointers(a, rows).data(), cols.data()), c.expected) << "q = " << q;
  }
}

// The callers keep their column indices in the array between calls.
TEST(DetColumnList, IsRestoredForEveryOrder) {
  std::mt19937 rng(7);
  for (int order = 2; order <= 10; ++order) {
    // This leaves out 6 and 10, which are not prime powers.
    if (!is_supported_order(order)) continue;
    const int q = order;
    const field_context f = make_field(q, 1);
    std::uniform_int_distribution<int> element(0, q - 1);
    test_matrix a;
    for (auto& row : a)
      for (int& v : row) v = element(rng);
    for (int k = 2; k <= held_rows; ++k) {
      // The list holds all 31 columns although gf_det is told to use k. Comparing it whole also
      // catches a write beyond the first k entries.
      std::vector<int> cols(usable_columns);
      std::iota(cols.begin(), cols.end(), 0);
      std::shuffle(cols.begin(), cols.end(), rng);
      std::vector<int> order_of_rows(held_rows);
      std::iota(order_of_rows.begin(), order_of_rows.end(), 0);
      std::shuffle(order_of_rows.begin(), order_of_rows.end(), rng);
      std::vector<const int*> rows = row_pointers(a, order_of_rows);
      const std::vector<int> cols_before = cols;
      const std::vector<const int*> rows_before = rows;
      // The result is ignored on purpose, as only the state of the two lists after the call
      // matters here.
      gf_det(f, k, rows.data(), cols.data());
      EXPECT_EQ(cols, cols_before) << "q = " << q << ", k = " << k;
      EXPECT_EQ(rows, rows_before) << "q = " << q << ", k = " << k;
    }
  }
}

}  // namespace
}  // namespace arcs
