#include "field_model.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace arcs::test {
namespace {

// x^h as a combination of 1, x, ..., x^(h-1) (constant term first): the
// reduction polynomial of each proper prime power.
struct reduction {
  int q;
  int relation[5];
};
constexpr reduction reductions[] = {
    {4, {1, 1}},            // x^2 = x + 1
    {8, {1, 1, 0}},         // x^3 = x + 1
    {16, {1, 1, 0, 0}},     // x^4 = x + 1
    {32, {1, 0, 1, 0, 0}},  // x^5 = x^2 + 1
    {9, {1, 2}},            // x^2 = 2x + 1
    {27, {2, 1, 0}},        // x^3 = x + 2
    {25, {3, 4}},           // x^2 = 4x + 3
};

// The primitive element whose powers the B-list labels count, as an A-list code.
int primitive_element(int q) {
  switch (q) {
    case 7: case 17: case 31: case 9: case 27: return 3;
    case 23: case 25: return 5;
    default: return 2;
  }
}

void prime_power(int q, int& p, int& h) {
  for (p = 2; q % p != 0; ++p) {
  }
  h = 0;
  for (int rest = q; rest > 1; rest /= p) {
    if (rest % p != 0) throw std::invalid_argument("not a prime power: " + std::to_string(q));
    ++h;
  }
}

// Product of two A-list codes of GF(p^h): digit polynomials reduced by the relation.
int polynomial_product(int a, int b, int p, int h, const int* relation) {
  int da[5] = {}, db[5] = {}, prod[9] = {};
  for (int i = 0; i < h; ++i, a /= p, b /= p) {
    da[i] = a % p;
    db[i] = b % p;
  }
  for (int i = 0; i < h; ++i)
    for (int j = 0; j < h; ++j) prod[i + j] = (prod[i + j] + da[i] * db[j]) % p;
  for (int top = 2 * h - 2; top >= h; --top) {
    const int c = prod[top];
    prod[top] = 0;
    for (int i = 0; i < h; ++i) prod[top - h + i] = (prod[top - h + i] + c * relation[i]) % p;
  }
  int code = 0;
  for (int i = h - 1; i >= 0; --i) code = code * p + prod[i];
  return code;
}

int digit_sum(int a, int b, int p, int h) {
  int code = 0;
  for (int i = 0, place = 1; i < h; ++i, place *= p, a /= p, b /= p)
    code += ((a % p + b % p) % p) * place;
  return code;
}

}  // namespace

bool is_field_order(int q) {
  return std::find(field_orders.begin(), field_orders.end(), q) != field_orders.end();
}

bool is_proper_prime_power(int q) {
  return std::find(proper_prime_powers.begin(), proper_prime_powers.end(), q) !=
         proper_prime_powers.end();
}

field_model::field_model(int q, int listing) : q_(q), listing_(listing) {
  if (!is_field_order(q)) throw std::invalid_argument("no field of order " + std::to_string(q));
  prime_power(q, p_, h_);
  const int* relation = nullptr;
  for (const reduction& red : reductions)
    if (red.q == q) relation = red.relation;
  for (int a = 0; a < q; ++a)
    for (int b = 0; b < q; ++b) {
      add_[a][b] = h_ == 1 ? (a + b) % q : digit_sum(a, b, p_, h_);
      mul_[a][b] = h_ == 1 ? (a * b) % q : polynomial_product(a, b, p_, h_, relation);
    }
  for (int a = 0; a < q; ++a) {
    for (int b = 0; b < q; ++b) {
      if (add_[a][b] == 0) neg_[a] = b;
      if (mul_[a][b] == 1) inv_[a] = b;
    }
    frob_[a] = 1;
    for (int i = 0; i < p_; ++i) frob_[a] = mul_[frob_[a]][a];
  }
  for (int i = 0; i < q; ++i) code_[i] = i;
  if (listing == 2)
    for (int i = 2; i < q; ++i) code_[i] = mul_[primitive_element(q)][code_[i - 1]];
  for (int i = 0; i < q; ++i) label_[code_[i]] = i;
}

}  // namespace arcs::test
