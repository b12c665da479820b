#pragma once
// Stabiliser orders of the arc of a record. An ordered frame of an n-arc is
// an ordered basis P_0 .. P_(k-1) of k of its points and a unit point U from
// the rest; the projectivity taking P_i to e_i and U to (1, ..., 1) puts the
// arc in normal form (other points scaled to first coordinate 1, columns
// sorted by row 1). PGL acts freely on ordered frames, and two frames give
// the same normal form exactly when a projectivity of the arc onto itself
// takes one to the other; so the stabiliser in PGL(k, q) has as many
// elements as the arc has ordered frames whose normal form is the record.
// In PGammaL(k, q) each field automorphism sigma^t that takes the arc to a
// projectively equivalent arc adds one coset of the PGL stabiliser.
//
// The reference of the tests: the stabiliser orders counted by a search over
// the frames of the arc, against which the groups of the stabiliser table
// and the brute force over frames are checked.

#include "normal_form/stabiliser.h"

namespace arcs {

// The number of ordered frames of `arc` whose normal form is the record s;
// with first_only, 1 as soon as one is found. The arc must be an arc of
// k + m points. A frame is dropped as soon as row 1 of its normal form
// differs from row 1 of s; row 1 depends only on P_0, P_1, U and the set of
// the other basis points, so the orders of that set are tried only when it
// matches.
long long frames_giving(const field_context& f, const arc_points& arc, const arc_matrix& s, int k,
                        int m, bool first_only) noexcept;

// The orders of the stabilisers of the arc of record s (a normal form of it).
stabiliser_orders stabilisers_of(const field_context& f, const arc_matrix& s, int k,
                                 int m) noexcept;

}  // namespace arcs
