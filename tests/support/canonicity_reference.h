#pragma once
// A reference of the tests: the literal sequence of test points, against
// which they check the search over frame choices (frames_keep in
// normal_form/frame_search.h), the product's only canonicity test; on small
// records the tests check this sequence itself against the brute force over
// every frame choice (support/reference.h).
//
// The canonicity test of a record against every other frame choice of its
// arc. A frame choice is the point in the role of e_0, the point in the role
// of the unit point and the set of points in the roles e_1 .. e_(k-1). Each
// is reached from the record by a chain of three role exchanges (U: e_0 and
// the unit point, C(c): the unit point and column c, R(r): e_0 and e_r),
// and handed to perm_search, which tries every row order. The chains come
// in 47 groups (i, j): i row indices and j column indices of a tuple of
// distinct indices, in a fixed order; the first smaller candidate rejects.

#include <vector>

#include "support/keep_flag.h"
#include "matrix/arc_matrix.h"

namespace arcs {

// One step of a chain: 'U', 'C' (column index number `index` of the tuple),
// 'R' (row index number `index`) or '|' (a test point).
struct chain_step {
  char kind;
  int index;
};

struct frame_group {
  int rows;     // i: row indices in a tuple
  int columns;  // j: column indices in a tuple
  std::vector<std::vector<chain_step>> chains;
};

// The 47 groups in the order they run.
const std::vector<frame_group>& frame_groups();

// Runs the groups with every chain starting from a fresh copy of `source`,
// comparing every candidate with `s`: false at the first candidate smaller
// than s, true when none is.
bool frame_sequence_keeps(const field_context& f, const arc_matrix& s, const arc_matrix& source,
                          int k, int m) noexcept;

// Leaves keep_flag 1 when no frame choice of the record's arc other than its
// own gives a smaller normal form, else 0.
void is_canonical(const field_context& f, const arc_matrix& s, int k, int m) noexcept;

}  // namespace arcs
