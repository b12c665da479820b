// The field context: every table make_field builds is the field operation in
// the run's labelling, for every order and both listings, checked against the
// gf_* functions and the test's own powers of g; zero and one keep their
// codes; the B-list gives products, inverses and negatives the shape of
// exponents; and a context is a value that no other context disturbs.

#include "field/field.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "field/gf.h"
#include "field/tables.h"
#include "support/field_model.h"
#include "support/order_listing_test.h"

namespace arcs {
namespace {

using test::field_orders;

// Every table of the context over labels 0 .. q-1, in one sequence.
std::vector<int> all_tables(const field_context& f) {
  const int q = f.order;
  std::vector<int> t;
  for (int a = 0; a < q; ++a) {
    t.insert(t.end(), f.mul_tab[a], f.mul_tab[a] + q);
    t.insert(t.end(), f.add_tab[a], f.add_tab[a] + q);
  }
  for (const int* row : {f.inv_tab, f.neg_tab, f.one_minus_tab, f.frobenius_tab, f.a_code,
                         f.label_of})
    t.insert(t.end(), row, row + q);
  for (const std::uint8_t* row : {f.log.code_of, f.log.log_of, f.log.one_minus})
    t.insert(t.end(), row, row + q);
  t.push_back(f.log.order_minus_one);
  return t;
}

class FieldContext : public test::order_listing_test {};

// Each entry is the field operation in the run's labelling; the labels come
// from the test's own powers of g.
TEST_P(FieldContext, TablesAreTheFieldOperationsInTheRunsLabelling) {
  const test::field_model lab(q, listing);
  auto in_labels = [&](int code) { return lab.label(code); };
  EXPECT_EQ(f.order, q);
  EXPECT_EQ(f.listing, listing);
  EXPECT_EQ(f.characteristic, field_characteristic(q));
  EXPECT_EQ(f.degree, field_degree(q));
  EXPECT_EQ(f.proper_prime_power(), is_proper_prime_power(q));
  EXPECT_EQ(f.primitive, q == 2 ? 1 : prim_elem(q));
  for (int a = 0; a < q; ++a) {
    const int x = lab.code(a);
    EXPECT_EQ(f.a_code[a], x) << "code of " << a;
    EXPECT_EQ(f.label_of[x], a) << "label of " << x;
    for (int b = 0; b < q; ++b) {
      const int y = lab.code(b);
      ASSERT_EQ(f.mul_tab[a][b], in_labels(gf_mul(q, x, y))) << a << " * " << b;
      ASSERT_EQ(f.add_tab[a][b], in_labels(gf_add(q, x, y))) << a << " + " << b;
    }
    EXPECT_EQ(f.inv_tab[a], in_labels(gf_inv(q, x))) << "inv " << a;
    EXPECT_EQ(f.neg_tab[a], in_labels(gf_neg(q, x))) << "-" << a;
    EXPECT_EQ(f.one_minus_tab[a], in_labels(gf_one_minus(q, x))) << "1 - " << a;
    int power = 1;
    for (int t = 0; t < field_characteristic(q); ++t) power = gf_mul(q, power, x);
    EXPECT_EQ(f.frobenius_tab[a], in_labels(power)) << a << "^p";
  }
}

// Zero and one keep their codes in both listings.
TEST_P(FieldContext, ZeroAndOneKeepTheirCodes) {
  EXPECT_EQ(f.inv_tab[0], 0);
  EXPECT_EQ(f.inv_tab[1], 1);
  EXPECT_EQ(f.one_minus_tab[0], 1);
  EXPECT_EQ(f.one_minus_tab[1], 0);
  EXPECT_EQ(f.neg_tab[0], 0);
  for (int a = 0; a < q; ++a) {
    EXPECT_EQ(f.mul_tab[1][a], a);
    EXPECT_EQ(f.mul_tab[a][0], 0);
    EXPECT_EQ(f.add_tab[0][a], a);
  }
}

// A context is built whole from its order and listing: building others in
// between leaves it as it was and a second build gives the same tables.
TEST_P(FieldContext, IsAValueThatOtherContextsLeaveAlone) {
  const std::vector<int> tables = all_tables(f);
  for (int order : {2, 9, 32})
    for (int l : {1, 2}) {
      const field_context other = make_field(order, l);
      EXPECT_EQ(other.order, order);
    }
  EXPECT_EQ(all_tables(f), tables);
  EXPECT_EQ(all_tables(make_field(q, listing)), tables);
}

INSTANTIATE_TEST_SUITE_P(EveryOrderBothListings, FieldContext,
                         ::testing::Combine(::testing::ValuesIn(field_orders),
                                            ::testing::Values(1, 2)),
                         test::order_listing_name);

TEST(BListTables, Gf7OnePlusOneAndMinusOne) {
  const field_context f = make_field(7, 2);
  EXPECT_EQ(f.add_tab[1][1], 3);  // the element 2 = g^2
  EXPECT_EQ(f.neg_tab[1], 4);     // the element 6 = g^3
  EXPECT_EQ(f.mul_tab[2][2], 3);  // g * g
  EXPECT_EQ(f.one_minus_tab[2], 6);  // 1 - g = the element 5 = g^5
}

// Orders whose B-list is the A-list: g = 2 runs through 2, 3 in GF(4), and
// GF(2) has no power of g to relabel.
TEST(BListTables, EqualTheAListTablesForQ2AndQ4) {
  for (int order : {2, 4})
    EXPECT_EQ(all_tables(make_field(order, 2)), all_tables(make_field(order, 1)))
        << "q = " << order;
}

// In the B-list a label is an exponent plus one, so products add exponents
// modulo q - 1, inverses negate them, and -1 = g^((q-1)/2) for odd q.
class BListShape : public ::testing::TestWithParam<int> {
 protected:
  const int q = GetParam();
  const field_context f = make_field(q, 2);
};

TEST_P(BListShape, ProductsInversesAndNegativesFollowTheExponents) {
  for (int a = 0; a < q; ++a) {
    EXPECT_EQ(f.mul_tab[0][a], 0);
    EXPECT_EQ(f.mul_tab[a][0], 0);
  }
  for (int a = 1; a < q; ++a)
    for (int b = 1; b < q; ++b)
      ASSERT_EQ(f.mul_tab[a][b], (a + b - 2) % (q - 1) + 1) << a << " * " << b;
  EXPECT_EQ(f.inv_tab[0], 0);
  EXPECT_EQ(f.inv_tab[1], 1);
  for (int a = 2; a < q; ++a) EXPECT_EQ(f.inv_tab[a], q + 1 - a) << a;
  EXPECT_EQ(f.neg_tab[0], 0);
  for (int a = 1; a < q; ++a) {
    const int expected = q % 2 == 1 ? (a - 1 + (q - 1) / 2) % (q - 1) + 1 : a;
    EXPECT_EQ(f.neg_tab[a], expected) << "-" << a;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryOrder, BListShape, ::testing::ValuesIn(field_orders),
                         [](const auto& info) { return "q" + std::to_string(info.param); });

TEST(BListTables, NegationIsTheIdentityInCharacteristicTwoInBothListings) {
  for (int order : {2, 4, 8, 16, 32})
    for (int l : {1, 2}) {
      const field_context f = make_field(order, l);
      for (int a = 0; a < order; ++a)
        EXPECT_EQ(f.neg_tab[a], a) << "q = " << order << ", listing " << l;
    }
}

}  // namespace
}  // namespace arcs
