#pragma once
// A program running while the test watches it: started in a run directory
// with standard input empty and standard output and error in files of a
// second directory, so that a test can wait for a file to appear, send a
// signal, and then collect what the program printed.

#include <string>
#include <utility>
#include <vector>

#include "run_program.h"

namespace arcs::test {

class running_program {
 public:
  // Runs `argv` (argv[0] the program's path) in `dir` with the variables
  // `env` added to the environment.
  running_program(const run_dir& dir, const run_dir& capture, const std::vector<std::string>& argv,
                  const std::vector<std::pair<std::string, std::string>>& env = {});
  // Kills the program if it still runs.
  ~running_program();
  running_program(const running_program&) = delete;
  running_program& operator=(const running_program&) = delete;

  // Polls until `ready()` holds; false if the program ended first or
  // `seconds` passed.
  template <class Ready>
  bool wait_until(Ready ready, int seconds = 120) {
    for (long waited = 0; waited < seconds * 200L; ++waited) {
      if (ready()) return true;
      if (ended()) return false;
      pause_a_moment();
    }
    return false;
  }

  // Waits up to `seconds` for the end: false, and the program and its
  // children killed, if it had not ended by then.
  bool end_within(int seconds);

  int pid() const noexcept { return pid_; }
  void send(int signal_number) const;
  // Waits for the end: output, error and status (128 + signal if killed).
  run_result finish();

 private:
  bool ended();
  static void pause_a_moment();
  std::string out_, err_;
  int pid_ = -1;
  bool waited_ = false;
  int status_ = 0;
};

// The input records a stage's checkpoint counts as done, or -1 if it has none.
long long checkpoint_done(const run_dir& dir, const std::string& list);

// The "records read" of the summary row of `stage` in dimension `d`, or -1.
long long summary_records_read(const std::string& summary, const std::string& stage, int d);

}  // namespace arcs::test
