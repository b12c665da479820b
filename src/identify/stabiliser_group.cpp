#include "identify/stabiliser_group.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace arcs {
namespace {

// A point as one integer: its coordinates, scaled to a first non-zero
// coordinate 1, as the digits of a number in base q.
std::uint64_t point_key(const field_context& f, int k, const int* x) noexcept {
  int i = 0;
  while (i < k && x[i] == 0) ++i;
  const int scale = i < k ? f.inv_tab[x[i]] : 0;
  std::uint64_t key = 0;
  for (int j = 0; j < k; ++j) key = key * static_cast<std::uint64_t>(f.order) + f.mul_tab[scale][x[j]];
  return key;
}

// The element x -> M sigma^t(x) of the frame (basis, unit) of sigma^t(arc),
// with its permutation of the points of `arc`.
stabiliser_element element_of(const field_context& f, const arc_points& arc,
                              const arc_points& image, const ordered_frame& frame, int t,
                              const std::unordered_map<std::uint64_t, int>& index) {
  const int k = arc.k;
  stabiliser_element e;
  const int* columns[max_rows] = {};
  for (int j = 0; j < k; ++j) columns[j] = image.point[frame.basis[j]];
  square_matrix inverse;
  invert_columns(f, k, columns, inverse);
  int cu[max_rows];
  apply_matrix(f, k, inverse, image.point[frame.unit], cu);
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j) e.matrix[i][j] = f.mul_tab[f.inv_tab[cu[i]]][inverse[i][j]];
  e.frobenius = t;
  for (int p = 0; p < arc.n; ++p) {
    int y[max_rows];
    apply_matrix(f, k, e.matrix, image.point[p], y);
    e.image[p] = index.at(point_key(f, k, y));
  }
  return e;
}

// A permutation of the points: the image of point j as character j.
using permutation = std::string;

permutation permutation_of(const stabiliser_element& e, int n) {
  permutation p(static_cast<std::size_t>(n), 0);
  for (int j = 0; j < n; ++j) p[static_cast<std::size_t>(j)] = static_cast<char>(e.image[j]);
  return p;
}

// The group that the permutations generate, as a set.
std::unordered_set<permutation> closure(const std::vector<permutation>& generators, int n) {
  permutation identity(static_cast<std::size_t>(n), 0);
  for (int j = 0; j < n; ++j) identity[static_cast<std::size_t>(j)] = static_cast<char>(j);
  std::unordered_set<permutation> group{identity};
  std::vector<permutation> frontier{identity};
  while (!frontier.empty()) {
    std::vector<permutation> next;
    for (const permutation& g : frontier)
      for (const permutation& s : generators) {
        permutation h(static_cast<std::size_t>(n), 0);
        for (int j = 0; j < n; ++j) h[static_cast<std::size_t>(j)] = s[static_cast<unsigned char>(g[static_cast<std::size_t>(j)])];
        if (group.insert(h).second) next.push_back(std::move(h));
      }
    frontier.swap(next);
  }
  return group;
}

}  // namespace

stabiliser_orders stabiliser_orders_of(const field_context& f, const arc_matrix& s, int k, int m,
                                       const std::atomic<int>* stop) {
  const arc_points arc = points_of_record(s, k, m);
  stabiliser_orders orders;
  orders.pgl = count_frames_of_record(f, arc, s, false, stop);
  long long automorphisms = 1;
  for (int t = 1; t < f.degree; ++t)
    automorphisms += count_frames_of_record(f, frobenius_image(f, arc, t), s, true, stop);
  orders.pgammal = orders.pgl * automorphisms;
  return orders;
}

stabiliser_group stabiliser_group_of(const field_context& f, const arc_matrix& s, int k, int m) {
  const arc_points arc = points_of_record(s, k, m);
  const int n = arc.n;
  std::unordered_map<std::uint64_t, int> index;
  for (int p = 0; p < n; ++p) index.emplace(point_key(f, k, arc.point[p]), p);

  stabiliser_group group;
  std::vector<ordered_frame> frames;
  frames_of_record(f, arc, s, false, frames);
  group.pgl_order = static_cast<long long>(frames.size());
  std::vector<permutation> chosen;
  std::unordered_set<permutation> generated = closure(chosen, n);
  for (const ordered_frame& frame : frames) {
    if (static_cast<long long>(generated.size()) == group.pgl_order) break;
    stabiliser_element e = element_of(f, arc, arc, frame, 0, index);
    permutation p = permutation_of(e, n);
    if (generated.count(p)) continue;
    chosen.push_back(std::move(p));
    group.generators.push_back(e);
    generated = closure(chosen, n);
  }
  // A generator that the others generate without it is dropped.
  for (std::size_t i = chosen.size(); i-- > 0;) {
    std::vector<permutation> others = chosen;
    others.erase(others.begin() + static_cast<std::ptrdiff_t>(i));
    if (static_cast<long long>(closure(others, n).size()) < group.pgl_order) continue;
    chosen.swap(others);
    group.generators.erase(group.generators.begin() + static_cast<std::ptrdiff_t>(i));
  }
  group.pgammal_order = group.pgl_order;
  for (int t = 1; t < f.degree; ++t) {
    const arc_points image = frobenius_image(f, arc, t);
    std::vector<ordered_frame> one;
    frames_of_record(f, image, s, true, one);
    if (one.empty()) continue;
    group.generators.push_back(element_of(f, arc, image, one.front(), t, index));
    group.pgammal_order = group.pgl_order * (f.degree / t);
    break;
  }

  // The orbits: the classes of the points joined by some generator.
  int parent[max_arc_points];
  for (int p = 0; p < n; ++p) parent[p] = p;
  auto root = [&](int p) {
    while (parent[p] != p) p = parent[p] = parent[parent[p]];
    return p;
  };
  for (const stabiliser_element& e : group.generators)
    for (int p = 0; p < n; ++p) {
      const int a = root(p), b = root(e.image[p]);
      if (a != b) parent[a > b ? a : b] = a < b ? a : b;
    }
  int orbit_of[max_arc_points];
  for (int p = 0; p < n; ++p) {
    const int r = root(p);
    if (r == p) {
      orbit_of[p] = static_cast<int>(group.point_orbits.size());
      group.point_orbits.emplace_back();
    }
    group.point_orbits[static_cast<std::size_t>(orbit_of[r])].push_back(p);
  }
  return group;
}

}  // namespace arcs
