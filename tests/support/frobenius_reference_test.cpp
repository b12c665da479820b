// The reference of the reduction by field automorphisms, the literal
// sequence of test points on the Frobenius images: the number of row-order
// searches made for a record that is kept. Its verdicts are checked against
// the brute force with those of frobenius_keeps (tests/passes/pgamma_pass_test.cpp).

#include "support/frobenius_reference.h"

#include <gtest/gtest.h>

#include "field/field.h"
#include "support/pass_support.h"

namespace {

struct power_field {
  int q;
  int p;
  int h;
};

const power_field proper_powers[] = {{4, 2, 2}, {8, 2, 3}, {9, 3, 2}, {16, 2, 4},
                                     {25, 5, 2}, {27, 3, 3}, {32, 2, 5}};

// The field of a run over GF(p^h): its B-list is built from the element x, the code p.
arcs::field_context frobenius_field(const power_field& pf, int listing) {
  const arcs::field_context field = arcs::make_field(pf.q, listing);
  EXPECT_EQ(field.characteristic, pf.p);
  EXPECT_EQ(field.degree, pf.h);
  EXPECT_EQ(field.primitive, pf.p);
  return field;
}

TEST(is_canonical_frobenius, a_kept_two_row_record_makes_24_searches_per_stage) {
  for (int listing : {1, 2})
    for (const power_field& pf : proper_powers) {
      SCOPED_TRACE(testing::Message() << "listing " << listing << " q " << pf.q);
      const arcs::field_context field = frobenius_field(pf, listing);
      // (1 2): no entry of any candidate is below 2.
      const arcs::arc_matrix s = arcs::test::to_matrix({{1, 1}, {1, 2}});
      const long long before = arcs::perm_search_calls;
      arcs::is_canonical_frobenius(field, s, 2, 2);
      EXPECT_EQ(arcs::keep_flag, 1);
      EXPECT_EQ(arcs::perm_search_calls - before, 24 * (pf.h - 1));
    }
}

}  // namespace
