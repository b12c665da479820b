#pragma once
// Threads for the passes. Every record of a list is tested (or extended)
// independently of the others, so a pass streams its records through a
// window of slots: the calling thread reads records into free slots and
// writes finished slots strictly in input order while the workers test the
// slots in between; a window of N threads has N - 1 workers, and the calling
// thread tests slots itself when it has nothing to read or write. The files
// are therefore the same whatever the number of threads, and the window
// bounds the memory. A list starts on the calling thread alone and the
// workers join once it has shown enough work to be worth them. Everything
// the jobs share is only read while a stream runs.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "matrix/arc_matrix.h"

namespace arcs {

// The number of processors this process may run on.
int available_processors() noexcept;

template <class T>
class per_worker;

class thread_window {
 public:
  // A window for `threads` threads; 1 runs everything on the calling thread.
  explicit thread_window(int threads);
  ~thread_window();
  thread_window(const thread_window&) = delete;
  thread_window& operator=(const thread_window&) = delete;

  int threads() const noexcept { return threads_; }
  // The number of slots: a stream's jobs in flight at once.
  int slots() const noexcept { return slots_; }
  // Storage for one record per slot, allocated once for the window's life
  // so that its memory is faulted in only once in a run. Its contents are
  // those of the last stream.
  arc_matrix* records() noexcept { return records_.get(); }
  // Storage for `bytes` bytes per slot (a record packed as its k x m
  // entries, one byte each), kept from stream to stream: records packed so
  // lie close together, and the slots a stream cycles through stay in the
  // caches however many there are.
  unsigned char* packed_records(std::size_t bytes);

  // Streams jobs through the window. read(slot) fills a slot on the calling
  // thread and returns false when the input has ended; work(slot) runs on a
  // worker; write(slot) runs on the calling thread, in the order of reading.
  // An exception from any of them stops the stream and is thrown here, on
  // the calling thread, once the workers have stopped.
  void run_ordered(const std::function<bool(int)>& read, const std::function<void(int)>& work,
                   const std::function<void(int)>& write);

  // The same stream handed over in chunks: the slots first .. first+count-1
  // of one chunk follow each other without wrapping round the window, and
  // chunk (an index below chunks()) names storage of the chunk's own, free
  // again once write has returned. work(chunk, first, count) runs the
  // chunk's jobs on one worker and write(chunk, first, count) writes them on
  // the calling thread, chunks in the order of reading. A worker can so
  // leave a chunk's results as one piece of text that the calling thread
  // only copies out.
  using chunk_job = std::function<void(int chunk, int first, int count)>;
  void run_chunks(const std::function<bool(int)>& read, const chunk_job& work,
                  const chunk_job& write);
  // The same where jobs differ in size: weight(slot), called on the calling
  // thread once the slot is read, is the job's size in any unit (at least
  // 1), and a chunk holds jobs of about the same work in all.
  using job_weight = std::function<long long(int slot)>;
  void run_chunks(const std::function<bool(int)>& read, const chunk_job& work,
                  const chunk_job& write, const job_weight& weight);
  // The number of chunk indices of a stream.
  int chunks() const noexcept { return chunks_; }
  // The seconds a unit of weight has cost so far in the stream running
  // now, 0 while none is timed: a read callback may size the jobs it reads
  // by it.
  double seconds_per_weight() const noexcept {
    return seconds_per_weight_.load(std::memory_order_relaxed);
  }

  // The thread this runs on within the window: 0 for the calling thread
  // (and for any thread that is not one of the window's workers), 1 ..
  // threads() - 1 for the workers. Every job of a stream runs on one of
  // them, so a job may use storage kept for its thread (per_worker).
  int worker() const noexcept;

  // Whether a stream starts on the calling thread alone (the default): off
  // for a window that runs a long list as many short streams (a rank's
  // chunks), each of which is known to be worth the workers, and each of
  // which then starts from the cost of the jobs of the streams before it
  // since the call.
  void set_serial_start(bool serial) noexcept;

  // The run's stop flag (a signal number once the run must stop), which
  // long jobs read so that they give up at once instead of finishing: a
  // job given up is written by no stream, which stops at it.
  void watch_stop(const std::atomic<int>* stop) noexcept { stop_ = stop; }
  const std::atomic<int>* stop_flag() const noexcept { return stop_; }

  // The workspaces of type T of every worker, made on first use and kept
  // for the window's life: the stages on this window, and the many short
  // streams of a rank's chunks, keep what a shape has prepared. Asked for
  // by a pass before its records flow.
  template <class T>
  per_worker<T>& workspaces();

 private:
  class pool;
  class stream;
  void stream_chunks(const std::function<bool(int)>& read, const chunk_job& work,
                     const chunk_job& write, const job_weight* weight);
  bool serial_start_ = true;
  // The jobs timed in the streams since serial starts were turned off.
  struct job_costs {
    double work_seconds = 0;
    long long jobs = 0;
    long long weight = 0;
  };
  job_costs carried_;
  std::atomic<double> seconds_per_weight_{0};
  const std::atomic<int>* stop_ = nullptr;
  int threads_;
  int slots_;
  int chunks_;
  std::unique_ptr<arc_matrix[]> records_;
  std::vector<unsigned char> packed_;
  std::unique_ptr<pool> pool_;  // the workers, from the first stream on
  // The workspaces, by their type.
  struct workspace_holder {
    std::type_index type;
    std::shared_ptr<void> held;
  };
  std::mutex workspaces_mutex_;
  std::vector<workspace_holder> workspaces_;
};

// One T for each thread of a window, the calling thread's included: what a
// stage's jobs keep from record to record on the thread that runs them (the
// tables of the record last searched, the order in which spans are tried).
// Kept by the window (thread_window::workspaces) and asked for by a pass
// before its records flow, so that no job allocates it and no two jobs
// share one.
template <class T>
class per_worker {
 public:
  explicit per_worker(const thread_window& window)
      : window_(window), slots_(std::make_unique<slot[]>(static_cast<std::size_t>(window.threads()))) {}
  per_worker(const per_worker&) = delete;
  per_worker& operator=(const per_worker&) = delete;

  // The T of the thread this runs on.
  T& here() noexcept { return of(window_.worker()); }
  // The T of worker `worker`, 0 .. size() - 1 (the calling thread's is 0),
  // for reading once a stream has ended.
  T& of(int worker) noexcept { return slots_[static_cast<std::size_t>(worker)].value; }
  int size() const noexcept { return window_.threads(); }

 private:
  // A cache line each, so that threads writing their own never share one.
  struct alignas(64) slot {
    T value;
  };
  const thread_window& window_;
  std::unique_ptr<slot[]> slots_;
};

template <class T>
per_worker<T>& thread_window::workspaces() {
  std::lock_guard<std::mutex> lock(workspaces_mutex_);
  const std::type_index type(typeid(T));
  for (const workspace_holder& w : workspaces_)
    if (w.type == type) return *static_cast<per_worker<T>*>(w.held.get());
  auto made = std::make_shared<per_worker<T>>(*this);
  workspaces_.push_back({type, made});
  return *made;
}

}  // namespace arcs
