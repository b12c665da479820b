#pragma once
// For q = p^h with h > 1: reads the final list "arc-q-r-n.txt" and writes
// "archo-q-r-n.txt" with the first record untested and every later record
// that no frame choice of a Frobenius image sigma^t (x -> x^(p^t),
// t = 1 .. h-1) makes smaller, in input order.

#include "engine/pass_context.h"
#include "normal_form/frobenius.h"
#include "engine/stream.h"

namespace arcs {

// The first record of the list untested (when `in` starts there), then
// every record that frobenius_keeps.
void pgamma_records(const field_context& f, thread_window& window, record_source& in,
                    record_sink& out);

// Returns the count of the list written.
record_counter pgamma_pass(const pass_context& run, int r, int n);

}  // namespace arcs
