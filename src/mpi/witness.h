#pragma once
// Where the ranks run, and the witness of rank 0: Open MPI ends a process
// at once, without running its exit handlers, when the connection to a
// peer breaks, and the launcher then stops reading what the run's
// processes write. So the process the launcher starts as rank 0 forks,
// before MPI starts, and stays as the witness of its child, which runs the
// program: when the child ends in the middle of a stage without having
// written its last line, the witness writes it, naming the ranks of this
// host that have ended, and ends with the child's status.

#include <atomic>
#include <string>
#include <vector>

namespace arcs::mpi_internal {

// Where each rank runs, gathered on rank 0 when MPI starts: a rank on rank
// 0's own host can be checked without MPI, which a lost peer may upset.
struct rank_place {
  long pid = 0;
  char host[64] = {};
};

// This process's place.
rank_place this_place();

// Whether the rank at `p` runs on this host and has ended.
bool ended_here(const rank_place& p);

// The ranks that did not answer, as the line names them: "rank 3 of 5 (on
// h2) ended or lost its connection", the hosts from `places` where known.
std::string lost_ranks_text(const std::vector<bool>& answered,
                            const std::vector<rank_place>& places);

// The local ranks the witness can check.
constexpr int witness_ranks = 1024;

// What rank 0 shares with its witness.
struct witness_page {
  std::atomic<int> streaming{0};  // rank 0 is in a stage
  std::atomic<int> reported{0};   // the line that names a lost rank is written
  int size = 0;                   // ranks in the run
  int local_count = 0;
  int local_rank[witness_ranks] = {};
  long local_pid[witness_ranks] = {};
  char title[160] = {};  // the stage in progress, as the line names it
};

// Shared with the witness when there is one; a page of this process else.
extern witness_page* witness;

// Writes the line that names the lost ranks `lost` in the stage `title`,
// unless it is written already.
void report_once(const std::string& lost, const std::string& title);

// Forks the witness when the launcher started this process as rank 0.
void start_witness();

}  // namespace arcs::mpi_internal
