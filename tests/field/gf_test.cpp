// The A-list coding of GF(q) and its five arithmetic functions: worked values,
// the field laws for every supported order, and a reference multiplication by
// long division through the reduction polynomial.

#include "field/gf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/field_model.h"

namespace arcs {
namespace {

using test::field_orders;
using test::proper_prime_powers;

enum class op { add, neg, mul, inv, one_minus };

// Operands and results are A-list codes, with the base-p digits of a code as the coefficients of
// its polynomial.
struct worked_case {
  int order;
  op what;
  int a;
  int b;  // unused by the one-operand functions
  int expected;
};

// Two of these by hand: in GF(9), x^2 = -x - 2 = 2x + 1, so 3*3 = 1 + 2*3 = 7. In GF(25), x^2 = 4x
// + 3, so 5*5 = 3 + 4*5 = 23.
const worked_case worked_cases[] = {
    {4, op::mul, 2, 2, 3},   {4, op::mul, 2, 3, 1},   {4, op::mul, 3, 3, 2},
    {8, op::mul, 2, 4, 3},   {16, op::mul, 8, 2, 3},  {32, op::mul, 16, 2, 5},
    {32, op::inv, 2, 0, 18}, {9, op::mul, 3, 3, 7},   {9, op::add, 5, 7, 0},
    {9, op::neg, 5, 0, 7},   {9, op::one_minus, 5, 0, 8}, {9, op::inv, 3, 0, 4},
    {27, op::mul, 9, 3, 5},  {25, op::mul, 5, 5, 23}, {25, op::add, 7, 9, 11},
    {7, op::inv, 3, 0, 5},
};

int apply(int q, op what, int a, int b) {
  switch (what) {
    case op::add: return gf_add(q, a, b);
    case op::neg: return gf_neg(q, a);
    case op::mul: return gf_mul(q, a, b);
    case op::inv: return gf_inv(q, a);
    case op::one_minus: return gf_one_minus(q, a);
  }
  // Reached only for a value outside the enumeration. No field element is coded -1, so a
  // comparison with a valid result fails.
  return -1;
}

TEST(GfWorkedValues, MatchTheCoding) {
  for (const worked_case& c : worked_cases) {
    const int q = c.order;
    EXPECT_EQ(apply(q, c.what, c.a, c.b), c.expected)
        << "q = " << c.order << ", a = " << c.a << ", b = " << c.b;
    // Both operand orders for the commutative operations.
    if (c.what == op::add || c.what == op::mul) {
      EXPECT_EQ(apply(q, c.what, c.b, c.a), c.expected) << "q = " << c.order;
    }
  }
}

// GF(p)[x] modulo a monic polynomial, written from its coefficients: the
// product by shift and add, reducing x^h by the polynomial whenever it appears.
struct polynomial_field {
  int order;
  int p;
  std::vector<int> modulus;  // c_0, c_1, ..., c_h = 1

  int degree() const { return static_cast<int>(modulus.size()) - 1; }

  // The lowest coefficient comes first, so d[i] belongs to x^i. In GF(9) code 7 gives {1, 2}, the
  // polynomial 2x + 1.
  std::vector<int> digits(int a) const {
    std::vector<int> d(degree());
    for (int& v : d) {
      v = a % p;
      a /= p;
    }
    return d;
  }
  int value(const std::vector<int>& d) const {
    int a = 0;
    // Evaluates the polynomial at p from the top coefficient down, which undoes digits().
    for (int i = degree() - 1; i >= 0; --i) a = a * p + d[i];
    return a;
  }
  int add(int a, int b) const {
    std::vector<int> da = digits(a), db = digits(b);
    // Coefficients add without a carry: in GF(9), 5 = {2, 1} and 7 = {1, 2} sum to {0, 0}, not to
    // 12.
    for (int i = 0; i < degree(); ++i) da[i] = (da[i] + db[i]) % p;
    return value(da);
  }
  // Shifting the coefficients up by one pushes top out as top * x^h. Since the modulus is monic,
  // x^h equals minus its lower part, so top times c_0 .. c_(h-1) is subtracted.
  int times_x(int a) const {
    const std::vector<int> d = digits(a);
    const int h = degree();
    const int top = d[h - 1];
    std::vector<int> out(h);
    for (int i = h - 1; i >= 1; --i) out[i] = d[i - 1];
    out[0] = 0;
    // The remainder of a negative number is negative or zero in C++, hence the added p. For code 3
    // in GF(9), {0, 1} shifts to {0, 0} with top = 1. Subtracting {2, 1} gives {-2, -1}, which
    // becomes {1, 2}, code 7.
    for (int i = 0; i < h; ++i) out[i] = ((out[i] - top * modulus[i]) % p + p) % p;
    return value(out);
  }
  int scale(int a, int s) const {
    std::vector<int> d = digits(a);
    for (int& v : d) v = v * s % p;
    return value(d);
  }
  int mul(int a, int b) const {
    const std::vector<int> db = digits(b);
    int result = 0;
    // Takes the digits of b from the highest down, multiplying the partial result by x before
    // adding a times the next digit. Every partial result is already reduced, so no value needs
    // more than h coefficients.
    for (int i = degree() - 1; i >= 0; --i) result = add(times_x(result), scale(a, db[i]));
    return result;
  }
};

// The codes of products depend on the modulus chosen, so these must be the very polynomials behind
// gf_mul. Another irreducible polynomial of the same degree would give an isomorphic field with
// different codes.
const polynomial_field polynomial_fields[] = {
    {4, 2, {1, 1, 1}},           // x^2 + x + 1
    {8, 2, {1, 1, 0, 1}},        // x^3 + x + 1
    {16, 2, {1, 1, 0, 0, 1}},    // x^4 + x + 1
    {32, 2, {1, 0, 1, 0, 0, 1}}, // x^5 + x^2 + 1
    {9, 3, {2, 1, 1}},           // x^2 + x + 2
    {27, 3, {1, 2, 0, 1}},       // x^3 + 2x + 1
    {25, 5, {2, 1, 1}},          // x^2 + x + 2
};

TEST(GfPolynomialCoding, AgreesWithLongDivisionByTheReductionPolynomial) {
  for (const polynomial_field& f : polynomial_fields) {
    const int q = f.order;
    for (int a = 0; a < q; ++a)
      for (int b = 0; b < q; ++b) {
        ASSERT_EQ(gf_add(q, a, b), f.add(a, b)) << "q = " << q << ": " << a << " + " << b;
        ASSERT_EQ(gf_mul(q, a, b), f.mul(a, b)) << "q = " << q << ": " << a << " * " << b;
      }
  }
}

TEST(GfPrimeCoding, IsResidueArithmetic) {
  for (int order : field_orders) {
    // Residues do not describe the proper prime powers: 5 + 7 is 0 in GF(9), but 12 % 9 is 3.
    if (is_proper_prime_power(order)) continue;
    const int q = order;
    for (int a = 0; a < q; ++a) {
      // The outer remainder brings a = 0 back to 0 instead of q.
      EXPECT_EQ(gf_neg(q, a), (q - a) % q);
      for (int b = 0; b < q; ++b) {
        ASSERT_EQ(gf_add(q, a, b), (a + b) % q) << "q = " << q;
        ASSERT_EQ(gf_mul(q, a, b), a * b % q) << "q = " << q;
      }
    }
  }
}

// The element x, coded p, generates the multiplicative group: the seven
// reduction polynomials are primitive.
TEST(GfPolynomialCoding, XHasOrderQMinusOne) {
  for (int order : proper_prime_powers) {
    const int q = order;
    const int x = field_characteristic(order);
    int power = x;
    int exponent = 1;
    // The bound on exponent ends the loop even if the powers fail to return to 1. In GF(4) they
    // run 2, 3, 1, which leaves exponent = 3 = q - 1. A smaller order would stop early and fail
    // the check.
    while (power != 1 && exponent < q) {
      power = gf_mul(q, power, x);
      ++exponent;
    }
    EXPECT_EQ(exponent, q - 1) << "q = " << q;
  }
}

class GfLaws : public ::testing::TestWithParam<int> {
 protected:
  const int q = GetParam();
};

// The range includes a = 0 for each function, so gf_inv must also return a valid code there.
TEST_P(GfLaws, ResultsLieInTheField) {
  for (int a = 0; a < q; ++a) {
    for (int v : {gf_neg(q, a), gf_inv(q, a), gf_one_minus(q, a)}) {
      EXPECT_GE(v, 0);
      EXPECT_LT(v, q);
    }
    for (int b = 0; b < q; ++b)
      for (int v : {gf_add(q, a, b), gf_mul(q, a, b)}) {
        ASSERT_GE(v, 0) << a << ", " << b;
        ASSERT_LT(v, q) << a << ", " << b;
      }
  }
}

TEST_P(GfLaws, AdditionIsAnAbelianGroupWithZero) {
  for (int a = 0; a < q; ++a) {
    EXPECT_EQ(gf_add(q, a, 0), a);
    EXPECT_EQ(gf_add(q, a, gf_neg(q, a)), 0) << a;
    EXPECT_EQ(gf_neg(q, gf_neg(q, a)), a);
    for (int b = 0; b < q; ++b) {
      ASSERT_EQ(gf_add(q, a, b), gf_add(q, b, a));
      // Associativity runs over all q^3 triples, 32768 for q = 32. ASSERT stops at the first
      // failure, so a broken function does not print thousands of them.
      for (int c = 0; c < q; ++c)
        ASSERT_EQ(gf_add(q, gf_add(q, a, b), c), gf_add(q, a, gf_add(q, b, c)))
            << a << ", " << b << ", " << c;
    }
  }
  EXPECT_EQ(gf_neg(q, 0), 0);
}

TEST_P(GfLaws, MultiplicationIsCommutativeAssociativeWithOne) {
  for (int a = 0; a < q; ++a) {
    EXPECT_EQ(gf_mul(q, a, 1), a);
    EXPECT_EQ(gf_mul(q, a, 0), 0);
    for (int b = 0; b < q; ++b) {
      ASSERT_EQ(gf_mul(q, a, b), gf_mul(q, b, a));
      for (int c = 0; c < q; ++c)
        ASSERT_EQ(gf_mul(q, gf_mul(q, a, b), c), gf_mul(q, a, gf_mul(q, b, c)))
            << a << ", " << b << ", " << c;
    }
  }
}

TEST_P(GfLaws, MultiplicationDistributesOverAddition) {
  for (int a = 0; a < q; ++a)
    for (int b = 0; b < q; ++b)
      for (int c = 0; c < q; ++c)
        ASSERT_EQ(gf_mul(q, a, gf_add(q, b, c)), gf_add(q, gf_mul(q, a, b), gf_mul(q, a, c)))
            << a << ", " << b << ", " << c;
}

TEST_P(GfLaws, EveryNonzeroElementHasItsInverse) {
  // Zero has no inverse, and the functions answer 0 for it. That is why the product check below
  // starts at 1.
  EXPECT_EQ(gf_inv(q, 0), 0);
  EXPECT_EQ(gf_inv(q, 1), 1);
  for (int a = 1; a < q; ++a) {
    EXPECT_EQ(gf_mul(q, a, gf_inv(q, a)), 1) << a;
    EXPECT_EQ(gf_inv(q, gf_inv(q, a)), a) << a;
  }
}

TEST_P(GfLaws, OneMinusIsOnePlusTheNegative) {
  EXPECT_EQ(gf_one_minus(q, 0), 1);
  EXPECT_EQ(gf_one_minus(q, 1), 0);
  for (int a = 0; a < q; ++a) {
    EXPECT_EQ(gf_one_minus(q, a), gf_add(q, 1, gf_neg(q, a))) << a;
    // 1 - (1 - a) = a, so applying the function twice must give the argument back.
    EXPECT_EQ(gf_one_minus(q, gf_one_minus(q, a)), a) << a;
  }
}

TEST_P(GfLaws, CharacteristicAndDegreeMatchTheOrder) {
  const int p = field_characteristic(q);
  const int h = field_degree(q);
  int power = 1;
  for (int i = 0; i < h; ++i) power *= p;
  EXPECT_EQ(power, q);
  // p is the additive order of 1.
  int sum = 1;
  // sum already holds one 1, so the count starts at 1. In GF(9) it goes 1, 2, 0, and times ends at
  // 3.
  int times = 1;
  while (sum != 0) {
    sum = gf_add(q, sum, 1);
    ++times;
  }
  EXPECT_EQ(times, p);
  // As 1 + 1 = 0 here, doubling any element gives zero and each element is its own negative.
  if (p == 2) {
    for (int a = 0; a < q; ++a) {
      EXPECT_EQ(gf_neg(q, a), a);
      EXPECT_EQ(gf_add(q, a, a), 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryOrder, GfLaws, ::testing::ValuesIn(field_orders),
                         [](const auto& info) { return "q" + std::to_string(info.param); });

TEST(GfOrders, SupportedAreThePrimesAndSevenPrimePowers) {
  // The range below reaches past both ends of the list, with -1, 0 and 1 before it and 33 to 40
  // after it.
  const std::vector<int> supported(field_orders.begin(), field_orders.end());
  for (int order = -1; order <= 40; ++order) {
    const bool expected =
        std::find(supported.begin(), supported.end(), order) != supported.end();
    EXPECT_EQ(is_supported_order(order), expected) << order;
  }
  // These orders are written out, so the refusals do not rest on field_orders being right.
  for (int order : {6, 10, 12, 14, 15, 18, 20, 21, 22, 24, 26, 28, 30, 0, 1, 33})
    EXPECT_FALSE(is_supported_order(order)) << order;
}

TEST(GfOrders, ProperPrimePowers) {
  for (int order = 0; order <= 40; ++order) {
    const bool expected = std::find(proper_prime_powers.begin(), proper_prime_powers.end(),
                                    order) != proper_prime_powers.end();
    EXPECT_EQ(is_proper_prime_power(order), expected) << order;
    // The degree is asked for supported orders only. It exceeds 1 exactly for the proper prime
    // powers.
    if (is_supported_order(order)) {
      EXPECT_EQ(field_degree(order) > 1, expected) << order;
    }
  }
}

}  // namespace
}  // namespace arcs
