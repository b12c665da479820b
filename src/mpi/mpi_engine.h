#pragma once
// Stages across MPI processes. Rank 0 runs the program: it reads every
// input list, hands chunks of consecutive records to the ranks (itself
// included), receives what each rank's job made of them and writes it in
// input order, so that every file is the one a single process writes. The
// other ranks touch no file: they run the jobs rank 0 names on the records
// it sends, on their own threads, and send the list text back. Chunks are
// sized from the cost measured on each rank, at most two are in flight per
// rank, and the results wait in a bounded window until their turn.

#include <atomic>
#include <memory>

#include "engine/engine.h"

namespace arcs {

namespace mpi_internal {
struct world_state;
}

// True when an MPI launcher started this process (mpirun, or srun with PMI).
bool started_by_mpi_launcher() noexcept;

// MPI for the life of the program; every rank runs the stages' jobs by
// `runner`, and rank 0 splits the records of few-record stages among the
// ranks by their `values`.
class mpi_world {
 public:
  mpi_world(int& argc, char**& argv, stage_job_runner runner, stage_job_values values);
  // Rank 0 tells the other ranks that the program ends; then MPI ends,
  // unless a rank was lost (then the launcher ends the rest).
  ~mpi_world();
  mpi_world(const mpi_world&) = delete;
  mpi_world& operator=(const mpi_world&) = delete;

  int rank() const noexcept { return rank_; }
  int size() const noexcept { return size_; }

  // The life of a rank other than 0: the classifications rank 0 starts,
  // each on a field and a thread window of its own, until the program ends.
  void serve();

  // Rank 0: the engine of one classification, joined by every other rank
  // with `threads` threads each (0: every processor of that rank).
  std::unique_ptr<record_engine> engine(const field_context& f, thread_window& window,
                                        int threads);

 private:
  std::unique_ptr<mpi_internal::world_state> state_;
  int rank_ = 0;
  int size_ = 1;
};

}  // namespace arcs
