#pragma once
// The pass skeleton. A pass reads its records from a record source (a list
// file or a list in memory, whole or a slice [begin, end) of it) and writes
// what its job makes of them to a record sink (a list file or a list in
// memory), through the thread window: jobs run on any thread, the sink
// receives their results in input order. A filter job keeps or drops each
// record; an expanding job makes any number of records from one.

#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "arclist/arclist.h"
#include "engine/parallel.h"

namespace arcs {

// A record packed as its k x m entries, one byte each: how records travel
// through the thread window, in a list in memory and between processes.
inline void pack_record(const arc_matrix& a, int k, int m, unsigned char* to) noexcept {
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < m; ++j) *to++ = static_cast<unsigned char>(a[i][j]);
}

inline void unpack_record(const unsigned char* from, int k, int m, arc_matrix& a) noexcept {
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < m; ++j) a[i][j] = *from++;
}

class record_source {
 public:
  virtual ~record_source() = default;
  virtual const list_header& header() const noexcept = 0;
  // The next record: false at the end of the source.
  virtual bool read(arc_matrix& a) = 0;
  // True when the first record read is the first record of its list, which
  // the rejections keep untested; false for a later slice of a list, a
  // resumed stage, or a chunk of records sent to another process.
  virtual bool from_list_start() const noexcept { return true; }
};

class record_sink {
 public:
  virtual ~record_sink() = default;
  virtual void write(const arc_matrix& a) = 0;
  // Appends the encoding of one record to `out`: runs on the workers, so
  // that the writing thread only copies finished text.
  virtual void encode(const arc_matrix& a, std::string& out) const = 0;
  // `count` records encoded one after the other by encode.
  virtual void put(std::string_view encoded, long long count) = 0;
  // Called once the output of `count` more input records is complete, in
  // input order: what a stage's checkpoint counts. input_done(n) is n calls
  // of input_done(1) with nothing put in between.
  virtual void input_done(long long count = 1) { (void)count; }
  // Called by an expansion that splits a record into jobs, once the output
  // of the jobs of the next input record over its first `values` of its
  // `of` split values is complete (fewer than all: the last job's end is
  // input_done). A checkpoint may so fall inside one long record.
  virtual void part_done(long long values, long long of) {
    (void)values;
    (void)of;
  }
  // The split values of the first input record that an earlier run of the
  // stage has done: the expansion that reads that record starts after them.
  // take_resumed_values gives them once, a later call 0.
  virtual long long resumed_values() const noexcept { return 0; }
  virtual long long take_resumed_values() noexcept { return 0; }
  // Of the first input record, how many split values after the resumed
  // ones its jobs are to cover (0: all): a part of one record, which other
  // processes share with this one. The last job's end is then part_done.
  virtual long long values_wanted() const noexcept { return 0; }
  // Called by an engine while it waits with nothing to write: a sink with a
  // checkpoint acts there on a request to stop.
  virtual void idle() {}
  // Called by an engine that gives up (a process lost): a sink with a
  // checkpoint saves what is final.
  virtual void save_progress() {}
  // The stream's first record when it is kept untested (the first candidate
  // of a class list, which nothing precedes), encoded.
  virtual void put_untested(std::string_view encoded) { put(encoded, 1); }
  // Whether a record given to put_untested stays the list's first whatever
  // comes after it: a stage's own output. Not a rank's chunk or a part of
  // an array job, whose untested first record rank 0 or the merge drops
  // when a list before it already holds one; a stream writing there tests
  // every record it makes.
  virtual bool untested_first_is_final() const noexcept { return false; }
  // The records the output list holds so far, those of a resumed stage
  // included: none means the next candidate is the list's first.
  virtual long long records_in_list() const noexcept { return 0; }
  // The candidates an expansion made for the records written (the records a
  // work file would hold), counted in input order.
  virtual void candidates_made(long long) {}
};

inline constexpr long long end_of_source = std::numeric_limits<long long>::max();

// At the end row of a list: reads the count line and throws list_error when
// it disagrees with the records the reader has read.
void check_list_end(list_reader& in);

// The records [begin, end) of a list file after its header, which the
// reader has read. A slice ending before the end row leaves the reader
// there; a whole list leaves it after its end row, with the count checked.
class list_source final : public record_source {
 public:
  explicit list_source(list_reader& in, long long begin = 0, long long end = end_of_source);
  const list_header& header() const noexcept override { return in_.header(); }
  bool read(arc_matrix& a) override;
  bool from_list_start() const noexcept override { return start_ == 0; }

 private:
  // At the end row: reads the count line and checks it against the records.
  bool finish();
  list_reader& in_;
  long long start_;  // the index in the list of the first record read
  long long begin_;
  long long end_;
  bool ended_ = false;
};

// The records [begin, end) of a list in memory.
class memory_source final : public record_source {
 public:
  memory_source(const list_header& header, const std::vector<arc_matrix>& records,
                long long begin = 0, long long end = end_of_source);
  const list_header& header() const noexcept override { return header_; }
  bool read(arc_matrix& a) override;
  bool from_list_start() const noexcept override { return from_start_; }
  // A source whose records continue a list: from_list_start is false.
  void continues_list() noexcept { from_start_ = false; }

 private:
  list_header header_;
  const std::vector<arc_matrix>& records_;
  bool from_start_;
  std::size_t next_;
  std::size_t end_;
};

class list_sink final : public record_sink {
 public:
  explicit list_sink(list_writer& out, value_format format = value_format::plain)
      : out_(out), format_(format) {}
  void write(const arc_matrix& a) override { out_.write_record(a); }
  void encode(const arc_matrix& a, std::string& out) const override;
  void put(std::string_view encoded, long long count) override {
    out_.write_formatted(encoded.data(), encoded.size(), count);
  }
  long long records_in_list() const noexcept override { return out_.mark().records; }

 private:
  list_writer& out_;
  value_format format_;
};

// Records kept in memory, in the order written.
class memory_sink final : public record_sink {
 public:
  explicit memory_sink(const list_header& header) : header_(header) {}
  const list_header& header() const noexcept { return header_; }
  const std::vector<arc_matrix>& records() const noexcept { return records_; }
  void write(const arc_matrix& a) override { records_.push_back(a); }
  void encode(const arc_matrix& a, std::string& out) const override;
  void put(std::string_view encoded, long long count) override;
  long long records_in_list() const noexcept override {
    return static_cast<long long>(records_.size());
  }

 private:
  list_header header_;
  std::vector<arc_matrix> records_;
};

// Writes, in input order, the records of `in` that `keep` accepts; `keep`
// runs on the workers and must only read shared state.
void filter_records(thread_window& window, record_source& in, record_sink& out,
                    const std::function<bool(const arc_matrix& record)>& keep);

// The first record of `in` untested, then the records that `keep` accepts:
// a class list keeps its first candidate, which nothing precedes.
void filter_after_first(thread_window& window, record_source& in, record_sink& out,
                        const std::function<bool(const arc_matrix& record)>& keep);

// An expanding job: the records it makes from one input record, for the
// values low .. high of a split value (for the extension, its first free
// entries), each handed to emit in order. It returns false when it gave up
// on a stop request before its end: what it emitted is then not written,
// and the stream stops there (record_sink::idle, then stage_stopped).
using expand_job = std::function<bool(const arc_matrix& record, int low, int high,
                                      const std::function<void(const arc_matrix&)>& emit)>;

// How the records of a stream are split into jobs over their values
// first .. last: the first finest_records records into one job per value,
// the records after them up to fine_records into jobs of fine_width values
// each (from first on), those up to coarse_records into jobs of
// coarse_width values, and every later record into one job. A short list
// of costly records so keeps every thread busy, and a long list of cheap
// ones pays for few jobs.
struct job_split {
  int first = 0;
  int last = 0;
  long long finest_records = 0;
  long long fine_records = 0;
  int fine_width = 1;
  long long coarse_records = 0;
  int coarse_width = 1;
};

// Writes, in input order, every record the job makes from each record of
// `in`, the records split into jobs as `split` says.
void expand_records(thread_window& window, record_source& in, record_sink& out,
                    const job_split& split, const expand_job& job);

// expand_records with a filter on what the jobs make: each record made is
// tested by `keep` on the worker at once, and only the kept ones travel to
// the sink, in the order expand_records would write them all. When
// `first_untested`, the first record made in the whole stream is written
// whatever `keep` says (a stream that starts a list). Returns the number of
// records the jobs made, kept or not.
long long expand_filter_records(thread_window& window, record_source& in, record_sink& out,
                                const job_split& split, const expand_job& job,
                                const std::function<bool(const arc_matrix& record)>& keep,
                                bool first_untested);

}  // namespace arcs
