#pragma once
// Arc lists: the plain text format in which every pass hands its records on.
// A header (q, arc size n', row count k, an empty line), records of k rows of
// m = n' - k values (an empty line after each), an end row of m zeros and a
// count line. Readers check what they read and report a damaged list as a
// list_error naming the file; writers write under a temporary name and put
// the list in place only once it is complete.

#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "matrix/arc_matrix.h"

namespace arcs {

// A list that cannot be opened, read or written, with a one-line message.
class list_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The count of written records: count_billions * 10^9 + count_units.
inline int count_billions = 0;
inline int count_units = 0;  // 0 .. 999999999

// Records read and written by every list reader and writer so far: what the
// progress line and the run summary show.
inline std::atomic<long long> records_read{0};
inline std::atomic<long long> records_written{0};

void reset_record_counter() noexcept;
void count_record() noexcept;
// The count as decimal digits: billions, then units padded to nine digits.
std::string format_count(int billions, int units);

// How a writer writes each value: "%3d", or "%3d " in the seed pass's work file.
enum class value_format { plain, seed };
// How a list ends after its end row: a work file (its own count), a list
// counted by record_counter, or an "archo-" list (one empty line more).
enum class list_end { work, counted, archo };

// The text of one record as a writer writes it, at most record_text_size
// characters: its rows of values and the empty line after them.
inline constexpr std::size_t record_text_size = max_rows * (row_stride * 4 + 1) + 1;
std::size_t format_record(int k, int m, const arc_matrix& a, value_format format,
                          char* text) noexcept;

class list_reader {
 public:
  // Opens `name` for reading; a list_error if it cannot be opened.
  explicit list_reader(std::string name);
  ~list_reader();
  list_reader(const list_reader&) = delete;
  list_reader& operator=(const list_reader&) = delete;

  const std::string& name() const noexcept { return name_; }
  // Reads q, n' and k and stores q into the run's q. The sizes must lie
  // within the limits of a record (2 <= k <= 10, 2 <= n' - k <= 32).
  void read_list_header(int& arc_points, int& rows);
  // Reads the first value of the next record: false if it is the end row's 0.
  bool begin_record();
  // Reads the rest of the record (after begin_record returned true).
  void finish_record(int k, int m, arc_matrix& a);
  // Both steps: false at the end row, else the whole record is in a.
  bool read_record(int k, int m, arc_matrix& a);
  // After read_record returned false: the rest of the end row of m zeros and
  // the count line, with nothing but white space after it.
  long long read_list_end(int m);

 private:
  long read_value(const char* what);
  // The next character without taking it (EOF at the end of the file).
  int peek();
  // Reads the next block of the file: false at its end.
  bool refill();
  std::string name_;
  std::FILE* file_;
  long first_ = 0;
  const char* pos_ = buffer_;
  const char* end_ = buffer_;
  char buffer_[1 << 16];
};

class list_writer {
 public:
  // Writes `name` under a temporary name in the same directory.
  explicit list_writer(std::string name, value_format format = value_format::plain);
  // A writer not committed removes its temporary file.
  ~list_writer();
  list_writer(const list_writer&) = delete;
  list_writer& operator=(const list_writer&) = delete;

  const std::string& name() const noexcept { return name_; }
  void write_list_header(int field_order, int arc_points, int rows);
  void write_record(int k, int m, const arc_matrix& a);
  // `count` records already formatted by format_record with this writer's format.
  void write_formatted(const char* text, std::size_t size, long long count);
  // The end row and count line; `work_count` is the count of a work file.
  void write_list_end(int m, list_end end, long long work_count = 0);
  // Text of another kind written the same safe way (the run summary).
  void write_text(const std::string& text) { put(text.data(), text.size()); }
  // Closes the file and renames it over `name`; a list_error if any write failed.
  void commit();

 private:
  void put(const char* text, std::size_t size);
  void put_value(int v);
  void fail(const char* what);
  std::string name_;
  std::string temp_name_;
  std::FILE* file_;
  value_format format_;
  bool committed_ = false;
};

// The number of records of the list `name` when it exists and is complete:
// a header with this field order, arc size and row count, whole records, the
// end row and a count line equal to the number of records it holds.
long long complete_list_records(const std::string& name, int field_order, int arc_points,
                                int rows);
inline constexpr long long not_complete = -1;

// The names of the lists.
std::string arc_list_name(const char* prefix, int field_order, int d, int arc_points);

}  // namespace arcs
