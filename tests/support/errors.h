#pragma once
// What a statement throws, by the kind of the program's error, so that a
// test can expect an error of one kind: EXPECT_ERROR(statement, error_kind::list).

#include <gtest/gtest.h>

#include <exception>
#include <string>

#include "base/error.h"

namespace arcs::test {

inline std::string kind_name(error_kind kind) {
  switch (kind) {
    case error_kind::list: return "list";
    case error_kind::run: return "run";
    case error_kind::check: return "check";
    case error_kind::stopped: return "stopped";
    case error_kind::lost: return "lost";
  }
  return "unknown";
}

// The kind of the error `body` throws; "none" or "another exception" else.
template <class Body>
std::string thrown_kind(Body body) {
  try {
    body();
  } catch (const error& e) {
    return kind_name(e.kind());
  } catch (const std::exception&) {
    return "another exception";
  }
  return "none";
}

}  // namespace arcs::test

#define EXPECT_ERROR(statement, kind) \
  EXPECT_EQ(::arcs::test::thrown_kind([&] { statement; }), ::arcs::test::kind_name(kind))
