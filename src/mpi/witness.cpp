#include "mpi/witness.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "engine/engine.h"

namespace arcs::mpi_internal {

rank_place this_place() {
  rank_place p;
  p.pid = static_cast<long>(getpid());
  gethostname(p.host, sizeof p.host - 1);
  return p;
}

// A process of this host that has ended (gone, or a zombie).
bool process_ended(long pid) {
  if (kill(static_cast<pid_t>(pid), 0) != 0) return errno == ESRCH;
  char stat[64];
  std::snprintf(stat, sizeof stat, "/proc/%ld/stat", pid);
  std::FILE* file = std::fopen(stat, "r");
  if (!file) return true;
  char state = 0;
  const int got = std::fscanf(file, "%*d %*s %c", &state);
  std::fclose(file);
  return got == 1 && (state == 'Z' || state == 'X');
}

// A rank on this host whose process has ended.
bool ended_here(const rank_place& p) {
  return std::strncmp(p.host, this_place().host, sizeof p.host) == 0 && process_ended(p.pid);
}

// "rank 2 of 4 ended or lost its connection", for the ranks not answered;
// the hosts of those on other hosts than rank 0's follow ("rank 3 of 5 (on
// node7) ...").
std::string lost_ranks_text(const std::vector<bool>& answered,
                            const std::vector<rank_place>& places) {
  const int size = static_cast<int>(answered.size());
  const rank_place here = this_place();
  std::string ranks, hosts;
  int count = 0;
  for (int r = 1; r < size; ++r) {
    if (answered[static_cast<std::size_t>(r)]) continue;
    ranks += (count++ ? ", " : "") + std::to_string(r);
    if (r >= static_cast<int>(places.size())) continue;
    const std::string host = places[static_cast<std::size_t>(r)].host;
    if (host != here.host && (", " + hosts + ", ").find(", " + host + ", ") == std::string::npos)
      hosts += (hosts.empty() ? "" : ", ") + host;
  }
  return (count == 1 ? "rank " : "ranks ") + ranks + " of " + std::to_string(size) +
         (hosts.empty() ? "" : " (on " + hosts + ")") +
         (count == 1 ? " ended or lost its connection" : " ended or lost their connection");
}

static_assert(std::atomic<int>::is_always_lock_free);

// Shared with the witness when there is one; a page of this process else.
witness_page* witness = [] {
  void* shared = mmap(nullptr, sizeof(witness_page), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  return shared == MAP_FAILED ? new witness_page : new (shared) witness_page;
}();

// The ranks of this host that have ended, as the line names them; empty
// when none has after `attempts` looks 10 ms apart (a rank whose
// connection broke may still be on its way out).
std::string witness_lost_ranks(int attempts) {
  std::vector<bool> answered(static_cast<std::size_t>(witness->size), true);
  for (int attempt = 0; attempt < attempts; ++attempt) {
    bool any = false;
    for (int i = 0; i < witness->local_count; ++i)
      if (process_ended(witness->local_pid[i])) {
        answered[static_cast<std::size_t>(witness->local_rank[i])] = false;
        any = true;
      }
    // The witness started before MPI: it knows the ranks of its host alone.
    if (any) return lost_ranks_text(answered, {});
    if (attempt + 1 < attempts) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

// The line that names a lost rank, unless rank 0 or the witness wrote it.
void report_once(const std::string& lost, const std::string& title) {
  if (witness->reported.exchange(1)) return;
  std::fflush(stdout);
  std::fprintf(stderr, "arcs: %s in %s%s\n", lost.c_str(), title.c_str(), checkpoint_saved_text);
  std::fflush(stderr);
}

// The rank this process has under its launcher, before MPI starts: -1 when unknown.
int launcher_rank() {
  for (const char* name : {"OMPI_COMM_WORLD_RANK", "PMIX_RANK", "PMI_RANK", "SLURM_PROCID"})
    if (const char* v = std::getenv(name); v && *v) return std::atoi(v);
  return -1;
}

// The child the witness waits for, and a stop signal not yet looked at.
volatile pid_t witness_child = 0;
volatile sig_atomic_t witness_stop = 0;

extern "C" void pass_signal_on(int signal_number) {
  witness_stop = 1;
  if (witness_child > 0) kill(witness_child, signal_number);
}

// Rank 0, before MPI starts: becomes the witness of a child that goes on
// as rank 0; returns in that child (or alone, when no child can be made).
void start_witness() {
  if (launcher_rank() != 0) return;
  const pid_t child = fork();
  if (child <= 0) return;
  witness_child = child;
  // The stop signals reach the run through the witness too. A launcher
  // that ends the run because a rank died sends them, and kills the
  // witness and its child a moment later, while the child may be held
  // inside MPI: the witness names an ended rank at once.
  // Without SA_RESTART, so that a signal ends the wait below.
  struct sigaction pass_on = {};
  pass_on.sa_handler = pass_signal_on;
  sigemptyset(&pass_on.sa_mask);
  for (int s : {SIGTERM, SIGINT, SIGUSR1, SIGHUP}) sigaction(s, &pass_on, nullptr);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    if (!witness_stop) continue;
    witness_stop = 0;
    if (!witness->streaming.load()) continue;
    if (const std::string lost = witness_lost_ranks(1); !lost.empty())
      report_once(lost, witness->title);
  }
  if (witness->streaming.load()) {
    // Ended by MPI (an exit status) when a peer is lost; a rank 0 killed
    // by a signal of its own, with no rank of this host ended, is named
    // by the launcher.
    const std::string lost = witness_lost_ranks(50);
    if (!lost.empty())
      report_once(lost, witness->title);
    else if (WIFEXITED(status))
      report_once("a rank ended or lost its connection", witness->title);
  }
  if (WIFSIGNALED(status)) {
    signal(WTERMSIG(status), SIG_DFL);
    raise(WTERMSIG(status));
  }
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : EXIT_FAILURE);
}

}  // namespace arcs::mpi_internal
