// The arithmetic tables and their B-list relabelling: the primitive elements,
// the label permutation, what each pass's table set fills and leaves alone,
// and the shape the B-list gives to products, inverses and negatives.

#include "field/tables.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "field/gf.h"
#include "field/run.h"
#include "field_reference.h"
#include "order_listing_test.h"

namespace arcs {
namespace {

using test::field_orders;

constexpr int untouched = -7;  // no table value is negative

void clear_tables() {
  for (int a = 0; a < max_field_order; ++a) {
    inv_tab[a] = unary_tab[a] = untouched;
    for (int b = 0; b < max_field_order; ++b) mul_tab[a][b] = add_tab[a][b] = untouched;
  }
}

TEST(PrimElem, ByOrder) {
  struct case_ {
    int order;
    int g;
  };
  const case_ cases[] = {{2, 2},  {3, 2},  {5, 2},  {11, 2}, {13, 2}, {19, 2},
                         {29, 2}, {4, 2},  {8, 2},  {16, 2}, {32, 2}, {7, 3},
                         {17, 3}, {31, 3}, {9, 3},  {27, 3}, {23, 5}, {25, 5}};
  for (const case_& c : cases) EXPECT_EQ(prim_elem(c.order), c.g) << "q = " << c.order;
}

class PrimElemOrder : public ::testing::TestWithParam<int> {};

TEST_P(PrimElemOrder, GeneratesTheMultiplicativeGroup) {
  q = GetParam();
  const int g = prim_elem(q);
  std::vector<bool> seen(q, false);
  int power = 1;
  for (int i = 0; i < q - 1; ++i) {
    EXPECT_FALSE(seen[power]) << "g^" << i << " repeats";
    seen[power] = true;
    power = gf_mul(power, g);
  }
  EXPECT_EQ(power, 1);
  EXPECT_FALSE(seen[0]);
}

// GF(2) has no power of g beyond 1 to label.
INSTANTIATE_TEST_SUITE_P(EveryOrderAboveTwo, PrimElemOrder,
                         ::testing::ValuesIn(field_orders.begin() + 1, field_orders.end()),
                         [](const auto& info) { return "q" + std::to_string(info.param); });

TEST(BListLabels, WorkedPermutations) {
  struct case_ {
    int order;
    std::vector<int> label_elem;
  };
  const case_ cases[] = {
      {7, {0, 1, 3, 2, 6, 4, 5}},
      {9, {0, 1, 3, 7, 8, 2, 6, 5, 4}},
      {8, {0, 1, 2, 4, 3, 6, 7, 5}},
      {4, {0, 1, 2, 3}},
      {2, {0, 1}},
  };
  for (const case_& c : cases) {
    q = c.order;
    int label_elem[max_field_order];
    int elem_label[max_field_order];
    b_list_labels(prim_elem(q), label_elem, elem_label);
    EXPECT_EQ(std::vector<int>(label_elem, label_elem + q), c.label_elem) << "q = " << q;
    for (int i = 0; i < q; ++i) EXPECT_EQ(elem_label[label_elem[i]], i) << "q = " << q;
  }
  q = 7;
  int label_elem[max_field_order];
  int elem_label[max_field_order];
  b_list_labels(3, label_elem, elem_label);
  EXPECT_EQ(std::vector<int>(elem_label, elem_label + 7), (std::vector<int>{0, 1, 3, 2, 5, 6, 4}));
}

TEST(BListTables, Gf7OnePlusOneAndMinusOne) {
  q = 7;
  listing = 2;
  fill_tables(extend_tables);
  EXPECT_EQ(add_tab[1][1], 3);  // the element 2 = g^2
  EXPECT_EQ(unary_tab[1], 4);   // the element 6 = g^3
  EXPECT_EQ(mul_tab[2][2], 3);  // g * g
  listing = 1;
}

// Which tables each pass fills, and over which range.
struct set_case {
  const char* name;
  table_set set;
  bool mul;
  bool add;
  int inv_from;  // -1: not filled
  unary_fill unary;
};

const set_case set_cases[] = {
    {"seed", seed_tables, true, false, 1, unary_fill::none},
    {"extend", extend_tables, true, true, 1, unary_fill::negation},
    {"reject", reject_tables, true, false, 0, unary_fill::one_minus},
    {"complete", complete_tables, true, true, -1, unary_fill::negation},
};

class TableSets : public test::order_listing_test {};

// Each filled entry is the field operation in the run's labelling; the labels
// come from the test's own powers of g.
TEST_P(TableSets, FillExactlyTheirTablesInTheRunsLabelling) {
  const test::labelling lab = test::make_labelling(listing);
  auto in_labels = [&](int code) { return lab.label[code]; };
  for (const set_case& c : set_cases) {
    SCOPED_TRACE(c.name);
    clear_tables();
    fill_tables(c.set);
    for (int a = 0; a < max_field_order; ++a)
      for (int b = 0; b < max_field_order; ++b) {
        const bool inside = a < q && b < q;
        const int mul = inside ? in_labels(gf_mul(lab.code[a], lab.code[b])) : untouched;
        const int add = inside ? in_labels(gf_add(lab.code[a], lab.code[b])) : untouched;
        // Entries outside 0 .. q-1 are free where a table is filled.
        if (inside || !c.mul) {
          ASSERT_EQ(mul_tab[a][b], c.mul ? mul : untouched) << a << " * " << b;
        }
        if (inside || !c.add) {
          ASSERT_EQ(add_tab[a][b], c.add ? add : untouched) << a << " + " << b;
        }
      }
    for (int a = 0; a < q; ++a) {
      if (c.inv_from >= 0 && a >= c.inv_from)
        EXPECT_EQ(inv_tab[a], in_labels(gf_inv(lab.code[a]))) << "inv " << a;
      else
        EXPECT_EQ(inv_tab[a], untouched) << "inv " << a;
      switch (c.unary) {
        case unary_fill::none: EXPECT_EQ(unary_tab[a], untouched); break;
        case unary_fill::negation:
          EXPECT_EQ(unary_tab[a], in_labels(gf_neg(lab.code[a]))) << "-" << a;
          break;
        case unary_fill::one_minus:
          EXPECT_EQ(unary_tab[a], in_labels(gf_one_minus(lab.code[a]))) << "1 - " << a;
          break;
      }
    }
  }
}

// Zero and one keep their codes in both listings.
TEST_P(TableSets, ZeroAndOneKeepTheirCodes) {
  fill_tables(reject_tables);
  EXPECT_EQ(inv_tab[0], 0);
  EXPECT_EQ(inv_tab[1], 1);
  EXPECT_EQ(unary_tab[0], 1);
  EXPECT_EQ(unary_tab[1], 0);
  for (int a = 0; a < q; ++a) {
    EXPECT_EQ(mul_tab[1][a], a);
    EXPECT_EQ(mul_tab[a][0], 0);
  }
  fill_tables(extend_tables);
  for (int a = 0; a < q; ++a) EXPECT_EQ(add_tab[0][a], a);
  EXPECT_EQ(unary_tab[0], 0);
}

// A pass that does not fill a table leaves the last pass's values in it.
TEST_P(TableSets, KeepTheValuesOfTheLastPassThatFilledThem) {
  clear_tables();
  fill_tables(extend_tables);
  EXPECT_EQ(inv_tab[0], untouched);
  const std::vector<int> negation(unary_tab, unary_tab + q);
  std::vector<int> sums;
  for (int a = 0; a < q; ++a) sums.insert(sums.end(), add_tab[a], add_tab[a] + q);

  fill_tables(reject_tables);
  std::vector<int> sums_after;
  for (int a = 0; a < q; ++a) sums_after.insert(sums_after.end(), add_tab[a], add_tab[a] + q);
  EXPECT_EQ(sums_after, sums);
  EXPECT_EQ(inv_tab[0], 0);
  EXPECT_EQ(unary_tab[0], 1);  // now 1 - a

  fill_tables(seed_tables);
  EXPECT_EQ(inv_tab[0], 0);
  EXPECT_EQ(unary_tab[0], 1);

  inv_tab[0] = untouched;
  fill_tables(complete_tables);
  EXPECT_EQ(inv_tab[0], untouched);
  EXPECT_EQ(std::vector<int>(unary_tab, unary_tab + q), negation);
}

INSTANTIATE_TEST_SUITE_P(EveryOrderBothListings, TableSets,
                         ::testing::Combine(::testing::ValuesIn(field_orders),
                                            ::testing::Values(1, 2)),
                         [](const auto& info) {
                           return "q" + std::to_string(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) == 1 ? "_A" : "_B");
                         });

// Orders whose B-list is the A-list: g = 2 runs through 2, 3 in GF(4), and
// GF(2) has no power of g to relabel.
TEST(BListTables, EqualTheAListTablesForQ2AndQ4) {
  for (int order : {2, 4}) {
    q = order;
    for (const set_case& c : set_cases) {
      SCOPED_TRACE(c.name);
      clear_tables();
      listing = 1;
      fill_tables(c.set);
      std::vector<int> a_list;
      for (int a = 0; a < q; ++a) {
        a_list.insert(a_list.end(), mul_tab[a], mul_tab[a] + q);
        a_list.insert(a_list.end(), add_tab[a], add_tab[a] + q);
      }
      a_list.insert(a_list.end(), inv_tab, inv_tab + q);
      a_list.insert(a_list.end(), unary_tab, unary_tab + q);
      clear_tables();
      listing = 2;
      fill_tables(c.set);
      std::vector<int> b_list;
      for (int a = 0; a < q; ++a) {
        b_list.insert(b_list.end(), mul_tab[a], mul_tab[a] + q);
        b_list.insert(b_list.end(), add_tab[a], add_tab[a] + q);
      }
      b_list.insert(b_list.end(), inv_tab, inv_tab + q);
      b_list.insert(b_list.end(), unary_tab, unary_tab + q);
      EXPECT_EQ(b_list, a_list) << "q = " << q;
    }
  }
  listing = 1;
}

// In the B-list a label is an exponent plus one, so products add exponents
// modulo q - 1, inverses negate them, and -1 = g^((q-1)/2) for odd q.
class BListShape : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    q = GetParam();
    listing = 2;
  }
  void TearDown() override { listing = 1; }
};

TEST_P(BListShape, ProductsInversesAndNegativesFollowTheExponents) {
  fill_tables(reject_tables);
  for (int a = 0; a < q; ++a) {
    EXPECT_EQ(mul_tab[0][a], 0);
    EXPECT_EQ(mul_tab[a][0], 0);
  }
  for (int a = 1; a < q; ++a)
    for (int b = 1; b < q; ++b)
      ASSERT_EQ(mul_tab[a][b], (a + b - 2) % (q - 1) + 1) << a << " * " << b;
  EXPECT_EQ(inv_tab[0], 0);
  EXPECT_EQ(inv_tab[1], 1);
  for (int a = 2; a < q; ++a) EXPECT_EQ(inv_tab[a], q + 1 - a) << a;

  fill_tables(extend_tables);
  EXPECT_EQ(unary_tab[0], 0);
  for (int a = 1; a < q; ++a) {
    const int expected = q % 2 == 1 ? (a - 1 + (q - 1) / 2) % (q - 1) + 1 : a;
    EXPECT_EQ(unary_tab[a], expected) << "-" << a;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryOrder, BListShape, ::testing::ValuesIn(field_orders),
                         [](const auto& info) { return "q" + std::to_string(info.param); });

TEST(BListTables, NegationIsTheIdentityInCharacteristicTwoInBothListings) {
  for (int order : {2, 4, 8, 16, 32})
    for (int l : {1, 2}) {
      q = order;
      listing = l;
      fill_tables(complete_tables);
      for (int a = 0; a < q; ++a) EXPECT_EQ(unary_tab[a], a) << "q = " << q << ", listing " << l;
    }
  listing = 1;
}

}  // namespace
}  // namespace arcs
