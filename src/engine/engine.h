#pragma once
// The jobs of the stages that read a list and write one, named by a value
// so that another process can run the same job on records sent to it, and
// the engine that moves a stage's records to other processes (MPI). A job
// sees records, never ranks or threads.

#include <atomic>
#include <stdexcept>
#include <string>
#include <utility>

#include "arclist/arclist.h"
#include "field/field.h"
#include "engine/parallel.h"
#include "engine/stream.h"

namespace arcs {

struct pass_context;

// A stage's job, by a value that another process can be sent; the passes
// name the jobs (passes/stage_jobs.h), the engine only carries them.
enum class stage_job : int;

// Runs the library form of a job over `in` into `out` on the window's
// threads (passes/stage_jobs.h): what another process runs for each job.
using stage_job_runner = void (*)(stage_job job, const field_context& f, thread_window& window,
                                  record_source& in, record_sink& out);

// The split values of each input record of a job (passes/stage_jobs.h):
// the jobs of a record over its values in order make its output in order,
// so that processes can share one record; 0 for a job that takes records
// whole.
using stage_job_values = long long (*)(stage_job job, const field_context& f,
                                       const list_header& in);

// How the messages of a stopped stage end.
inline constexpr const char* checkpoint_saved_text =
    "; its checkpoint is saved: run again with --resume to go on";

// Runs a stage's job over records that it hands to other processes, and
// writes the results to the sink in input order. The sink takes list text
// in put (a list sink or a stage's output).
class record_engine {
 public:
  virtual ~record_engine() = default;
  // `out_header` is the header of the list that `out` writes.
  virtual void run(stage_job job, const list_header& out_header, record_source& in,
                   record_sink& out) = 0;
  // What the run calls the stage in progress ("phase2 of dimension 3"),
  // for a message written when MPI itself ends the process.
  void set_stage_title(std::string title) { stage_title_ = std::move(title); }
  const std::string& stage_title() const noexcept { return stage_title_; }
  // The run's stop flag (a signal number once the run must stop), which an
  // engine reads to tell a stop by a signal from the end of a process.
  void watch_stop(const std::atomic<int>* stop) noexcept { stop_ = stop; }

 protected:
  bool stop_pending() const noexcept {
    return stop_ && stop_->load(std::memory_order_relaxed) != 0;
  }

 private:
  std::string stage_title_;
  const std::atomic<int>* stop_ = nullptr;
};

}  // namespace arcs
