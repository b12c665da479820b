// The B-list: the primitive elements and the label permutation they give.

#include "field/tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "field/gf.h"
#include "support/field_model.h"

namespace arcs {
namespace {

using test::field_orders;

TEST(PrimElem, ByOrder) {
  struct case_ {
    int order;
    int g;
  };
  // In GF(7) the element 2 will not do, since 2^3 = 8 = 1, so 3 is used. For order 2 the value 2
  // lies outside the codes 0 and 1.
  const case_ cases[] = {{2, 2},  {3, 2},  {5, 2},  {11, 2}, {13, 2}, {19, 2},
                         {29, 2}, {4, 2},  {8, 2},  {16, 2}, {32, 2}, {7, 3},
                         {17, 3}, {31, 3}, {9, 3},  {27, 3}, {23, 5}, {25, 5}};
  for (const case_& c : cases) EXPECT_EQ(prim_elem(c.order), c.g) << "q = " << c.order;
}

class PrimElemOrder : public ::testing::TestWithParam<int> {};

TEST_P(PrimElemOrder, GeneratesTheMultiplicativeGroup) {
  const int q = GetParam();
  const int g = prim_elem(q);
  std::vector<bool> seen(q, false);
  int power = 1;
  // Marks g^0 .. g^(q-2). If these q - 1 powers are distinct and none is zero, they are all the
  // nonzero elements, and the next power must be 1 again.
  for (int i = 0; i < q - 1; ++i) {
    EXPECT_FALSE(seen[power]) << "g^" << i << " repeats";
    seen[power] = true;
    power = gf_mul(q, power, g);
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
    // Entry i is the code of label i: for q = 7 and g = 3 the powers 1, 3, 2, 6, 4, 5 follow the
    // leading zero.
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
    const int q = c.order;
    int label_elem[max_field_order];
    int elem_label[max_field_order];
    b_list_labels(q, prim_elem(q), label_elem, elem_label);
    // Only the first q entries are compared, as the arrays are sized for the largest order.
    EXPECT_EQ(std::vector<int>(label_elem, label_elem + q), c.label_elem) << "q = " << q;
    for (int i = 0; i < q; ++i) EXPECT_EQ(elem_label[label_elem[i]], i) << "q = " << q;
  }
  int label_elem[max_field_order];
  int elem_label[max_field_order];
  // The inverse map spelled out: 3^4 = 81 = 4 modulo 7, so code 4 has label 5.
  b_list_labels(7, 3, label_elem, elem_label);
  EXPECT_EQ(std::vector<int>(elem_label, elem_label + 7), (std::vector<int>{0, 1, 3, 2, 5, 6, 4}));
}

}  // namespace
}  // namespace arcs
