#include "driver/signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace arcs {
namespace {

constexpr int stopping_signals[] = {SIGTERM, SIGINT, SIGUSR1};
constexpr int signal_count = sizeof stopping_signals / sizeof stopping_signals[0];

// Written by the handler, read by the stages; a lock-free atomic is safe in a handler.
std::atomic<int> stop_requested{0};
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(signal_count == 3);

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
  for (int i = 0; i < signal_count; ++i) sigaction(stopping_signals[i], &action, &earlier_[i]);
  // They are how a scheduler asks the run to stop: a signal mask inherited
  // from the parent must not hold them back (one pending since the start
  // is taken now).
  sigset_t stopping;
  sigemptyset(&stopping);
  for (int signal_number : stopping_signals) sigaddset(&stopping, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &stopping, nullptr);
}

stop_signals::~stop_signals() {
  for (int i = 0; i < signal_count; ++i) sigaction(stopping_signals[i], &earlier_[i], nullptr);
}

const std::atomic<int>& stop_signals::requested() const noexcept { return stop_requested; }

void open_standard_descriptors() noexcept {
  for (int fd = 0; fd <= 2; ++fd)
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      // open takes the lowest free descriptor: this one.
      const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (opened != fd && opened >= 0) ::close(opened);
    }
}

const char* signal_name(int signal_number) noexcept {
  switch (signal_number) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGUSR1: return "SIGUSR1";
    default: return "a signal";
  }
}

}  // namespace arcs
