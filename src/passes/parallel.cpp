#include "passes/parallel.h"

#include <sched.h>

#include <atomic>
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

class worker_pool {
 public:
  ~worker_pool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      ++generation_;
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
  }

  void run(int workers_wanted, int count, const std::function<void(int)>& body) {
    while (static_cast<int>(workers_.size()) < workers_wanted)
      workers_.emplace_back([this, id = static_cast<int>(workers_.size())] { work(id); });
    {
      std::lock_guard<std::mutex> lock(mutex_);
      body_ = &body;
      count_ = count;
      next_.store(0);
      active_ = workers_wanted;
      active_total_ = workers_wanted;
      ++generation_;
    }
    wake_.notify_all();
    drain(body, count);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return active_ == 0; });
    body_ = nullptr;
  }

 private:
  void drain(const std::function<void(int)>& body, int count) {
    for (int i = next_.fetch_add(1); i < count; i = next_.fetch_add(1)) body(i);
  }

  void work(int id) {
    long long seen = 0;
    for (;;) {
      const std::function<void(int)>* body;
      int count;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return generation_ != seen; });
        seen = generation_;
        if (stopping_) return;
        // Workers beyond the number wanted for this round sit it out.
        if (id >= active_total_) continue;
        body = body_;
        count = count_;
      }
      drain(*body, count);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        --active_;
      }
      done_.notify_one();
    }
  }

  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  long long generation_ = 0;
  bool stopping_ = false;
  const std::function<void(int)>* body_ = nullptr;
  int count_ = 0;
  std::atomic<int> next_{0};
  int active_ = 0;
  int active_total_ = 0;
};

}  // namespace

void parallel_for(int count, const std::function<void(int)>& body) {
  const int workers = thread_count - 1;
  if (workers <= 0 || count <= 1) {
    for (int i = 0; i < count; ++i) body(i);
    return;
  }
  static worker_pool pool;
  pool.run(workers, count, body);
}

}  // namespace arcs

namespace arcs {

void filter_records(list_reader& in, list_writer& out, int k, int m,
                    bool (*keep)(const arc_matrix& record, int k, int m)) {
  std::vector<arc_matrix> batch(records_per_batch);
  std::vector<char> verdict(records_per_batch);
  for (;;) {
    int count = 0;
    while (count < records_per_batch && in.read_record(k, m, batch[count])) ++count;
    parallel_for(count, [&](int i) { verdict[i] = keep(batch[i], k, m) ? 1 : 0; });
    for (int i = 0; i < count; ++i)
      if (verdict[i]) {
        count_record();
        out.write_record(k, m, batch[i]);
      }
    if (count < records_per_batch) return;
  }
}

}  // namespace arcs
