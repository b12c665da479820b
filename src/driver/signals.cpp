#include "driver/signals.h"

#include <signal.h>

namespace arcs {
namespace {

constexpr int stopping_signals[] = {SIGTERM, SIGINT, SIGUSR1};
constexpr int signal_count = sizeof stopping_signals / sizeof stopping_signals[0];

// Written by the handler, read by the stages; a lock-free atomic is safe in a handler.
std::atomic<int> stop_requested{0};
static_assert(std::atomic<int>::is_always_lock_free);

struct sigaction earlier[signal_count];

extern "C" void on_stop_signal(int signal_number) {
  int none = 0;
  stop_requested.compare_exchange_strong(none, signal_number);
}

}  // namespace

stop_signals::stop_signals() {
  stop_requested.store(0);
  struct sigaction action{};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < signal_count; ++i) sigaction(stopping_signals[i], &action, &earlier[i]);
}

stop_signals::~stop_signals() {
  for (int i = 0; i < signal_count; ++i) sigaction(stopping_signals[i], &earlier[i], nullptr);
}

const std::atomic<int>& stop_signals::requested() const noexcept { return stop_requested; }

const char* signal_name(int signal_number) noexcept {
  switch (signal_number) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGUSR1: return "SIGUSR1";
    default: return "a signal";
  }
}

}  // namespace arcs
