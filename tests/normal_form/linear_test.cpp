// Gauss-Jordan elimination over GF(q) against the field model: the
// reduced echelon form of random vectors, the inverse of a random basis and
// the forms that vanish on k - 2 random points, in every field.

#include "normal_form/linear.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "field/field.h"
#include "support/field_model.h"

namespace {

using arcs::test::field_model;

// Checks echelon_form, invert_columns and annihilator against answers worked out another way. A
// test draws random label vectors, asks rank() whether they are independent, and requires the
// routine to return the same verdict. Where the routine succeeds, its output is checked by its
// defining equations, through dot(), rank() or the pivot columns. Seeds depend on the field order
// alone, so a failing case repeats.
class linear_test : public testing::TestWithParam<int> {
 protected:
  // Both fields must be built with the same order and listing, since labels pass between them
  // unchanged.
  linear_test() : model(GetParam(), 1), f(arcs::make_field(GetParam(), 1)) {}

  // sum_i a[i] b[i] in the model, on labels.
  int dot(int k, const int* a, const int* b) const {
    int sum = 0;
    // The running sum is a code, not a label: operands are converted on the way in and the total
    // on the way out.
    for (int i = 0; i < k; ++i) sum = model.add(sum, model.mul(model.code(a[i]), model.code(b[i])));
    return model.label(sum);
  }

  // The rank of `count` vectors of k labels, by the model's determinants
  // of their square submatrices on the first rows.
  int rank(int k, const std::vector<std::vector<int>>& v) const {
    int r = 0;
    // Finds the largest size with a nonzero minor, trying each choice of coordinates (cols) with
    // each choice of vectors (rows). An empty list has rank 0.
    for (int size = 1; size <= static_cast<int>(v.size()) && size <= k; ++size) {
      bool some = false;
      for (unsigned cols = 0; cols < (1u << k) && !some; ++cols) {
        if (__builtin_popcount(cols) != size) continue;
        for (unsigned rows = 0; rows < (1u << v.size()) && !some; ++rows) {
          if (__builtin_popcount(rows) != size) continue;
          std::vector<std::vector<int>> s;
          for (int i = 0; i < static_cast<int>(v.size()); ++i) {
            // Bit i of the mask selects vector i: rows = 5 (binary 101) takes vectors 0 and 2.
            if (!(rows >> i & 1)) continue;
            std::vector<int> line;
            for (int c = 0; c < k; ++c)
              if (cols >> c & 1) line.push_back(model.code(v[static_cast<std::size_t>(i)][static_cast<std::size_t>(c)]));
            s.push_back(line);
          }
          some = arcs::test::determinant(model, size, s) != 0;
        }
      }
      // A larger minor expands into minors of this size, so if these are all zero the larger ones
      // are too.
      if (!some) break;
      r = size;
    }
    return r;
  }

  std::vector<int> random_vector(int k, std::mt19937& rng) const {
    std::vector<int> x(static_cast<std::size_t>(k));
    for (int& e : x) e = static_cast<int>(rng() % static_cast<unsigned>(model.order()));
    return x;
  }

  field_model model;
  arcs::field_context f;
};

TEST_P(linear_test, the_echelon_form_is_reduced_and_spans_the_vectors_added) {
  std::mt19937 rng(static_cast<unsigned>(GetParam()));
  for (int k = 2; k <= 6; ++k)
    for (int trial = 0; trial < 40; ++trial) {
      arcs::echelon_form e;
      std::vector<std::vector<int>> added;
      // With k + 1 vectors in k coordinates, at least one add must report dependence.
      for (int t = 0; t < k + 1; ++t) {
        std::vector<int> x = random_vector(k, rng);
        if (trial % 3 == 0 && added.size() >= 2)  // a vector in the span
          for (int i = 0; i < k; ++i)
            x[static_cast<std::size_t>(i)] = model.label(model.add(model.code(added[0][static_cast<std::size_t>(i)]),
                                                                   model.code(added[1][static_cast<std::size_t>(i)])));
        std::vector<std::vector<int>> with = added;
        with.push_back(x);
        // The vectors in added are independent, so the rank with x is either their number or one
        // more.
        const bool independent = rank(k, with) > static_cast<int>(added.size());
        ASSERT_EQ(e.add(f, x.data(), arcs::all_coordinates, k, k), independent) << "k " << k;
        if (independent) added.push_back(x);
      }
      // A dependent vector must leave no row behind.
      ASSERT_EQ(e.rows, static_cast<int>(added.size()));
      for (int r = 0; r < e.rows; ++r)
        for (int o = 0; o < e.rows; ++o) EXPECT_EQ(e.row[r][e.pivot[o]], r == o ? 1 : 0);
      for (const std::vector<int>& x : added) {
        // Reducing a copy keeps e the same for the next vector. As e has as many independent rows
        // as there are added vectors, finding each of them in its span makes the two spans equal.
        arcs::echelon_form copy = e;
        EXPECT_EQ(copy.reduce(f, x.data(), arcs::all_coordinates, k, k), -1);
      }
    }
}

TEST_P(linear_test, an_inverse_times_its_basis_is_the_identity) {
  std::mt19937 rng(static_cast<unsigned>(GetParam()) + 100);
  for (int k = 1; k <= 6; ++k)
    for (int trial = 0; trial < 30; ++trial) {
      std::vector<std::vector<int>> columns;
      for (int j = 0; j < k; ++j) columns.push_back(random_vector(k, rng));
      const int* pointers[arcs::max_rows];
      for (int j = 0; j < k; ++j) pointers[j] = columns[static_cast<std::size_t>(j)].data();
      arcs::square_matrix inverse;
      // Random columns may be singular, above all over small fields, so the refusal is tested too.
      const bool regular = rank(k, columns) == k;
      ASSERT_EQ(arcs::invert_columns(f, k, pointers, inverse), regular) << "k " << k;
      if (!regular) continue;
      // Row i of the inverse times basis column j.
      for (int i = 0; i < k; ++i)
        for (int j = 0; j < k; ++j) EXPECT_EQ(dot(k, inverse[i], pointers[j]), i == j ? 1 : 0);
    }
}

TEST_P(linear_test, the_annihilator_of_k_minus_2_points_vanishes_on_them) {
  std::mt19937 rng(static_cast<unsigned>(GetParam()) + 200);
  for (int k = 2; k <= 6; ++k)
    for (int trial = 0; trial < 30; ++trial) {
      std::vector<std::vector<int>> points;
      for (int j = 0; j < k - 2; ++j) points.push_back(random_vector(k, rng));
      const int* pointers[arcs::max_rows];
      for (int j = 0; j < k - 2; ++j) pointers[j] = points[static_cast<std::size_t>(j)].data();
      int phi[2][arcs::max_rows];
      // For k = 2 there are no points: the rank is 0 = k - 2, and two independent forms are still
      // expected.
      const bool independent = rank(k, points) == k - 2;
      ASSERT_EQ(arcs::annihilator(f, k, pointers, phi), independent) << "k " << k;
      if (!independent) continue;
      for (int t = 0; t < 2; ++t)
        for (int j = 0; j < k - 2; ++j) EXPECT_EQ(dot(k, phi[t], pointers[j]), 0);
      std::vector<std::vector<int>> forms = {std::vector<int>(phi[0], phi[0] + k),
                                             std::vector<int>(phi[1], phi[1] + k)};
      // Forms vanishing on k - 2 independent points make a space of dimension 2, so two
      // independent ones span it; for k = 5, three points leave 5 - 3 = 2.
      EXPECT_EQ(rank(k, forms), 2);
    }
}

INSTANTIATE_TEST_SUITE_P(every_field, linear_test, testing::ValuesIn(arcs::test::field_orders));

}  // namespace
