#pragma once
// GF(q) in the program's labellings, built here from first principles so
// that the tests can check the program's lists without its code: residues
// for prime q, base-p digit strings of polynomials modulo the reduction
// polynomial of the order for q = p^h (A-list), and for the B-list label k
// for g^(k-1) with the primitive element g of the order. On top of it the
// geometry the lists are about: the points of an arc [I | A], the arc
// property and completeness by brute force over PG(k-1, q).

#include <array>
#include <vector>

#include "list_text.h"

namespace arcs_test {

// The field orders the program accepts, in increasing order.
inline constexpr std::array<int, 18> field_orders = {2,  3,  4,  5,  7,  8,  9,  11, 13,
                                                     16, 17, 19, 23, 25, 27, 29, 31, 32};
bool is_field_order(int q);
bool is_proper_prime_power(int q);

class field_model {
 public:
  // GF(q) in the labelling of `listing` (1 = A-list, 2 = B-list).
  field_model(int q, int listing);

  int order() const noexcept { return q_; }
  int characteristic() const noexcept { return p_; }
  int degree() const noexcept { return h_; }  // q = p^h
  int add(int a, int b) const { return add_[a][b]; }
  int sub(int a, int b) const { return add_[a][neg_[b]]; }
  int mul(int a, int b) const { return mul_[a][b]; }
  int neg(int a) const { return neg_[a]; }
  int inv(int a) const { return inv_[a]; }  // 0 for 0
  int frobenius(int a) const { return frob_[a]; }  // a^p

 private:
  int q_, p_, h_;
  int add_[32][32], mul_[32][32], neg_[32], inv_[32], frob_[32];
};

// Whether the k vectors (each of length k) are linearly independent.
bool independent(const field_model& f, std::vector<std::vector<int>> vectors);

// The n' points of the arc of a record: the columns of [I_k | A].
std::vector<std::vector<int>> arc_points(const record& values, int k, int m);

// Whether no k of the points of [I_k | A] lie in a hyperplane.
bool is_arc(const field_model& f, const record& values, int k, int m);

// Whether some point of PG(k-1, q) outside the arc can be added to it
// without k of the points falling into a hyperplane.
bool has_extension(const field_model& f, const record& values, int k, int m);

// The number of points of PG(k-1, q).
long long projective_points(int q, int k);

}  // namespace arcs_test
