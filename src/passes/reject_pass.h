#pragma once
// Phase 2 of every dimension: reads "work.txt" and writes the arc list of
// dimension `dim`, "arc-q-dim-n'.txt", with the first record untested and
// every later record that is_canonical keeps, in input order, counted in
// record_counter.

#include "passes/canonicity.h"

namespace arcs {

void reject_pass();

}  // namespace arcs
