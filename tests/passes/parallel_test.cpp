// The thread window: every job is worked once and written in the order it
// was read, however many threads there are and however the window wraps.

#include "passes/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

struct threads_guard {
  explicit threads_guard(int n) { arcs::thread_count = n; }
  ~threads_guard() { arcs::thread_count = 1; }
};

// Job i carries the value i; its work costs a little more for every 97th job,
// so that chunks finish out of order. Returns the number of jobs worked on
// threads other than the calling one.
long long stream_jobs(int jobs, int threads) {
  threads_guard guard(threads);
  std::vector<long long> slot_value(static_cast<std::size_t>(arcs::stream_slots()), -1);
  std::vector<long long> slot_result(slot_value.size(), 0);
  std::vector<long long> slot_noise(slot_value.size(), 0);
  long long next = 0;
  std::vector<long long> written;
  std::atomic<long long> on_workers{0};
  const std::thread::id caller = std::this_thread::get_id();
  arcs::run_ordered(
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
  for (int threads : {1, 2, 3, 8})
    for (int jobs : {0, 1, 5, 40000}) {
      const long long on_workers = stream_jobs(jobs, threads);
      if (threads == 1) {
        EXPECT_EQ(on_workers, 0);
      } else if (jobs == 40000) {
        EXPECT_GT(on_workers, arcs::stream_slots()) << threads << " threads";
      }
    }
}

TEST(run_ordered, an_error_in_writing_stops_the_workers_and_is_passed_on) {
  for (int threads : {1, 4}) {
    threads_guard guard(threads);
    long long next = 0, writes = 0;
    EXPECT_THROW(arcs::run_ordered([&](int) { return next++ < 100000; }, [](int) {},
                                   [&](int) {
                                     if (++writes == 300) throw std::runtime_error("disk full");
                                   }),
                 std::runtime_error);
    EXPECT_EQ(writes, 300);
  }
}

TEST(run_ordered, an_error_in_reading_is_passed_on) {
  for (int threads : {1, 4}) {
    threads_guard guard(threads);
    long long next = 0;
    EXPECT_THROW(arcs::run_ordered(
                     [&](int) {
                       if (++next == 5000) throw std::runtime_error("malformed record");
                       return true;
                     },
                     [](int) {}, [](int) {}),
                 std::runtime_error);
  }
}

}  // namespace
