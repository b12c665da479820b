#pragma once
// What every pass of a run reads: the field, the thread window, the run's
// directory (every file is named relative to it) and the figures of the
// stage in progress. One value per run, made by the driver or by a caller
// that uses the passes as a library.

#include <atomic>
#include <string>

#include "arclist/arclist.h"
#include "field/field.h"
#include "engine/parallel.h"

namespace arcs {

// How the stages of a run keep checkpoints (passes/checkpoint.h): a stage
// in progress saves how far it is, so that it can go on after a stop.
struct checkpoint_plan {
  std::string run;                         // the run's answers; another run's checkpoint is ignored
  bool resume = false;                     // go on from a valid checkpoint
  double interval_seconds = 30;            // the longest time between two checkpoints
  const std::atomic<int>* stop = nullptr;  // non-zero (a signal number) once the run must stop
  digest_memo* digests = nullptr;          // the digests of the files the run has read; none: no memo
};

class record_engine;

struct pass_context {
  const field_context& field;
  thread_window& window;
  std::string directory;         // empty: the current directory
  stage_stats* stats = nullptr;  // the stage's figures, when someone reads them
  const checkpoint_plan* checkpoint = nullptr;  // none: the stages keep no checkpoints
  record_engine* engine = nullptr;  // other processes for the jobs; none: the window alone

  // The path of the run's file `name`.
  std::string path(const std::string& name) const {
    return directory.empty() ? name : directory + "/" + name;
  }
};

// The name of the work file of every dimension.
inline constexpr const char* work_file_name = "work.txt";

}  // namespace arcs
