#pragma once
// The canonical record of an arc given by any generator matrix, and a map
// that takes the arc to it.
//
// The record of a class in the lists is the lexicographically least normal
// form over every ordered frame of its arc (rows 1 .. k-1, columns
// 1 .. m-1, row by row; frames as in passes/stabiliser.h). Row 1 of the
// normal form of a frame (P_0, P_1, S, U) depends only on P_0, P_1, U and the
// set S of the other basis points (the projection from S onto a line), so
// the least row 1 is found over those quadruples alone, as a bit set of
// codes; only a quadruple that ties the least row 1 builds the whole form,
// whose rows 2 .. k-1 (distinct rows) are least in sorted order. Under
// PGammaL the least form is taken over the Frobenius images sigma^t of the
// arc as well, the least t winning a tie: then t = 0 exactly when the
// record is a normal form of the arc itself.

#include <atomic>
#include <vector>

#include "normal_form/linear.h"
#include "normal_form/stabiliser.h"

namespace arcs {

struct canonical_form {
  int k = 0;
  int m = 0;  // n - k columns of the record
  arc_matrix record;  // rows 0 .. k-1, columns 0 .. m-1, the first row and column all ones
  // The map x -> M sigma^t(x) that takes column permutation[j] of the arc
  // to a multiple of column j of [I | record].
  int frobenius = 0;                       // t
  int matrix[max_rows][max_rows]{};        // M, in the labels of the field context
  int permutation[max_arc_points]{};       // for column j of [I | A], the arc's column
};

// The canonical form of `arc` (k + m points, 2 <= k <= max_rows,
// 2 <= m <= max_columns), over PGL(k, q) alone or, with `pgammal`, over
// PGammaL(k, q). Assumes that `arc` is an arc: every k of its points
// independent (arc_dependence).
// \complexity C(n, k - 2) (m + 2)^2 m word operations per Frobenius power.
canonical_form canonical_form_of(const field_context& f, const arc_points& arc, bool pgammal);

// Both canonical forms of `arc` from one search: over PGL(k, q) (the record
// of its class in the arc- list, frobenius 0) and over PGammaL(k, q) (the
// record of the archo- list; the same as over PGL for a prime q). A search
// that `stop` (when given) ends early with a signal number throws the stop.
struct canonical_forms {
  canonical_form pgl;
  canonical_form pgammal;
};
canonical_forms canonical_forms_of(const field_context& f, const arc_points& arc,
                                   const std::atomic<int>* stop = nullptr);

// An ordered frame of an arc: its basis points P_0 .. P_(k-1) and its unit point.
struct ordered_frame {
  int basis[max_rows];
  int unit;
};

// Appends to `frames` every ordered frame of `arc` whose normal form is the
// record s (with first_only, the first one found): as many as the
// stabiliser of the arc of s in PGL(k, q) has elements when `arc` is that
// arc, none when `arc` is not projectively equivalent to it.
void frames_of_record(const field_context& f, const arc_points& arc, const arc_matrix& s,
                      bool first_only, std::vector<ordered_frame>& frames);

// How many frames frames_of_record would give (with first_only, 0 or 1),
// without keeping them; a count that `stop` ends early throws the stop.
long long count_frames_of_record(const field_context& f, const arc_points& arc,
                                 const arc_matrix& s, bool first_only,
                                 const std::atomic<int>* stop = nullptr);

// sigma^t of every coordinate of every point (t >= 0).
arc_points frobenius_image(const field_context& f, const arc_points& arc, int t) noexcept;

}  // namespace arcs
