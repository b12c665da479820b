#include "normal_form/linear.h"

#include <utility>

namespace arcs {
namespace {

// a[o] -= factor a[r] over `width` entries.
void subtract_multiple(const field_context& f, int* row, const int* pivot_row, int factor,
                       int width) noexcept {
  const int minus = f.neg_tab[factor];
  for (int j = 0; j < width; ++j) row[j] = f.add_tab[row[j]][f.mul_tab[minus][pivot_row[j]]];
}

// The depth-first search of arc_dependence: echelon[d] is the reduction of
// the (d+1)-th chosen point against the rows before it, with its pivot
// column scaled to 1.
class dependence_search {
 public:
  dependence_search(const field_context& f, const arc_points& arc) noexcept : f_(f), arc_(arc) {}

  bool run(int* dependent) noexcept {
    if (!extend(0, 0)) return false;
    // The dependent prefix, filled up to k points with the smallest others.
    bool used[max_matrix_points] = {};
    for (int d = 0; d < size_; ++d) used[chosen_[d]] = true;
    for (int j = 0; j < arc_.n && size_ < arc_.k; ++j)
      if (!used[j]) chosen_[size_++] = j, used[j] = true;
    for (int a = 0; a < size_; ++a)
      for (int b = a + 1; b < size_; ++b)
        if (chosen_[b] < chosen_[a]) std::swap(chosen_[a], chosen_[b]);
    for (int d = 0; d < size_; ++d) dependent[d] = chosen_[d];
    return true;
  }

 private:
  // True when a dependent set was found below depth `depth`.
  bool extend(int depth, int from) noexcept {
    const int k = arc_.k;
    for (int j = from; j < arc_.n; ++j) {
      int* v = echelon_[depth];
      for (int i = 0; i < k; ++i) v[i] = arc_.point[j][i];
      for (int d = 0; d < depth; ++d)
        if (v[pivot_[d]] != 0) subtract_multiple(f_, v, echelon_[d], v[pivot_[d]], k);
      int p = 0;
      while (p < k && v[p] == 0) ++p;
      chosen_[depth] = j;
      if (p == k) {
        size_ = depth + 1;
        return true;
      }
      if (depth + 1 == k) continue;
      const int inv = f_.inv_tab[v[p]];
      for (int i = 0; i < k; ++i) v[i] = f_.mul_tab[inv][v[i]];
      pivot_[depth] = p;
      if (extend(depth + 1, j + 1)) return true;
    }
    return false;
  }

  const field_context& f_;
  const arc_points& arc_;
  int echelon_[max_rows][max_rows]{};
  int pivot_[max_rows]{};
  int chosen_[max_matrix_points]{};
  int size_ = 0;
};

}  // namespace

bool invert_columns(const field_context& f, int k, const int* const* columns,
                    square_matrix& inverse) noexcept {
  int a[max_rows][2 * max_rows];
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j) {
      a[i][j] = columns[j][i];
      a[i][k + j] = i == j ? 1 : 0;
    }
  for (int c = 0; c < k; ++c) {
    int p = c;
    while (p < k && a[p][c] == 0) ++p;
    if (p == k) return false;
    for (int j = 0; j < 2 * k; ++j) std::swap(a[c][j], a[p][j]);
    const int inv = f.inv_tab[a[c][c]];
    for (int j = 0; j < 2 * k; ++j) a[c][j] = f.mul_tab[inv][a[c][j]];
    for (int o = 0; o < k; ++o)
      if (o != c && a[o][c] != 0) subtract_multiple(f, a[o], a[c], a[o][c], 2 * k);
  }
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j) inverse[i][j] = a[i][k + j];
  return true;
}

void apply_matrix(const field_context& f, int k, const square_matrix& m, const int* x,
                  int* y) noexcept {
  for (int i = 0; i < k; ++i) {
    int sum = 0;
    for (int j = 0; j < k; ++j) sum = f.add_tab[sum][f.mul_tab[m[i][j]][x[j]]];
    y[i] = sum;
  }
}

bool annihilator(const field_context& f, int k, const int* const* points,
                 int phi[2][max_rows]) noexcept {
  const int rows = k - 2;
  int a[max_rows][max_rows];
  for (int r = 0; r < rows; ++r)
    for (int i = 0; i < k; ++i) a[r][i] = points[r][i];
  int pivot_col[max_rows];
  bool is_pivot[max_rows] = {};
  int r = 0;
  for (int c = 0; c < k && r < rows; ++c) {
    int p = r;
    while (p < rows && a[p][c] == 0) ++p;
    if (p == rows) continue;
    for (int i = 0; i < k; ++i) std::swap(a[r][i], a[p][i]);
    const int inv = f.inv_tab[a[r][c]];
    for (int i = 0; i < k; ++i) a[r][i] = f.mul_tab[inv][a[r][i]];
    for (int o = 0; o < rows; ++o)
      if (o != r && a[o][c] != 0) subtract_multiple(f, a[o], a[r], a[o][c], k);
    pivot_col[r] = c;
    is_pivot[c] = true;
    ++r;
  }
  if (r != rows) return false;
  int free_cols[2], count = 0;
  for (int c = 0; c < k; ++c)
    if (!is_pivot[c]) free_cols[count++] = c;
  for (int t = 0; t < 2; ++t) {
    for (int i = 0; i < k; ++i) phi[t][i] = 0;
    phi[t][free_cols[t]] = 1;
    for (int o = 0; o < rows; ++o) phi[t][pivot_col[o]] = f.neg_tab[a[o][free_cols[t]]];
  }
  return true;
}

bool arc_dependence(const field_context& f, const arc_points& arc, int* dependent) noexcept {
  dependence_search search(f, arc);
  return search.run(dependent);
}

}  // namespace arcs
