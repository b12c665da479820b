#include "passes/parallel.h"

#include <sched.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace arcs {

int available_processors() noexcept {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  const unsigned hw = std::thread::hardware_concurrency();
  return hw > 0 ? static_cast<int>(hw) : 1;
}

namespace {

// Jobs are handed to the workers in chunks of consecutive slots, so that the
// threads meet once per chunk: as many jobs as make about chunk_work_seconds
// of work by the cost measured so far, one for heavy jobs and at most this
// many for cheap ones (a record tested in a few microseconds).
constexpr int chunk_records = 256;

// A chunk is filled with about this much work, judged from the jobs done so
// far: long enough that the threads meet rarely, short enough that the last
// chunks of a list of costly records still spread over the workers.
constexpr double chunk_work_seconds = 0.002;

// The chunk size while no job has been timed yet.
constexpr int untimed_chunk_records = 16;

// The window: slots and chunks in flight per worker. A worker that the
// system stops for a while holds up the writer at its chunk; the others go on
// with the chunks after it as long as the window has room, so it holds many
// chunks of costly jobs and some milliseconds of work per worker for cheap
// ones.
constexpr int slots_per_worker = 2048;
constexpr int chunks_per_worker = 32;

// At most this many slots in all (about 80 MB of records), so that a thread
// count far beyond the processors does not take gigabytes of memory.
constexpr int max_window_slots = 1 << 16;

// Work done on the calling thread at the start of a list before the workers
// start: more than starting and waking them costs.
constexpr double serial_start_seconds = 0.002;

// The slot after `slot` round a window of `slots`.
int following(int slot, int slots) noexcept { return slot + 1 == slots ? 0 : slot + 1; }

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct chunk {
  int first = 0;   // its first slot; the slots follow each other round the window
  int length = 0;  // its jobs
  bool done = false;
};

}  // namespace

// One stream through the window on several threads: the calling thread
// reads chunks and writes them in order (run), the workers take chunks in
// order of reading and run their jobs (work_loop).
class thread_window::stream {
 public:
  stream(int threads, int slots, const std::function<bool(int)>& read,
         const std::function<void(int)>& work, const std::function<void(int)>& write,
         double work_seconds, long long jobs_done)
      : threads_(threads),
        slots_(slots),
        chunks_(threads * chunks_per_worker),
        read_(read),
        work_(work),
        write_(write),
        window_(static_cast<std::size_t>(chunks_)),
        work_seconds_(work_seconds),
        jobs_done_(jobs_done) {}

  void run() {
    workers_.reserve(static_cast<std::size_t>(threads_));
    for (int i = 0; i < threads_; ++i) workers_.emplace_back([this] { work_loop(); });
    try {
      read_and_write();
    } catch (...) {
      stop();
      throw;
    }
    stop();
  }

 private:
  // The size of the next chunk from the cost of the jobs timed so far.
  int next_chunk_size() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (jobs_done_ == 0 || work_seconds_ <= 0) return untimed_chunk_records;
    const double per_job = work_seconds_ / static_cast<double>(jobs_done_);
    const double fit = chunk_work_seconds / per_job;
    return fit >= chunk_records ? chunk_records : (fit < 1 ? 1 : static_cast<int>(fit));
  }

  void read_and_write() {
    long long written = 0;  // chunks written
    int next_slot = 0;      // where the next chunk begins
    int in_flight = 0;      // slots read and not yet written
    bool reading = true;
    for (;;) {
      while (reading && produced_ - written < chunks_) {
        const int wanted = next_chunk_size();
        if (in_flight + wanted > slots_) break;
        chunk& c = window_[static_cast<std::size_t>(produced_ % chunks_)];
        int count = 0;
        for (int slot = next_slot; count < wanted && read_(slot); slot = following(slot, slots_))
          ++count;
        if (count < wanted) reading = false;
        c.first = next_slot;
        c.length = count;
        next_slot = (next_slot + count) % slots_;
        in_flight += count;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          c.done = false;
          ++produced_;
          if (!reading) input_ended_ = true;
        }
        if (reading) work_ready_.notify_one(); else work_ready_.notify_all();
      }
      if (written == produced_) break;
      chunk& c = window_[static_cast<std::size_t>(written % chunks_)];
      {
        std::unique_lock<std::mutex> lock(mutex_);
        writer_waiting_ = true;
        chunk_done_.wait(lock, [&] { return c.done || failure_; });
        writer_waiting_ = false;
        if (failure_) std::rethrow_exception(failure_);
      }
      for (int i = 0, slot = c.first; i < c.length; ++i, slot = following(slot, slots_)) write_(slot);
      in_flight -= c.length;
      ++written;
    }
  }

  void work_loop() {
    for (;;) {
      chunk* c;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        work_ready_.wait(lock, [&] { return claimed_ < produced_ || input_ended_; });
        if (claimed_ == produced_) return;
        c = &window_[static_cast<std::size_t>(claimed_++ % chunks_)];
      }
      const auto start = std::chrono::steady_clock::now();
      std::exception_ptr error;
      try {
        for (int i = 0, slot = c->first; i < c->length; ++i, slot = following(slot, slots_))
          work_(slot);
      } catch (...) {
        error = std::current_exception();
      }
      const double seconds = seconds_since(start);
      bool wake;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        c->done = true;
        work_seconds_ += seconds;
        jobs_done_ += c->length;
        if (error && !failure_) failure_ = error;
        wake = writer_waiting_;
      }
      if (wake) chunk_done_.notify_one();
    }
  }

  // Ends the workers; after an error, what is left unclaimed is abandoned.
  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      input_ended_ = true;
      claimed_ = produced_;
    }
    work_ready_.notify_all();
    for (std::thread& t : workers_) t.join();
  }

  const int threads_;
  const int slots_;
  const int chunks_;
  const std::function<bool(int)>& read_;
  const std::function<void(int)>& work_;
  const std::function<void(int)>& write_;
  std::vector<chunk> window_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable chunk_done_;
  long long produced_ = 0;  // chunks read so far
  long long claimed_ = 0;   // chunks taken by a worker
  bool input_ended_ = false;
  bool writer_waiting_ = false;
  std::exception_ptr failure_;  // the first exception of a job
  double work_seconds_;         // time spent on the jobs_done_ jobs
  long long jobs_done_;
};

thread_window::thread_window(int threads)
    : threads_(threads < 1 ? 1 : threads),
      slots_(threads_ <= 1 ? 1
             : threads_ > max_window_slots / slots_per_worker ? max_window_slots
                                                              : threads_ * slots_per_worker),
      // Left uninitialised: a slot's memory is touched only once a record is read into it.
      records_(new arc_matrix[static_cast<std::size_t>(slots_)]) {}

thread_window::~thread_window() = default;

void thread_window::run_ordered(const std::function<bool(int)>& read,
                                const std::function<void(int)>& work,
                                const std::function<void(int)>& write) {
  if (threads_ <= 1) {
    while (read(0)) {
      work(0);
      write(0);
    }
    return;
  }
  // A list starts on the calling thread, and the workers start only once it
  // has shown more work than starting and waking them costs, so that the
  // many short lists of a run do not pay for threads.
  double work_seconds = 0;
  long long jobs_done = 0;
  while (serial_start_ && work_seconds < serial_start_seconds) {
    if (!read(0)) return;
    const auto start = std::chrono::steady_clock::now();
    work(0);
    work_seconds += seconds_since(start);
    ++jobs_done;
    write(0);
  }
  stream s(threads_, slots_, read, work, write, work_seconds, jobs_done);
  s.run();
}

}  // namespace arcs
