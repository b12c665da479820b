/*
 * Thins a finished arc list to the records that frobenius_keeps accepts, letting the first through
 * untested, and stores them as an archo list by way of list_to_list.
 */
#include "passes/pgamma_pass.h"

#include "normal_form/frobenius.h"
#include "passes/stage_jobs.h"

namespace arcs {

void pgamma_records(const field_context& f, thread_window& window, record_source& in,
                    record_sink& out) {
  const int k = in.header().rows, m = in.header().columns();
  per_worker<frame_workspace>& work = window.workspaces<frame_workspace>();
  filter_after_first(window, in, out, [&](const arc_matrix& record) {
    return frobenius_keeps(work.here(), f, record, k, m);
  });
}

record_counter pgamma_pass(const pass_context& run, int r, int n) {
  // When the order is no proper prime power, no file is opened and the returned count is zero.
  if (!run.field.proper_prime_power()) return {};
  const int q = run.field.order;
  return list_to_list(
      run, list_name(list_kind::arc, q, r, n),
      [q, r](const list_header& h) { return list_name(list_kind::archo, q, r, h.points); },
      list_end::archo, stage_job::pgamma);
}

}  // namespace arcs
