/*
 * Sends the records of the work file through rejection_keeps, all but the first, and stores the
 * survivors as the arc list of dimension d.
 */
#include "passes/reject_pass.h"

#include "passes/stage_jobs.h"

namespace arcs {

bool rejection_keeps(frame_workspace& work, const field_context& f, const arc_matrix& record,
                     int k, int m) noexcept {
  return frames_keep(work, f, record, record, k, m, false);
}

void reject_records(const field_context& f, thread_window& window, record_source& in,
                    record_sink& out) {
  const int k = in.header().rows, m = in.header().columns();
  // The lambda runs on several threads at once, so it fetches the workspace of its own worker with
  // work.here() at each call.
  per_worker<frame_workspace>& work = window.workspaces<frame_workspace>();
  filter_after_first(window, in, out, [&](const arc_matrix& record) {
    return rejection_keeps(work.here(), f, record, k, m);
  });
}

record_counter reject_pass(const pass_context& run, int d) {
  return list_to_list(
      run, work_file_name,
      [d](const list_header& h) { return list_name(list_kind::arc, h.order, d, h.points); },
      list_end::plain, stage_job::reject);
}

}  // namespace arcs
