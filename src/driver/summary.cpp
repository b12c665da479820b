/*
 * Builds the run summary as one string: the preamble, a line for each mass, the column heads, the
 * stage rows and a closing row of totals.
 */
#include "driver/summary.h"

#include <sys/resource.h>

#include <cstdio>

namespace arcs {

long peak_memory_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux gives ru_maxrss in KiB, so no conversion is needed.
  return usage.ru_maxrss;
}

std::string summary_text(const char* version, const run_answers& a, int threads,
                         const std::vector<list_mass>& masses, const std::vector<stage_row>& rows,
                         double total_seconds) {
  std::string text = summary_preamble(version, a.listing, a.q, a.r, a.n, threads);
  for (const list_mass& mass : masses)
    text += "# mass " + mass.list + "\t" + mass.arcs.get_str() + "\n";
  text +=
      "stage\tdimension\tpoints per arc\tgroup\trecords read\trecords written\twall seconds\t"
      "peak memory (KiB)\tbytes read\tbytes written\n";
  char line[320];
  for (const stage_row& row : rows) {
    std::snprintf(line, sizeof line, "%s\t%d\t%d\t%s\t%lld\t%lld\t%.3f\t%ld\t%lld\t%lld\n",
                  row.stage.c_str(), row.dimension, row.points, row.group, row.read, row.written,
                  row.seconds, row.memory_kib, row.bytes_read, row.bytes_written);
    text += line;
  }
  // What adds up over the stages: the time, the peak memory and the bytes
  // read and written (records of different stages do not).
  long long bytes_read = 0, bytes_written = 0;
  for (const stage_row& row : rows) {
    bytes_read += row.bytes_read;
    bytes_written += row.bytes_written;
  }
  // Six tabs after "total" leave five columns empty and put the time under "wall seconds". The
  // time comes from the caller and the memory is the process's peak at this moment; only the bytes
  // are summed from the rows.
  std::snprintf(line, sizeof line, "total\t\t\t\t\t\t%.3f\t%ld\t%lld\t%lld\n", total_seconds,
                peak_memory_kib(), bytes_read, bytes_written);
  text += line;
  return text;
}

}  // namespace arcs
