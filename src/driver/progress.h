#pragma once
// The live line of a long stage on a terminal: records read and written so
// far, elapsed time and rate, refreshed a few times a second on standard
// error and cleared when the stage ends. Silent when standard error is not a
// terminal, so logs and pipes hold exactly the program's output.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "arclist/arclist.h"
#include "base/clock.h"

namespace arcs {

class progress_line {
 public:
  // Starts the line for one stage, showing its figures, when `enabled` and
  // standard error is a terminal.
  progress_line(bool enabled, const stage_stats& stats);
  // Stops the refreshing and clears the line.
  ~progress_line();
  progress_line(const progress_line&) = delete;
  progress_line& operator=(const progress_line&) = delete;

 private:
  void refresh_loop();
  void draw();
  // The share of the stage done, 0 .. 1; negative when nothing tells.
  double share_done() const noexcept;

  // The shares of the last draws, for the rate of the time left: about
  // half a minute of them.
  struct sample {
    double seconds = 0;
    double share = 0;
  };
  static constexpr int sample_slots = 128;
  sample samples_[sample_slots];
  long long sample_count_ = 0;

  bool active_ = false;
  bool after_stdout_ = false;  // standard output is the same terminal: draw after its text
  const stage_stats& stats_;
  stopwatch clock_;  // from the stage's start
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  bool drawn_ = false;
  std::thread thread_;
};

// Tells a watcher of the run (a caller of the library, such as the Python
// module) that a stage has started, with its figures, and, when it goes,
// that the stage has ended.
class stage_watch {
 public:
  using watcher = std::function<void(const std::string& title, const stage_stats* stats)>;
  stage_watch(const watcher& watch, const std::string& title, const stage_stats& stats)
      : watch_(watch), title_(title) {
    if (watch_) watch_(title_, &stats);
  }
  ~stage_watch() {
    if (watch_) watch_(title_, nullptr);
  }
  stage_watch(const stage_watch&) = delete;
  stage_watch& operator=(const stage_watch&) = delete;

 private:
  const watcher& watch_;
  std::string title_;
};

}  // namespace arcs
