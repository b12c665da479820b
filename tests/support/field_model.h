#pragma once
// GF(q) for the tests, built here from first principles and independent of
// the program's tables: residues for prime q, base-p digit strings of
// polynomials modulo a reduction polynomial of each order for q = p^h (the
// A-list codes), and the labels of a listing on the side (in the B-list label
// 0 is zero and label i >= 1 is g^(i-1) for the primitive element g).

#include <array>
#include <utility>
#include <vector>

namespace arcs::test {

// Every order for which GF(q) is supported: the primes up to 31 and 4, 8, 9, 16, 25, 27, 32.
inline constexpr std::array<int, 18> field_orders{2,  3,  4,  5,  7,  8,  9,  11, 13,
                                                  16, 17, 19, 23, 25, 27, 29, 31, 32};
inline constexpr std::array<int, 7> proper_prime_powers{4, 8, 9, 16, 25, 27, 32};
bool is_field_order(int q);
bool is_proper_prime_power(int q);

// GF(q) in A-list codes, with the labelling of a listing (1 = A-list,
// 2 = B-list). The arithmetic works on A-list codes; code() and label()
// convert from and to the labels of the listing.
class field_model {
 public:
  field_model() = default;
  field_model(int q, int listing = 1);

  int order() const noexcept { return q_; }
  int listing() const noexcept { return listing_; }
  int characteristic() const noexcept { return p_; }
  int degree() const noexcept { return h_; }  // q = p^h
  int add(int a, int b) const { return add_[a][b]; }
  int sub(int a, int b) const { return add_[a][neg_[b]]; }
  int mul(int a, int b) const { return mul_[a][b]; }
  int neg(int a) const { return neg_[a]; }
  int inv(int a) const { return inv_[a]; }         // 0 for 0
  int frobenius(int a) const { return frob_[a]; }  // a^p
  int power(int x, long long e) const {
    int y = 1;
    for (long long i = 0; i < e; ++i) y = mul_[y][x];
    return y;
  }
  int code(int label) const { return code_[label]; }   // label of the listing -> A-list code
  int label(int code) const { return label_[code]; }   // A-list code -> label of the listing

 private:
  int q_ = 0, listing_ = 1, p_ = 0, h_ = 0;
  int add_[32][32] = {}, mul_[32][32] = {};
  int neg_[32] = {}, inv_[32] = {}, frob_[32] = {}, code_[32] = {}, label_[32] = {};
};

// The determinant of the n x n matrix s of A-list codes (s[i][j], rows of
// any indexable kind), by row reduction; s is destroyed.
template <class Rows>
int determinant(const field_model& f, int n, Rows& s) {
  int d = 1;
  for (int c = 0; c < n; ++c) {
    int p = c;
    while (p < n && s[p][c] == 0) ++p;
    if (p == n) return 0;
    if (p != c) {
      for (int j = c; j < n; ++j) std::swap(s[p][j], s[c][j]);
      d = f.neg(d);
    }
    d = f.mul(d, s[c][c]);
    const int pivot_inv = f.inv(s[c][c]);
    for (int i = c + 1; i < n; ++i) {
      const int factor = f.mul(s[i][c], pivot_inv);
      if (factor == 0) continue;
      for (int j = c; j < n; ++j) s[i][j] = f.sub(s[i][j], f.mul(factor, s[c][j]));
    }
  }
  return d;
}

// The determinant of a square matrix of A-list codes.
inline int determinant(const field_model& f, std::vector<std::vector<int>> s) {
  return determinant(f, static_cast<int>(s.size()), s);
}

}  // namespace arcs::test
