#pragma once
// A test run once for each (field order, listing) pair of its parameters,
// with the field context of that pair built before each test.

#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "field/field.h"

namespace arcs::test {

class order_listing_test : public ::testing::TestWithParam<std::tuple<int, int>> {
 protected:
  void SetUp() override { f = make_field(q, listing); }

  const int q = std::get<0>(GetParam());
  const int listing = std::get<1>(GetParam());
  field_context f;
};

// "q7_A", "q7_B": the test name of an (order, listing) pair.
inline std::string order_listing_name(const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
  return "q" + std::to_string(std::get<0>(info.param)) +
         (std::get<1>(info.param) == 1 ? "_A" : "_B");
}

}  // namespace arcs::test
