#pragma once
// The jobs of a stage on one rank: the chunks of records rank 0 sends, run
// on this process's thread window, and the results sent back.

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "mpi/protocol.h"

namespace arcs::mpi_internal {

// What a job made of one chunk: for each input record the end of its text
// and the count of records up to it, and the list text of them all.
struct chunk_result {
  long long id = 0;
  double seconds = 0;  // the job's time on its rank
  long long made = 0;  // candidates an expansion made (the fused job's)
  // The bytes at the start of text of a first record the job kept untested
  // (the chunk was taken for the start of its list); 0 when none.
  long long untested_bytes = 0;
  std::vector<long long> text_end;
  std::vector<long long> records_end;
  // The list text, from text_at on: a result received keeps the whole
  // message, its head before the text, so that the text is not copied.
  std::string text;
  std::size_t text_at = 0;
};

std::vector<char> encode_result(const chunk_result& r);
// The result a message holds; the message becomes its text.
chunk_result decode_result(std::string&& message);

// The jobs of one stage on this process's thread window, on a thread of
// their own, so that the thread that talks to MPI stays free: chunks in,
// results out, in order.
class chunk_worker {
 public:
  chunk_worker(stage_job_runner runner, stage_job job, const field_context& f,
               thread_window& window, const list_header& in, const list_header& out)
      : runner_(runner), job_(job), f_(f), window_(window), in_(in), out_(out),
        thread_([this] { loop(); }) {
    window_.set_serial_start(false);
  }
  ~chunk_worker() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      chunks_.clear();
    }
    ready_.notify_all();
    thread_.join();
    window_.set_serial_start(true);
  }
  chunk_worker(const chunk_worker&) = delete;
  chunk_worker& operator=(const chunk_worker&) = delete;

  void push(std::vector<char> chunk) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      chunks_.push_back(std::move(chunk));
      ++pending_;
    }
    ready_.notify_one();
  }
  // A finished chunk, in the order pushed; a job's exception is thrown here.
  bool pop(chunk_result& result) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failure_) std::rethrow_exception(failure_);
    if (results_.empty()) return false;
    result = std::move(results_.front());
    results_.pop_front();
    --pending_;
    return true;
  }
  // Chunks pushed and not yet popped.
  int pending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pending_;
  }

 private:
  void loop();

  const stage_job_runner runner_;
  const stage_job job_;
  const field_context& f_;
  thread_window& window_;
  const list_header in_, out_;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::vector<char>> chunks_;
  std::deque<chunk_result> results_;
  int pending_ = 0;
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::thread thread_;
};

// Serves the stage whose head (job, input and output headers) rank 0 sent:
// its chunks, run by `runner`, until its end (or its abort).
void serve_stage(stage_job_runner runner, const field_context& f, thread_window& window,
                 const std::vector<char>& head, abandoned_sends& abandoned);

// A rank other than 0 stays up on the signals that stop a run: rank 0
// decides, and ends it through MPI.
extern "C" void ignore_stop_signal(int);

}  // namespace arcs::mpi_internal
