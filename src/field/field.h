#pragma once
// The field context: one value per run and labelling, built once, that every
// pass, test and matrix operation reads through a const reference. It holds
// the parameters of GF(q) and every table of the arithmetic in the run's
// labelling (A-list codes or B-list labels), each with one fixed meaning.

#include <cstdint>

#include "field/gf.h"

namespace arcs {

// Discrete logarithms of the non-zero elements for the canonicity tests: an
// element x = g^e is held as its exponent e in 0 .. q-2, so that a product is
// a sum of exponents modulo q - 1 and 1 - x is a lookup (a Zech logarithm).
// g is the first label whose powers reach every non-zero element, so the
// codes these tables give back are those of the run's labelling.
struct log_tables {
  int order_minus_one = 1;                    // q - 1, the order of the multiplicative group
  std::uint8_t code_of[max_field_order]{};    // code_of[e] = the code of g^e
  std::uint8_t log_of[max_field_order]{};     // log_of[code] = e, for code != 0
  std::uint8_t one_minus[max_field_order]{};  // one_minus[e] = log(1 - g^e), e != 0 (0 at e = 0)
};

enum class labelling { a_list = 1, b_list = 2 };

struct field_context {
  int order = 0;           // q
  int characteristic = 0;  // p, with q = p^h
  int degree = 0;          // h
  int listing = 1;         // 1 = A-list codes, 2 = B-list labels
  int primitive = 0;       // A-list code of the primitive element g of the B-list
  // Only indices 0 .. q-1 are filled; all in the run's labelling.
  int mul_tab[max_field_order][max_field_order]{};  // mul_tab[a][b] = a·b
  int add_tab[max_field_order][max_field_order]{};  // add_tab[a][b] = a + b
  int inv_tab[max_field_order]{};        // inv_tab[a] = 1/a, and 0 for a = 0
  int neg_tab[max_field_order]{};        // neg_tab[a] = -a
  int one_minus_tab[max_field_order]{};  // one_minus_tab[a] = 1 - a
  int frobenius_tab[max_field_order]{};  // frobenius_tab[a] = a^p
  int a_code[max_field_order]{};         // a_code[x] = the A-list code of label x
  int label_of[max_field_order]{};       // label_of[code] = the label of A-list code `code`
  log_tables log;

  bool proper_prime_power() const noexcept { return degree > 1; }
};

// The context of GF(order) in the given listing (1 or 2); order must be
// supported (is_supported_order).
field_context make_field(int order, int listing) noexcept;

}  // namespace arcs
