#include "driver/progress.h"

#include <unistd.h>

#include <cstdio>
#include <string>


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
  clock_.restart();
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

namespace {

// "1 h 02 min", "3 min 05 s", "12 s".
std::string duration_text(double seconds) {
  const long long t = static_cast<long long>(seconds + 0.5);
  char text[64];
  if (t >= 3600)
    std::snprintf(text, sizeof text, "%lld h %02lld min", t / 3600, t / 60 % 60);
  else if (t >= 60)
    std::snprintf(text, sizeof text, "%lld min %02lld s", t / 60, t % 60);
  else
    std::snprintf(text, sizeof text, "%lld s", t);
  return text;
}

}  // namespace

double progress_line::share_done() const noexcept {
  // By the work of the input records done, where the list's length is
  // known; else by the bytes read.
  const long long records = stats_.input_records.load(std::memory_order_relaxed);
  if (records > 0) {
    const double part = static_cast<double>(stats_.work_done.load(std::memory_order_relaxed)) /
                        (static_cast<double>(work_per_record) * static_cast<double>(records));
    return part < 1.0 ? part : 1.0;
  }
  const long long input = stats_.input_bytes.load(std::memory_order_relaxed);
  if (input <= 0) return -1;
  const long long done = stats_.bytes_read.load(std::memory_order_relaxed);
  return static_cast<double>(done < input ? done : input) / static_cast<double>(input);
}

void progress_line::draw() {
  const long long read = stats_.records_read.load(std::memory_order_relaxed);
  const long long written = stats_.records_written.load(std::memory_order_relaxed);
  const double seconds = clock_.seconds();
  const double rate = seconds > 0 ? static_cast<double>(read > 0 ? read : written) / seconds : 0;
  // The share of the stage's work done, and the time left at the rate of
  // the last half minute or so (a resumed stage starts with a share done).
  std::string share;
  const double part = share_done();
  if (part >= 0) {
    samples_[sample_count_ % sample_slots] = {seconds, part};
    ++sample_count_;
    const sample& oldest =
        samples_[sample_count_ > sample_slots ? sample_count_ % sample_slots : 0];
    char text[96];
    std::snprintf(text, sizeof text, "%.1f %% done, ", 100.0 * part);
    share = text;
    const double gained = part - oldest.share, span = seconds - oldest.seconds;
    if (gained > 0 && span > 0 && part < 1.0)
      share += "about " + duration_text(span * (1 - part) / gained) + " left, ";
  }
  std::fprintf(stderr, "%s [%s%lld read, %lld written, %s, %.0f records/s]\033[K",
               after_stdout_ ? "\0338" : "\r", share.c_str(), read, written,
               duration_text(seconds).c_str(), rate);
  std::fflush(stderr);
  drawn_ = true;
}

}  // namespace arcs
