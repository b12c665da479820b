#pragma once
// What the tests of --identify share: random images of an arc, and the
// check, on the field model, that a map takes an input to its record.

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "normal_form/canonical_form.h"
#include "support/arc_model.h"
#include "support/list_text.h"

namespace arcs::test {

// A map onto a record as --identify gives it: column j of [I | record] is a
// multiple of M sigma^t(column permutation[j] of the input).
struct record_map {
  int k = 0;
  int m = 0;
  record target;                        // k x m, labels of the listing, row-major
  std::vector<std::vector<int>> matrix;  // M, A-list codes
  std::vector<int> permutation;
  int frobenius = 0;
};

// The parts of `text` between the characters `by` (an empty last part
// after a final `by`).
inline std::vector<std::string> split(const std::string& text, char by) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, by)) parts.push_back(part);
  if (!text.empty() && text.back() == by) parts.emplace_back();
  return parts;
}

// The rows of a matrix as --identify writes it: entries separated by
// spaces, rows by '/'.
inline std::vector<std::vector<int>> rows_of(const std::string& text) {
  std::vector<std::vector<int>> rows;
  for (const std::string& row : split(text, '/')) {
    rows.emplace_back();
    std::istringstream in(row);
    for (int v; in >> v;) rows.back().push_back(v);
  }
  return rows;
}

// The input text of a matrix: k rows of the points' coordinates (labels of the listing).
inline std::string matrix_text(const field_model& f, const arc& points, int k) {
  std::string text;
  for (int i = 0; i < k; ++i) {
    for (std::size_t j = 0; j < points.size(); ++j)
      text += (j ? " " : "") + std::to_string(f.label(points[j][i]));
    text += '\n';
  }
  return text;
}

// x -> M sigma^s(x) on every point, then the points scaled by random
// non-zero elements and put in a random order; A-list codes throughout.
inline arc random_image(const field_model& f, const arc& points, int k, int s, std::mt19937& rng) {
  std::uniform_int_distribution<int> element(0, f.order() - 1), nonzero(1, f.order() - 1);
  std::vector<std::vector<int>> m;
  do {
    m.assign(static_cast<std::size_t>(k), std::vector<int>(static_cast<std::size_t>(k)));
    for (auto& row : m)
      for (int& x : row) x = element(rng);
  } while (determinant(f, m) == 0);
  arc image;
  for (const point& p : points) {
    point x{}, y{};
    for (int i = 0; i < k; ++i) {
      x[i] = p[i];
      for (int t = 0; t < s; ++t) x[i] = f.frobenius(x[i]);
    }
    const int scale = nonzero(rng);
    for (int i = 0; i < k; ++i) {
      int sum = 0;
      for (int j = 0; j < k; ++j) sum = f.add(sum, f.mul(m[i][j], x[j]));
      y[i] = f.mul(scale, sum);
    }
    image.push_back(y);
  }
  std::shuffle(image.begin(), image.end(), rng);
  return image;
}

// The arc in the labels of the listing, as the program reads it.
inline arcs::arc_points labelled(const field_model& f, const arc& points, int k) {
  arcs::arc_points a;
  a.k = k;
  a.n = static_cast<int>(points.size());
  for (int j = 0; j < a.n; ++j)
    for (int i = 0; i < k; ++i) a.point[j][i] = f.label(points[j][i]);
  return a;
}

// "" when column j of [I | record] is a non-zero multiple of
// M sigma^t(column permutation[j] of `input`) for every j and the
// permutation is one; else what fails.
inline std::string map_problem(const field_model& f, const record_map& c, const arc& input) {
  const int k = c.k, n = c.k + c.m;
  if (static_cast<int>(c.permutation.size()) != n || static_cast<int>(input.size()) != n)
    return "the permutation has " + std::to_string(c.permutation.size()) + " entries";
  std::vector<int> seen(static_cast<std::size_t>(n), 0);
  const arc target = points_of(f, c.target, k, c.m);
  for (int j = 0; j < n; ++j) {
    const int from = c.permutation[static_cast<std::size_t>(j)];
    if (from < 0 || from >= n || seen[static_cast<std::size_t>(from)]++)
      return "the permutation repeats column " + std::to_string(from);
    point x{}, y{};
    for (int i = 0; i < k; ++i) {
      x[i] = input[static_cast<std::size_t>(from)][i];
      for (int t = 0; t < c.frobenius; ++t) x[i] = f.frobenius(x[i]);
    }
    for (int i = 0; i < k; ++i) {
      int sum = 0;
      for (int l = 0; l < k; ++l) sum = f.add(sum, f.mul(c.matrix[static_cast<std::size_t>(i)][static_cast<std::size_t>(l)], x[l]));
      y[i] = sum;
    }
    // y = lambda target[j], lambda != 0.
    int lambda = 0;
    for (int i = 0; i < k && lambda == 0; ++i)
      if (target[j][i] != 0) lambda = f.mul(y[i], f.inv(target[j][i]));
    for (int i = 0; i < k; ++i)
      if (lambda == 0 || y[i] != f.mul(lambda, target[j][i]))
        return "column " + std::to_string(j) + " is no image of input column " +
               std::to_string(from);
  }
  return "";
}

}  // namespace arcs::test
