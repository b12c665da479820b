#pragma once
// A test run once for each (field order, listing) pair of its parameters: the
// run's q and listing are set before each test, and the listing is put back
// to the A-list after it.

#include <gtest/gtest.h>

#include <tuple>

#include "field/run.h"

namespace arcs::test {

class order_listing_test : public ::testing::TestWithParam<std::tuple<int, int>> {
 protected:
  void SetUp() override {
    q = std::get<0>(GetParam());
    listing = std::get<1>(GetParam());
  }
  void TearDown() override { listing = 1; }
};

}  // namespace arcs::test
