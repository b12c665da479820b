#include "mpi/mpi_engine.h"

#include <mpi.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <list>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "engine/checkpoint.h"

namespace arcs {
namespace {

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

// How every rank runs a stage's job, set when MPI starts.
stage_job_runner job_runner = nullptr;

// Set once a rank is lost: MPI is then not ended cleanly, the launcher ends the rest.
bool rank_was_lost = false;

// Where each rank runs, gathered on rank 0 when MPI starts: a rank on rank
// 0's own host can be checked without MPI, which a lost peer may upset.
struct rank_place {
  long pid = 0;
  char host[64] = {};
};
std::vector<rank_place> rank_places;

rank_place this_place() {
  rank_place p;
  p.pid = static_cast<long>(getpid());
  gethostname(p.host, sizeof p.host - 1);
  return p;
}

// A process of this host that has ended (gone, or a zombie).
bool process_ended(long pid) {
  if (kill(static_cast<pid_t>(pid), 0) != 0) return errno == ESRCH;
  char stat[64];
  std::snprintf(stat, sizeof stat, "/proc/%ld/stat", pid);
  std::FILE* file = std::fopen(stat, "r");
  if (!file) return true;
  char state = 0;
  const int got = std::fscanf(file, "%*d %*s %c", &state);
  std::fclose(file);
  return got == 1 && (state == 'Z' || state == 'X');
}

// A rank on this host whose process has ended.
bool ended_here(const rank_place& p) {
  return std::strncmp(p.host, this_place().host, sizeof p.host) == 0 && process_ended(p.pid);
}

// "rank 2 of 4 ended or lost its connection", for the ranks not answered;
// the hosts of those on other hosts than rank 0's follow ("rank 3 of 5 (on
// node7) ...").
std::string lost_ranks_text(const std::vector<bool>& answered) {
  const int size = static_cast<int>(answered.size());
  const rank_place here = this_place();
  std::string ranks, hosts;
  int count = 0;
  for (int r = 1; r < size; ++r) {
    if (answered[static_cast<std::size_t>(r)]) continue;
    ranks += (count++ ? ", " : "") + std::to_string(r);
    if (r >= static_cast<int>(rank_places.size())) continue;
    const std::string host = rank_places[static_cast<std::size_t>(r)].host;
    if (host != here.host && (", " + hosts + ", ").find(", " + host + ", ") == std::string::npos)
      hosts += (hosts.empty() ? "" : ", ") + host;
  }
  return (count == 1 ? "rank " : "ranks ") + ranks + " of " + std::to_string(size) +
         (hosts.empty() ? "" : " (on " + hosts + ")") +
         (count == 1 ? " ended or lost its connection" : " ended or lost their connection");
}

// ---- the witness of rank 0 ----
//
// Open MPI ends a process at once, without running its exit handlers, when
// the connection to a peer breaks; the launcher then stops reading what
// the run's processes write. So rank 0 could end without saying which rank
// was lost. The process the launcher starts as rank 0 therefore forks,
// before MPI starts, and stays as the witness of its child, which runs the
// program: when the child ends in the middle of a stage without having
// written its last line, the witness, still the process the launcher
// waits for, writes it, naming the ranks of this host that have ended, and
// ends with the child's status.

// The local ranks the witness can check.
constexpr int witness_ranks = 1024;

struct witness_page {
  std::atomic<int> streaming{0};  // rank 0 is in a stage
  std::atomic<int> reported{0};   // the line that names a lost rank is written
  int size = 0;                   // ranks in the run
  int local_count = 0;
  int local_rank[witness_ranks] = {};
  long local_pid[witness_ranks] = {};
  char title[160] = {};  // the stage in progress, as the line names it
};
static_assert(std::atomic<int>::is_always_lock_free);

// Shared with the witness when there is one; a page of this process else.
witness_page* witness = [] {
  void* shared = mmap(nullptr, sizeof(witness_page), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  return shared == MAP_FAILED ? new witness_page : new (shared) witness_page;
}();

// The ranks of this host that have ended, as the line names them; empty
// when none has after `attempts` looks 10 ms apart (a rank whose
// connection broke may still be on its way out).
std::string witness_lost_ranks(int attempts) {
  std::vector<bool> answered(static_cast<std::size_t>(witness->size), true);
  for (int attempt = 0; attempt < attempts; ++attempt) {
    bool any = false;
    for (int i = 0; i < witness->local_count; ++i)
      if (process_ended(witness->local_pid[i])) {
        answered[static_cast<std::size_t>(witness->local_rank[i])] = false;
        any = true;
      }
    if (any) return lost_ranks_text(answered);
    if (attempt + 1 < attempts) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

// The line that names a lost rank, unless rank 0 or the witness wrote it.
void report_once(const std::string& lost, const std::string& title) {
  if (witness->reported.exchange(1)) return;
  std::fflush(stdout);
  std::fprintf(stderr, "arcs: %s in %s%s\n", lost.c_str(), title.c_str(), checkpoint_saved_text);
  std::fflush(stderr);
}

// The rank this process has under its launcher, before MPI starts: -1 when unknown.
int launcher_rank() {
  for (const char* name : {"OMPI_COMM_WORLD_RANK", "PMIX_RANK", "PMI_RANK", "SLURM_PROCID"})
    if (const char* v = std::getenv(name); v && *v) return std::atoi(v);
  return -1;
}

// The child the witness waits for, and a stop signal not yet looked at.
volatile pid_t witness_child = 0;
volatile sig_atomic_t witness_stop = 0;

extern "C" void pass_signal_on(int signal_number) {
  witness_stop = 1;
  if (witness_child > 0) kill(witness_child, signal_number);
}

// Rank 0, before MPI starts: becomes the witness of a child that goes on
// as rank 0; returns in that child (or alone, when no child can be made).
void start_witness() {
  if (launcher_rank() != 0) return;
  const pid_t child = fork();
  if (child <= 0) return;
  witness_child = child;
  // The stop signals reach the run through the witness too. A launcher
  // that ends the run because a rank died sends them, and kills the
  // witness and its child a moment later, while the child may be held
  // inside MPI: the witness names an ended rank at once.
  // Without SA_RESTART, so that a signal ends the wait below.
  struct sigaction pass_on = {};
  pass_on.sa_handler = pass_signal_on;
  sigemptyset(&pass_on.sa_mask);
  for (int s : {SIGTERM, SIGINT, SIGUSR1, SIGHUP}) sigaction(s, &pass_on, nullptr);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    if (!witness_stop) continue;
    witness_stop = 0;
    if (!witness->streaming.load()) continue;
    if (const std::string lost = witness_lost_ranks(1); !lost.empty())
      report_once(lost, witness->title);
  }
  if (witness->streaming.load()) {
    // Ended by MPI (an exit status) when a peer is lost; a rank 0 killed
    // by a signal of its own, with no rank of this host ended, is named
    // by the launcher.
    const std::string lost = witness_lost_ranks(50);
    if (!lost.empty())
      report_once(lost, witness->title);
    else if (WIFEXITED(status))
      report_once("a rank ended or lost its connection", witness->title);
  }
  if (WIFSIGNALED(status)) {
    signal(WTERMSIG(status), SIG_DFL);
    raise(WTERMSIG(status));
  }
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : EXIT_FAILURE);
}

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
double rank_timeout_seconds() {
  const char* text = std::getenv("ARCS_RANK_TIMEOUT");
  if (text && *text) {
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    if (*end == '\0' && seconds > 0) return seconds;
  }
  return 120;
}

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

// Non-blocking sends whose buffers live until they are complete.
class send_queue {
 public:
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
  // Leaves the sends to MPI (after a rank is lost, or when a stage is
  // dropped); their buffers live as long as the process, as MPI may still read them.
  void abandon() {
    for (pending& p : sends_) MPI_Request_free(&p.request);
    abandoned().splice(abandoned().end(), sends_);
  }

 private:
  struct pending {
    MPI_Request request;
    std::vector<char> bytes;
  };
  static std::list<pending>& abandoned() {
    static std::list<pending> sends;
    return sends;
  }
  std::list<pending> sends_;
};

void send_empty(int rank, int tag) {
  MPI_Send(nullptr, 0, MPI_BYTE, rank, tag, MPI_COMM_WORLD);
}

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
received receive_any(int source, std::vector<char>& bytes, double limit_seconds = 1e18) {
  int flag = 0;
  MPI_Status status;
  MPI_Message message;
  MPI_Improbe(source, MPI_ANY_TAG, MPI_COMM_WORLD, &flag, &message, &status);
  if (!flag) return {};
  int size = 0;
  MPI_Get_count(&status, MPI_BYTE, &size);
  bytes.resize(static_cast<std::size_t>(size));
  MPI_Request request;
  MPI_Imrecv(bytes.data(), size, MPI_BYTE, &message, &request);
  const double start = monotonic_seconds();
  for (int done = 0;;) {
    MPI_Test(&request, &done, MPI_STATUS_IGNORE);
    if (done) break;
    if (monotonic_seconds() - start > limit_seconds) {
      // Left pending: the run ends on the lost rank.
      return {tag_incomplete, status.MPI_SOURCE};
    }
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  return {status.MPI_TAG, status.MPI_SOURCE};
}

// A chunk on the wire: its id, whether its first record is the first of
// the list, its record count, then each record's k x m entries, one byte each.
constexpr std::size_t chunk_head_bytes = 3 * sizeof(long long);

// The records of a chunk message as a record source.
class chunk_source final : public record_source {
 public:
  chunk_source(const list_header& header, const std::vector<char>& message)
      : header_(header), at_(message.data() + chunk_head_bytes) {
    const char* head = message.data();
    take<long long>(head);
    from_start_ = take<long long>(head) != 0;
    count_ = take<long long>(head);
  }
  const list_header& header() const noexcept override { return header_; }
  bool from_list_start() const noexcept override { return from_start_; }
  bool read(arc_matrix& a) override {
    if (read_ == count_) return false;
    const int k = header_.rows, m = header_.columns();
    unpack_record(reinterpret_cast<const unsigned char*>(at_), k, m, a);
    at_ += k * m;
    ++read_;
    return true;
  }

 private:
  list_header header_;
  const char* at_;
  bool from_start_ = false;
  long long count_ = 0;
  long long read_ = 0;
};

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
  std::string text;
};

std::vector<char> encode_result(const chunk_result& r) {
  std::vector<char> bytes;
  const long long count = static_cast<long long>(r.text_end.size());
  bytes.reserve(6 * sizeof(long long) + 2 * sizeof(long long) * r.text_end.size() + r.text.size());
  append(bytes, r.id);
  append(bytes, r.seconds);
  append(bytes, r.made);
  append(bytes, r.untested_bytes);
  append(bytes, count);
  for (long long i = 0; i < count; ++i) {
    append(bytes, r.text_end[static_cast<std::size_t>(i)]);
    append(bytes, r.records_end[static_cast<std::size_t>(i)]);
  }
  bytes.insert(bytes.end(), r.text.begin(), r.text.end());
  return bytes;
}

chunk_result decode_result(const std::vector<char>& bytes) {
  chunk_result r;
  const char* at = bytes.data();
  r.id = take<long long>(at);
  r.seconds = take<double>(at);
  r.made = take<long long>(at);
  r.untested_bytes = take<long long>(at);
  const long long count = take<long long>(at);
  r.text_end.resize(static_cast<std::size_t>(count));
  r.records_end.resize(static_cast<std::size_t>(count));
  for (long long i = 0; i < count; ++i) {
    r.text_end[static_cast<std::size_t>(i)] = take<long long>(at);
    r.records_end[static_cast<std::size_t>(i)] = take<long long>(at);
  }
  r.text.assign(at, bytes.data() + bytes.size());
  return r;
}

// Collects a job's output as list text, marking where each input record's output ends.
class collecting_sink final : public record_sink {
 public:
  collecting_sink(const list_header& header, chunk_result& result)
      : header_(header), result_(result) {}
  void write(const arc_matrix& a) override {
    encode(a, result_.text);
    ++records_;
  }
  void encode(const arc_matrix& a, std::string& out) const override {
    char text[record_text_size];
    out.append(text, format_record(header_.rows, header_.columns(), a, value_format::plain, text));
  }
  void put(std::string_view encoded, long long count) override {
    result_.text += encoded;
    records_ += count;
  }
  void input_done(long long count = 1) override {
    result_.text_end.insert(result_.text_end.end(), static_cast<std::size_t>(count),
                            static_cast<long long>(result_.text.size()));
    result_.records_end.insert(result_.records_end.end(), static_cast<std::size_t>(count),
                               records_);
  }
  // A chunk's job takes the chunk for the start of its list; rank 0 drops
  // the untested record when its list already holds one.
  void put_untested(std::string_view encoded) override {
    result_.untested_bytes = static_cast<long long>(encoded.size());
    put(encoded, 1);
  }
  void candidates_made(long long count) override { result_.made += count; }

 private:
  list_header header_;
  chunk_result& result_;
  long long records_ = 0;
};

// The jobs of one stage on this process's thread window, on a thread of
// their own, so that the thread that talks to MPI stays free: chunks in,
// results out, in order.
class chunk_worker {
 public:
  chunk_worker(stage_job job, const field_context& f, thread_window& window,
               const list_header& in, const list_header& out)
      : job_(job), f_(f), window_(window), in_(in), out_(out), thread_([this] { loop(); }) {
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
  void loop() {
    for (;;) {
      std::vector<char> chunk;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [&] { return stopping_ || !chunks_.empty(); });
        if (stopping_) return;
        chunk = std::move(chunks_.front());
        chunks_.pop_front();
      }
      chunk_result result;
      try {
        const char* head = chunk.data();
        result.id = take<long long>(head);
        const double start = monotonic_seconds();
        chunk_source source(in_, chunk);
        collecting_sink sink(out_, result);
        job_runner(job_, f_, window_, source, sink);
        result.seconds = monotonic_seconds() - start;
      } catch (...) {
        std::lock_guard<std::mutex> lock(mutex_);
        failure_ = std::current_exception();
        return;
      }
      std::lock_guard<std::mutex> lock(mutex_);
      results_.push_back(std::move(result));
    }
  }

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

// ---- the other ranks ----

// A rank other than 0 stays up on the signals that stop a run: rank 0
// decides, and ends it through MPI.
extern "C" void ignore_stop_signal(int) {}

void serve_stage(const field_context& f, thread_window& window, const std::vector<char>& head) {
  const char* at = head.data();
  const auto job = static_cast<stage_job>(take<int>(at));
  list_header in, out;
  in.order = take<int>(at), in.points = take<int>(at), in.rows = take<int>(at);
  out.order = take<int>(at), out.points = take<int>(at), out.rows = take<int>(at);
  chunk_worker work(job, f, window, in, out);
  send_queue sends;
  std::vector<char> bytes;
  bool ended = false;
  double last_sent = monotonic_seconds();
  idle_nap nap;
  for (;;) {
    bool progress = sends.collect();
    // After the stage's end the messages that follow belong to the next one.
    for (received m; !ended && (m = receive_any(0, bytes)).tag != 0;) {
      progress = true;
      if (m.tag == tag_chunk) {
        work.push(bytes);
      } else if (m.tag == tag_stage_end) {
        ended = true;
      } else if (m.tag == tag_ping) {
        sends.send(0, tag_pong, {});
      } else if (m.tag == tag_abort) {
        sends.abandon();
        return;
      }
    }
    for (chunk_result r; work.pop(r);) {
      sends.send(0, tag_result, encode_result(r));
      last_sent = monotonic_seconds();
      progress = true;
    }
    if (ended && work.pending() == 0 && sends.empty()) return;
    if (work.pending() > 0 && monotonic_seconds() - last_sent > heartbeat_seconds) {
      sends.send(0, tag_heartbeat, {});
      last_sent = monotonic_seconds();
    }
    if (progress) nap.reset(); else nap.take();
  }
}

// ---- rank 0 ----

class mpi_engine final : public record_engine {
 public:
  mpi_engine(const field_context& f, thread_window& window, int size, int threads)
      : f_(f), window_(window), size_(size), timeout_(rank_timeout_seconds()) {
    for (int r = 1; r < size_; ++r) {
      const int run[3] = {f.order, f.listing, threads};
      MPI_Send(run, 3, MPI_INT, r, tag_run, MPI_COMM_WORLD);
    }
  }
  ~mpi_engine() override {
    local_.reset();
    if (!rank_was_lost)
      for (int r = 1; r < size_; ++r) send_empty(r, tag_run_end);
  }

  void run(stage_job job, const list_header& out_header, record_source& in,
           record_sink& out) override;

  // The lost ranks' message as the exit handler writes it.
  std::string lost_message_at_exit() const {
    const std::string ended = ended_ranks();
    return ended.empty() ? "a rank ended or lost its connection" : ended;
  }

  // Writes the run's last line at once, naming what was lost. A launcher
  // that ends the run because a rank died sends rank 0 SIGTERM and, a
  // second later, SIGKILL: the line must not wait for the stage to unwind
  // or for its checkpoint to reach the disk (the last one saved holds).
  void report(const std::string& message) const { report_once(message, stage_title()); }

 private:
  struct rank_state {
    int in_flight = 0;
    long long last_chunk = 0;       // records of the last chunk sent
    double seconds_per_record = 0;  // measured; 0 before the first result
    double last_heard = 0;
  };

  long long chunk_records(const rank_state& r) const {
    if (r.seconds_per_record <= 0) return first_chunk_records;
    const double fit = chunk_seconds / r.seconds_per_record;
    long long records = fit >= static_cast<double>(max_chunk_records)
                            ? max_chunk_records
                            : std::max(1LL, static_cast<long long>(fit));
    return std::min(records, std::max(1LL, r.last_chunk) * chunk_growth);
  }

  // Reads up to `wanted` records of `in` into a chunk message: false at the end of `in`.
  bool read_chunk(record_source& in, long long id, long long wanted, std::vector<char>& chunk) {
    const int k = in.header().rows, m = in.header().columns();
    chunk.clear();
    chunk.reserve(chunk_head_bytes + static_cast<std::size_t>(wanted * k * m));
    append(chunk, id);
    append(chunk, static_cast<long long>(at_list_start_ ? 1 : 0));
    append(chunk, 0LL);
    long long count = 0;
    arc_matrix a;
    while (count < wanted && in.read(a)) {
      const std::size_t at = chunk.size();
      chunk.resize(at + static_cast<std::size_t>(k * m));
      pack_record(a, k, m, reinterpret_cast<unsigned char*>(chunk.data() + at));
      ++count;
    }
    std::memcpy(chunk.data() + 2 * sizeof(long long), &count, sizeof count);
    at_list_start_ = false;
    return count > 0;
  }

  // Writes a result record by record, so that a checkpoint may fall after
  // any of them. A first record kept untested stays only as the first of
  // the list; it is the first text of the result.
  void write_result(const chunk_result& r, record_sink& out) {
    const bool drop = r.untested_bytes > 0 && out.records_in_list() > 0;
    std::size_t at = drop ? static_cast<std::size_t>(r.untested_bytes) : 0;
    long long records = drop ? 1 : 0;
    out.candidates_made(r.made);
    for (std::size_t i = 0; i < r.text_end.size(); ++i) {
      if (r.records_end[i] > records) {
        const std::size_t end = static_cast<std::size_t>(r.text_end[i]);
        out.put(std::string_view(r.text).substr(at, end - at), r.records_end[i] - records);
        at = end;
        records = r.records_end[i];
      }
      check_stop(out);
      out.input_done();
    }
  }

  void measured(rank_state& rank, const chunk_result& r) {
    rank.in_flight--;
    const long long count = static_cast<long long>(r.text_end.size());
    if (count > 0 && r.seconds > 0) {
      const double per_record = r.seconds / static_cast<double>(count);
      rank.seconds_per_record = rank.seconds_per_record <= 0
                                    ? per_record
                                    : 0.5 * rank.seconds_per_record + 0.5 * per_record;
    }
  }

  // The ranks that have ended or answer no ping within ping_seconds, as a
  // message; empty when all answer. Ranks on this host are checked first,
  // without MPI.
  std::string silent_ranks() {
    if (std::string ended = ended_ranks(); !ended.empty()) return ended;
    std::vector<bool> answered(static_cast<std::size_t>(size_), false);
    answered[0] = true;
    for (int r = 1; r < size_; ++r) sends_.send(r, tag_ping, {});
    const double deadline = monotonic_seconds() + ping_seconds;
    std::vector<char> bytes;
    int missing = size_ - 1;
    while (missing > 0 && monotonic_seconds() < deadline) {
      const received m = receive_any(MPI_ANY_SOURCE, bytes, deadline - monotonic_seconds());
      if (m.tag == 0 || m.tag == tag_incomplete) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        continue;
      }
      if (m.tag == tag_pong && !answered[static_cast<std::size_t>(m.source)]) {
        answered[static_cast<std::size_t>(m.source)] = true;
        --missing;
      }
    }
    return missing == 0 ? std::string() : lost_ranks_text(answered);
  }

  // The ranks on this host that have ended, as a message; empty when none
  // has. No message passes: it is quick enough to run on a stop signal.
  std::string ended_ranks() const {
    std::vector<bool> answered(static_cast<std::size_t>(size_), true);
    bool any = false;
    for (int r = 1; r < size_ && r < static_cast<int>(rank_places.size()); ++r)
      if (ended_here(rank_places[static_cast<std::size_t>(r)])) {
        answered[static_cast<std::size_t>(r)] = false;
        any = true;
      }
    return any ? lost_ranks_text(answered) : std::string();
  }

  // On a stop signal, first the ranks that ended: a launcher stops the
  // run with a signal when one of its processes dies.
  void check_stop(record_sink& out) {
    if (!stop_pending()) return;
    if (std::string ended = ended_ranks(); !ended.empty()) lose(ended, out);
  }

  // Tells the other ranks to drop the stage.
  void abort_stage() {
    sends_.abandon();
    if (rank_was_lost) return;
    for (int r = 1; r < size_; ++r) sends_.send(r, tag_abort, {});
  }

  [[noreturn]] void lose(const std::string& message, record_sink& out) {
    rank_was_lost = true;
    sends_.abandon();
    report(message);
    try {
      out.save_progress();
    } catch (const error& e) {
      if (e.kind() != error_kind::list) throw;
      // The checkpoint saved before stands.
    }
    throw engine_failure(message, true);
  }

  void stream(stage_job job, const list_header& out_header, record_source& in, record_sink& out);


  const field_context& f_;
  thread_window& window_;
  const int size_;
  const double timeout_;
  send_queue sends_;
  std::unique_ptr<chunk_worker> local_;
  bool at_list_start_ = false;
};

mpi_engine* streaming_engine = nullptr;

// At exit during a stage (MPI ends a process whose peer vanished): the one
// line that names the rank; the stage's last checkpoint is on disk.
extern "C" void report_lost_rank_at_exit() {
  if (!streaming_engine || witness->reported) return;
  streaming_engine->report(streaming_engine->lost_message_at_exit());
}

// Marks the engine as streaming a stage for the exit handler.
struct streaming_mark {
  explicit streaming_mark(mpi_engine* engine) {
    static const bool registered = std::atexit(report_lost_rank_at_exit) == 0;
    (void)registered;
    streaming_engine = engine;
    std::snprintf(witness->title, sizeof witness->title, "%s", engine->stage_title().c_str());
    witness->streaming = 1;
  }
  ~streaming_mark() {
    witness->streaming = 0;
    streaming_engine = nullptr;
  }
};

void mpi_engine::run(stage_job job, const list_header& out_header, record_source& in,
                     record_sink& out) {
  streaming_mark mark(this);
  try {
    stream(job, out_header, in, out);
  } catch (const error& e) {
    // A lost process is this engine's own report.
    if (e.kind() == error_kind::lost) throw;
    if (e.kind() != error_kind::stopped) {
      abort_stage();
      throw;
    }
    // A launcher that ends the run because a rank died stops rank 0 with a
    // signal too: the ranks that no longer answer are named.
    const std::string lost = silent_ranks();
    if (!lost.empty()) {
      rank_was_lost = true;
      sends_.abandon();
      report(lost);
      throw engine_failure(lost, true);
    }
    abort_stage();
    throw;
  } catch (...) {
    abort_stage();
    throw;
  }
}

void mpi_engine::stream(stage_job job, const list_header& out_header, record_source& in,
                        record_sink& out) {
  const list_header& in_header = in.header();
  // A stage resumed inside a record (from the checkpoint of a run on
  // threads alone) finishes that record first, on rank 0's own threads,
  // from the job after those done; the ranks take the records after it.
  if (out.resumed_values() > 0) {
    std::vector<arc_matrix> first(1);
    if (in.read(first[0])) {
      memory_source one(in_header, first);
      one.continues_list();
      job_runner(job, f_, window_, one, out);
    }
  }
  {
    std::vector<char> head;
    for (int v : {static_cast<int>(job), in_header.order, in_header.points, in_header.rows,
                  out_header.order, out_header.points, out_header.rows})
      append(head, v);
    for (int r = 1; r < size_; ++r) sends_.send(r, tag_stage, head);
  }
  // Rank 0's own jobs run on the engine's worker, which outlives a stage
  // that ends by an exception: the message need not wait for its chunk.
  local_.reset();
  local_ = std::make_unique<chunk_worker>(job, f_, window_, in_header, out_header);
  chunk_worker& local = *local_;
  double last_check = monotonic_seconds();
  std::vector<rank_state> ranks(static_cast<std::size_t>(size_));
  for (rank_state& r : ranks) r.last_heard = monotonic_seconds();
  std::map<long long, chunk_result> ready;
  const long long window_limit = static_cast<long long>(window_chunks_per_rank) * size_;
  long long next_id = 0, next_write = 0;
  bool ended = false;
  at_list_start_ = in.from_list_start();
  std::vector<char> bytes;
  idle_nap nap;
  for (;;) {
    check_stop(out);
    bool progress = sends_.collect();
    // Hand out chunks: to rank 0's own threads first, then round the ranks.
    for (int r = 0; r < size_ && !ended; ++r) {
      rank_state& rank = ranks[static_cast<std::size_t>(r)];
      while (!ended && rank.in_flight < chunks_per_rank && next_id - next_write < window_limit) {
        std::vector<char> chunk;
        const long long wanted = chunk_records(rank);
        if (!read_chunk(in, next_id, wanted, chunk)) {
          ended = true;
          break;
        }
        rank.last_chunk = wanted;
        if (r == 0)
          local.push(std::move(chunk));
        else
          sends_.send(r, tag_chunk, std::move(chunk));
        if (rank.in_flight == 0) rank.last_heard = monotonic_seconds();
        ++rank.in_flight;
        ++next_id;
        progress = true;
      }
    }
    for (received m; (m = receive_any(MPI_ANY_SOURCE, bytes, timeout_)).tag != 0;) {
      if (m.tag == tag_incomplete) {
        std::vector<bool> answered(static_cast<std::size_t>(size_), true);
        answered[static_cast<std::size_t>(m.source)] = false;
        lose(lost_ranks_text(answered), out);
      }
      rank_state& rank = ranks[static_cast<std::size_t>(m.source)];
      rank.last_heard = monotonic_seconds();
      if (m.tag == tag_result) {
        chunk_result r = decode_result(bytes);
        measured(rank, r);
        ready.emplace(r.id, std::move(r));
        progress = true;
      }
    }
    for (chunk_result r; local.pop(r);) {
      measured(ranks[0], r);
      ready.emplace(r.id, std::move(r));
      progress = true;
    }
    for (auto it = ready.find(next_write); it != ready.end(); it = ready.find(next_write)) {
      write_result(it->second, out);
      ready.erase(it);
      ++next_write;
      progress = true;
    }
    if (ended && next_write == next_id) break;
    if (progress) {
      nap.reset();
      continue;
    }
    out.idle();
    const double now = monotonic_seconds();
    if (now - last_check >= check_seconds) {
      last_check = now;
      // Ranks silent for too long, or ended on this host.
      std::vector<bool> answered(static_cast<std::size_t>(size_), true);
      bool lost = false;
      for (int r = 1; r < size_; ++r) {
        const rank_state& rank = ranks[static_cast<std::size_t>(r)];
        if ((rank.in_flight > 0 && now - rank.last_heard > timeout_) ||
            (r < static_cast<int>(rank_places.size()) &&
             ended_here(rank_places[static_cast<std::size_t>(r)]))) {
          answered[static_cast<std::size_t>(r)] = false;
          lost = true;
        }
      }
      if (lost) lose(lost_ranks_text(answered), out);
    }
    nap.take();
  }
  local_.reset();
  for (int r = 1; r < size_; ++r) sends_.send(r, tag_stage_end, {});
  while (!sends_.empty()) {
    if (!sends_.collect()) std::this_thread::sleep_for(std::chrono::microseconds(20));
  }
}

}  // namespace

bool started_by_mpi_launcher() noexcept {
  for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_RANK", "PMI_SIZE"})
    if (const char* v = std::getenv(name); v && *v) return true;
  return false;
}

mpi_world::mpi_world(int& argc, char**& argv, stage_job_runner runner) {
  job_runner = runner;
  start_witness();
  int provided = 0;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
  MPI_Comm_size(MPI_COMM_WORLD, &size_);
  // A failed peer is reported to rank 0's loop, not ended on the spot.
  MPI_Comm_set_errhandler(MPI_COMM_WORLD, MPI_ERRORS_RETURN);
  const rank_place here = this_place();
  if (rank_ == 0) rank_places.resize(static_cast<std::size_t>(size_));
  MPI_Gather(&here, sizeof here, MPI_BYTE, rank_ == 0 ? rank_places.data() : nullptr,
             sizeof here, MPI_BYTE, 0, MPI_COMM_WORLD);
  if (rank_ == 0) {
    witness->size = size_;
    for (int r = 1; r < size_ && witness->local_count < witness_ranks; ++r)
      if (std::strncmp(rank_places[static_cast<std::size_t>(r)].host, here.host,
                       sizeof here.host) == 0) {
        witness->local_rank[witness->local_count] = r;
        witness->local_pid[witness->local_count++] = rank_places[static_cast<std::size_t>(r)].pid;
      }
  }
}

mpi_world::~mpi_world() {
  if (rank_was_lost) return;
  if (rank_ == 0)
    for (int r = 1; r < size_; ++r) send_empty(r, tag_quit);
  MPI_Finalize();
}

std::unique_ptr<record_engine> mpi_world::engine(const field_context& f, thread_window& window,
                                                 int threads) {
  return std::make_unique<mpi_engine>(f, window, size_, threads);
}

void mpi_world::serve() {
  for (int s : {SIGTERM, SIGINT, SIGUSR1}) signal(s, ignore_stop_signal);
  std::vector<char> bytes;
  std::unique_ptr<field_context> field;
  std::unique_ptr<thread_window> window;
  idle_nap nap;
  try {
    for (;;) {
      const received m = receive_any(0, bytes);
      if (m.tag == 0) {
        nap.take();
        continue;
      }
      nap.reset();
      if (m.tag == tag_quit) return;
      if (m.tag == tag_run) {
        const char* at = bytes.data();
        const int order = take<int>(at), listing = take<int>(at), threads = take<int>(at);
        field = std::make_unique<field_context>(make_field(order, listing));
        window = std::make_unique<thread_window>(threads > 0 ? threads : available_processors());
      } else if (m.tag == tag_run_end) {
        window.reset();
        field.reset();
      } else if (m.tag == tag_stage && field) {
        serve_stage(*field, *window, bytes);
      } else if (m.tag == tag_ping) {
        send_empty(0, tag_pong);
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "arcs: rank %d: %s\n", rank_, e.what());
    MPI_Abort(MPI_COMM_WORLD, 1);
  }
}

}  // namespace arcs
