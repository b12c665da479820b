#include "engine/stream.h"

#include <atomic>
#include <cstring>

#include "engine/checkpoint.h"

namespace arcs {

list_source::list_source(list_reader& in, long long begin, long long end)
    : in_(in), start_(begin > in.records() ? begin : in.records()), begin_(begin), end_(end) {}

bool list_source::read(arc_matrix& a) {
  if (ended_) return false;
  while (in_.records() < begin_)
    if (!in_.read_record(a)) return finish();
  if (in_.records() >= end_) {
    ended_ = true;
    return false;
  }
  return in_.read_record(a) || finish();
}

void check_list_end(list_reader& in) {
  const long long count = in.read_list_end();
  if (count != in.records())
    throw list_error(in.name() + ": its count line says " + std::to_string(count) +
                     " records, it holds " + std::to_string(in.records()));
}

bool list_source::finish() {
  ended_ = true;
  check_list_end(in_);
  return false;
}

memory_source::memory_source(const list_header& header, const std::vector<arc_matrix>& records,
                             long long begin, long long end)
    : header_(header),
      records_(records),
      from_start_(begin == 0),
      next_(static_cast<std::size_t>(begin)),
      end_(end < static_cast<long long>(records.size()) ? static_cast<std::size_t>(end)
                                                         : records.size()) {}

bool memory_source::read(arc_matrix& a) {
  if (next_ >= end_) return false;
  copy_rows(a, records_[next_], header_.rows);
  std::memcpy(a.e[0], records_[next_].e[0], sizeof a.e[0]);
  ++next_;
  return true;
}

void list_sink::encode(const arc_matrix& a, std::string& out) const {
  char text[record_text_size];
  const list_header& h = out_.header();
  out.append(text, format_record(h.rows, h.columns(), a, format_, text));
}

// A record in memory travels packed.
void memory_sink::encode(const arc_matrix& a, std::string& out) const {
  const int k = header_.rows, m = header_.columns();
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(k) * static_cast<std::size_t>(m));
  pack_record(a, k, m, reinterpret_cast<unsigned char*>(out.data() + at));
}

void memory_sink::put(std::string_view encoded, long long count) {
  const int k = header_.rows, m = header_.columns();
  const std::size_t size = static_cast<std::size_t>(k) * static_cast<std::size_t>(m);
  const auto* from = reinterpret_cast<const unsigned char*>(encoded.data());
  for (long long t = 0; t < count; ++t, from += size) {
    arc_matrix a{};
    unpack_record(from, k, m, a);
    records_.push_back(a);
  }
}

namespace {

// A chunk's text keeps its storage for the next chunk up to this size; a
// chunk that made more frees it once written, so that the window's memory
// stays bounded however long the list is.
constexpr std::size_t chunk_text_bytes = 1 << 18;

void release_if_large(std::string& text) {
  if (text.capacity() > chunk_text_bytes) std::string().swap(text);
}

// Writes one chunk's text, whose slot i ends at text_end[i], to `out`: each
// record's output, then its input record done; records with no output are
// reported done together.
void write_chunk_text(record_sink& out, const std::string& text, const std::size_t* text_end,
                      int count) {
  std::size_t at = 0;
  long long pending = 0;  // input records done and not yet reported
  for (int i = 0; i < count; ++i) {
    if (text_end[i] > at) {
      if (pending > 0) out.input_done(pending);
      out.put(std::string_view(text).substr(at, text_end[i] - at), 1);
      at = text_end[i];
      pending = 0;
    }
    ++pending;
  }
  if (pending > 0) out.input_done(pending);
}

}  // namespace

void filter_records(thread_window& window, record_source& in, record_sink& out,
                    const std::function<bool(const arc_matrix& record)>& keep) {
  // The calling thread reads each record and packs it into its slot; a
  // worker unpacks it, tests it and encodes what it keeps into its chunk's
  // text, which the calling thread copies to the sink.
  const int k = in.header().rows, m = in.header().columns();
  const std::size_t size = static_cast<std::size_t>(k) * static_cast<std::size_t>(m);
  unsigned char* const packed = window.packed_records(size);
  std::vector<std::string> text(static_cast<std::size_t>(window.chunks()));
  std::vector<std::size_t> text_end(static_cast<std::size_t>(window.slots()));
  arc_matrix read;
  window.run_chunks(
      [&](int slot) {
        if (!in.read(read)) return false;
        pack_record(read, k, m, packed + static_cast<std::size_t>(slot) * size);
        return true;
      },
      [&](int chunk, int first, int count) {
        std::string& t = text[static_cast<std::size_t>(chunk)];
        t.clear();
        arc_matrix a;
        for (int slot = first; slot < first + count; ++slot) {
          unpack_record(packed + static_cast<std::size_t>(slot) * size, k, m, a);
          if (keep(a)) out.encode(a, t);
          text_end[static_cast<std::size_t>(slot)] = t.size();
        }
      },
      [&](int chunk, int first, int count) {
        std::string& t = text[static_cast<std::size_t>(chunk)];
        write_chunk_text(out, t, &text_end[static_cast<std::size_t>(first)], count);
        release_if_large(t);
      });
}

void filter_after_first(thread_window& window, record_source& in, record_sink& out,
                        const std::function<bool(const arc_matrix& record)>& keep) {
  // A slice that does not begin the list (a resumed stage, a chunk sent to
  // another process) has no first record of its own.
  if (in.from_list_start()) {
    arc_matrix first;
    if (!in.read(first)) return;
    out.write(first);
    out.input_done();
  }
  filter_records(window, in, out, keep);
}

namespace {

// A record's jobs are cut no longer than this, by the cost of a value
// that the window measured on the jobs done so far: the tiers of job_split size the first
// records of a list before anything is timed, and a list of many costly
// records (the 27-arcs of PG(2, 31), minutes each) would otherwise end
// on a few workers running jobs of seconds each.
constexpr double longest_job_seconds = 0.05;

int stop_signal(const thread_window& window) {
  const std::atomic<int>* stop = window.stop_flag();
  const int signal_number = stop ? stop->load(std::memory_order_relaxed) : 0;
  return signal_number != 0 ? signal_number : 15;
}

// The stream of expand_records and expand_filter_records; `keep` null
// writes everything the jobs make.
long long expand_stream(thread_window& window, record_source& in, record_sink& out,
                        const job_split& split, const expand_job& job,
                        const std::function<bool(const arc_matrix&)>* keep, bool first_untested) {
  const int first = split.first, last = split.last;
  // Each job slot holds the place of its record and its range of values;
  // the worker encodes the records the jobs of a chunk kept into the chunk's
  // text, one piece per job, so that the writing thread only copies them
  // out. Under a filter, while the stream's first record is not yet
  // written, a slot also holds the first record its job made when the
  // filter dropped it: only the writing thread knows which job made the
  // stream's first record.
  //
  // The records have a ring of their own with as many places as the window
  // has job slots. Every record gives at least one job and jobs are written
  // in order, so while a job of record i is in the window, so are the jobs of
  // every later record: a record i + places would make more jobs than the
  // window holds, and record i's place is reused only once its jobs are done.
  const int places = window.slots();
  const std::size_t slots = static_cast<std::size_t>(places);
  arc_matrix* const records = window.records();
  std::vector<int> record_of(slots);
  std::vector<int> low(slots), high(slots);
  std::vector<long long> made(slots), found(slots);
  std::vector<char> given_up(slots);
  std::vector<std::string> text(static_cast<std::size_t>(window.chunks()));
  std::vector<std::size_t> text_end(slots);
  std::vector<std::string> first_dropped(keep && first_untested ? slots : 0);
  std::atomic<bool> untested_pending{keep && first_untested};
  // Where the sink's untested first record is final, a job's first record
  // made while the stream's first is not yet written is not tested on the
  // worker: the stream's first record stands whatever the filter says, and
  // its test may be the costliest of the stage (the normal rational curve
  // of PG(7, 31), one record whose canonicity test takes a minute). The
  // writer tests it, packed here, only when an earlier job made the first.
  const bool defer_first = keep && first_untested && out.untested_first_is_final();
  std::vector<std::string> first_packed(defer_first ? slots : 0);
  const int packed_columns = in.header().columns();
  const std::size_t packed_size = static_cast<std::size_t>(max_rows) * packed_columns;
  long long made_total = 0;
  long long records_in = 0;
  int place = places - 1;    // where the last record read lies
  int next_low = last + 1;   // no record read yet
  int record_last = last;    // the last value of the record read
  // A resumed stage goes on inside its first record; a part of a record
  // covers only the values wanted of it.
  long long resumed_values = out.take_resumed_values();
  long long values_wanted = out.values_wanted();
  window.run_chunks(
      [&](int slot) {
        if (next_low > record_last) {
          const int next = place + 1 == places ? 0 : place + 1;
          if (!in.read(records[static_cast<std::size_t>(next)])) return false;
          ++records_in;
          place = next;
          next_low = first + static_cast<int>(resumed_values);
          record_last = values_wanted > 0 && next_low + values_wanted - 1 < last
                            ? next_low + static_cast<int>(values_wanted) - 1
                            : last;
          resumed_values = 0;
          values_wanted = 0;
        }
        record_of[slot] = place;
        low[slot] = next_low;
        long long width = records_in <= split.finest_records ? 1
                          : records_in <= split.fine_records   ? split.fine_width
                          : records_in <= split.coarse_records ? split.coarse_width
                                                               : last - first + 1;
        // A job's weight is its number of values.
        const double per_value = window.seconds_per_weight();
        if (per_value > 0 && width > 1) {
          const double fit = longest_job_seconds / per_value;
          if (fit < static_cast<double>(width)) width = fit < 1 ? 1 : static_cast<long long>(fit);
        }
        high[slot] = record_last - next_low < width ? record_last
                                                    : next_low + static_cast<int>(width) - 1;
        next_low = high[slot] + 1;
        return true;
      },
      [&](int chunk, int first_slot, int count) {
        std::string& encoded = text[static_cast<std::size_t>(chunk)];
        encoded.clear();
        for (int slot = first_slot; slot < first_slot + count; ++slot) {
          long long made_here = 0, kept = 0;
          const bool note_first = untested_pending.load(std::memory_order_relaxed);
          if (note_first) first_dropped[slot].clear();
          if (defer_first) first_packed[slot].clear();
          given_up[slot] = !job(records[static_cast<std::size_t>(record_of[slot])], low[slot],
                                high[slot], [&](const arc_matrix& b) {
                const bool first_made = made_here++ == 0 && note_first;
                if (first_made && defer_first) {
                  out.encode(b, first_dropped[slot]);
                  std::string& packed = first_packed[slot];
                  packed.resize(packed_size);
                  pack_record(b, max_rows, packed_columns,
                              reinterpret_cast<unsigned char*>(packed.data()));
                  return;
                }
                const bool keeps = !keep || (*keep)(b);
                if (first_made && !keeps) out.encode(b, first_dropped[slot]);
                if (!keeps) return;
                out.encode(b, encoded);
                ++kept;
              });
          made[slot] = made_here;
          found[slot] = kept;
          text_end[slot] = encoded.size();
        }
      },
      [&](int chunk, int first_slot, int count) {
        std::string& encoded = text[static_cast<std::size_t>(chunk)];
        std::size_t at = 0;
        for (int slot = first_slot; slot < first_slot + count; ++slot) {
          if (given_up[slot]) {
            // A job stopped by a stop request: everything before it is
            // written, and the sink saves it and stops the stage.
            out.idle();
            throw stage_stopped(stop_signal(window));
          }
          if (made[slot] > 0 && untested_pending.load(std::memory_order_relaxed)) {
            // The stream's first record: it goes first whatever the filter said.
            if (!first_dropped[slot].empty()) out.put_untested(first_dropped[slot]);
            untested_pending.store(false, std::memory_order_relaxed);
          } else if (defer_first && !first_packed[slot].empty()) {
            // A job's first record left untested, after the stream's first:
            // it goes before the job's others when the filter keeps it.
            arc_matrix b;
            unpack_record(reinterpret_cast<const unsigned char*>(first_packed[slot].data()),
                          max_rows, packed_columns, b);
            if ((*keep)(b)) out.put(first_dropped[slot], 1);
          }
          made_total += made[slot];
          out.candidates_made(made[slot]);
          if (found[slot] > 0)
            out.put(std::string_view(encoded).substr(at, text_end[slot] - at), found[slot]);
          at = text_end[slot];
          if (high[slot] == last)
            out.input_done();
          else
            out.part_done(high[slot] - first + 1, last - first + 1);
        }
        release_if_large(encoded);
      },
      [&](int slot) { return static_cast<long long>(high[slot] - low[slot] + 1); });
  return made_total;
}

}  // namespace

void expand_records(thread_window& window, record_source& in, record_sink& out,
                    const job_split& split, const expand_job& job) {
  expand_stream(window, in, out, split, job, nullptr, false);
}

long long expand_filter_records(thread_window& window, record_source& in, record_sink& out,
                                const job_split& split, const expand_job& job,
                                const std::function<bool(const arc_matrix& record)>& keep,
                                bool first_untested) {
  return expand_stream(window, in, out, split, job, &keep, first_untested);
}

}  // namespace arcs
