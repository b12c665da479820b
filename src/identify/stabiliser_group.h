#pragma once
// The stabiliser of the arc of a record as a group: generators, each a map
// x -> M sigma^t(x) with its permutation of the arc's points, and the
// orbits of the group on those points.
//
// Every ordered frame of the arc whose normal form is the record gives one
// element of the stabiliser in PGL(k, q) (the projectivity taking the frame
// to the standard frame; passes/stabiliser.h), and the stabiliser acts
// faithfully on the n >= k + 2 points. Generators are picked greedily from
// the elements in the order of the frame search: an element joins when it
// lies outside the group the earlier ones generate, and one that the others
// generate without it is dropped again. Under PGammaL one more
// generator x -> M sigma^t(x), for the least t > 0 that maps the arc to a
// projectively equivalent one, completes the group (those t form the
// subgroup of Z/h that this t generates).

#include <vector>

#include "normal_form/canonical_form.h"

namespace arcs {

struct stabiliser_element {
  int matrix[max_rows][max_rows]{};  // M, in the labels of the field context
  int frobenius = 0;                 // t
  int image[max_arc_points]{};       // point j of the arc goes to point image[j]
};

struct stabiliser_group {
  long long pgl_order = 0;
  long long pgammal_order = 0;
  // The generators with t = 0 generate the stabiliser in PGL; all of them,
  // the stabiliser in PGammaL. None for the trivial group.
  std::vector<stabiliser_element> generators;
  // The orbits of the stabiliser in PGammaL on the points 0 .. n-1 (the
  // columns of [I | A]), each increasing, in the order of their least points.
  std::vector<std::vector<int>> point_orbits;
};

// The orders of the stabilisers of the arc of record s, by the frame search
// of the canonical form: the frames of the arc whose normal form is s, and
// the Frobenius powers whose images have one (the values of the tests'
// count over every frame, at a fraction of its cost where row 1 of the
// normal forms often ties). A count that `stop` (when given) ends early
// throws the stop.
stabiliser_orders stabiliser_orders_of(const field_context& f, const arc_matrix& s, int k, int m,
                                       const std::atomic<int>* stop = nullptr);

// The stabiliser of the arc of record s (rows 0 .. k-1, columns 0 .. m-1).
// \complexity the frame search of stabiliser_orders_of, then |Stab| products of
// permutations per generator.
stabiliser_group stabiliser_group_of(const field_context& f, const arc_matrix& s, int k, int m);

}  // namespace arcs
