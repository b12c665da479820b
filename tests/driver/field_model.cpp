#include "field_model.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace arcs_test {
namespace {

// x^h as a combination of 1, x, ..., x^(h-1) (constant term first): the
// reduction polynomial of each proper prime power.
struct reduction {
  int q;
  int relation[5];
};
constexpr reduction reductions[] = {
    {4, {1, 1}},              // x^2 = x + 1
    {8, {1, 1, 0}},           // x^3 = x + 1
    {16, {1, 1, 0, 0}},       // x^4 = x + 1
    {32, {1, 0, 1, 0, 0}},    // x^5 = x^2 + 1
    {9, {1, 2}},              // x^2 = 2x + 1
    {27, {2, 1, 0}},          // x^3 = x + 2
    {25, {3, 4}},             // x^2 = 4x + 3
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

constexpr int max_k = 10;
using vec = std::array<int, max_k>;

// Calls visit(pick) for every choice pick[0] < ... < pick[size-1] from
// 0 .. n-1 in increasing order; stops early when visit returns false.
template <class Visit>
bool for_each_subset(int n, int size, Visit visit) {
  if (size > n) return true;
  std::array<int, 64> pick{};
  for (int i = 0; i < size; ++i) pick[static_cast<std::size_t>(i)] = i;
  for (;;) {
    if (!visit(pick)) return false;
    int i = size - 1;
    while (i >= 0 && pick[static_cast<std::size_t>(i)] == n - size + i) --i;
    if (i < 0) return true;
    ++pick[static_cast<std::size_t>(i)];
    for (int j = i + 1; j < size; ++j)
      pick[static_cast<std::size_t>(j)] = pick[static_cast<std::size_t>(j - 1)] + 1;
  }
}

// Brings `count` rows of `width` entries to reduced row echelon form in
// place; returns the rank and leaves the pivot column of row i in pivots[i].
int row_reduce(const field_model& f, vec* rows, int count, int width, int* pivots) {
  int top = 0;
  for (int c = 0; c < width && top < count; ++c) {
    int pivot = top;
    while (pivot < count && rows[pivot][static_cast<std::size_t>(c)] == 0) ++pivot;
    if (pivot == count) continue;
    std::swap(rows[top], rows[pivot]);
    const int scale = f.inv(rows[top][static_cast<std::size_t>(c)]);
    for (int j = 0; j < width; ++j)
      rows[top][static_cast<std::size_t>(j)] = f.mul(rows[top][static_cast<std::size_t>(j)], scale);
    for (int i = 0; i < count; ++i) {
      const int factor = rows[i][static_cast<std::size_t>(c)];
      if (i == top || factor == 0) continue;
      for (int j = 0; j < width; ++j)
        rows[i][static_cast<std::size_t>(j)] = f.sub(rows[i][static_cast<std::size_t>(j)],
                                                     f.mul(factor, rows[top][static_cast<std::size_t>(j)]));
    }
    pivots[top++] = c;
  }
  return top;
}

// The n' points of [I_k | A] as vectors.
int points_of(const record& values, int k, int m, std::array<vec, 64>& points) {
  for (int j = 0; j < k + m; ++j) {
    vec& p = points[static_cast<std::size_t>(j)];
    p.fill(0);
    for (int i = 0; i < k; ++i)
      p[static_cast<std::size_t>(i)] = j < k ? (i == j ? 1 : 0) : values[static_cast<std::size_t>(i * m + j - k)];
  }
  return k + m;
}

}  // namespace

bool is_field_order(int q) {
  return std::find(field_orders.begin(), field_orders.end(), q) != field_orders.end();
}

bool is_proper_prime_power(int q) {
  return q == 4 || q == 8 || q == 9 || q == 16 || q == 25 || q == 27 || q == 32;
}

field_model::field_model(int q, int listing) : q_(q) {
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
  if (listing == 2) {
    // label -> A-list code and back
    int code_of[32], label_of[32];
    code_of[0] = 0;
    code_of[1] = 1;
    for (int i = 2; i < q; ++i) code_of[i] = mul_[primitive_element(q)][code_of[i - 1]];
    for (int i = 0; i < q; ++i) label_of[code_of[i]] = i;
    int add_b[32][32], mul_b[32][32];
    for (int a = 0; a < q; ++a)
      for (int b = 0; b < q; ++b) {
        add_b[a][b] = label_of[add_[code_of[a]][code_of[b]]];
        mul_b[a][b] = label_of[mul_[code_of[a]][code_of[b]]];
      }
    std::copy(&add_b[0][0], &add_b[0][0] + 32 * 32, &add_[0][0]);
    std::copy(&mul_b[0][0], &mul_b[0][0] + 32 * 32, &mul_[0][0]);
  }
  for (int a = 0; a < q; ++a) {
    neg_[a] = inv_[a] = 0;
    for (int b = 0; b < q; ++b) {
      if (add_[a][b] == 0) neg_[a] = b;
      if (mul_[a][b] == 1) inv_[a] = b;
    }
    frob_[a] = 1;
    for (int i = 0; i < p_; ++i) frob_[a] = mul_[frob_[a]][a];
  }
}

bool independent(const field_model& f, std::vector<std::vector<int>> vectors) {
  const int count = static_cast<int>(vectors.size());
  std::array<vec, max_k> rows{};
  int pivots[max_k];
  for (int i = 0; i < count; ++i)
    for (std::size_t j = 0; j < vectors[static_cast<std::size_t>(i)].size(); ++j)
      rows[static_cast<std::size_t>(i)][j] = vectors[static_cast<std::size_t>(i)][j];
  return row_reduce(f, rows.data(), count, static_cast<int>(vectors[0].size()), pivots) == count;
}

std::vector<std::vector<int>> arc_points(const record& values, int k, int m) {
  std::array<vec, 64> points;
  std::vector<std::vector<int>> result;
  for (int j = 0; j < points_of(values, k, m, points); ++j)
    result.emplace_back(points[static_cast<std::size_t>(j)].begin(),
                        points[static_cast<std::size_t>(j)].begin() + k);
  return result;
}

bool is_arc(const field_model& f, const record& values, int k, int m) {
  std::array<vec, 64> points;
  const int n = points_of(values, k, m, points);
  return for_each_subset(n, k, [&](const std::array<int, 64>& pick) {
    std::array<vec, max_k> rows;
    int pivots[max_k];
    for (int i = 0; i < k; ++i) rows[static_cast<std::size_t>(i)] = points[static_cast<std::size_t>(pick[static_cast<std::size_t>(i)])];
    return row_reduce(f, rows.data(), k, k, pivots) == k;
  });
}

bool has_extension(const field_model& f, const record& values, int k, int m) {
  // The hyperplane through each k-1 of the points, by its normal vector: the
  // one solution (up to a factor) of the k-1 equations.
  std::array<vec, 64> points;
  const int n = points_of(values, k, m, points);
  std::vector<vec> normals;
  for_each_subset(n, k - 1, [&](const std::array<int, 64>& pick) {
    std::array<vec, max_k> rows;
    int pivots[max_k];
    for (int i = 0; i < k - 1; ++i) rows[static_cast<std::size_t>(i)] = points[static_cast<std::size_t>(pick[static_cast<std::size_t>(i)])];
    const int rank = row_reduce(f, rows.data(), k - 1, k, pivots);
    int free_column = 0;
    while (std::find(pivots, pivots + rank, free_column) != pivots + rank) ++free_column;
    vec normal{};
    normal[static_cast<std::size_t>(free_column)] = 1;
    for (int i = 0; i < rank; ++i)
      normal[static_cast<std::size_t>(pivots[i])] = f.neg(rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(free_column)]);
    normals.push_back(normal);
    return true;
  });
  // Every point of PG(k-1, q): its first non-zero coordinate is 1.
  const int q = f.order();
  vec v{};
  for (int lead = 0; lead < k; ++lead) {
    v.fill(0);
    v[static_cast<std::size_t>(lead)] = 1;
    for (;;) {
      bool off_every_hyperplane = true;
      for (const vec& normal : normals) {
        int dot = 0;
        for (int i = lead; i < k; ++i)
          dot = f.add(dot, f.mul(normal[static_cast<std::size_t>(i)], v[static_cast<std::size_t>(i)]));
        if (dot == 0) {
          off_every_hyperplane = false;
          break;
        }
      }
      if (off_every_hyperplane) return true;
      int i = k - 1;
      while (i > lead && v[static_cast<std::size_t>(i)] == q - 1) v[static_cast<std::size_t>(i--)] = 0;
      if (i == lead) break;
      ++v[static_cast<std::size_t>(i)];
    }
  }
  return false;
}

long long projective_points(int q, int k) {
  long long count = 0, power = 1;
  for (int i = 0; i < k; ++i, power *= q) count += power;
  return count;
}

}  // namespace arcs_test
