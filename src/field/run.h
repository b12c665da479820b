#pragma once
// The parameters of one run. The driver sets them from the user's answers
// (or the command line); the passes read them, and every list reader stores
// the field order of its input's header into `q`.

namespace arcs {

inline int listing = 0;   // element labelling: 1 = A-list codes, 2 = B-list labels
inline int q = 0;         // order of the field GF(q)
inline int r = 0;         // dimension of PG(r, q) of the final arcs
inline int n = 0;         // number of points of the final arcs (code length)
inline int dim = 0;       // dimension d of the current stage, 1 .. r
inline int arc_size = 0;  // points per arc in the current stage, n - r + d

}  // namespace arcs
