/*
 * Maps each stage_job value to its pass and connects that pass to lists on disk. list_to_list
 * opens the input and output and calls run_stage, which hands the job to the run's engine or,
 * without one, to run_stage_job on the local window.
 */
#include "passes/stage_jobs.h"

#include "engine/checkpoint.h"
#include "passes/complete_pass.h"
#include "passes/extend_pass.h"
#include "passes/fused_pass.h"
#include "engine/pass_context.h"
#include "passes/pgamma_pass.h"
#include "passes/reject_pass.h"

namespace arcs {

void run_stage_job(stage_job job, const field_context& f, thread_window& window,
                   record_source& in, record_sink& out) {
  switch (job) {
    case stage_job::extend: extend_records(f, window, in, out); return;
    case stage_job::reject: reject_records(f, window, in, out); return;
    case stage_job::pgamma: pgamma_records(f, window, in, out); return;
    case stage_job::complete: complete_records(f, window, in, out); return;
    case stage_job::fused: extend_reject_records(f, window, in, out); return;
    case stage_job::copy:
      filter_records(window, in, out, [](const arc_matrix&) { return true; });
      return;
  }
}

long long stage_job_split_values(stage_job job, const field_context& f, const list_header& in) {
  switch (job) {
    case stage_job::extend:
    // Both jobs add a row as wide as the input's, so they split a record's work alike.
    case stage_job::fused: return extension_split_values(f, in.columns());
    default: return 0;
  }
}

void run_stage(const pass_context& run, stage_job job, const list_header& out_header,
               record_source& in, record_sink& out) {
  if (run.engine)
    run.engine->run(job, out_header, in, out);
  else
    run_stage_job(job, run.field, run.window, in, out);
}

// The input header is reused for the output, so this suits only jobs that drop records without
// changing their shape; an extension adds a row and needs its own header.
record_counter list_to_list(const pass_context& run, const std::string& input,
                            const std::function<std::string(const list_header&)>& output,
                            list_end end, stage_job job) {
  list_reader in(run.path(input), run.stats);
  const list_header header = in.read_list_header();
  stage_output out(run, in, run.path(output(header)), header);
  list_source source(in);
  run_stage(run, job, header, source, out);
  return out.finish(end);
}

}  // namespace arcs
