#pragma once
// Extension and rejection of one dimension in one stream, without the work
// file: a job takes one record of the list of dimension d - 1 (with a range
// of values of the new row's first free entry), makes its extensions in the
// order the work file would hold them, tests each at once with the
// rejection's verdict and hands back only the kept ones; the arc list of
// dimension d is the same, record for record, as extension then rejection
// through "work.txt". Dimension 1 takes its seeds straight from the seed
// source into the rejection.

#include "engine/pass_context.h"
#include "engine/stream.h"

namespace arcs {

// What a fused stage did: the candidates it made and tested (the records the
// work file would have held, less the rows that the stabilisers of the input
// records let the searches leave out) and the count of the list it wrote.
struct fused_counts {
  long long candidates = 0;
  record_counter kept;
};

// The classes of the extensions of the records of `in` (d rows), as
// reject_records would find them in the list extend_records makes: the
// first candidate untested when `out` holds no record yet (the list's
// first candidate, whatever input records made none before it), every
// other one kept when rejection_keeps. Returns the number of candidates.
long long extend_reject_records(const field_context& f, thread_window& window, record_source& in,
                                record_sink& out);

// Reads the list of dimension d - 1, of arc_points points, and writes the
// list of dimension d: through the run's engine, with a checkpoint counted
// in records of the list read.
fused_counts extend_reject_pass(const pass_context& run, int d, int arc_points);

// Writes the list of dimension 1 of the seeds of arc_points points.
fused_counts seed_reject_pass(const pass_context& run, int arc_points);

}  // namespace arcs
