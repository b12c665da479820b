#include "passes/parallel.h"

#include <sched.h>

#include <chrono>
#include <condition_variable>
#include <memory>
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

// The window: slots and chunks in flight per worker. A worker that the
// system stops for a while holds up the writer at its chunk; the others go on
// with the chunks after it as long as the window has room, so it holds many
// chunks of costly jobs and some milliseconds of work per worker for cheap
// ones.
constexpr int slots_per_worker = 2048;
constexpr int chunks_per_worker = 32;

// Work done on the calling thread at the start of a list before the workers
// start: more than starting and waking them costs.
constexpr double serial_start_seconds = 0.002;

// The slot after `slot` round a window of `slots`.
int following(int slot, int slots) noexcept { return slot + 1 == slots ? 0 : slot + 1; }

struct chunk {
  int first = 0;   // its first slot; the slots follow each other round the window
  int length = 0;  // its jobs
  bool done = false;
};

}  // namespace

int stream_slots() noexcept { return thread_count <= 1 ? 1 : thread_count * slots_per_worker; }

arc_matrix* window_records() {
  // Left uninitialised: a slot's memory is touched only once a record is read into it.
  static std::unique_ptr<arc_matrix[]> storage;
  static int size = 0;
  const int wanted = stream_slots();
  if (wanted > size) {
    storage.reset(new arc_matrix[static_cast<std::size_t>(wanted)]);
    size = wanted;
  }
  return storage.get();
}

void run_ordered(const std::function<bool(int)>& read, const std::function<void(int)>& work,
                 const std::function<void(int)>& write) {
  if (thread_count <= 1) {
    while (read(0)) {
      work(0);
      write(0);
    }
    return;
  }
  // A list starts on the calling thread, and the workers start only once it
  // has shown more work than starting and waking them costs, so that the
  // many short lists of a run do not pay for threads.
  double work_seconds = 0;  // time spent on the jobs_done jobs
  long long jobs_done = 0;
  while (work_seconds < serial_start_seconds) {
    if (!read(0)) return;
    const auto start = std::chrono::steady_clock::now();
    work(0);
    work_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++jobs_done;
    write(0);
  }
  const int slots = stream_slots();
  const int chunks = thread_count * chunks_per_worker;
  std::mutex mutex;
  std::condition_variable work_ready;
  std::condition_variable chunk_done;
  long long produced = 0;  // chunks read so far
  long long claimed = 0;   // chunks taken by a worker
  bool input_ended = false;
  std::vector<chunk> window(static_cast<std::size_t>(chunks));
  bool writer_waiting = false;

  auto worker = [&] {
    for (;;) {
      chunk* c;
      {
        std::unique_lock<std::mutex> lock(mutex);
        work_ready.wait(lock, [&] { return claimed < produced || input_ended; });
        if (claimed == produced) return;
        c = &window[static_cast<std::size_t>(claimed++ % chunks)];
      }
      const auto start = std::chrono::steady_clock::now();
      for (int i = 0, slot = c->first; i < c->length; ++i, slot = following(slot, slots)) work(slot);
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      bool wake;
      {
        std::lock_guard<std::mutex> lock(mutex);
        c->done = true;
        work_seconds += seconds;
        jobs_done += c->length;
        wake = writer_waiting;
      }
      if (wake) chunk_done.notify_one();
    }
  };
  std::vector<std::thread> workers;
  workers.reserve(static_cast<std::size_t>(thread_count));
  for (int i = 0; i < thread_count; ++i) workers.emplace_back(worker);
  auto finish = [&] {
    {
      std::lock_guard<std::mutex> lock(mutex);
      input_ended = true;
      claimed = produced;  // after an error, what is left unclaimed is abandoned
    }
    work_ready.notify_all();
    for (std::thread& t : workers) t.join();
  };

  try {
    long long written = 0;  // chunks written
    int next_slot = 0;      // where the next chunk begins
    int in_flight = 0;      // slots read and not yet written
    bool reading = true;
    for (;;) {
      while (reading && produced - written < chunks) {
        int wanted = 16;  // while no job has been timed
        {
          std::lock_guard<std::mutex> lock(mutex);
          if (jobs_done > 0 && work_seconds > 0) {
            const double per_job = work_seconds / static_cast<double>(jobs_done);
            const double fit = chunk_work_seconds / per_job;
            wanted = fit >= chunk_records ? chunk_records : (fit < 1 ? 1 : static_cast<int>(fit));
          }
        }
        if (in_flight + wanted > slots) break;
        chunk& c = window[static_cast<std::size_t>(produced % chunks)];
        int count = 0;
        for (int slot = next_slot; count < wanted && read(slot); slot = following(slot, slots)) ++count;
        if (count < wanted) reading = false;
        c.first = next_slot;
        c.length = count;
        next_slot = (next_slot + count) % slots;
        in_flight += count;
        {
          std::lock_guard<std::mutex> lock(mutex);
          c.done = false;
          ++produced;
          if (!reading) input_ended = true;
        }
        if (reading) work_ready.notify_one(); else work_ready.notify_all();
      }
      if (written == produced) break;
      chunk& c = window[static_cast<std::size_t>(written % chunks)];
      {
        std::unique_lock<std::mutex> lock(mutex);
        writer_waiting = true;
        chunk_done.wait(lock, [&] { return c.done; });
        writer_waiting = false;
      }
      for (int i = 0, slot = c.first; i < c.length; ++i, slot = following(slot, slots)) write(slot);
      in_flight -= c.length;
      ++written;
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

void filter_records(list_reader& in, list_writer& out, int k, int m,
                    bool (*keep)(const arc_matrix& record, int k, int m)) {
  arc_matrix* const records = window_records();
  std::vector<char> verdict(static_cast<std::size_t>(stream_slots()));
  run_ordered([&](int slot) { return in.read_record(k, m, records[slot]); },
              [&](int slot) { verdict[slot] = keep(records[slot], k, m) ? 1 : 0; },
              [&](int slot) {
                if (!verdict[slot]) return;
                count_record();
                out.write_record(k, m, records[slot]);
              });
}

}  // namespace arcs
