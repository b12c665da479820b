#pragma once
// Invariants of the classes of a final list, "inv-q-r-n.txt": for each
// record the points of PG(r, q) that extend its arc and their orbits under
// the stabiliser in PGL, whether the arc lies on a normal rational curve,
// in the plane the secant distribution of the points off the arc, and the
// classes of n + 1 points that the arc with one more point belongs to.
//
// The points of PG(r, q) are their coordinate vectors with first non-zero
// coordinate one, ordered lexicographically by their labels in the listing;
// "the least point" of a set is the first in that order.

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "normal_form/canonical_form.h"

namespace arcs {

struct arc_invariants {
  long long extending_points = 0;
  // The orbits of the extending points under the stabiliser in PGL, in
  // the order of their least points: their lengths and least points.
  std::vector<long long> orbit_lengths;
  std::vector<std::vector<int>> orbit_points;  // each orbit's least point, k labels
  bool on_nrc = false;
  // r = 2: entry i is the number of points off the arc on exactly i
  // secants, i = 0 .. n/2; empty for r != 2.
  std::vector<long long> secant_index;
};

// The points of PG(k-1, q) in the order above; a list_error-free value
// type, built once per run.
class projective_space {
 public:
  projective_space(const field_context& f, int k);
  int size() const noexcept { return static_cast<int>(points_.size() / static_cast<std::size_t>(k_)); }
  const int* point(int i) const noexcept { return &points_[static_cast<std::size_t>(i * k_)]; }

 private:
  int k_;
  std::vector<int> points_;  // k labels per point
};

// The points of PG(k-1, q) above which --invariants refuses to run: it
// looks at every point.
inline constexpr long long max_invariant_points = 1LL << 24;

// Why --invariants cannot be written for PG(r, q) (too many points), or
// nothing: asked before a run spends any time.
std::optional<std::string> invariants_refused(int q, int r);

// The invariants of the arc of record s (rows 0 .. k-1, columns 0 .. m-1).
// \complexity |PG(k-1, q)| C(n, k-1) k operations at most, and the
// stabiliser in PGL (stabiliser_group_of).
arc_invariants invariants_of(const field_context& f, const projective_space& space,
                             const arc_matrix& s, int k, int m);

// True when the arc of record s lies on a normal rational curve: the curve
// through e_0 .. e_(k-1) and the unit point is { (1/(t - c_i))_i }, so a
// further column a lies on the curve through column 1 exactly when the
// vector (1/a_i - 1)_(i >= 1) is proportional to that of column 1.
bool on_normal_rational_curve(const field_context& f, const arc_matrix& s, int k, int m) noexcept;

// Writes "inv-q-r-n.txt" into `directory` (empty for the current one) from
// its "arc-q-r-n.txt": the header row `record extending_points
// extending_orbits on_nrc secant_index children` and one row per record;
// the children read "arc-q-r-(n+1).txt" where it is there. A list_error
// when a list is missing or damaged or PG(r, q) has more than
// max_invariant_points points.
// A stop flag that becomes non-zero (a signal number) ends it between two
// records with a stopped error, the table left unwritten.
void write_invariants(const std::string& directory, const field_context& f, int r, int n,
                      const std::atomic<int>* stop = nullptr);

}  // namespace arcs
