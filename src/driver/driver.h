#pragma once
// The run driver: the four answers (from the dialogue or the command line)
// and their checks, the stages in order with their progress and count lines,
// the run summary, resuming an interrupted run, and the final prompt.

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arclist/arclist.h"
#include "engine/engine.h"

namespace arcs {

// The four answers of a run.
struct run_answers {
  int listing = 0;
  int q = 0;
  int r = 0;
  int n = 0;
};

// What the command line adds to a run.
struct run_options {
  std::string summary_path;  // --summary FILE: one row per stage, tab-separated
  bool resume = false;       // --resume: skip the stages whose lists are complete
  // --restart: discard the checkpoint of a stopped run instead of refusing to run
  bool restart = false;
  // What earlier runs left has been looked at (a census does it for all its runs at once).
  bool earlier_checked = false;
  // --keep-unverified: resuming also keeps complete lists that no manifest names
  bool keep_unverified = false;
  // --part I/M: the stages before the final dimension, then only part I of
  // M of the final dimension (0: the whole run); --merge M joins M parts.
  int part = 0;
  int parts = 0;
  int merge = 0;
  bool no_work_file = false; // --no-work-file: extension and rejection as one stream
  bool live_progress = true; // the live line on a terminal's standard error
  bool stabilisers = false;  // --stabilisers: the table stab-q-r-n.txt and the mass check
  bool export_gap = false;   // --export gap: arcs-q-r-n.g
  bool export_json = false;  // --export json: arcs-q-r-n.json
  bool report_mass = true;   // the mass check's lines on standard error
  int threads = 1;           // -j: threads of the passes
  std::string directory;     // -C: the run's directory; empty for the current one
  bool report_total = false; // a line with the run's time and peak memory on standard error
  bool quiet = false;        // --quiet: no stage lines; one line per final list at the end
  bool invariants = false;   // --invariants: inv-q-r-n.txt from the final list
  double checkpoint_seconds = 30;  // the longest time between two checkpoints of a stage
  // --estimate: the cheap stages run, the others are sampled (driver/estimate.h).
  bool estimate = false;
  double estimate_seconds = 60;        // the longest the samples take together
  double estimate_cheap_seconds = 20;  // a stage predicted to take no longer runs
  int ranks = 1;                       // the processes of the run (MPI ranks)
  const std::atomic<int>* stop = nullptr;  // set (a signal number) when the run must stop
  // Told of each stage as it starts (its title and live figures) and, with
  // no figures, as it ends; the figures are valid until then. None: nobody watches.
  std::function<void(const std::string& title, const stage_stats* stats)> watch;
  // Other processes for the stages' jobs (MPI); none: this process alone.
  std::function<std::unique_ptr<record_engine>(const field_context&, thread_window&)> engine;
};

// The longest time between two checkpoints of a stage: 30 s, or the
// seconds that ARCS_CHECKPOINT_SECONDS gives (for tests).
double checkpoint_interval();

// A one-line description of the first unacceptable answer, or nothing.
std::optional<std::string> check_answers(const run_answers& answers);

// "file size = <count> records\n".
void print_file_size(std::FILE* out, const record_counter& counter);

// What one classification found: the records of its final lists (-1 for a
// list it does not write) and, with stabilisers, the number of n-arcs from
// the mass check (empty without).
struct run_report {
  long long classes = 0;            // arc-q-r-n.txt
  long long complete = -1;          // complete-q-r-n.txt (r > 1)
  long long classes_pgammal = -1;   // archo-q-r-n.txt (proper prime powers)
  long long complete_pgammal = -1;  // completo-q-r-n.txt
  std::string arcs;
  bool every_list_kept = false;  // resuming kept every list: no stage ran
  // Every final list in the order written: its file name, its records and,
  // with stabilisers, its mass (empty without).
  struct final_list {
    std::string name;
    long long records = 0;
    std::string arcs;
  };
  std::vector<final_list> lists;
};

// Flushes `out`; a run_error when the console output cannot be written (a
// full disk), so that a run never ends as if its lines had been shown.
void check_output(std::FILE* out);

// Runs every stage of one classification in its directory, printing
// progress on `out`. A damaged, missing or unwritable list ends it with a
// list_error; a directory in use, a manifest of another run or console
// output that cannot be written with a run_error; a stop request, with
// stage_stopped once the stage in progress is saved.
run_report run_stages(const run_answers& answers, const run_options& options, std::FILE* out);

// The whole program: the dialogue when no answer is on the command line,
// otherwise a batch run. Returns the exit status.
int run_program(int argc, char** argv);

}  // namespace arcs
