#pragma once
// Discrete logarithms of the non-zero elements for the canonicity tests: an
// element x = g^e is held as its exponent e in 0 .. q-2, so that a product is
// a sum of exponents modulo q - 1 and 1 - x is a lookup (a Zech logarithm).
// Built from the pass's own mul_tab and unary_tab (one-minus), so the codes
// they give back are those of the run's labelling.

#include <cstdint>

#include "field/gf.h"

namespace arcs {

struct log_tables {
  int order_minus_one = 1;                // q - 1, the order of the multiplicative group
  std::uint8_t code_of[max_field_order];  // code_of[e] = the code of g^e
  std::uint8_t log_of[max_field_order];   // log_of[code] = e, for code != 0
  std::uint8_t one_minus[max_field_order];  // one_minus[e] = log(1 - g^e), e != 0 (0 at e = 0)
};

inline log_tables log_tab;  // filled with the tables of the rejection and pgamma passes

// Fills log_tab from mul_tab and from unary_tab holding one-minus, for the current q.
void build_log_tables() noexcept;

}  // namespace arcs
