// A long sweep of perm_search against the literal enumeration of row
// orders: more records, wider matrices, and the row counts 9 and 10 that the
// search allows beyond the driver's limit, for every field order.

#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "../field/field_reference.h"
#include "field/run.h"
#include "field/tables.h"
#include "perm_search_check.h"
#include "../field/order_listing_test.h"

namespace arcs {
namespace {

class PermSearchSweep : public test::order_listing_test {
 protected:
  void SetUp() override {
    order_listing_test::SetUp();
    fill_tables(reject_tables);
  }
};

TEST_P(PermSearchSweep, AgreesWithTheLiteralEnumeration) {
  test::perm_search_sweep sweep(static_cast<unsigned>(7919 * q + listing));
  sweep.run(10, 9, 60, 12);
  EXPECT_GT(sweep.rejected, 0);
  EXPECT_LT(sweep.rejected, sweep.checked);
}

// GF(3) and up have arcs of two rows and two columns.
INSTANTIATE_TEST_SUITE_P(EveryOrderBothListings, PermSearchSweep,
                         ::testing::Combine(::testing::ValuesIn(test::field_orders.begin() + 1,
                                                                test::field_orders.end()),
                                            ::testing::Values(1, 2)),
                         [](const auto& info) {
                           return "q" + std::to_string(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) == 1 ? "_A" : "_B");
                         });

}  // namespace
}  // namespace arcs
