#include "identify/invariants.h"

#include <array>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "arclist/arclist.h"
#include "identify/class_index.h"
#include "identify/stabiliser_group.h"

namespace arcs {
namespace {

using form = std::array<int, max_rows>;

// A normalised point as one integer: its labels as base-q digits.
std::uint64_t key_of(const field_context& f, int k, const int* x) noexcept {
  std::uint64_t key = 0;
  for (int i = 0; i < k; ++i) key = key * static_cast<std::uint64_t>(f.order) + static_cast<std::uint64_t>(x[i]);
  return key;
}

// x scaled to a first non-zero coordinate 1.
void normalise(const field_context& f, int k, int* x) noexcept {
  int i = 0;
  while (i < k && x[i] == 0) ++i;
  if (i == k) return;
  const int scale = f.inv_tab[x[i]];
  for (int j = i; j < k; ++j) x[j] = f.mul_tab[scale][x[j]];
}

int dot(const field_context& f, int k, const int* phi, const int* x) noexcept {
  int sum = 0;
  for (int i = 0; i < k; ++i) sum = f.add_tab[sum][f.mul_tab[phi[i]][x[i]]];
  return sum;
}

// The hyperplanes spanned by k - 1 points of the arc, as linear forms: the
// forms through the first k - 2 points, combined to vanish on the last.
std::vector<form> secant_hyperplanes(const field_context& f, const arc_points& arc) {
  const int k = arc.k;
  std::vector<form> forms;
  int chosen[max_rows];
  auto walk = [&](auto&& self, int depth, int from) -> void {
    if (depth == k - 1) {
      const int* points[max_rows];
      for (int i = 0; i < k - 2; ++i) points[i] = arc.point[chosen[i]];
      int phi[2][max_rows];
      annihilator(f, k, points, phi);
      const int* last = arc.point[chosen[k - 2]];
      const int a = dot(f, k, phi[0], last), b = dot(f, k, phi[1], last);
      form h{};
      for (int i = 0; i < k; ++i)
        h[static_cast<std::size_t>(i)] =
            f.add_tab[f.mul_tab[b][phi[0][i]]][f.neg_tab[f.mul_tab[a][phi[1][i]]]];
      forms.push_back(h);
      return;
    }
    for (int p = from; p <= arc.n - (k - 1 - depth); ++p) {
      chosen[depth] = p;
      self(self, depth + 1, p + 1);
    }
  };
  walk(walk, 0, 0);
  return forms;
}

std::string list_text(const std::vector<long long>& values) {
  if (values.empty()) return "-";
  std::string text;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) text += ',';
    text += std::to_string(values[i]);
  }
  return text;
}

}  // namespace

projective_space::projective_space(const field_context& f, int k) : k_(k) {
  // Lexicographic order: the points with more leading zeros first.
  for (int lead = k - 1; lead >= 0; --lead) {
    long long count = 1;
    for (int i = lead + 1; i < k; ++i) count *= f.order;
    for (long long c = 0; c < count; ++c) {
      int x[max_rows] = {};
      x[lead] = 1;
      long long rest = c;
      for (int i = k - 1; i > lead; --i, rest /= f.order) x[i] = static_cast<int>(rest % f.order);
      points_.insert(points_.end(), x, x + k);
    }
  }
}

bool on_normal_rational_curve(const field_context& f, const arc_matrix& s, int k, int m) noexcept {
  auto w = [&](int i, int j) { return f.add_tab[f.inv_tab[s[i][j]]][f.neg_tab[1]]; };
  for (int j = 2; j < m; ++j)
    for (int i = 2; i < k; ++i)
      if (f.mul_tab[w(i, j)][w(1, 1)] != f.mul_tab[w(i, 1)][w(1, j)]) return false;
  return true;
}

arc_invariants invariants_of(const field_context& f, const projective_space& space,
                             const arc_matrix& s, int k, int m) {
  arc_invariants inv;
  const arc_points arc = points_of_record(s, k, m);
  std::unordered_set<std::uint64_t> on_arc;
  for (int p = 0; p < arc.n; ++p) on_arc.insert(key_of(f, k, arc.point[p]));
  const std::vector<form> forms = secant_hyperplanes(f, arc);
  const bool plane = k == 3;
  if (plane) inv.secant_index.assign(static_cast<std::size_t>(arc.n / 2 + 1), 0);

  std::vector<int> extending;  // indices into the space, increasing
  for (int i = 0; i < space.size(); ++i) {
    const int* x = space.point(i);
    if (on_arc.count(key_of(f, k, x))) continue;
    int through = 0;
    for (const form& h : forms)
      if (dot(f, k, h.data(), x) == 0) {
        ++through;
        if (!plane) break;
      }
    if (plane) ++inv.secant_index[static_cast<std::size_t>(through)];
    if (through == 0) extending.push_back(i);
  }
  inv.extending_points = static_cast<long long>(extending.size());
  inv.on_nrc = on_normal_rational_curve(f, s, k, m);
  if (extending.empty()) return inv;

  // The orbits under the generators of the stabiliser in PGL.
  std::unordered_map<std::uint64_t, int> index;
  for (std::size_t e = 0; e < extending.size(); ++e)
    index.emplace(key_of(f, k, space.point(extending[e])), static_cast<int>(e));
  std::vector<int> parent(extending.size());
  for (std::size_t e = 0; e < parent.size(); ++e) parent[e] = static_cast<int>(e);
  auto root = [&](int e) {
    while (parent[static_cast<std::size_t>(e)] != e)
      e = parent[static_cast<std::size_t>(e)] = parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(e)])];
    return e;
  };
  const stabiliser_group group = stabiliser_group_of(f, s, k, m);
  for (const stabiliser_element& g : group.generators) {
    if (g.frobenius != 0) continue;
    for (std::size_t e = 0; e < extending.size(); ++e) {
      int y[max_rows];
      apply_matrix(f, k, g.matrix, space.point(extending[e]), y);
      normalise(f, k, y);
      const int a = root(static_cast<int>(e)), b = root(index.at(key_of(f, k, y)));
      if (a != b) parent[static_cast<std::size_t>(a > b ? a : b)] = a < b ? a : b;
    }
  }
  std::vector<int> orbit_of(extending.size(), -1);
  for (std::size_t e = 0; e < extending.size(); ++e) {
    const int r = root(static_cast<int>(e));
    if (r == static_cast<int>(e)) {
      orbit_of[e] = static_cast<int>(inv.orbit_lengths.size());
      inv.orbit_lengths.push_back(0);
      const int* x = space.point(extending[e]);
      inv.orbit_points.emplace_back(x, x + k);
    }
    ++inv.orbit_lengths[static_cast<std::size_t>(orbit_of[static_cast<std::size_t>(r)])];
  }
  return inv;
}

std::optional<std::string> invariants_refused(int q, int r) {
  long long points = 1, power = 1;
  for (int i = 1; i <= r; ++i) points += (power *= q);
  if (points <= max_invariant_points) return std::nullopt;
  return "--invariants: PG(" + std::to_string(r) + ", " + std::to_string(q) + ") has " +
         std::to_string(points) + " points, more than " + std::to_string(max_invariant_points) +
         " to look at";
}

void write_invariants(const std::string& directory, const field_context& f, int r, int n,
                      const std::atomic<int>* stop) {
  const int q = f.order, k = r + 1, m = n - k;
  auto path = [&](const std::string& name) { return directory.empty() ? name : directory + "/" + name; };
  if (const std::optional<std::string> problem = invariants_refused(q, r)) throw list_error(*problem);
  const projective_space space(f, k);
  const std::optional<class_index> children =
      n - k + 1 <= max_columns
          ? class_index::load(path(list_name(list_kind::arc, q, r, n + 1)), {q, n + 1, k})
          : std::nullopt;
  list_reader in(path(list_name(list_kind::arc, q, r, n)));
  if (in.read_list_header() != list_header{q, n, k})
    throw list_error(in.name() + ": header differs from q = " + std::to_string(q) + ", n = " +
                     std::to_string(n) + ", k = " + std::to_string(k));
  list_writer out(path(list_name(list_kind::invariants, q, r, n)));
  out.write_text("record\textending_points\textending_orbits\ton_nrc\tsecant_index\tchildren\n");
  arc_matrix record;
  while (in.read_record(record)) {
    if (stop)
      if (const int signal_number = stop->load(std::memory_order_relaxed))
        throw stage_stopped(signal_number);
    const arc_invariants inv = invariants_of(f, space, record, k, m);
    std::string line = std::to_string(in.records()) + '\t' + std::to_string(inv.extending_points) +
                       '\t' + list_text(inv.orbit_lengths) + '\t' + (inv.on_nrc ? "yes" : "no") +
                       '\t' + list_text(inv.secant_index) + '\t';
    if (children) {
      std::vector<long long> numbers;
      arc_points larger = points_of_record(record, k, m);
      for (const std::vector<int>& p : inv.orbit_points) {
        for (int i = 0; i < k; ++i) larger.point[n][i] = p[static_cast<std::size_t>(i)];
        larger.n = n + 1;
        const canonical_form c = canonical_form_of(f, larger, false);
        const long long number = children->number_of(c.record);
        if (number == 0)
          throw list_error(list_name(list_kind::arc, q, r, n + 1) + " lacks the class of record " +
                           std::to_string(in.records()) + " of " + in.name() + " with one more point");
        numbers.push_back(number);
      }
      line += list_text(numbers);
    } else {
      line += '-';
    }
    out.write_text(line + '\n');
  }
  in.read_list_end();
  out.commit();
}

}  // namespace arcs
