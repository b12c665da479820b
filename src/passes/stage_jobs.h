#pragma once
// The jobs of the stages run here or through the run's engine, and the
// skeleton of a stage from one list of the run to another.

#include <functional>
#include <string>

#include "engine/engine.h"
#include "engine/pass_context.h"

namespace arcs {

// The jobs of the stages, each the library form of a pass over a stream of
// records (a new pass is a new value here and its case in run_stage_job).
enum class stage_job : int {
  extend = 1,  // extend_records: phase 1 of dimensions 2 .. r
  reject,      // reject_records: phase 2
  pgamma,      // pgamma_records
  complete,    // complete_records
  copy,        // every record unchanged: the engine alone, for measuring it
  fused,       // extend_reject_records: phases 1 and 2 without the work file
};

// Runs the library form of `job` over `in` into `out` on the window's threads.
void run_stage_job(stage_job job, const field_context& f, thread_window& window,
                   record_source& in, record_sink& out);

// The split values of each input record of `job`: those of the new row's
// first free entries for the extensions, 0 for the jobs that take records whole.
long long stage_job_split_values(stage_job job, const field_context& f, const list_header& in);

// Runs `job` of a stage: through the run's engine when it has one, else on its window.
void run_stage(const pass_context& run, stage_job job, const list_header& out_header,
               record_source& in, record_sink& out);

// A stage from one list of the run to another with the same header: opens
// `input`, runs `job` from it into the list `output(header)` names (resuming
// from its checkpoint when the run's plan has one), ends that list and puts
// it in place. Returns the count of the list written.
record_counter list_to_list(const pass_context& run, const std::string& input,
                            const std::function<std::string(const list_header&)>& output,
                            list_end end, stage_job job);

}  // namespace arcs
