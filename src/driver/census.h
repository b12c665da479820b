#pragma once
// A census: the classification of PG(r, q) for every n from r + 3 to q + 2
// in turn, each n writing the files of a run of that n, and the table that
// papers print: for each n the classes and complete classes under PGL and
// PGammaL, the number of n-arcs from the mass check and the wall time.

#include "driver/driver.h"

namespace arcs {

// Runs the census of the listing, q and r of `answers` (n is not read) and
// prints its table on standard output, and as TSV to the summary file when
// one is named. Returns the exit status.
int run_census(const run_answers& answers, const run_options& options);

}  // namespace arcs
