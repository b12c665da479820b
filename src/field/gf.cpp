/*
 * Computes in GF(q) on A-list codes without tables. Each operation looks up the shape of the field
 * by its order: a prime order works on residues modulo q, the others treat the base-p digits of a
 * code as polynomial coefficients and pack the result again. The arithmetic does not check its
 * arguments, so the order must be a supported one and codes must lie in 0 .. q-1.
 */
#include "field/gf.h"


namespace arcs {
namespace {

struct field_shape {
  int p;
  int h;
  int relation[5];  // x^h = relation[0] + relation[1] x + ... (digits mod p)
};

// The reduction polynomials: each is primitive, so x (the code p) has order q - 1.
constexpr field_shape shape_of(int order) noexcept {
  switch (order) {
    case 4: return {2, 2, {1, 1}};             // x^2 = x + 1
    case 8: return {2, 3, {1, 1, 0}};          // x^3 = x + 1
    case 16: return {2, 4, {1, 1, 0, 0}};      // x^4 = x + 1
    case 32: return {2, 5, {1, 0, 1, 0, 0}};   // x^5 = x^2 + 1
    case 9: return {3, 2, {1, 2}};             // x^2 = 2x + 1
    case 27: return {3, 3, {2, 1, 0}};         // x^3 = x + 2
    case 25: return {5, 2, {3, 4}};            // x^2 = 4x + 3
    // An order not listed is taken as a prime, so 6 would give residues modulo 6, which are no
    // field.
    default: return {order, 1, {0}};
  }
}

constexpr bool is_prime(int v) noexcept {
  if (v < 2) return false;
  for (int d = 2; d * d <= v; ++d)
    if (v % d == 0) return false;
  return true;
}

void to_digits(int a, int p, int h, int* d) noexcept {
  for (int i = 0; i < h; ++i) {
    d[i] = a % p;
    a /= p;
  }
}

int from_digits(const int* d, int p, int h) noexcept {
  int a = 0;
  for (int i = h - 1; i >= 0; --i) a = a * p + d[i];
  return a;
}

}  // namespace

bool is_supported_order(int order) noexcept {
  return (order >= 2 && order <= max_field_order) &&
         (is_prime(order) || is_proper_prime_power(order));
}

bool is_proper_prime_power(int order) noexcept {
  switch (order) {
    case 4: case 8: case 9: case 16: case 25: case 27: case 32: return true;
    default: return false;
  }
}

int field_characteristic(int order) noexcept { return shape_of(order).p; }
int field_degree(int order) noexcept { return shape_of(order).h; }

void defining_polynomial(int order, int* coefficients) noexcept {
  const field_shape s = shape_of(order);
  if (s.h == 1) {
    coefficients[0] = 0;
    coefficients[1] = 1;
    return;
  }
  // x^h - relation(x).
  for (int i = 0; i < s.h; ++i) coefficients[i] = (s.p - s.relation[i]) % s.p;
  // For order 9 the relation (1, 2) gives 2, 1 and this leading 1: x^2 + x + 2.
  coefficients[s.h] = 1;
}

int gf_add(int q, int a, int b) noexcept {
  const field_shape s = shape_of(q);
  if (s.h == 1) return (a + b) % q;
  // With p = 2 the digits are bits, and adding them modulo 2 is exclusive or.
  if (s.p == 2) return a ^ b;
  int da[5], db[5];
  to_digits(a, s.p, s.h, da);
  to_digits(b, s.p, s.h, db);
  for (int i = 0; i < s.h; ++i) da[i] = (da[i] + db[i]) % s.p;
  return from_digits(da, s.p, s.h);
}

int gf_neg(int q, int a) noexcept {
  const field_shape s = shape_of(q);
  if (s.h == 1) return a == 0 ? 0 : q - a;
  if (s.p == 2) return a;
  int d[5];
  to_digits(a, s.p, s.h, d);
  for (int i = 0; i < s.h; ++i) d[i] = (s.p - d[i]) % s.p;
  return from_digits(d, s.p, s.h);
}

int gf_mul(int q, int a, int b) noexcept {
  const field_shape s = shape_of(q);
  if (s.h == 1) return (a * b) % q;
  int da[5], db[5], prod[9] = {};
  to_digits(a, s.p, s.h, da);
  to_digits(b, s.p, s.h, db);
  for (int i = 0; i < s.h; ++i)
    for (int j = 0; j < s.h; ++j) prod[i + j] = (prod[i + j] + da[i] * db[j]) % s.p;
  // Replace x^e, e >= h, by x^(e-h) times the relation, highest power first.
  for (int e = 2 * s.h - 2; e >= s.h; --e) {
    // With q = 9 and a = b = 3 the product is x^2: c = 1 at e = 2 turns into 1 + 2x, code 7. Going
    // downwards matters, since a step may fill lower powers that still need replacing.
    const int c = prod[e];
    if (c == 0) continue;
    prod[e] = 0;
    for (int i = 0; i < s.h; ++i)
      prod[e - s.h + i] = (prod[e - s.h + i] + c * s.relation[i]) % s.p;
  }
  return from_digits(prod, s.p, s.h);
}

int gf_inv(int q, int a) noexcept {
  if (a == 0) return 0;
  // In a field the search succeeds for every non-zero a.
  for (int b = 1; b < q; ++b)
    if (gf_mul(q, a, b) == 1) return b;
  return 0;
}

int gf_one_minus(int q, int a) noexcept { return gf_add(q, 1, gf_neg(q, a)); }

}  // namespace arcs
