// The thread window: every job is worked once and written in the order it
// was read, however many threads there are and however the window wraps; a
// job, a read or a write that throws stops the stream and the exception
// reaches the caller, and a pass stopped so leaves no list in place.

#include "engine/parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/pass_support.h"
#include "engine/stream.h"

namespace {

// Job i carries the value i; its work costs a little more for every 97th job,
// so that chunks finish out of order. Returns the number of jobs worked on
// threads other than the calling one.
long long stream_jobs(arcs::thread_window& window, int jobs) {
  const int threads = window.threads();
  std::vector<long long> slot_value(static_cast<std::size_t>(window.slots()), -1);
  std::vector<long long> slot_result(slot_value.size(), 0);
  std::vector<long long> slot_noise(slot_value.size(), 0);
  long long next = 0;
  std::vector<long long> written;
  std::atomic<long long> on_workers{0};
  const std::thread::id caller = std::this_thread::get_id();
  window.run_ordered(
      [&](int slot) {
        if (next == jobs) return false;
        slot_value[static_cast<std::size_t>(slot)] = next++;
        return true;
      },
      [&](int slot) {
        const long long v = slot_value[static_cast<std::size_t>(slot)];
        long long x = v;
        if (std::this_thread::get_id() != caller) ++on_workers;
        const int rounds = v % 97 == 0 ? 20000 : 500;
        for (int i = 0; i < rounds; ++i) x = (x * 6364136223846793005LL + 1) & 0xffffffff;
        slot_noise[static_cast<std::size_t>(slot)] = x;
        slot_result[static_cast<std::size_t>(slot)] = v * 2;
      },
      [&](int slot) {
        written.push_back(slot_result[static_cast<std::size_t>(slot)] / 2);
      });
  EXPECT_EQ(written.size(), static_cast<std::size_t>(jobs)) << threads << " threads";
  for (int i = 0; i < jobs && i < static_cast<int>(written.size()); ++i)
    if (written[static_cast<std::size_t>(i)] != i) {
      ADD_FAILURE() << threads << " threads, job " << i << " came out as " << written[static_cast<std::size_t>(i)];
      break;
    }
  return on_workers;
}

TEST(run_ordered, writes_every_job_once_in_reading_order) {
  // 0 and 1 job, a few, and many more than the window holds on 2 and 3
  // threads; a list that long runs mostly on the workers.
  // One window serves every stream in turn.
  for (int threads : {1, 2, 3, 8}) {
    arcs::thread_window window(threads);
    EXPECT_EQ(window.threads(), threads);
    for (int jobs : {0, 1, 5, 40000}) {
      const long long on_workers = stream_jobs(window, jobs);
      if (threads == 1) {
        EXPECT_EQ(on_workers, 0);
      } else if (jobs == 40000) {
        EXPECT_GT(on_workers, window.slots()) << threads << " threads";
      }
    }
  }
}

// A chunk's slots follow each other inside the window, and its index names
// storage that no other chunk in flight uses: what a chunk's work leaves
// there is what its write finds, and every job is written once, in order;
// also where the jobs are weighed, each once it has been read.
TEST(run_chunks, a_chunk_owns_its_slots_and_its_storage_until_written) {
  for (const bool weighed : {false, true}) {
    for (int threads : {1, 2, 8}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, jobs "
                                      << (weighed ? "weighed" : "not weighed"));
      arcs::thread_window window(threads);
      const int jobs = 3 * window.slots() + 17;
      std::vector<long long> slot_value(static_cast<std::size_t>(window.slots()));
      std::vector<std::vector<long long>> storage(static_cast<std::size_t>(window.chunks()));
      long long next = 0;
      std::vector<long long> written;
      bool bad_chunk = false;
      bool bad_weight = false;
      const std::function<bool(int)> read = [&](int slot) {
        if (next == jobs) return false;
        slot_value[static_cast<std::size_t>(slot)] = next++;
        return true;
      };
      const arcs::thread_window::job_weight weight = [&](int slot) -> long long {
        const long long v = slot_value[static_cast<std::size_t>(slot)];
        if (v != next - 1) bad_weight = true;
        return v % 97 == 0 ? 100 : 1;
      };
      const arcs::thread_window::chunk_job work = [&](int chunk, int first, int count) {
        std::vector<long long>& mine = storage[static_cast<std::size_t>(chunk)];
        mine.clear();
        for (int slot = first; slot < first + count; ++slot) {
          const long long v = slot_value[static_cast<std::size_t>(slot)];
          // Some chunks take longer, so that chunks finish out of order.
          volatile long long x = v;
          for (int i = 0; i < (v % 97 == 0 ? 20000 : 200); ++i) x = x * 3 + 1;
          mine.push_back(v);
        }
      };
      const arcs::thread_window::chunk_job write = [&](int chunk, int first, int count) {
        if (chunk < 0 || chunk >= window.chunks() || first < 0 || count < 0 ||
            first + count > window.slots())
          bad_chunk = true;
        const std::vector<long long>& mine = storage[static_cast<std::size_t>(chunk)];
        if (mine.size() != static_cast<std::size_t>(count)) bad_chunk = true;
        written.insert(written.end(), mine.begin(), mine.end());
      };
      if (weighed)
        window.run_chunks(read, work, write, weight);
      else
        window.run_chunks(read, work, write);
      EXPECT_FALSE(bad_chunk);
      EXPECT_FALSE(bad_weight);
      std::vector<long long> expected(static_cast<std::size_t>(jobs));
      for (int i = 0; i < jobs; ++i) expected[static_cast<std::size_t>(i)] = i;
      EXPECT_EQ(written, expected);
    }
  }
}

// A window that runs a long list as many short streams (a rank's chunks)
// sizes the first chunks of each stream by the cost of the jobs before it:
// a short stream of jobs of a millisecond goes out one job a chunk, where
// untimed it would start with chunks of many jobs on few threads.
TEST(run_chunks, a_window_of_short_streams_sizes_their_first_chunks_by_the_jobs_before) {
  arcs::thread_window window(4);
  window.set_serial_start(false);
  const auto largest_chunk = [&window](int jobs) {
    int next = 0, largest = 0;
    window.run_chunks([&](int) { return next < jobs && ++next > 0; },
                      [&](int, int, int count) {
                        const auto end = std::chrono::steady_clock::now() +
                                         std::chrono::microseconds(1000) * count;
                        while (std::chrono::steady_clock::now() < end) {
                        }
                      },
                      [&](int, int, int count) { largest = std::max(largest, count); });
    return largest;
  };
  EXPECT_GT(largest_chunk(40), 1);  // the first stream's first chunks are a guess
  for (int stream = 0; stream < 3; ++stream) EXPECT_EQ(largest_chunk(12), 1) << "stream " << stream;
  window.set_serial_start(true);
}

// Each thread of a window is one worker number, the calling thread 0 and
// outside a stream too, so a per_worker object is used by one thread only
// and the jobs of a stream spread over them all.
TEST(per_worker, every_job_uses_the_object_of_the_thread_it_runs_on) {
  for (int threads : {1, 2, 8}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    arcs::thread_window window(threads);
    struct owned {
      std::thread::id user{};
      long long jobs = 0;
      bool shared = false;
    };
    arcs::per_worker<owned> workspaces(window);
    EXPECT_EQ(window.worker(), 0);
    const int jobs = 2 * window.slots() + 5;
    int next = 0;
    std::atomic<bool> bad_worker{false};
    window.run_ordered([&](int) { return next++ < jobs; },
                       [&](int) {
                         const int worker = window.worker();
                         if (worker < 0 || worker >= threads) bad_worker = true;
                         owned& mine = workspaces.here();
                         if (mine.user == std::thread::id{}) mine.user = std::this_thread::get_id();
                         if (mine.user != std::this_thread::get_id()) mine.shared = true;
                         volatile long long x = 0;
                         for (int i = 0; i < 300; ++i) x = x * 3 + 1;
                         ++mine.jobs;
                       },
                       [](int) {});
    EXPECT_FALSE(bad_worker);
    EXPECT_EQ(window.worker(), 0);
    EXPECT_EQ(workspaces.here().user, std::this_thread::get_id());
    // Every job counted once, each object used by one thread, a different
    // one for each worker.
    long long counted = 0;
    std::vector<std::thread::id> users;
    for (int worker = 0; worker < workspaces.size(); ++worker) {
      const owned& o = workspaces.of(worker);
      counted += o.jobs;
      EXPECT_FALSE(o.shared) << "worker " << worker;
      if (o.user == std::thread::id{}) continue;
      EXPECT_EQ(std::count(users.begin(), users.end(), o.user), 0) << "worker " << worker;
      users.push_back(o.user);
    }
    EXPECT_EQ(workspaces.size(), threads);
    EXPECT_EQ(counted, jobs);
  }
}

TEST(run_ordered, an_error_in_writing_stops_the_workers_and_is_passed_on) {
  for (int threads : {1, 4}) {
    arcs::thread_window window(threads);
    long long next = 0, writes = 0;
    EXPECT_THROW(window.run_ordered([&](int) { return next++ < 100000; }, [](int) {},
                                   [&](int) {
                                     if (++writes == 300) throw std::runtime_error("disk full");
                                   }),
                 std::runtime_error);
    EXPECT_EQ(writes, 300);
  }
}

TEST(run_ordered, an_error_in_reading_is_passed_on) {
  for (int threads : {1, 4}) {
    arcs::thread_window window(threads);
    long long next = 0;
    EXPECT_THROW(window.run_ordered(
                     [&](int) {
                       if (++next == 5000) throw std::runtime_error("malformed record");
                       return true;
                     },
                     [](int) {}, [](int) {}),
                 std::runtime_error);
  }
}

// ---- a job that throws ----

// The exception of a failing job, naming the job.
struct job_failure : std::runtime_error {
  explicit job_failure(long long failed) : std::runtime_error("job " + std::to_string(failed)), job(failed) {}
  long long job;
};

// A little work, so that a list runs past the serial start onto the workers.
long long job_noise(long long v) {
  long long x = v;
  for (int i = 0; i < 500; ++i) x = (x * 6364136223846793005LL + 1) & 0xffffffff;
  return x;
}

struct failing_stream {
  std::vector<long long> written;  // the jobs written, in order
  long long caught = -1;           // the job named by the exception run_ordered threw
  bool first_throw_on_worker = false;
};

// Streams `jobs` jobs through the window; job fail_from throws, and so does
// every later one when every_later. With on_worker only jobs that a worker
// runs throw: the first from fail_from on (or every one, when every_later).
failing_stream stream_failing_jobs(arcs::thread_window& window, long long jobs, long long fail_from,
                                   bool every_later, bool on_worker_only) {
  failing_stream out;
  std::vector<long long> slot_value(static_cast<std::size_t>(window.slots()), -1);
  std::vector<long long> slot_noise(slot_value.size(), 0);
  long long next = 0;
  std::atomic<bool> thrown{false};
  std::atomic<bool> on_worker{false};
  const std::thread::id caller = std::this_thread::get_id();
  try {
    window.run_ordered(
        [&](int slot) {
          if (next == jobs) return false;
          slot_value[static_cast<std::size_t>(slot)] = next++;
          return true;
        },
        [&](int slot) {
          const long long v = slot_value[static_cast<std::size_t>(slot)];
          slot_noise[static_cast<std::size_t>(slot)] = job_noise(v);
          const bool worker = std::this_thread::get_id() != caller;
          if (on_worker_only ? worker && v >= fail_from && (every_later || !thrown)
                             : v == fail_from || (every_later && v > fail_from)) {
            if (!thrown.exchange(true)) on_worker = worker;
            throw job_failure(v);
          }
        },
        [&](int slot) { out.written.push_back(slot_value[static_cast<std::size_t>(slot)]); });
  } catch (const job_failure& e) {
    out.caught = e.job;
  }
  out.first_throw_on_worker = on_worker;
  return out;
}

TEST(run_ordered, a_job_that_throws_stops_the_stream_and_the_caller_gets_its_exception) {
  struct failure_case {
    long long fail_from;
    bool every_later;
    bool on_worker;  // only jobs run on a worker fail (the calling thread runs jobs too)
  };
  // The first job always runs on the calling thread alone, the next few as
  // a rule; from job 30000 on, long after the workers have started, the
  // failing job is one a worker runs.
  const failure_case cases[] = {{0, false, false}, {3, false, false}, {0, true, false},
                                {30000, false, true}, {30000, true, true}};
  const long long jobs = 40000;
  for (int threads : {1, 2, 4, 8}) {
    arcs::thread_window window(threads);
    for (const failure_case& c : cases) {
      if (threads == 1 && c.on_worker) continue;
      SCOPED_TRACE(testing::Message() << threads << " threads, jobs from " << c.fail_from
                                      << (c.every_later ? " on" : " alone") << " fail"
                                      << (c.on_worker ? " on a worker" : ""));
      const failing_stream run =
          stream_failing_jobs(window, jobs, c.fail_from, c.every_later, c.on_worker);
      // The exception of a failed job reaches the caller; with every later
      // job failing too, or the first a worker runs, it may be a later one.
      if (c.every_later || c.on_worker)
        EXPECT_GE(run.caught, c.fail_from);
      else
        EXPECT_EQ(run.caught, c.fail_from);
      if (c.fail_from == 0 && threads > 1) {
        EXPECT_FALSE(run.first_throw_on_worker);
      }
      // What was written is the jobs before the failure, in order.
      EXPECT_LE(static_cast<long long>(run.written.size()), run.caught);
      for (std::size_t i = 0; i < run.written.size(); ++i)
        if (run.written[i] != static_cast<long long>(i)) {
          ADD_FAILURE() << "job " << i << " came out as " << run.written[i];
          break;
        }
      // The window is whole afterwards: the next stream writes every job.
      stream_jobs(window, 5000);
    }
  }
}

class failing_pass : public arcs::test::pass_directory {};

// A list filtered into a list that is never committed, as a pass does, by a
// job that throws: the exception reaches the caller and, once the writer is
// gone, only the input is left (no final list, no temporary).
TEST_F(failing_pass, a_pass_whose_job_throws_leaves_no_list_in_place) {
  const arcs::list_header header{13, 8, 3};
  const long long records = 20000;
  {
    arcs::list_writer out(path("work.txt"));
    out.write_list_header(header);
    for (long long i = 0; i < records; ++i)
      out.write_record(arcs::test::to_matrix({{1, 1, 1, 1, 1},
                                             {1, 2, 3, 4, 5},
                                             {1, static_cast<int>(i % 12) + 1, 7, 9, static_cast<int>(i / 12 % 12) + 1}}));
    out.write_list_end();
    out.commit();
  }
  const std::string list = arcs::list_name(arcs::list_kind::arc, 13, 2, 8);
  for (int threads : {1, 4}) {
    arcs::thread_window& win = window(threads);
    for (long long fail_at : {0LL, 2LL, 15000LL}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, test " << fail_at << " fails");
      std::atomic<long long> tested{0};
      std::atomic<bool> on_worker{false};
      std::atomic<bool> thrown{false};
      const std::thread::id caller = std::this_thread::get_id();
      {
        arcs::list_reader in(path("work.txt"));
        in.read_list_header();
        arcs::list_writer out(path(list));
        out.write_list_header(in.header());
        arcs::list_source source(in);
        arcs::list_sink sink(out);
        EXPECT_THROW(arcs::filter_records(win, source, sink,
                                          [&](const arcs::arc_matrix& a) {
                                            volatile long long noise = job_noise(a[2][1]);
                                            (void)noise;
                                            // From 15000 on, the first test a worker runs fails.
                                            const bool worker = std::this_thread::get_id() != caller;
                                            const long long t = tested++;
                                            const bool fails = fail_at == 15000 && threads > 1
                                                                   ? worker && t >= fail_at
                                                                   : t == fail_at;
                                            if (fails && !thrown.exchange(true)) {
                                              on_worker = worker;
                                              throw job_failure(fail_at);
                                            }
                                            return true;
                                          }),
                     job_failure);
        // The first test always runs on the calling thread.
        if (threads > 1 && fail_at == 0) {
          EXPECT_FALSE(on_worker.load());
        }
        // The writer's temporary beside the input, never the list itself.
        EXPECT_EQ(files().size(), 2u);
        EXPECT_FALSE(exists(list));
      }
      EXPECT_EQ(files(), std::vector<std::string>{"work.txt"});
    }
    // The same window then writes the whole list.
    arcs::list_reader in(path("work.txt"));
    in.read_list_header();
    arcs::list_writer out(path(list));
    out.write_list_header(in.header());
    arcs::list_source source(in);
    arcs::list_sink sink(out);
    arcs::filter_records(win, source, sink, [](const arcs::arc_matrix&) { return true; });
    out.write_list_end();
    out.commit();
    EXPECT_EQ(read(list), read("work.txt"));
    std::filesystem::remove(path(list));
  }
}

}  // namespace
