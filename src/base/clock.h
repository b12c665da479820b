#pragma once
// The one clock of the program: monotonic seconds, for the times of stages
// and runs, checkpoint intervals and the timeouts between processes.

#include <chrono>

namespace arcs {

// Seconds on the monotonic clock since an arbitrary origin of this boot.
inline double monotonic_seconds() noexcept {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The seconds since it was made (or last restarted).
class stopwatch {
 public:
  stopwatch() noexcept : start_(std::chrono::steady_clock::now()) {}
  void restart() noexcept { start_ = std::chrono::steady_clock::now(); }
  double seconds() const noexcept {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

}  // namespace arcs
