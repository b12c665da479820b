#include "driver/progress.h"

#include <unistd.h>

#include <cstdio>


namespace arcs {
namespace {

// How long a stage runs before its line appears, and how often it is redrawn.
constexpr std::chrono::milliseconds first_draw{500};
constexpr std::chrono::milliseconds redraw_every{250};

}  // namespace

progress_line::progress_line(bool enabled, const stage_stats& stats) : stats_(stats) {
  if (!enabled || !isatty(STDERR_FILENO)) return;
  active_ = true;
  after_stdout_ = isatty(STDOUT_FILENO);
  start_ = std::chrono::steady_clock::now();
  thread_ = std::thread([this] { refresh_loop(); });
}

progress_line::~progress_line() {
  if (!active_) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  stop_.notify_one();
  thread_.join();
  if (drawn_) {
    // Back to where the stage's own text ended, and erase the rest of the line.
    std::fputs(after_stdout_ ? "\0338\033[K" : "\r\033[K", stderr);
    std::fflush(stderr);
  }
}

void progress_line::refresh_loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (stop_.wait_for(lock, first_draw, [this] { return stopping_; })) return;
  if (after_stdout_) std::fputs("\0337", stderr);  // the cursor after the stage's text
  do draw();
  while (!stop_.wait_for(lock, redraw_every, [this] { return stopping_; }));
}

void progress_line::draw() {
  const long long read = stats_.records_read.load(std::memory_order_relaxed);
  const long long written = stats_.records_written.load(std::memory_order_relaxed);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const double rate = seconds > 0 ? static_cast<double>(read > 0 ? read : written) / seconds : 0;
  std::fprintf(stderr, "%s [%lld read, %lld written, %.1f s, %.0f records/s]\033[K",
               after_stdout_ ? "\0338" : "\r", read, written, seconds, rate);
  std::fflush(stderr);
  drawn_ = true;
}

}  // namespace arcs
