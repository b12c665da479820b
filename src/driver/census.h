#pragma once
// A census: the classification of PG(r, q) for every n from r + 3 to q + 2
// in turn, each n writing the files of a run of that n, and the table that
// papers print: for each n the classes and complete classes under PGL and
// PGammaL, the number of n-arcs from the mass check and the wall time.

#include "driver/driver.h"

#include <string>
#include <vector>

namespace arcs {

// One n of a census: the records of the final lists (-1 for a list the
// runs do not make: the complete lists of the line, the PGammaL lists of a
// prime field), the number of n-arcs from the mass check (empty without
// stabilisers) and the wall seconds.
struct census_row {
  int n = 0;
  long long classes = 0;
  long long complete = -1;
  long long classes_pgammal = -1;
  long long complete_pgammal = -1;
  std::string arcs;
  double seconds = 0;
};

// Runs the classification of every n from r + 3 to q + 2 in turn (a size
// without arcs ends it: the larger ones are rows of zeros), writing the
// files of each run; the invariants, when asked for, after the last. The
// run's error when one fails.
std::vector<census_row> census_rows(const run_answers& answers, const run_options& options);

// Runs the census of the listing, q and r of `answers` (n is not read) and
// prints its table on standard output, and as TSV to the summary file when
// one is named. Returns the exit status.
int run_census(const run_answers& answers, const run_options& options);

}  // namespace arcs
