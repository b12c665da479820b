#pragma once
// The canonicity decision by a search over frame choices, each examined once.
//
// A frame choice of an arc of n = k + m points is the point in role e_0, the
// point in role of the unit point and the set of points in roles e_1 .. e_(k-1);
// with a row order it fixes a normal form (columns sorted by row 1). The search
// walks (W, E0, E1, U): W a set of k - 2 points, E0, E1 and U three further
// points. Each such quadruple is one frame choice (basis W + E1) with E1 in the
// first row, so every frame choice comes up once for every point that may lead
// its rows, and the rows after the first are tried in every order.
//
// Row 1 of such a normal form depends only on (W, E0, E1, U): its entry for a
// column point P is the image of P's projection from W onto a line under the
// projectivity of that line sending E0, U, E1 to 0, 1, infinity. The
// projections from every W are computed once per arc; row 1 of every U at once
// is a rotation of one bit set of exponents, read back as a bit set of codes,
// so one walk over the codes of the record's row 1 settles every U of a
// (W, E0, E1) at once, and only a frame whose row 1 equals the record's goes
// on to rows 2 .. k-1 (row i projects from the basis without E_i, in the
// same way). When the record's row 1 is the smallest possible, only frames
// that tie it matter, and a span whose points on the line are not
// projectively equivalent to 0, infinity, 1 and that row (a sum over the
// cross ratios of every four points tells) is skipped whole. A span that
// rejected a record is tried first for the next records of the same
// workspace: records of one parent tend to be beaten by the same span. The verdict does
// not depend on the order in which frame choices are examined.

#include <memory>

#include "matrix/arc_matrix.h"

namespace arcs {

// What the search keeps from record to record: the field's tables for the
// search and, for the last shape (n, k), the spans W in search order and the
// projections of the current arc from them. A worker owns one (a pass holds
// a per_worker<frame_workspace>); a search writes only its own. Storage
// grows when the shape changes, never per record.
class frame_workspace {
 public:
  frame_workspace();
  ~frame_workspace();
  frame_workspace(const frame_workspace&) = delete;
  frame_workspace& operator=(const frame_workspace&) = delete;

  struct state;  // defined beside the search
  state& get() noexcept { return *state_; }

 private:
  std::unique_ptr<state> state_;
};

// True when no frame choice of the arc of `source`, in any row order, gives a
// normal form lexicographically smaller than s (rows 1 .. k-1, columns
// 1 .. m-1). The source's own frame choice is examined only with `own_frame`.
// frames_keep(work, f, s, s, k, m, false) is the verdict of
// frame_sequence_keeps, the literal sequence of test points of the tests
// (tests/support/canonicity_reference.h). `work` is the caller's workspace,
// of any past shape.
bool frames_keep(frame_workspace& work, const field_context& f, const arc_matrix& s,
                 const arc_matrix& source, int k, int m, bool own_frame) noexcept;

}  // namespace arcs
