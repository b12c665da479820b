#include "engine/parallel.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "base/clock.h"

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
constexpr double chunk_work_seconds = 0.0005;

// The chunk size while no job has been timed yet.
constexpr int untimed_chunk_records = 16;

// The jobs whose cost a window of many short streams carries from one
// stream to the next.
constexpr long long carried_jobs = 64;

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
constexpr double serial_start_seconds = 0.0001;

// The calling thread, with nothing to read, write or work, watches the
// oldest chunk this long before it sleeps: waking a sleeping thread takes a
// system call and, on a virtual machine, some tens of microseconds.
constexpr double spin_seconds = 50e-6;

void cpu_relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Watches `ready` for up to spin_seconds: whether it came true.
template <class Ready>
bool spin_until(Ready ready) {
  const stopwatch clock;
  for (int i = 1;; ++i) {
    if (ready()) return true;
    cpu_relax();
    if (i % 64 == 0 && clock.seconds() >= spin_seconds) return false;
  }
}

// The window whose worker this thread is, and its number there (1 ..
// threads - 1); no window for every other thread.
struct worker_seat {
  const thread_window* window = nullptr;
  int number = 0;
};
thread_local worker_seat seat_of_thread;

struct chunk {
  int first = 0;   // its first slot; the slots follow each other
  int length = 0;  // its jobs
  long long weight = 0;  // the sum of its jobs' weights
  // Worked: set by the worker with release order, read by the writer with
  // acquire order, so that the writer sees everything the jobs wrote.
  std::atomic<bool> done{false};
};

}  // namespace

// The workers of a window: started with its first stream of several
// threads and kept until the window ends, so that a run's many lists pay
// once for starting threads and their per-thread tables and workspaces.
// Between streams they sleep; a stream runs its loop on every one of them.
class thread_window::pool {
 public:
  pool(const thread_window& window, int workers) {
    threads_.reserve(static_cast<std::size_t>(workers));
    for (int i = 0; i < workers; ++i)
      threads_.emplace_back([this, &window, i] {
        seat_of_thread = {&window, i + 1};
        loop();
      });
  }
  ~pool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  pool(const pool&) = delete;
  pool& operator=(const pool&) = delete;

  // Runs `body` on every worker that wakes while it is current.
  void start(const std::function<void()>& body) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      body_ = &body;
      ++generation_;
    }
    changed_.notify_all();
  }

  // Makes the body no longer current and waits until no worker runs it.
  // A worker that wakes only later finds nothing to run.
  void finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    body_ = nullptr;
    idle_.wait(lock, [&] { return running_ == 0; });
  }

 private:
  void loop() {
    long long seen = 0;
    for (;;) {
      const std::function<void()>* body;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return quit_ || generation_ != seen; });
        if (quit_) return;
        seen = generation_;
        body = body_;
        if (!body) continue;
        ++running_;
      }
      (*body)();
      std::lock_guard<std::mutex> lock(mutex_);
      if (--running_ == 0) idle_.notify_all();
    }
  }

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::condition_variable idle_;
  const std::function<void()>* body_ = nullptr;
  long long generation_ = 0;
  int running_ = 0;
  bool quit_ = false;
};

// One stream through the window on several threads: the calling thread
// reads chunks and writes them in order (read_and_write), threads - 1
// workers take chunks in order of reading and run their jobs (work_loop),
// and the calling thread runs chunks too whenever it would otherwise wait.
class thread_window::stream {
 public:
  stream(pool& workers, int slots, int chunks, const std::function<bool(int)>& read,
         const chunk_job& work, const chunk_job& write, const job_weight* weight,
         double work_seconds, long long jobs_done, long long weight_done,
         std::atomic<double>& seconds_per_weight)
      : pool_(workers),
        slots_(slots),
        chunks_(chunks),
        read_(read),
        work_(work),
        write_(write),
        weight_(weight),
        window_(new chunk[static_cast<std::size_t>(chunks)]),
        work_seconds_(work_seconds),
        jobs_done_(jobs_done),
        weight_done_(weight_done),
        seconds_per_weight_(seconds_per_weight) {}

  // The jobs timed in the stream, the ones it started with included.
  void costs(double& work_seconds, long long& jobs_done, long long& weight_done) {
    std::lock_guard<std::mutex> lock(mutex_);
    work_seconds = work_seconds_;
    jobs_done = jobs_done_;
    weight_done = weight_done_;
  }

  void run() {
    const std::function<void()> body = [this] { work_loop(); };
    pool_.start(body);
    try {
      read_and_write();
    } catch (...) {
      stop();
      throw;
    }
    stop();
  }

 private:
  // The next chunk from the cost of the jobs timed so far: the slots it
  // is likely to take, and the seconds a unit of weight costs (0 while no
  // job has been timed). A chunk ends once its jobs' weights make
  // chunk_work_seconds at that cost, so that jobs of different sizes in one
  // stream (the split records of an extension, then whole ones) still make
  // chunks of about the same work.
  struct chunk_plan {
    int slots;
    double per_weight;
  };
  chunk_plan next_chunk() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (jobs_done_ == 0 || weight_done_ == 0 || work_seconds_ <= 0)
      return {untimed_chunk_records, 0.0};
    const double per_job = work_seconds_ / static_cast<double>(jobs_done_);
    const double fit = chunk_work_seconds / per_job;
    return {fit >= chunk_records ? chunk_records : (fit < 1 ? 1 : static_cast<int>(fit)),
            work_seconds_ / static_cast<double>(weight_done_)};
  }

  long long weight_of(int slot) const { return weight_ ? (*weight_)(slot) : 1; }

  chunk& at(long long index) noexcept { return window_[static_cast<std::size_t>(index % chunks_)]; }

  void write(long long index) {
    const chunk& c = at(index);
    write_(static_cast<int>(index % chunks_), c.first, c.length);
  }

  // Reads the chunks and writes each as soon as it is worked, so that the
  // slots in flight stay few and the results are copied out while they are
  // still in a cache. When the window is full or the input has ended, it
  // works chunks that no worker has taken, and waits only when there are none.
  void read_and_write() {
    long long written = 0;  // chunks written
    int next_slot = 0;      // where the next chunk begins
    int in_flight = 0;      // slots read and not yet written
    bool reading = true;
    for (;;) {
      if (failed_.load(std::memory_order_relaxed)) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::rethrow_exception(failure_);
      }
      while (written < produced_ && at(written).done.load(std::memory_order_acquire)) {
        write(written);
        in_flight -= at(written).length;
        ++written;
      }
      if (reading && produced_ - written < chunks_) {
        const chunk_plan plan = next_chunk();
        if (in_flight + plan.slots <= slots_) {
          // A chunk stops at the end of the window and the next one starts at slot 0.
          const int room = slots_ - next_slot;
          const int free = slots_ - in_flight;
          int limit = plan.per_weight > 0 ? chunk_records : plan.slots;
          if (limit > room) limit = room;
          if (limit > free) limit = free;
          chunk& c = at(produced_);
          int count = 0;
          long long weight = 0;
          while (count < limit) {
            if (!read_(next_slot + count)) {
              reading = false;
              break;
            }
            weight += weight_of(next_slot + count);
            ++count;
            if (plan.per_weight > 0 &&
                static_cast<double>(weight) * plan.per_weight >= chunk_work_seconds)
              break;
          }
          c.first = next_slot;
          c.length = count;
          c.weight = weight;
          c.done.store(false, std::memory_order_relaxed);
          next_slot = next_slot + count == slots_ ? 0 : next_slot + count;
          in_flight += count;
          bool wake;
          {
            std::lock_guard<std::mutex> lock(mutex_);
            ++produced_;
            if (!reading) input_ended_ = true;
            // Workers awake take the chunk in turn, and the first one to
            // take it wakes another while chunks wait: only when every
            // worker in the stream sleeps does the calling thread wake one.
            wake = sleeping_ == joined_;
          }
          if (!reading)
            work_ready_.notify_all();
          else if (wake)
            work_ready_.notify_one();
          continue;
        }
      }
      if (written == produced_) {
        if (!reading) break;
        continue;
      }
      if (work_one()) continue;
      chunk& c = at(written);
      if (spin_until([&] {
            return c.done.load(std::memory_order_acquire) || failed_.load(std::memory_order_relaxed);
          }))
        continue;
      std::unique_lock<std::mutex> lock(mutex_);
      writer_waiting_ = true;
      chunk_done_.wait(lock, [&] {
        return c.done.load(std::memory_order_acquire) || failure_;
      });
      writer_waiting_ = false;
      if (failure_) std::rethrow_exception(failure_);
    }
  }

  // On the calling thread: works the next chunk no worker has taken, if any.
  bool work_one() {
    long long index;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (claimed_ == produced_) return false;
      index = claimed_++;
    }
    run_chunk(index);
    return true;
  }

  void work_loop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++joined_;
    }
    for (;;) {
      long long index;
      bool hand_on;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ++sleeping_;
        work_ready_.wait(lock, [&] { return claimed_ < produced_ || input_ended_; });
        --sleeping_;
        if (claimed_ == produced_) return;
        index = claimed_++;
        ++working_;
        hand_on = sleeping_ > 0 && produced_ - claimed_ > working_;
      }
      if (hand_on) work_ready_.notify_one();
      run_chunk(index);
      std::lock_guard<std::mutex> lock(mutex_);
      --working_;
    }
  }

  // Runs the jobs of chunk `index`, taken by this thread, and marks it done.
  void run_chunk(long long index) {
    chunk& c = at(index);
    const stopwatch clock;
    std::exception_ptr error;
    try {
      work_(static_cast<int>(index % chunks_), c.first, c.length);
    } catch (...) {
      error = std::current_exception();
    }
    const double seconds = clock.seconds();
    bool wake;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      work_seconds_ += seconds;
      jobs_done_ += c.length;
      weight_done_ += c.weight;
      if (weight_done_ > 0)
        seconds_per_weight_.store(work_seconds_ / static_cast<double>(weight_done_),
                                  std::memory_order_relaxed);
      // A chunk whose job failed is never done: the writer stops before it.
      if (!error)
        c.done.store(true, std::memory_order_release);
      else if (!failure_) {
        failure_ = error;
        failed_.store(true, std::memory_order_relaxed);
      }
      wake = writer_waiting_;
    }
    if (wake) chunk_done_.notify_one();
  }

  // Ends the workers; after an error, what is left unclaimed is abandoned.
  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      input_ended_ = true;
      claimed_ = produced_;
    }
    work_ready_.notify_all();
    pool_.finish();
  }

  pool& pool_;
  const int slots_;
  const int chunks_;
  const std::function<bool(int)>& read_;
  const chunk_job& work_;
  const chunk_job& write_;
  const job_weight* weight_;  // null: every job weighs 1
  std::unique_ptr<chunk[]> window_;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable chunk_done_;
  // Chunks read so far: changed by the calling thread under the mutex.
  long long produced_ = 0;
  long long claimed_ = 0;  // chunks taken by a worker or the calling thread
  int joined_ = 0;         // workers that have entered the stream
  int sleeping_ = 0;       // workers waiting for work_ready_
  int working_ = 0;        // workers running a chunk
  bool input_ended_ = false;
  bool writer_waiting_ = false;
  std::exception_ptr failure_;       // the first exception of a job
  std::atomic<bool> failed_{false};  // failure_ is set
  double work_seconds_;              // time spent on the jobs_done_ jobs
  long long jobs_done_;
  long long weight_done_;            // their weights
  std::atomic<double>& seconds_per_weight_;  // the window's, for the read callback
};

thread_window::thread_window(int threads)
    : threads_(threads < 1 ? 1 : threads),
      slots_(threads_ <= 1 ? 1
             : threads_ > max_window_slots / slots_per_worker ? max_window_slots
                                                              : threads_ * slots_per_worker),
      chunks_(threads_ <= 1 ? 1 : threads_ * chunks_per_worker),
      // Left uninitialised: a slot's memory is touched only once a record is read into it.
      records_(new arc_matrix[static_cast<std::size_t>(slots_)]) {}

thread_window::~thread_window() = default;

int thread_window::worker() const noexcept {
  return seat_of_thread.window == this ? seat_of_thread.number : 0;
}

unsigned char* thread_window::packed_records(std::size_t bytes) {
  const std::size_t size = bytes * static_cast<std::size_t>(slots_);
  if (packed_.size() < size) packed_.resize(size);
  return packed_.data();
}

void thread_window::run_ordered(const std::function<bool(int)>& read,
                                const std::function<void(int)>& work,
                                const std::function<void(int)>& write) {
  run_chunks(
      read,
      [&](int, int first, int count) {
        for (int slot = first; slot < first + count; ++slot) work(slot);
      },
      [&](int, int first, int count) {
        for (int slot = first; slot < first + count; ++slot) write(slot);
      });
}

void thread_window::run_chunks(const std::function<bool(int)>& read, const chunk_job& work,
                               const chunk_job& write) {
  stream_chunks(read, work, write, nullptr);
}

void thread_window::run_chunks(const std::function<bool(int)>& read, const chunk_job& work,
                               const chunk_job& write, const job_weight& weight) {
  stream_chunks(read, work, write, &weight);
}

void thread_window::stream_chunks(const std::function<bool(int)>& read, const chunk_job& work,
                                  const chunk_job& write, const job_weight* weight) {
  if (threads_ <= 1) {
    while (read(0)) {
      work(0, 0, 1);
      write(0, 0, 1);
    }
    return;
  }
  // A list starts on the calling thread, and the workers start only once it
  // has shown more work than starting and waking them costs, so that the
  // many short lists of a run do not pay for threads.
  double work_seconds = 0;
  long long jobs_done = 0;
  long long weight_done = 0;
  // A stream of a window that runs a long list as many short streams
  // starts from the cost its jobs had in the streams before: its first
  // chunks are then sized by it, not by a guess that leaves the workers
  // waiting at the end of a short stream of costly jobs.
  if (!serial_start_) {
    work_seconds = carried_.work_seconds;
    jobs_done = carried_.jobs;
    weight_done = carried_.weight;
  }
  seconds_per_weight_.store(weight_done > 0 ? work_seconds / static_cast<double>(weight_done) : 0,
                            std::memory_order_relaxed);
  while (serial_start_ && work_seconds < serial_start_seconds) {
    if (!read(0)) return;
    const stopwatch clock;
    work(0, 0, 1);
    work_seconds += clock.seconds();
    ++jobs_done;
    weight_done += weight ? (*weight)(0) : 1;
    seconds_per_weight_.store(work_seconds / static_cast<double>(weight_done),
                              std::memory_order_relaxed);
    write(0, 0, 1);
  }
  if (!pool_) pool_ = std::make_unique<pool>(*this, threads_ - 1);
  stream s(*pool_, slots_, chunks_, read, work, write, weight, work_seconds, jobs_done,
           weight_done, seconds_per_weight_);
  s.run();
  if (serial_start_) return;
  s.costs(work_seconds, jobs_done, weight_done);
  // Kept as the cost of a few jobs, so that the next stream's own jobs soon
  // outweigh it where they cost otherwise.
  if (jobs_done > carried_jobs) {
    const double share = static_cast<double>(carried_jobs) / static_cast<double>(jobs_done);
    work_seconds *= share;
    weight_done = std::max(1LL, static_cast<long long>(static_cast<double>(weight_done) * share));
    jobs_done = carried_jobs;
  }
  carried_ = {work_seconds, jobs_done, weight_done};
}

void thread_window::set_serial_start(bool serial) noexcept {
  serial_start_ = serial;
  carried_ = {};
}

}  // namespace arcs
