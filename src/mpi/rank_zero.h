#pragma once
// Rank 0's side of a stage: the engine of one classification, which hands
// chunks of records to the ranks and writes their results in input order.

#include <memory>
#include <vector>

#include "engine/engine.h"
#include "mpi/protocol.h"
#include "mpi/witness.h"

namespace arcs::mpi_internal {

// What the ranks of one program share for its life: how a stage's job runs
// and splits its records, rank 0's knowledge of where each rank runs, the
// buffers of sends left to MPI, and whether a rank was lost (then MPI is
// not ended cleanly: the launcher ends the rest).
struct world_state {
  stage_job_runner runner = nullptr;
  stage_job_values values = nullptr;
  std::vector<rank_place> places;  // rank 0: every rank's, by rank
  abandoned_sends abandoned;
  bool rank_was_lost = false;
};

// Rank 0: the engine of one classification on the `size` ranks of `world`,
// each of `threads` threads (0: every processor of that rank).
std::unique_ptr<record_engine> rank_zero_engine(const field_context& f, thread_window& window,
                                                world_state& world, int size, int threads);

// At exit during a stage (MPI ends a process whose peer vanished): the one
// line that names the rank; the stage's last checkpoint is on disk.
extern "C" void report_lost_rank_at_exit();

}  // namespace arcs::mpi_internal
