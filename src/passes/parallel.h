#pragma once
// A pool of threads for the passes. Every record of a list is tested (or
// extended) independently of the others, so the passes read a batch of
// records, let the pool work on them, and write the results in input order:
// the files are the same whatever the number of threads. The arithmetic
// tables are filled before a batch and only read while the pool works.

#include <functional>

namespace arcs {

// Threads the passes use; 1 runs everything on the calling thread.
inline int thread_count = 1;

// The number of processors this process may run on.
int available_processors() noexcept;

// Runs body(i) for i = 0 .. count-1 on the pool (the calling thread takes
// part) and returns when all are done.
void parallel_for(int count, const std::function<void(int)>& body);

}  // namespace arcs

#include "arclist/arclist.h"

namespace arcs {

// Records read ahead and tested at once: bounds the memory of a pass.
inline constexpr int records_per_batch = 1024;

// Reads records of k rows and m columns from `in` up to its end row and
// writes, in input order, those that `keep` accepts, each counted with
// count_record. `keep` runs on the pool and must only read shared state.
void filter_records(list_reader& in, list_writer& out, int k, int m,
                    bool (*keep)(const arc_matrix& record, int k, int m));

}  // namespace arcs
