#pragma once
// Field elements of GF(q), q <= 32, coded as small integers (the A-list):
// residues for a prime q; for q = p^h the base-p digits of the integer are the
// coefficients of a polynomial in x, constant term in the least significant
// digit, reduced modulo a fixed primitive polynomial. 0 is zero and 1 is one.
// These functions compute in GF(order) on A-list codes; they only fill the
// tables of the field context (field.h).

namespace arcs {

inline constexpr int max_field_order = 32;  // every table is 32 wide

// Orders 2 .. 32 for which a field exists here: primes and 4, 8, 9, 16, 25, 27, 32.
bool is_supported_order(int order) noexcept;
// q = p^h with h > 1: 4, 8, 9, 16, 25, 27, 32.
bool is_proper_prime_power(int order) noexcept;
// The characteristic p and the degree h of a supported order.
int field_characteristic(int order) noexcept;
int field_degree(int order) noexcept;

// The monic polynomial of GF(order) over GF(p) in which the A-list codes
// are written: its h + 1 coefficients mod p, constant term first, into
// `coefficients`; the code c_0 + c_1 p + ... + c_(h-1) p^(h-1) is the element
// c_0 + c_1 x + ... + c_(h-1) x^(h-1) modulo it. For a prime order it is x
// (h = 1: a code is its residue).
void defining_polynomial(int order, int* coefficients) noexcept;

int gf_add(int order, int a, int b) noexcept;
int gf_neg(int order, int a) noexcept;
int gf_mul(int order, int a, int b) noexcept;
int gf_inv(int order, int a) noexcept;  // 0 for a = 0
int gf_one_minus(int order, int a) noexcept;

}  // namespace arcs
