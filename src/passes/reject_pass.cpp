#include "passes/reject_pass.h"

#include "passes/frame_search.h"
#include "passes/checkpoint.h"
#include "passes/engine.h"

namespace arcs {

bool rejection_keeps(const field_context& f, const arc_matrix& record, int k, int m) noexcept {
  return frames_keep(f, record, record, k, m, false);
}

void reject_records(const field_context& f, thread_window& window, record_source& in,
                    record_sink& out) {
  const int k = in.header().rows, m = in.header().columns();
  // The first record of the list is kept untested.
  if (in.from_list_start()) {
    arc_matrix first;
    if (!in.read(first)) return;
    out.write(first);
    out.input_done();
  }
  filter_records(window, in, out,
                 [&](const arc_matrix& record) { return rejection_keeps(f, record, k, m); });
}

record_counter reject_pass(const pass_context& run, int d) {
  list_reader in(run.path(work_file_name), run.stats);
  const list_header header = in.read_list_header();
  stage_output out(run, in, run.path(arc_list_name("arc-", header.order, d, header.points)),
                   header);
  list_source source(in);
  run_stage(run, stage_job::reject, header, source, out);
  return out.finish();
}

}  // namespace arcs
