#pragma once
// Arc lists: the plain text format in which every pass hands its records on.
// A header (q, arc size n', row count k, an empty line), records of k rows of
// m = n' - k values (an empty line after each), an end row of m zeros and a
// count line. A reader returns the header as a value and checks every record
// against it; a writer counts what it writes and ends the list with its own
// count. A damaged list is a list_error naming the file; writers write under
// a temporary name and put the list in place only once it is complete.

#include <atomic>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "arclist/checksum.h"
#include "base/error.h"
#include "matrix/arc_matrix.h"

namespace arcs {

// What a list says of itself: the field order, the points of its arcs and
// the rows k of its records, which have m = points - rows columns.
struct list_header {
  int order = 0;
  int points = 0;
  int rows = 0;
  int columns() const noexcept { return points - rows; }
  bool operator==(const list_header&) const = default;
};

// A count of records: count_billions * 10^9 + count_units.
struct record_counter {
  int count_billions = 0;
  int count_units = 0;  // 0 .. 999999999
  void count_record() noexcept;
  long long value() const noexcept {
    return static_cast<long long>(count_billions) * 1000000000LL + count_units;
  }
  static record_counter of(long long count) noexcept;
};

// The count as decimal digits: billions, then units padded to nine digits.
std::string format_count(const record_counter& counter);

// The figures of one stage, read live by the progress line and at its end by
// the summary: the readers and writers of the stage add to them.
struct stage_stats {
  std::atomic<long long> records_read{0};
  std::atomic<long long> records_written{0};
  std::atomic<long long> bytes_read{0};
  std::atomic<long long> bytes_written{0};
  std::atomic<long long> input_bytes{0};  // size of the stage's input list, 0 if none
  std::atomic<long long> input_records{0};  // about how many records it holds, 0 if not known
  // The stage's work done: work_per_record for each input record whose
  // output is complete, and the share of the next one that its jobs done
  // make up.
  std::atomic<long long> work_done{0};
};
inline constexpr long long work_per_record = 1000000;

// How a writer writes each value: "%3d", or "%3d " in the seed pass's work file.
enum class value_format { plain, seed };
// How a list ends after its end row: one empty line and the count, or, in
// an "archo-" list, two.
enum class list_end { plain, archo };

// The text of one record as a writer writes it, at most record_text_size
// characters: its rows of values and the empty line after them.
inline constexpr std::size_t record_text_size = max_rows * (row_stride * 4 + 1) + 1;
std::size_t format_record(int k, int m, const arc_matrix& a, value_format format,
                          char* text) noexcept;

class list_reader {
 public:
  // Opens `name` for reading: a list_error if it cannot be opened or is not
  // a regular file (a FIFO or a device would make the reader wait). The
  // stage's figures gain what it reads, and its input size, when `stats` is
  // given.
  explicit list_reader(std::string name, stage_stats* stats = nullptr);
  ~list_reader();
  list_reader(const list_reader&) = delete;
  list_reader& operator=(const list_reader&) = delete;

  const std::string& name() const noexcept { return name_; }
  // Reads q, n' and k: a supported field order and sizes within the limits
  // of a record (2 <= k <= 10, 2 <= n' - k <= 32).
  const list_header& read_list_header();
  const list_header& header() const noexcept { return header_; }
  // The next record, its entries checked to lie in 1 .. q-1: false at the end row.
  bool read_record(arc_matrix& a);
  // The records taken so far.
  long long records() const noexcept { return records_; }
  // Passes over the next `count` records (checked as read_record checks
  // them) without counting them in the stage's records read: the records a
  // resumed stage has already done.
  void skip_records(long long count);
  // After read_record returned false: the rest of the end row of m zeros and
  // the count line, with nothing but white space after it.
  long long read_list_end();

 private:
  long read_value(const char* what);
  // The next record when the buffer holds it laid out as a writer writes it
  // (k rows of m values of three characters each), with every entry in
  // 1 .. q-1: false, having taken nothing, for anything else.
  bool read_record_as_written(arc_matrix& a);
  [[noreturn]] void bad_entry(long v) const;
  // The next character without taking it (EOF at the end of the file).
  int peek();
  // Reads the next block of the file: false at its end.
  bool refill();
  std::string name_;
  std::FILE* file_;
  stage_stats* stats_;
  list_header header_;
  long long records_ = 0;
  static constexpr std::size_t buffer_size = 1 << 16;
  const char* pos_ = buffer_;
  const char* end_ = buffer_;
  // The text read, and after it a NUL that stops a scan at the end.
  char buffer_[buffer_size + 1] = {};
};

// How far a list being written stands: the bytes of its text (header
// included) and the records they hold.
struct list_mark {
  long long bytes = 0;
  long long records = 0;
  bool operator==(const list_mark&) const = default;
};

class list_writer {
 public:
  // Writes `name` under a temporary name in the same directory.
  explicit list_writer(std::string name, value_format format = value_format::plain,
                       stage_stats* stats = nullptr);
  // Goes on with the temporary file of an interrupted writer of `name` whose
  // header is `header`: the text after `resume_at` is cut off and the
  // writer continues from there, its count taken from the mark. A list_error
  // if the temporary file is missing or shorter than the mark.
  list_writer(std::string name, value_format format, stage_stats* stats,
              const list_header& header, const list_mark& resume_at);
  // A writer not committed removes its temporary file.
  ~list_writer();
  list_writer(const list_writer&) = delete;
  list_writer& operator=(const list_writer&) = delete;

  const std::string& name() const noexcept { return name_; }
  void write_list_header(const list_header& header);
  const list_header& header() const noexcept { return header_; }
  void write_record(const arc_matrix& a);
  // `count` records already formatted by format_record with this writer's format.
  void write_formatted(const char* text, std::size_t size, long long count);
  // The records written so far.
  const record_counter& counter() const noexcept { return counter_; }
  // The text and records written so far.
  list_mark mark() const noexcept { return {bytes_, counter_.value()}; }
  const std::string& temporary_name() const noexcept { return temp_name_; }
  // Hashes the text from here on, going on from `so_far`, the hash of the
  // text before (none: nothing was written yet), so that a checkpoint can
  // name the output it counts; and counts the empty lines, `empty_lines`
  // of them before, so that the list's end can check its records against
  // its count.
  void hash_text(sha256 so_far, long long empty_lines = 0);
  // The SHA-256 of the text written so far; hash_text must have been called.
  std::string text_sha256() const;
  // Puts everything written so far on the disk (flushed and synced).
  void sync();
  // A writer destroyed uncommitted leaves its temporary file in place, for
  // a stage that stops with a checkpoint of it.
  void keep_temporary() noexcept { keep_temporary_ = true; }
  // The end row and the count line of the records written.
  void write_list_end(list_end end = list_end::plain);
  // Text of another kind written the same safe way (the run summary).
  void write_text(const std::string& text) { put(text.data(), text.size()); }
  // Closes the file and renames it over `name`; a list_error if any write failed.
  void commit();

 private:
  void put(const char* text, std::size_t size);
  // A stdio buffer of buffer_size bytes, so that a stage's many small
  // pieces of text reach the file in few system calls.
  void use_large_buffer();
  // Starts the disk's writes of the text put since the last call.
  void start_writeback();
  void fail(const char* what);
  static constexpr std::size_t buffer_size = 1 << 18;
  static constexpr long long writeback_bytes = 8 << 20;
  std::string name_;
  std::string temp_name_;
  std::FILE* file_;
  value_format format_;
  stage_stats* stats_;
  list_header header_;
  record_counter counter_;
  long long bytes_ = 0;
  long long written_back_ = 0;  // the bytes whose writes to the disk have been started
  std::unique_ptr<char[]> buffer_;
  // The hash of the text written and its empty lines, when a checkpoint names it.
  std::unique_ptr<text_digest> text_hash_;
  bool committed_ = false;
  bool keep_temporary_ = false;
};

// The number of records of the list `name` when it exists and is complete:
// the expected header, whole records, the end row and a count line equal to
// the number of records it holds.
long long complete_list_records(const std::string& name, const list_header& expected);
inline constexpr long long not_complete = -1;

// The text of a list's header, and of its end: the end row of `columns`
// zeros in `format`, the empty line(s) and the count line.
std::string list_header_text(const list_header& header);
std::string list_end_text(int columns, value_format format, const record_counter& count,
                          list_end end);

// Whether the list `name` is byte for byte the text that a writer makes of
// its header and records with the end `end` (no other spacing, no other
// line ends): a complete list that no manifest vouches for is kept only so.
bool written_as_lists_are(const std::string& name, list_end end);

// The lists of a run, and the tables beside its final list, by what they hold.
enum class list_kind {
  arc,          // arc-q-d-n'.txt: the classes of dimension d up to PGL
  archo,        // archo-q-r-n.txt: the final classes up to PGammaL
  complete,     // complete-q-r-n.txt: the complete arcs of the arc list
  completo,     // completo-q-r-n.txt: the complete arcs of the archo list
  stabilisers,  // stab-q-r-n.txt: the stabiliser table
  invariants,   // inv-q-r-n.txt: the invariants table
};

// The name of the file of `kind` for q, dimension d and n' points: kind-q-d-n'.txt.
std::string list_name(list_kind kind, int field_order, int d, int arc_points);

}  // namespace arcs
