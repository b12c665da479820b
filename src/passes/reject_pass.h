#pragma once
// Phase 2 of every dimension: reads "work.txt" and writes the arc list of
// dimension d, "arc-q-d-n'.txt", with the first record untested and every
// later record that no other frame choice of its arc makes smaller, in
// input order.

#include "normal_form/frame_search.h"
#include "engine/pass_context.h"
#include "engine/stream.h"

namespace arcs {

// The rejection's verdict on a record of k rows and m columns that is not
// the first of its list: true when no other frame choice of its arc makes it
// smaller. Every stage that rejects (alone or fused with the extension)
// decides through this one function, in the workspace of the worker.
bool rejection_keeps(frame_workspace& work, const field_context& f, const arc_matrix& record,
                     int k, int m) noexcept;

// The records of `in` that form the classes of the rejection: the first
// of the list untested (when `in` starts there), then every record no other frame choice of its arc makes smaller.
void reject_records(const field_context& f, thread_window& window, record_source& in,
                    record_sink& out);

// Returns the count of the list written.
record_counter reject_pass(const pass_context& run, int d);

}  // namespace arcs
