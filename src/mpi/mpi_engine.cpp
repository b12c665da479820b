#include "mpi/mpi_engine.h"

#include <mpi.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mpi/protocol.h"
#include "mpi/rank_zero.h"
#include "mpi/witness.h"
#include "mpi/worker.h"

namespace arcs {

using namespace mpi_internal;

bool started_by_mpi_launcher() noexcept {
  for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_RANK", "PMI_SIZE"})
    if (const char* v = std::getenv(name); v && *v) return true;
  return false;
}

mpi_world::mpi_world(int& argc, char**& argv, stage_job_runner runner, stage_job_values values)
    : state_(std::make_unique<world_state>()) {
  state_->runner = runner;
  state_->values = values;
  start_witness();
  int provided = 0;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
  MPI_Comm_size(MPI_COMM_WORLD, &size_);
  // A failed peer is reported to rank 0's loop, not ended on the spot.
  MPI_Comm_set_errhandler(MPI_COMM_WORLD, MPI_ERRORS_RETURN);
  const rank_place here = this_place();
  std::vector<rank_place>& places = state_->places;
  if (rank_ == 0) places.resize(static_cast<std::size_t>(size_));
  MPI_Gather(&here, sizeof here, MPI_BYTE, rank_ == 0 ? places.data() : nullptr, sizeof here,
             MPI_BYTE, 0, MPI_COMM_WORLD);
  if (rank_ == 0) {
    std::atexit(report_lost_rank_at_exit);
    witness->size = size_;
    for (int r = 1; r < size_ && witness->local_count < witness_ranks; ++r)
      if (std::strncmp(places[static_cast<std::size_t>(r)].host, here.host, sizeof here.host) ==
          0) {
        witness->local_rank[witness->local_count] = r;
        witness->local_pid[witness->local_count++] = places[static_cast<std::size_t>(r)].pid;
      }
  }
}

mpi_world::~mpi_world() {
  // After a lost rank MPI may still read the abandoned sends: they stay.
  if (state_->rank_was_lost) {
    static_cast<void>(state_.release());
    return;
  }
  if (rank_ == 0)
    for (int r = 1; r < size_; ++r) send_empty(r, tag_quit);
  MPI_Finalize();
}

std::unique_ptr<record_engine> mpi_world::engine(const field_context& f, thread_window& window,
                                                 int threads) {
  return rank_zero_engine(f, window, *state_, size_, threads);
}

void mpi_world::serve() {
  for (int s : {SIGTERM, SIGINT, SIGUSR1}) signal(s, ignore_stop_signal);
  std::vector<char> bytes;
  std::unique_ptr<field_context> field;
  std::unique_ptr<thread_window> window;
  idle_nap nap;
  try {
    for (;;) {
      const received m = receive_any(0, bytes);
      if (m.tag == 0) {
        nap.take();
        continue;
      }
      nap.reset();
      if (m.tag == tag_quit) return;
      if (m.tag == tag_run) {
        const char* at = bytes.data();
        const int order = take<int>(at), listing = take<int>(at), threads = take<int>(at);
        field = std::make_unique<field_context>(make_field(order, listing));
        window = std::make_unique<thread_window>(threads > 0 ? threads : available_processors());
      } else if (m.tag == tag_run_end) {
        window.reset();
        field.reset();
      } else if (m.tag == tag_stage && field) {
        serve_stage(state_->runner, *field, *window, bytes, state_->abandoned);
      } else if (m.tag == tag_ping) {
        send_empty(0, tag_pong);
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "arcs: rank %d: %s\n", rank_, e.what());
    MPI_Abort(MPI_COMM_WORLD, 1);
  }
}

}  // namespace arcs
