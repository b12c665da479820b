#pragma once
// The one error of the program: a one-line message, what went wrong (its
// kind) and so the exit status the run ends with. Thrown where the problem
// is found, caught once where the run ends (and where a caller can recover
// from a kind, such as a damaged list that is then made again).

#include <stdexcept>
#include <string>

namespace arcs {

enum class error_kind {
  list,     // a list or another file of the run cannot be opened, read or written
  run,      // the run's directory, manifests or console cannot be used
  check,    // a check of the results failed (the mass check)
  stopped,  // a stop signal ended the stage, after its checkpoint was saved
  lost,     // the engine lost one of its processes
};

class error : public std::runtime_error {
 public:
  // `signal_number`: of a stop; `reported`: the engine has written the
  // run's last line itself, at once, because the launcher that ends the run
  // leaves it no time to unwind.
  error(error_kind kind, const std::string& message, int signal_number = 0,
        bool reported = false)
      : std::runtime_error(message), kind_(kind), signal_(signal_number), reported_(reported) {}
  error_kind kind() const noexcept { return kind_; }
  int signal_number() const noexcept { return signal_; }
  bool reported() const noexcept { return reported_; }
  // 128 + the signal for a stop, else 1 (EXIT_FAILURE).
  int exit_status() const noexcept { return kind_ == error_kind::stopped ? 128 + signal_ : 1; }

 private:
  error_kind kind_;
  int signal_;
  bool reported_;
};

// The errors of each kind, named as the places that throw them read.
inline error list_error(const std::string& message) { return {error_kind::list, message}; }
inline error run_error(const std::string& message) { return {error_kind::run, message}; }
inline error check_failure(const std::string& message) { return {error_kind::check, message}; }
inline error stage_stopped(int signal_number, const std::string& message) {
  return {error_kind::stopped, message, signal_number};
}
inline error stage_stopped(int signal_number) {
  return stage_stopped(signal_number, "stopped by signal " + std::to_string(signal_number));
}
inline error engine_failure(const std::string& message, bool reported = false) {
  return {error_kind::lost, message, 0, reported};
}

}  // namespace arcs
