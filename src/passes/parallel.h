#pragma once
// Threads for the passes. Every record of a list is tested (or extended)
// independently of the others, so a pass streams its records through a
// window of slots: the calling thread reads records into free slots and
// writes finished slots strictly in input order while the workers test the
// slots in between. The files are therefore the same whatever the number of
// threads, and the window bounds the memory. A list starts on the calling
// thread alone and the workers join once it has shown enough work to be
// worth them. The arithmetic tables are filled before the stream starts and
// only read while it runs.

#include <functional>

#include "arclist/arclist.h"

namespace arcs {

// Threads the passes use; 1 runs everything on the calling thread.
inline int thread_count = 1;

// The number of processors this process may run on.
int available_processors() noexcept;

// The number of slots of the window: the storage a pass must provide.
int stream_slots() noexcept;

// Storage for the records of the window's slots: stream_slots() records,
// kept from one pass to the next so that its memory is faulted in only once
// in a run. For the calling thread's pass; its contents are not kept.
arc_matrix* window_records();

// Streams jobs through the window. read(slot) fills a slot on the calling
// thread and returns false when the input has ended; work(slot) runs on a
// worker; write(slot) runs on the calling thread, in the order of reading.
// An exception from read or write stops the workers and is passed on.
void run_ordered(const std::function<bool(int)>& read, const std::function<void(int)>& work,
                 const std::function<void(int)>& write);

// Reads records of k rows and m columns from `in` up to its end row and
// writes, in input order, those that `keep` accepts, each counted with
// count_record. `keep` runs on the workers and must only read shared state.
void filter_records(list_reader& in, list_writer& out, int k, int m,
                    bool (*keep)(const arc_matrix& record, int k, int m));

}  // namespace arcs
