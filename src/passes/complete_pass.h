#pragma once
// Reads a final list ("arc-q-r-n.txt" or "archo-q-r-n.txt") and writes the
// arcs among them to which no point of PG(r, q) can be added:
// "complete-q-r-n.txt" from the "arc-" list, "completo-q-r-n.txt" from the
// "archo-" list.

#include "engine/pass_context.h"
#include "engine/stream.h"
#include "extension/record_minors.h"

namespace arcs {

// The final list a completeness pass reads.
enum class final_list { arc, archo };

// True when some column (1, v_1, ..., v_(k-1)) extends the arc of rows
// 0 .. k-1, columns 0 .. m-1 of a to an arc of one point more. Uses column m
// of a as the candidate column, and `minors` (of any past record) for the
// arc's minors.
bool extension_search(record_minors& minors, const field_context& f, arc_matrix& a, int k,
                      int m) noexcept;

// True when no point extends the record's arc, in the worker's `minors`.
bool is_complete(record_minors& minors, const field_context& f, const arc_matrix& record, int k,
                 int m) noexcept;

// The same for a single record, in minors of its own.
bool is_complete(const field_context& f, const arc_matrix& record, int k, int m);

// The records of `in` whose arcs are complete.
void complete_records(const field_context& f, thread_window& window, record_source& in,
                      record_sink& out);

// Returns the count of the list written.
record_counter complete_pass(const pass_context& run, final_list input, int r, int n);

}  // namespace arcs
