#include "mpi/rank_zero.h"

#include <mpi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "engine/checkpoint.h"
#include "mpi/worker.h"

namespace arcs::mpi_internal {
namespace {

// The first records of a stage whose job splits records are shared by the
// ranks, each in parts of its values: a stage of few records (the large
// arcs' often one, the plane's few dozen) would else keep the ranks
// waiting. The first records, this many per rank, in about this many
// parts per rank each; the next ones, up to this many per rank, in about
// this many parts per rank.
constexpr long long finely_shared_records_per_rank = 2;
constexpr long long fine_parts_per_rank = 8;
constexpr long long shared_records_per_rank = 32;
constexpr long long coarse_parts_per_rank = 1;
// Sharing stops once a record shared so has cost its ranks less than this
// in all: whole records of that cost make chunks fine enough, and their
// parts would cost more in messages than their work.
constexpr double cheap_record_seconds = chunk_seconds / 4;
// The received messages kept for the next ones are those up to this size.
constexpr std::size_t kept_message_bytes = std::size_t{16} << 20;

// Rank 0: the engine of one classification.
class mpi_engine final : public record_engine {
 public:
  mpi_engine(const field_context& f, thread_window& window, world_state& world, int size,
             int threads)
      : f_(f), window_(window), world_(world), size_(size), timeout_(rank_timeout_seconds()),
        sends_(world.abandoned) {
    for (int r = 1; r < size_; ++r) {
      const int run[3] = {f.order, f.listing, threads};
      MPI_Send(run, 3, MPI_INT, r, tag_run, MPI_COMM_WORLD);
    }
  }
  ~mpi_engine() override {
    local_.reset();
    if (!world_.rank_was_lost)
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
    // Before a rank's first whole records, the cost of a shared one.
    const double per_record = r.seconds_per_record > 0 ? r.seconds_per_record : shared_record_seconds_;
    if (per_record <= 0) return first_chunk_records;
    const double fit = chunk_seconds / per_record;
    long long records = fit >= static_cast<double>(max_chunk_records)
                            ? max_chunk_records
                            : std::max(1LL, static_cast<long long>(fit));
    return std::min(records, std::max(1LL, r.last_chunk) * chunk_growth);
  }

  // Reads up to `wanted` records of `in` into a chunk message: false at the
  // end of `in`. The first records of a stage that splits them go out as
  // parts, one chunk of one record and a range of its values each.
  bool read_chunk(record_source& in, long long id, long long wanted, std::vector<char>& chunk) {
    const int k = in.header().rows, m = in.header().columns();
    chunk.clear();
    if (!sharing_ && records_read_ < shared_records_) {
      if (!in.read(shared_)) return false;
      ++records_read_;
      sharing_ = true;
      shared_done_ = 0;
      const long long parts =
          (records_read_ <= finely_shared_records_per_rank * size_ ? fine_parts_per_rank
                                                                    : coarse_parts_per_rank) *
          size_;
      part_values_ = std::max(1LL, (split_values_ + parts - 1) / parts);
    }
    if (sharing_) {
      const long long values = std::min(part_values_, split_values_ - shared_done_);
      shared_record& record = shared_costs_[records_read_ - 1];
      ++record.parts_out;
      chunk.reserve(chunk_head_bytes + static_cast<std::size_t>(k * m));
      for (long long v : {id, at_list_start_ ? 1LL : 0LL, 1LL, shared_done_, values})
        append(chunk, v);
      const std::size_t at = chunk.size();
      chunk.resize(at + static_cast<std::size_t>(k * m));
      pack_record(shared_, k, m, reinterpret_cast<unsigned char*>(chunk.data() + at));
      shared_done_ += values;
      parts_[id] = {shared_done_, records_read_ - 1};
      if (shared_done_ == split_values_) {
        sharing_ = false;
        record.handed_out = true;
      }
      at_list_start_ = false;
      return true;
    }
    chunk.reserve(chunk_head_bytes + static_cast<std::size_t>(wanted * k * m));
    for (long long v : {id, at_list_start_ ? 1LL : 0LL, 0LL, 0LL, 0LL}) append(chunk, v);
    long long count = 0;
    arc_matrix a;
    while (count < wanted && in.read(a)) {
      const std::size_t at = chunk.size();
      chunk.resize(at + static_cast<std::size_t>(k * m));
      pack_record(a, k, m, reinterpret_cast<unsigned char*>(chunk.data() + at));
      ++count;
    }
    records_read_ += count;
    std::memcpy(chunk.data() + 2 * sizeof(long long), &count, sizeof count);
    at_list_start_ = false;
    return count > 0;
  }

  // Writes a result record by record, so that a checkpoint may fall after
  // any of them; the records with no output between two that have some
  // are done together. A first record kept untested stays only as the
  // first of the list; it is the first text of the result.
  void write_result(const chunk_result& r, record_sink& out) {
    const bool drop = r.untested_bytes > 0 && out.records_in_list() > 0;
    const std::string_view text = std::string_view(r.text).substr(r.text_at);
    std::size_t at = drop ? static_cast<std::size_t>(r.untested_bytes) : 0;
    long long records = drop ? 1 : 0;
    out.candidates_made(r.made);
    // A part of a shared record ends inside it, but for its last.
    const auto part = parts_.find(r.id);
    const bool inside = part != parts_.end() && part->second.values_end != split_values_;
    long long done = 0;  // input records done and not yet reported
    for (std::size_t i = 0; i < r.text_end.size(); ++i) {
      if (r.records_end[i] > records) {
        if (done > 0) out.input_done(done);
        done = 0;
        const std::size_t end = static_cast<std::size_t>(r.text_end[i]);
        out.put(text.substr(at, end - at), r.records_end[i] - records);
        at = end;
        records = r.records_end[i];
        check_stop(out);
      }
      ++done;
    }
    if (inside)
      out.part_done(part->second.values_end, split_values_);
    else if (done > 0)
      out.input_done(done);
    check_stop(out);
    parts_.erase(r.id);
  }

  void measured(rank_state& rank, const chunk_result& r) {
    rank.in_flight--;
    // A part of a record says little of the cost of a whole one, all its
    // parts together tell it.
    if (const auto part = parts_.find(r.id); part != parts_.end()) {
      const auto shared = shared_costs_.find(part->second.record);
      shared->second.seconds += r.seconds;
      if (--shared->second.parts_out == 0 && shared->second.handed_out) {
        shared_record_seconds_ = shared->second.seconds;
        if (shared_record_seconds_ < cheap_record_seconds)
          shared_records_ = std::min(shared_records_, records_read_);
        shared_costs_.erase(shared);
      }
      return;
    }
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
    return missing == 0 ? std::string() : lost_ranks_text(answered, world_.places);
  }

  // The ranks on this host that have ended, as a message; empty when none
  // has. No message passes: it is quick enough to run on a stop signal.
  std::string ended_ranks() const {
    std::vector<bool> answered(static_cast<std::size_t>(size_), true);
    bool any = false;
    for (int r = 1; r < size_ && r < static_cast<int>(world_.places.size()); ++r)
      if (ended_here(world_.places[static_cast<std::size_t>(r)])) {
        answered[static_cast<std::size_t>(r)] = false;
        any = true;
      }
    return any ? lost_ranks_text(answered, world_.places) : std::string();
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
    if (world_.rank_was_lost) return;
    for (int r = 1; r < size_; ++r) sends_.send(r, tag_abort, {});
  }

  [[noreturn]] void lose(const std::string& message, record_sink& out) {
    world_.rank_was_lost = true;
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
  world_state& world_;
  const int size_;
  const double timeout_;
  send_queue sends_;
  std::unique_ptr<chunk_worker> local_;
  bool at_list_start_ = false;
  // The records shared in parts: the values of each record, how many
  // records are shared and in parts of how many values; the record being
  // handed out and its values handed out so far; the records read.
  long long split_values_ = 0;
  long long shared_records_ = 0;
  long long part_values_ = 1;
  arc_matrix shared_;
  bool sharing_ = false;
  long long shared_done_ = 0;
  long long records_read_ = 0;
  // By chunk id, of each part: the values done at its end, and its record
  // (numbered from the stage's first record read).
  struct part_of {
    long long values_end;
    long long record;
  };
  std::map<long long, part_of> parts_;
  // By record, of those shared whose parts are not all back: the seconds of
  // those that are, the parts out, whether all are handed out; and the
  // seconds of the last shared record whose parts all came back.
  struct shared_record {
    double seconds = 0;
    int parts_out = 0;
    bool handed_out = false;
  };
  std::map<long long, shared_record> shared_costs_;
  double shared_record_seconds_ = 0;
};

// The engine streaming a stage, for the exit handler.
mpi_engine* streaming_engine = nullptr;

// Marks the engine as streaming a stage for the exit handler.
struct streaming_mark {
  explicit streaming_mark(mpi_engine* engine) {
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
      world_.rank_was_lost = true;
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
      world_.runner(job, f_, window_, one, out);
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
  local_ = std::make_unique<chunk_worker>(world_.runner, job, f_, window_, in_header, out_header);
  chunk_worker& local = *local_;
  double last_check = monotonic_seconds();
  std::vector<rank_state> ranks(static_cast<std::size_t>(size_));
  for (rank_state& r : ranks) r.last_heard = monotonic_seconds();
  std::map<long long, chunk_result> ready;
  const long long window_limit = static_cast<long long>(window_chunks_per_rank) * size_;
  long long next_id = 0, next_write = 0;
  bool ended = false;
  at_list_start_ = in.from_list_start();
  split_values_ = world_.values ? world_.values(job, f_, in_header) : 0;
  shared_records_ = split_values_ > 1 ? shared_records_per_rank * size_ : 0;
  sharing_ = false;
  records_read_ = 0;
  parts_.clear();
  shared_costs_.clear();
  shared_record_seconds_ = 0;
  // The messages are received into strings kept from result to result (a
  // few, none over kept_message_bytes), so that a result's text is neither
  // copied nor faulted in anew.
  std::vector<std::string> spare;
  std::string message;
  const auto recycle = [&](std::string&& text) {
    if (text.capacity() <= kept_message_bytes && spare.size() < static_cast<std::size_t>(size_))
      spare.push_back(std::move(text));
  };
  const auto next_message = [&] {
    if (spare.empty()) return std::string();
    std::string text = std::move(spare.back());
    spare.pop_back();
    return text;
  };
  // Hands out chunks: to rank 0's own threads first, then round the ranks.
  const auto hand_out = [&] {
    bool any = false;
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
        any = true;
      }
    }
    return any;
  };
  // Takes the results that have come, from the ranks and rank 0's threads.
  const auto take_results = [&] {
    bool any = false;
    for (received m; (m = receive_any(MPI_ANY_SOURCE, message, timeout_)).tag != 0;) {
      if (m.tag == tag_incomplete) {
        std::vector<bool> answered(static_cast<std::size_t>(size_), true);
        answered[static_cast<std::size_t>(m.source)] = false;
        lose(lost_ranks_text(answered, world_.places), out);
      }
      rank_state& rank = ranks[static_cast<std::size_t>(m.source)];
      rank.last_heard = monotonic_seconds();
      if (m.tag == tag_result) {
        chunk_result r = decode_result(std::move(message));
        message = next_message();
        measured(rank, r);
        ready.emplace(r.id, std::move(r));
        any = true;
      }
    }
    for (chunk_result r; local.pop(r);) {
      measured(ranks[0], r);
      ready.emplace(r.id, std::move(r));
      any = true;
    }
    return any;
  };
  idle_nap nap;
  for (;;) {
    check_stop(out);
    bool progress = sends_.collect();
    progress = hand_out() || progress;
    progress = take_results() || progress;
    // Between two results written, the ranks that are done get chunks:
    // writing a result can take as long as a rank's chunk.
    for (auto it = ready.find(next_write); it != ready.end(); it = ready.find(next_write)) {
      write_result(it->second, out);
      recycle(std::move(it->second.text));
      ready.erase(it);
      ++next_write;
      progress = true;
      take_results();
      hand_out();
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
            (r < static_cast<int>(world_.places.size()) &&
             ended_here(world_.places[static_cast<std::size_t>(r)]))) {
          answered[static_cast<std::size_t>(r)] = false;
          lost = true;
        }
      }
      if (lost) lose(lost_ranks_text(answered, world_.places), out);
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

std::unique_ptr<record_engine> rank_zero_engine(const field_context& f, thread_window& window,
                                                world_state& world, int size, int threads) {
  return std::make_unique<mpi_engine>(f, window, world, size, threads);
}

extern "C" void report_lost_rank_at_exit() {
  if (!streaming_engine || witness->reported) return;
  streaming_engine->report(streaming_engine->lost_message_at_exit());
}

}  // namespace arcs::mpi_internal
