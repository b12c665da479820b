#pragma once
// The run summary (--summary FILE): what run it was, the mass of each final
// list, then one tab-separated row per stage and a row of totals.

#include <string>
#include <vector>

#include "driver/driver.h"
#include "driver/results.h"

namespace arcs {

// One row of the run summary.
struct stage_row {
  std::string stage;
  int dimension;
  int points;
  const char* group;
  long long read;
  long long written;
  double seconds;
  long memory_kib;
  long long bytes_read = 0;
  long long bytes_written = 0;
};

// The process's peak resident memory so far, in KiB.
long peak_memory_kib();

// The text of the summary of a run of `threads` threads that took
// `total_seconds`.
std::string summary_text(const char* version, const run_answers& a, int threads,
                         const std::vector<list_mass>& masses, const std::vector<stage_row>& rows,
                         double total_seconds);

}  // namespace arcs
