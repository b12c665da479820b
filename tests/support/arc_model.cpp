/*
 * Tests the arc property by exhaustive linear algebra and builds random arcs. Row reduction
 * decides whether k points are independent, and the arc and extension checks apply it to subsets
 * of points. Records are turned into points first, their labels becoming codes, because the field
 * arithmetic works on codes. The matrix functions use determinants instead: a backtracking search
 * fills in entries that keep the square submatrices nonsingular, and falls back on the rational
 * curve when it does not finish. The random builders advance the caller's generator, so their
 * results depend on the order of calls.
 */
#include "arc_model.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace arcs::test {

// Rows above the pivot are cleared as well as those below, so each pivot column ends with a single
// 1; has_extension reads its solution straight from that form. The array pivots needs room for
// count entries.
int row_reduce(const field_model& f, wide_row* rows, int count, int width, int* pivots) {
  int top = 0;
  for (int c = 0; c < width && top < count; ++c) {
    int pivot = top;
    while (pivot < count && rows[pivot][c] == 0) ++pivot;
    if (pivot == count) continue;
    std::swap(rows[top], rows[pivot]);
    const int scale = f.inv(rows[top][c]);
    for (int j = 0; j < width; ++j) rows[top][j] = f.mul(rows[top][j], scale);
    for (int i = 0; i < count; ++i) {
      // Copied before the loop, which overwrites rows[i][c] at j = c while later columns still
      // need the old value.
      const int factor = rows[i][c];
      if (i == top || factor == 0) continue;
      for (int j = 0; j < width; ++j) rows[i][j] = f.sub(rows[i][j], f.mul(factor, rows[top][j]));
    }
    pivots[top++] = c;
  }
  return top;
}

bool independent(const field_model& f, int k, const point* const* v) {
  wide_row rows[max_k];
  int pivots[max_k];
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j) rows[i][j] = (*v[i])[j];
  return row_reduce(f, rows, k, k, pivots) == k;
}

// With fewer than k points there is no subset to test, and the answer is true.
bool is_arc(const field_model& f, int k, const arc& pts) {
  const point* v[max_k];
  return for_each_subset(static_cast<int>(pts.size()), k, [&](const int* idx) {
    for (int i = 0; i < k; ++i) v[i] = &pts[idx[i]];
    return independent(f, k, v);
  });
}

bool extends(const field_model& f, int k, const arc& pts, const point& extra) {
  const point* v[max_k];
  v[k - 1] = &extra;
  // Only subsets that contain extra are tested, so pts must already be an arc.
  return for_each_subset(static_cast<int>(pts.size()), k - 1, [&](const int* idx) {
    for (int i = 0; i + 1 < k; ++i) v[i] = &pts[idx[i]];
    return independent(f, k, v);
  });
}

// The points must form an arc, so that any k-1 of them have rank k-1 and leave one free column.
// The arc's own points lie on these hyperplanes and need no separate exclusion.
bool has_extension(const field_model& f, int k, const arc& pts) {
  // The hyperplane through each k-1 of the points, by its normal vector: the
  // one solution (up to a factor) of the k-1 equations.
  std::vector<point> normals;
  for_each_subset(static_cast<int>(pts.size()), k - 1, [&](const int* idx) {
    wide_row rows[max_k];
    int pivots[max_k];
    for (int i = 0; i < k - 1; ++i)
      for (int j = 0; j < k; ++j) rows[i][j] = pts[idx[i]][j];
    const int rank = row_reduce(f, rows, k - 1, k, pivots);
    int free_column = 0;
    while (std::find(pivots, pivots + rank, free_column) != pivots + rank) ++free_column;
    point normal{};
    normal[free_column] = 1;
    // With the free coordinate set to 1, row i gives its pivot coordinate directly. For k = 2 over
    // GF(7), the point (1, 3) has the normal (4, 1): 4 * 1 + 1 * 3 = 7 = 0.
    for (int i = 0; i < rank; ++i) normal[pivots[i]] = f.neg(rows[i][free_column]);
    normals.push_back(normal);
    return true;
  });
  // Every point of PG(k-1, q): its first non-zero coordinate is 1.
  const int q = f.order();
  point v{};
  for (int lead = 0; lead < k; ++lead) {
    v.fill(0);
    v[lead] = 1;
    for (;;) {
      bool off_every_hyperplane = true;
      for (const point& normal : normals) {
        int dot = 0;
        for (int i = lead; i < k; ++i) dot = f.add(dot, f.mul(normal[i], v[i]));
        if (dot == 0) {
          off_every_hyperplane = false;
          break;
        }
      }
      if (off_every_hyperplane) return true;
      // Counts through the coordinates after lead, the last one fastest. For q = 3, k = 3, lead =
      // 1 this gives (0,1,0), (0,1,1), (0,1,2); then i reaches lead and the next lead begins.
      int i = k - 1;
      while (i > lead && v[i] == q - 1) v[i--] = 0;
      if (i == lead) break;
      ++v[i];
    }
  }
  return false;
}

namespace {

template <class Entry>
arc basis_and_columns(const field_model& f, int k, int m, Entry entry) {
  arc pts;
  for (int i = 0; i < k; ++i) {
    point e{};
    e[i] = 1;
    pts.push_back(e);
  }
  for (int j = 0; j < m; ++j) {
    point c{};
    for (int i = 0; i < k; ++i) c[i] = f.code(entry(i, j));
    pts.push_back(c);
  }
  return pts;
}

}  // namespace

arc points_of(const field_model& f, const arc_matrix& a, int k, int m) {
  return basis_and_columns(f, k, m, [&](int i, int j) { return a[i][j]; });
}

arc points_of(const field_model& f, const record& values, int k, int m) {
  return basis_and_columns(f, k, m, [&](int i, int j) { return values[static_cast<std::size_t>(i * m + j)]; });
}

bool is_arc(const field_model& f, const record& values, int k, int m) {
  return is_arc(f, k, points_of(f, values, k, m));
}

bool has_extension(const field_model& f, const record& values, int k, int m) {
  return has_extension(f, k, points_of(f, values, k, m));
}

// Sums 1 + q + ... + q^(k-1); for q = 7, k = 3 that is 1 + 7 + 49 = 57.
long long projective_points(int q, int k) {
  long long count = 0, power = 1;
  for (int i = 0; i < k; ++i, power *= q) count += power;
  return count;
}

// n must be at least k + 1 and within reach of an arc, since the outer loop ends only on exactly n
// points.
arc random_arc_points(const field_model& f, int k, int n, std::mt19937& rng) {
  std::uniform_int_distribution<int> value(1, f.order() - 1);
  for (;;) {
    arc pts;
    for (int i = 0; i < k; ++i) {
      point e{};
      e[i] = 1;
      pts.push_back(e);
    }
    point unit{};
    for (int i = 0; i < k; ++i) unit[i] = 1;
    pts.push_back(unit);
    int tries = 0;
    // An early choice can leave an arc that cannot grow to n, so after 4000 draws the search
    // restarts from the frame.
    while (static_cast<int>(pts.size()) < n && tries < 4000) {
      ++tries;
      point v{};
      v[0] = 1;
      // Zero is not drawn: a point with coordinate i zero depends on the k-1 basis points other
      // than e_i.
      for (int i = 1; i < k; ++i) v[i] = value(rng);
      if (extends(f, k, pts, v)) pts.push_back(v);
    }
    if (static_cast<int>(pts.size()) == n) return pts;
  }
}

arc curve_arc(const field_model& f, int k, int n, std::mt19937& rng) {
  const int q = f.order();
  std::vector<int> params(static_cast<std::size_t>(q) + 1);  // q stands for the point at infinity
  std::iota(params.begin(), params.end(), 0);
  std::shuffle(params.begin(), params.end(), rng);
  arc pts;
  for (int i = 0; i < n; ++i) {
    // A shuffled permutation gives distinct parameters, hence distinct points; at() throws if n
    // exceeds q + 1.
    const int t = params.at(static_cast<std::size_t>(i));  // n <= q + 1
    point v{};
    if (t == q) {
      v[k - 1] = 1;
    } else {
      v[0] = 1;
      for (int c = 1; c < k; ++c) v[c] = f.mul(v[c - 1], t);
    }
    pts.push_back(v);
  }
  return pts;
}

namespace {

// Fills s with the A-list codes of `a` on the masked rows and columns plus row
// i and column j (last); returns the order.
int gather(const arc_matrix& a, unsigned rows, unsigned cols, int i, int j, const field_model& f,
           int (*s)[max_rows]) {
  int r = 0;
  for (int x = 0; x <= i; ++x) {
    if (x != i && !((rows >> x) & 1)) continue;
    int c = 0;
    for (int y = 0; y <= j; ++y)
      if (y == j || ((cols >> y) & 1)) s[r][c++] = f.code(a[x][y]);
    ++r;
  }
  return r;
}

}  // namespace

bool is_arc_matrix(const arc_matrix& a, int k, int m, const field_model& f) {
  int s[max_rows][max_rows];
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < m; ++j) {
      // A square submatrix has one last row and one last column, so it is visited exactly once.
      // Empty masks give the 1 x 1 case, which rejects zero entries.
      const bool ok = for_minors_through(i, j, [&](unsigned rows, unsigned cols) {
        const int n = gather(a, rows, cols, i, j, f, s);
        return determinant(f, n, s) != 0;
      });
      if (!ok) return false;
    }
  return true;
}

// Earlier entries must already be admissible, or C could be zero and have no inverse. With ones
// around (1, 1) over GF(7), D = -1 and C = 1 rule out 1, leaving 2 to 6. The entry itself is left
// at 0.
std::vector<int> admissible_entries(arc_matrix& a, int i, int j, const field_model& f) {
  const int q = f.order();
  std::vector<bool> ruled_out(q, false);
  ruled_out[0] = true;
  int s[max_rows][max_rows];
  for_minors_through(i, j, [&](unsigned rows, unsigned cols) {
    a[i][j] = 0;
    const int n = gather(a, rows, cols, i, j, f, s);
    const int d = determinant(f, n, s);
    gather(a, rows, cols, i, j, f, s);
    // gather puts row i and column j last, so the leading n-1 square is C; for n = 1 it is the
    // empty minor, 1.
    const int c = n == 1 ? 1 : determinant(f, n - 1, s);
    ruled_out[f.mul(f.neg(d), f.inv(c))] = true;
    return true;
  });
  std::vector<int> labels;
  for (int x = 0; x < q; ++x)
    if (!ruled_out[x]) labels.push_back(f.label(x));
  return labels;
}

arc_matrix random_rational_curve_arc(int k, int m, std::mt19937& rng, const field_model& f) {
  const int n = k + m;
  const arc curve = curve_arc(f, k, n, rng);
  std::vector<std::vector<int>> g(k, std::vector<int>(n));
  for (int c = 0; c < n; ++c)
    for (int i = 0; i < k; ++i) g[i][c] = curve[c][i];
  for (int c = 0; c < k; ++c) {  // the first k points are independent
    int p = c;
    while (g[p][c] == 0) ++p;
    std::swap(g[p], g[c]);
    const int s = f.inv(g[c][c]);
    for (int& v : g[c]) v = f.mul(s, v);
    for (int i = 0; i < k; ++i) {
      if (i == c || g[i][c] == 0) continue;
      const int factor = g[i][c];
      for (int j = 0; j < n; ++j) g[i][j] = f.sub(g[i][j], f.mul(factor, g[c][j]));
    }
  }
  arc_matrix a{};
  for (int j = 0; j < m; ++j) {
    const int column_scale = f.inv(g[0][k + j]);
    for (int i = 0; i < k; ++i) a[i][j] = f.mul(column_scale, g[i][k + j]);
  }
  for (int i = 0; i < k; ++i) {
    // Read before the loop, which replaces a[i][0] by a label; until here a holds codes. Row 0
    // already starts with 1, so its ones survive.
    const int row_scale = f.inv(a[i][0]);
    for (int j = 0; j < m; ++j) a[i][j] = f.label(f.mul(row_scale, a[i][j]));
  }
  return a;
}

arc_matrix random_arc(int k, int m, std::mt19937& rng, const field_model& f) {
  constexpr long step_budget = 200;
  const int cells = (k - 1) * (m - 1);
  arc_matrix a{};
  for (int i = 0; i < k; ++i) a[i][0] = 1;
  for (int j = 0; j < m; ++j) a[0][j] = 1;
  std::vector<std::vector<int>> candidates(cells);
  int cell = 0;
  bool fresh = true;
  for (long steps = 0; cell < cells && steps < step_budget; ++steps) {
    const int i = 1 + cell / (m - 1), j = 1 + cell % (m - 1);
    // Candidates are computed only on moving forward. After a step back the remaining ones are
    // still valid, and recomputing them would retry failed values.
    if (fresh) {
      candidates[cell] = admissible_entries(a, i, j, f);
      std::shuffle(candidates[cell].begin(), candidates[cell].end(), rng);
    }
    if (!candidates[cell].empty()) {
      a[i][j] = candidates[cell].back();
      candidates[cell].pop_back();
      ++cell;
      fresh = true;
    } else {
      a[i][j] = 0;
      if (cell == 0) break;
      --cell;
      fresh = false;
    }
  }
  if (cell == cells) return a;
  return random_rational_curve_arc(k, m, rng, f);
}

}  // namespace arcs::test
