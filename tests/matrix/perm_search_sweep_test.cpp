// A long sweep of perm_search against the literal enumeration of row
// orders: more records, wider matrices, and the row counts 9 and 10 that the
// search allows beyond the driver's limit, for every field order.

#include <gtest/gtest.h>


#include "support/field_model.h"
#include "perm_search_check.h"
#include "support/order_listing_test.h"

namespace arcs {
namespace {

class PermSearchSweep : public test::order_listing_test {};

TEST_P(PermSearchSweep, AgreesWithTheLiteralEnumeration) {
  test::perm_search_sweep sweep(f, static_cast<unsigned>(7919 * q + listing));
  sweep.run(10, 9, 60, 12);
  EXPECT_GT(sweep.rejected, 0);
  EXPECT_LT(sweep.rejected, sweep.checked);
}

// GF(3) and up have arcs of two rows and two columns.
INSTANTIATE_TEST_SUITE_P(EveryOrderBothListings, PermSearchSweep,
                         ::testing::Combine(::testing::ValuesIn(test::field_orders.begin() + 1,
                                                                test::field_orders.end()),
                                            ::testing::Values(1, 2)),
                         test::order_listing_name);

}  // namespace
}  // namespace arcs
