#include "passes/fused_pass.h"

#include "engine/checkpoint.h"
#include "passes/stage_jobs.h"
#include "passes/extend_pass.h"
#include "passes/reject_pass.h"
#include "passes/seed_pass.h"

namespace arcs {

long long extend_reject_records(const field_context& f, thread_window& window, record_source& in,
                                record_sink& out) {
  const int k = in.header().rows + 1, m = in.header().columns();
  per_worker<frame_workspace>& work = window.workspaces<frame_workspace>();
  // The searches leave out the rows that an element of the input record's
  // stabiliser takes to smaller ones: none of them is the record of its
  // class, which the rejection alone keeps. The first candidate of a list
  // still is that record when it is kept untested: the record of its class
  // extends a record of the list no later than its own, so it is made, and
  // no later than it; had it been made before, the list would not be empty.
  return extend_filter_records(
      f, window, in, out,
      [&](const arc_matrix& candidate) { return rejection_keeps(work.here(), f, candidate, k, m); },
      out.records_in_list() == 0, true);
}

fused_counts extend_reject_pass(const pass_context& run, int d, int arc_points) {
  const int q = run.field.order;
  list_reader in(run.path(list_name(list_kind::arc, q, d - 1, arc_points)), run.stats);
  const list_header header = in.read_list_header();
  const list_header out_header{q, header.points + 1, header.rows + 1};
  stage_output out(run, in, run.path(list_name(list_kind::arc, q, d, arc_points + 1)), out_header);
  list_source source(in);
  run_stage(run, stage_job::fused, out_header, source, out);
  fused_counts counts;
  counts.candidates = out.candidates();
  counts.kept = out.finish();
  return counts;
}

fused_counts seed_reject_pass(const pass_context& run, int arc_points) {
  seed_source seeds(run.field, arc_points);
  list_writer out(run.path(list_name(list_kind::arc, run.field.order, 1, arc_points)),
                  value_format::plain, run.stats);
  out.write_list_header(seeds.header());
  list_sink sink(out);
  reject_records(run.field, run.window, seeds, sink);
  out.write_list_end();
  out.commit();
  return {seeds.made(), out.counter()};
}

}  // namespace arcs
