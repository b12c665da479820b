#include "normal_form/linear.h"

#include <utility>

#include "base/error.h"

namespace arcs {
namespace {

// The depth-first search of arc_dependence: row d of the echelon form is
// the reduction of the (d+1)-th chosen point against the rows before it,
// with its pivot scaled to 1, so that going back a level drops one row.
class dependence_search {
 public:
  dependence_search(const field_context& f, const arc_points& arc,
                    const std::atomic<int>* stop) noexcept
      : f_(f), arc_(arc), stop_(stop) {}

  // Whether `stop` ended the search early.
  bool stopped() const noexcept { return stopped_; }

  bool run(int* dependent) noexcept {
    if (!extend(0, 0) || stopped_) return false;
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
    // Every C(n, k - 2)-th of the work, a look at the stop, which unwinds the search.
    if (stop_ && depth == k - 2 && stop_->load(std::memory_order_relaxed)) {
      stopped_ = true;
      return true;
    }
    for (int j = from; j < arc_.n; ++j) {
      echelon_.rows = depth;
      const int p = echelon_.reduce(f_, arc_.point[j], all_coordinates, k, k);
      chosen_[depth] = j;
      if (p < 0) {
        size_ = depth + 1;
        return true;
      }
      if (depth + 1 == k) continue;
      echelon_.append(f_, all_coordinates, k, p, false);
      if (extend(depth + 1, j + 1)) return true;
    }
    return false;
  }

  const field_context& f_;
  const arc_points& arc_;
  const std::atomic<int>* stop_;
  bool stopped_ = false;
  echelon_form echelon_;
  int chosen_[max_matrix_points]{};
  int size_ = 0;
};

}  // namespace

bool invert_columns(const field_context& f, int k, const int* const* columns,
                    square_matrix& inverse) noexcept {
  // The reduced echelon form of [B | I] is [I | B^-1], row r the row of
  // B^-1 numbered by its pivot.
  echelon_form e;
  for (int i = 0; i < k; ++i) {
    int augmented[2 * max_rows];
    for (int j = 0; j < k; ++j) {
      augmented[j] = columns[j][i];
      augmented[k + j] = i == j ? 1 : 0;
    }
    if (!e.add(f, augmented, all_coordinates, 2 * k, k)) return false;
  }
  for (int r = 0; r < k; ++r)
    for (int j = 0; j < k; ++j) inverse[e.pivot[r]][j] = e.row[r][k + j];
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
  echelon_form e;
  for (int r = 0; r < k - 2; ++r)
    if (!e.add(f, points[r], all_coordinates, k, k)) return false;
  // Form t is 1 on the free coordinate c_t, 0 on the other, and minus the
  // rows' entries at c_t on their pivots.
  int free_cols[2], count = 0;
  for (int c = 0; c < k; ++c)
    if (!(e.pivots >> c & 1)) free_cols[count++] = c;
  for (int t = 0; t < 2; ++t) {
    for (int i = 0; i < k; ++i) phi[t][i] = 0;
    phi[t][free_cols[t]] = 1;
    for (int o = 0; o < e.rows; ++o) phi[t][e.pivot[o]] = f.neg_tab[e.row[o][free_cols[t]]];
  }
  return true;
}

bool arc_dependence(const field_context& f, const arc_points& arc, int* dependent) noexcept {
  dependence_search search(f, arc, nullptr);
  return search.run(dependent);
}

bool arc_dependence(const field_context& f, const arc_points& arc, int* dependent,
                    const std::atomic<int>& stop) {
  dependence_search search(f, arc, &stop);
  const bool found = search.run(dependent);
  if (search.stopped()) throw stage_stopped(stop.load());
  return found;
}

}  // namespace arcs
