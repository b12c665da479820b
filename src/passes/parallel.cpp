#include "passes/parallel.h"

#include <sched.h>

#include <chrono>
#include <condition_variable>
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

// Each worker has a few chunks in flight, so that a slow job does not idle
// the others while the writer waits for it.
constexpr int chunks_per_worker = 4;

// A chunk is filled with about this much work, judged from the jobs done so
// far: long enough that the threads meet rarely, short enough that the last
// chunks of a list of costly records still spread over the workers.
constexpr double chunk_work_seconds = 0.002;

}  // namespace

int stream_slots() noexcept {
  return thread_count <= 1 ? 1 : thread_count * chunks_per_worker * chunk_records;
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
  const int chunks = thread_count * chunks_per_worker;
  std::mutex mutex;
  std::condition_variable work_ready;
  std::condition_variable chunk_done;
  long long produced = 0;  // chunks read so far
  long long claimed = 0;   // chunks taken by a worker
  bool input_ended = false;
  std::vector<int> length(static_cast<std::size_t>(chunks), 0);
  std::vector<char> done(static_cast<std::size_t>(chunks), 0);
  bool writer_waiting = false;
  double work_seconds = 0;  // time the workers spent on the jobs_done jobs
  long long jobs_done = 0;

  auto worker = [&] {
    for (;;) {
      long long job;
      {
        std::unique_lock<std::mutex> lock(mutex);
        work_ready.wait(lock, [&] { return claimed < produced || input_ended; });
        if (claimed == produced) return;
        job = claimed++;
      }
      const int chunk = static_cast<int>(job % chunks);
      const int first = chunk * chunk_records;
      const int jobs = length[static_cast<std::size_t>(chunk)];
      const auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < jobs; ++i) work(first + i);
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      bool wake;
      {
        std::lock_guard<std::mutex> lock(mutex);
        done[static_cast<std::size_t>(chunk)] = 1;
        work_seconds += seconds;
        jobs_done += jobs;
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
    long long written = 0;
    bool reading = true;
    for (;;) {
      while (reading && produced - written < chunks) {
        const int chunk = static_cast<int>(produced % chunks);
        const int first = chunk * chunk_records;
        int wanted = 16;  // until the first chunk has been timed
        {
          std::lock_guard<std::mutex> lock(mutex);
          if (jobs_done > 0 && work_seconds > 0) {
            const double per_job = work_seconds / static_cast<double>(jobs_done);
            const double fit = chunk_work_seconds / per_job;
            wanted = fit >= chunk_records ? chunk_records : (fit < 1 ? 1 : static_cast<int>(fit));
          }
        }
        int count = 0;
        while (count < wanted && read(first + count)) ++count;
        if (count < wanted) reading = false;
        {
          std::lock_guard<std::mutex> lock(mutex);
          length[static_cast<std::size_t>(chunk)] = count;
          ++produced;
          if (!reading) input_ended = true;
        }
        if (reading) work_ready.notify_one(); else work_ready.notify_all();
      }
      if (written == produced) break;
      const int chunk = static_cast<int>(written % chunks);
      {
        std::unique_lock<std::mutex> lock(mutex);
        writer_waiting = true;
        chunk_done.wait(lock, [&] { return done[static_cast<std::size_t>(chunk)] != 0; });
        writer_waiting = false;
        done[static_cast<std::size_t>(chunk)] = 0;
      }
      const int first = chunk * chunk_records;
      for (int i = 0; i < length[static_cast<std::size_t>(chunk)]; ++i) write(first + i);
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
  std::vector<arc_matrix> records(static_cast<std::size_t>(stream_slots()));
  std::vector<char> verdict(records.size());
  run_ordered([&](int slot) { return in.read_record(k, m, records[slot]); },
              [&](int slot) { verdict[slot] = keep(records[slot], k, m) ? 1 : 0; },
              [&](int slot) {
                if (!verdict[slot]) return;
                count_record();
                out.write_record(k, m, records[slot]);
              });
}

}  // namespace arcs
