// The reference of the reduction by field automorphisms, the literal
// sequence of test points on the Frobenius images: the number of row-order
// searches made for a record that is kept. Its verdicts are checked against
// the brute force with those of frobenius_keeps (tests/passes/pgamma_pass_test.cpp).

#include "support/keep_flag.h"
#include "support/frobenius_reference.h"

#include <gtest/gtest.h>

#include "field/field.h"
#include "support/pass_support.h"

namespace {

using arcs::test::frobenius_field;
using arcs::test::power_field;
using arcs::test::proper_powers;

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
