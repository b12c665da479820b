#pragma once
// What the ranks say to each other: the messages and their tags, the sizes
// and times of the conversation, and the sends and receives that never
// wait for a rank that may be lost.

#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <list>
#include <thread>
#include <vector>

#include "engine/engine.h"

namespace arcs::mpi_internal {

// The messages. Rank 0 sends run (order, listing, threads) to start a
// classification and run_end to end it, stage (job, input and output
// headers) and stage_end around the chunks of a stage, abort to drop a
// stage, and quit when the program ends; a rank answers a chunk with its
// result, a ping with a pong, and sends a heartbeat while it holds work.
enum message_tag : int {
  tag_run = 1,
  tag_run_end,
  tag_quit,
  tag_stage,
  tag_stage_end,
  tag_abort,
  tag_chunk,
  tag_result,
  tag_ping,
  tag_pong,
  tag_heartbeat,
};


// Chunks in flight per rank: one at work and one waiting, so that a rank
// never waits for rank 0 between two chunks.
constexpr int chunks_per_rank = 2;
// The results waiting to be written, per rank: a rank that is slow on one
// chunk holds up the others by at most this much.
constexpr int window_chunks_per_rank = 4;
// A chunk is sized to take about this long on its rank, judged from the
// chunks it did before: long beside a message's cost, short beside a stage.
constexpr double chunk_seconds = 0.03;
constexpr long long first_chunk_records = 8;
constexpr long long max_chunk_records = 8192;
// A chunk grows at most this much over the rank's previous one.
constexpr long long chunk_growth = 4;
// A rank holding work says it is alive this often.
constexpr double heartbeat_seconds = 1;
// How long rank 0 waits for the other ranks' answers when it checks them.
constexpr double ping_seconds = 0.5;
// How often an idle rank 0 checks that the ranks are there.
constexpr double check_seconds = 0.1;
// The longest sleep of an idle loop.
constexpr int longest_nap_microseconds = 1000;


// A rank silent for this long while it holds work is lost (ARCS_RANK_TIMEOUT seconds, else 120).
double rank_timeout_seconds();

template <class T>
void append(std::vector<char>& bytes, const T& value) {
  const char* p = reinterpret_cast<const char*>(&value);
  bytes.insert(bytes.end(), p, p + sizeof value);
}

template <class T>
T take(const char*& at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  at += sizeof value;
  return value;
}

// Sleeps a little longer each time nothing happens, from 10 µs to 1 ms.
class idle_nap {
 public:
  void reset() noexcept { micros_ = 10; }
  void take() {
    std::this_thread::sleep_for(std::chrono::microseconds(micros_));
    micros_ = std::min(micros_ * 2, longest_nap_microseconds);
  }

 private:
  int micros_ = 10;
};

// The buffers of sends left to MPI (after a rank is lost, or when a stage
// is dropped): they live as long as MPI, which may still read them.
using abandoned_sends = std::list<std::vector<char>>;

// Non-blocking sends whose buffers live until they are complete.
class send_queue {
 public:
  explicit send_queue(abandoned_sends& abandoned) : abandoned_(abandoned) {}
  void send(int rank, int tag, std::vector<char> bytes) {
    sends_.push_back({MPI_REQUEST_NULL, std::move(bytes)});
    pending& p = sends_.back();
    MPI_Isend(p.bytes.data(), static_cast<int>(p.bytes.size()), MPI_BYTE, rank, tag,
              MPI_COMM_WORLD, &p.request);
  }
  // Drops the sends that are complete; true if any was.
  bool collect() {
    bool any = false;
    for (auto it = sends_.begin(); it != sends_.end();) {
      int done = 0;
      MPI_Test(&it->request, &done, MPI_STATUS_IGNORE);
      if (done) {
        it = sends_.erase(it);
        any = true;
      } else {
        ++it;
      }
    }
    return any;
  }
  bool empty() const noexcept { return sends_.empty(); }
  // Leaves the sends to MPI, their buffers to `abandoned`.
  void abandon() {
    for (pending& p : sends_) {
      MPI_Request_free(&p.request);
      abandoned_.push_back(std::move(p.bytes));
    }
    sends_.clear();
  }

 private:
  struct pending {
    MPI_Request request;
    std::vector<char> bytes;
  };
  abandoned_sends& abandoned_;
  std::list<pending> sends_;
};

// A message of no bytes, sent at once.
void send_empty(int rank, int tag);

// The message waiting from `source` (any source: MPI_ANY_SOURCE), received
// into `bytes`: its tag and source, or tag 0 if there is none. A large
// message comes in pieces after its head: a sender that stops in the middle
// of one (frozen, or its host cut off) would hold the receive for ever, so
// the rest is waited for at most `limit_seconds`; then the tag is
// tag_incomplete and the source the sender's.
struct received {
  int tag = 0;
  int source = 0;
};
constexpr int tag_incomplete = -1;
// `bytes` is a std::vector<char> or a std::string (which a result's text
// can be moved out of).
template <class Bytes>
received receive_any(int source, Bytes& bytes, double limit_seconds = 1e18);

// A chunk on the wire: its id, whether its first record is the first of
// the list, its record count, the split values of its first record done
// before it and those it is to cover (0: all; a part of one record, which
// the ranks share), then each record's k x m entries, one byte each.
constexpr std::size_t chunk_head_bytes = 5 * sizeof(long long);

}  // namespace arcs::mpi_internal
