#pragma once
// The signals that ask a run to stop: SIGTERM, SIGINT and SIGUSR1 (the
// warning a batch scheduler sends before its time limit). While a
// stop_signals object lives they only set a flag, which the stage in
// progress reads at its next input record: it saves its checkpoint and stops.

#include <signal.h>

#include <atomic>

namespace arcs {

class stop_signals {
 public:
  stop_signals();   // installs the handlers
  ~stop_signals();  // puts the earlier handlers back
  stop_signals(const stop_signals&) = delete;
  stop_signals& operator=(const stop_signals&) = delete;

  // The number of the first stopping signal received, 0 while none.
  const std::atomic<int>& requested() const noexcept;

 private:
  struct sigaction earlier_[3];  // the handlers of SIGTERM, SIGINT and SIGUSR1 before
};

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so
// that no file the run opens later takes its place (the console lines would
// land in it). First thing at the start, before anything else is opened.
void open_standard_descriptors() noexcept;

// "SIGTERM", "SIGINT", "SIGUSR1", else "signal N".
const char* signal_name(int signal_number) noexcept;

}  // namespace arcs
