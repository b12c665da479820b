#include "arclist/arclist.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>


#include "arclist/checksum.h"
#include "field/gf.h"

namespace arcs {

void record_counter::count_record() noexcept {
  if (count_units == 999999999) {
    ++count_billions;
    count_units = 0;
  } else {
    ++count_units;
  }
}

record_counter record_counter::of(long long count) noexcept {
  return {static_cast<int>(count / 1000000000), static_cast<int>(count % 1000000000)};
}

std::string format_count(const record_counter& counter) {
  const int billions = counter.count_billions, units = counter.count_units;
  char text[32];
  if (billions == 0)
    std::snprintf(text, sizeof text, "%d", units);
  else
    std::snprintf(text, sizeof text, "%d%09d", billions, units);
  return text;
}

std::string list_name(list_kind kind, int field_order, int d, int arc_points) {
  const char* prefix = "arc-";
  switch (kind) {
    case list_kind::arc: prefix = "arc-"; break;
    case list_kind::archo: prefix = "archo-"; break;
    case list_kind::complete: prefix = "complete-"; break;
    case list_kind::completo: prefix = "completo-"; break;
    case list_kind::stabilisers: prefix = "stab-"; break;
    case list_kind::invariants: prefix = "inv-"; break;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%s%d-%d-%d.txt", prefix, field_order, d, arc_points);
  return text;
}

// ---- reading ----

list_reader::list_reader(std::string name, stage_stats* stats)
    : name_(std::move(name)), stats_(stats) {
  // Opened without waiting, so that a FIFO in a list's place is refused
  // instead of blocking the run.
  const int fd = ::open(name_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw list_error(name_ + ": cannot open: " + std::strerror(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    throw list_error(name_ + ": not a regular file");
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  file_ = ::fdopen(fd, "r");
  if (!file_) {
    const int e = errno;
    ::close(fd);
    throw list_error(name_ + ": cannot open: " + std::strerror(e));
  }
  if (stats_) stats_->input_bytes.store(static_cast<long long>(info.st_size));
  // The reader buffers the text itself, so stdio's own buffer is not needed.
  std::setvbuf(file_, nullptr, _IONBF, 0);
}

list_reader::~list_reader() {
  if (file_) std::fclose(file_);
}

bool list_reader::refill() {
  const std::size_t got = std::fread(buffer_, 1, buffer_size, file_);
  if (got == 0 && std::ferror(file_))
    throw list_error(name_ + ": read failed: " + std::strerror(errno));
  pos_ = buffer_;
  end_ = buffer_ + got;
  buffer_[got] = 0;
  if (stats_) stats_->bytes_read.fetch_add(static_cast<long long>(got), std::memory_order_relaxed);
  return got > 0;
}

int list_reader::peek() {
  if (pos_ == end_ && !refill()) return EOF;
  return static_cast<unsigned char>(*pos_);
}

namespace {

// A space, a tab, a line feed, a vertical tab, a form feed or a carriage return.
bool is_space(int c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool is_digit(int c) noexcept { return c >= '0' && c <= '9'; }

}  // namespace

long list_reader::read_value(const char* what) {
  int c = peek();
  while (is_space(c)) {
    ++pos_;
    c = peek();
  }
  if (c == EOF) throw list_error(name_ + ": list ends early, in its " + what);
  bool negative = false;
  if (c == '-' || c == '+') {
    negative = c == '-';
    ++pos_;
    c = peek();
  }
  if (!is_digit(c)) throw list_error(name_ + ": malformed " + what + ": not a number");
  long v = 0;
  for (; is_digit(c); c = peek()) {
    if (v < 1000000) v = v * 10 + (c - '0');
    ++pos_;
  }
  return negative ? -v : v;
}

const list_header& list_reader::read_list_header() {
  const long field_order = read_value("header");
  const long points = read_value("header");
  const long k = read_value("header");
  if (!is_supported_order(static_cast<int>(field_order)))
    throw list_error(name_ + ": header names no supported field order (" +
                     std::to_string(field_order) + ")");
  if (k < 2 || k > max_rows || points - k < 2 || points - k > max_columns)
    throw list_error(name_ + ": header sizes out of range (" + std::to_string(points) +
                     " points, " + std::to_string(k) + " rows)");
  header_ = {static_cast<int>(field_order), static_cast<int>(points), static_cast<int>(k)};
  if (stats_) {
    // Records of values in three characters: the list's records, give or
    // take the end row, from its size.
    const long long record_bytes = k * (3 * (points - k) + 1) + 1;
    stats_->input_records.store(stats_->input_bytes.load(std::memory_order_relaxed) / record_bytes,
                                std::memory_order_relaxed);
  }
  return header_;
}

void list_reader::bad_entry(long v) const {
  throw list_error(name_ + ": record entry " + std::to_string(v) + " outside 1.." +
                   std::to_string(header_.order - 1));
}

bool list_reader::read_record_as_written(arc_matrix& a) {
  const int q = header_.order;
  const int k = header_.rows, m = header_.columns();
  // The line feeds that end the last row read and the empty line after it
  // (the NUL after the buffer's text ends them).
  const char* p = pos_;
  while (*p == '\n') ++p;
  const std::ptrdiff_t row_size = 3 * m + 1;
  if (end_ - p < k * row_size) return false;
  // Each value is a space, a space or a digit, and a digit; each row ends
  // with a line feed, which also ends the record's last value. The general
  // parser reads exactly these values from such text.
  for (int i = 0; i < k; ++i, p += row_size) {
    if (p[row_size - 1] != '\n') return false;
    for (int j = 0; j < m; ++j) {
      const unsigned char c0 = static_cast<unsigned char>(p[3 * j]);
      const unsigned char c1 = static_cast<unsigned char>(p[3 * j + 1]);
      const unsigned char c2 = static_cast<unsigned char>(p[3 * j + 2]);
      if (c0 != ' ' || !is_digit(c2) || !(c1 == ' ' || is_digit(c1))) return false;
      const int v = (c1 == ' ' ? 0 : (c1 - '0') * 10) + (c2 - '0');
      if (v < 1 || v >= q) return false;
      a[i][j] = v;
    }
  }
  pos_ = p - 1;  // after the last digit, as the general parser leaves it
  return true;
}

bool list_reader::read_record(arc_matrix& a) {
  const long q = header_.order;
  const int k = header_.rows, m = header_.columns();
  if (!read_record_as_written(a)) {
    const long first = read_value("records");
    if (first == 0) return false;
    if (first < 1 || first >= q) bad_entry(first);
    a[0][0] = static_cast<int>(first);
    for (int i = 0; i < k; ++i)
      for (int j = (i == 0 ? 1 : 0); j < m; ++j) {
        const long v = read_value("records");
        if (v < 1 || v >= q) bad_entry(v);
        a[i][j] = static_cast<int>(v);
      }
  }
  ++records_;
  if (stats_) stats_->records_read.fetch_add(1, std::memory_order_relaxed);
  return true;
}

void list_reader::skip_records(long long count) {
  stage_stats* const stats = stats_;
  const long long before = stats ? stats->records_read.load() : 0;
  arc_matrix a;
  for (long long t = 0; t < count; ++t)
    if (!read_record(a)) throw list_error(name_ + ": list ends before record " + std::to_string(count));
  if (stats) stats->records_read.store(before);
}

long long list_reader::read_list_end() {
  for (int j = 1; j < header_.columns(); ++j)
    if (read_value("end row") != 0) throw list_error(name_ + ": malformed end row");
  auto skip_space = [&] {
    int c = peek();
    while (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      ++pos_;
      c = peek();
    }
    return c;
  };
  int c = skip_space();
  if (!is_digit(c)) throw list_error(name_ + ": count line missing");
  long long count = 0;
  for (; is_digit(c); c = peek()) {
    if (count < 1000000000000000000LL / 10) count = count * 10 + (c - '0');
    ++pos_;
  }
  if (skip_space() != EOF) throw list_error(name_ + ": text after the count line");
  return count;
}

long long complete_list_records(const std::string& name, const list_header& expected) {
  struct stat info {};
  if (::stat(name.c_str(), &info) != 0) return not_complete;
  if (!S_ISREG(info.st_mode)) throw list_error(name + ": not a regular file");
  try {
    list_reader in(name);
    if (in.read_list_header() != expected) return not_complete;
    arc_matrix a;
    while (in.read_record(a)) {
    }
    if (in.read_list_end() == in.records()) return in.records();
  } catch (const error& e) {
    if (e.kind() != error_kind::list) throw;
  }
  return not_complete;
}

std::string list_header_text(const list_header& header) {
  char text[64];
  const int size = std::snprintf(text, sizeof text, "%d\n%d\n%d\n\n", header.order, header.points,
                                 header.rows);
  return std::string(text, static_cast<std::size_t>(size));
}

std::string list_end_text(int columns, value_format format, const record_counter& count,
                          list_end end) {
  std::string text;
  for (int j = 0; j < columns; ++j) text += format == value_format::seed ? "  0 " : "  0";
  return text + (end == list_end::archo ? "\n\n\n" : "\n\n") + format_count(count) + "\n";
}

bool written_as_lists_are(const std::string& name, list_end end) {
  // The file read a second time beside the reader, piece by piece against
  // the text a writer makes of what the reader takes.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(name.c_str(), "rb"), std::fclose);
  if (!file) return false;
  std::string actual;
  auto same = [&](const char* text, std::size_t size) {
    actual.resize(size);
    return std::fread(actual.data(), 1, size, file.get()) == size &&
           actual.compare(0, size, text, size) == 0;
  };
  try {
    list_reader in(name);
    const list_header header = in.read_list_header();
    const std::string head = list_header_text(header);
    if (!same(head.data(), head.size())) return false;
    arc_matrix a;
    char record[record_text_size];
    long long count = 0;
    while (in.read_record(a)) {
      if (!same(record, format_record(header.rows, header.columns(), a, value_format::plain, record)))
        return false;
      ++count;
    }
    const std::string tail =
        list_end_text(header.columns(), value_format::plain, record_counter::of(count), end);
    char more = 0;
    return same(tail.data(), tail.size()) && std::fread(&more, 1, 1, file.get()) == 0;
  } catch (const error& e) {
    if (e.kind() != error_kind::list) throw;
    return false;
  }
}

// ---- writing ----

namespace {

std::FILE* stream_of(int fd, const char* mode, const std::string& name, const char* what) {
  std::FILE* file = ::fdopen(fd, mode);
  if (!file) {
    const int e = errno;
    ::close(fd);
    throw list_error(name + ": " + what + ": " + std::strerror(e));
  }
  return file;
}

// The temporary file of `name`, made new. The name is the run's own in the
// directory it holds: whatever stands there (the file of a run that stopped,
// a link) is removed, and the file is created afresh, never through a link.
std::FILE* create_temporary(const std::string& name, const std::string& temp_name) {
  if (::unlink(temp_name.c_str()) != 0 && errno != ENOENT)
    throw list_error(name + ": cannot create: " + temp_name + " is in the way (" +
                     std::strerror(errno) + ")");
  const int fd =
      ::open(temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) throw list_error(name + ": cannot create: " + std::strerror(errno));
  return stream_of(fd, "w", name, "cannot create");
}

// The temporary file of an interrupted writer, opened to go on: a regular
// file, not followed through a link nor waited for as a FIFO.
std::FILE* reopen_temporary(const std::string& name, const std::string& temp_name) {
  const int fd = ::open(temp_name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw list_error(name + ": cannot resume: " + std::strerror(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    throw list_error(name + ": cannot resume: " + temp_name + " is not a regular file");
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return stream_of(fd, "r+", name, "cannot resume");
}

}  // namespace

list_writer::list_writer(std::string name, value_format format, stage_stats* stats)
    : name_(std::move(name)), temp_name_(name_ + ".tmp"), format_(format), stats_(stats) {
  file_ = create_temporary(name_, temp_name_);
  use_large_buffer();
}

void list_writer::use_large_buffer() {
  buffer_ = std::make_unique<char[]>(buffer_size);
  std::setvbuf(file_, buffer_.get(), _IOFBF, buffer_size);
}

list_writer::list_writer(std::string name, value_format format, stage_stats* stats,
                         const list_header& header, const list_mark& resume_at)
    : name_(std::move(name)),
      temp_name_(name_ + ".tmp"),
      format_(format),
      stats_(stats),
      header_(header),
      counter_(record_counter::of(resume_at.records)),
      bytes_(resume_at.bytes) {
  file_ = reopen_temporary(name_, temp_name_);
  use_large_buffer();
  written_back_ = resume_at.bytes;  // on the disk since the checkpoint
  struct stat st{};
  if (fstat(fileno(file_), &st) != 0 || st.st_size < resume_at.bytes) {
    std::fclose(file_);
    file_ = nullptr;
    throw list_error(name_ + ": cannot resume: the interrupted list is shorter than its checkpoint");
  }
  if (ftruncate(fileno(file_), static_cast<off_t>(resume_at.bytes)) != 0 ||
      std::fseek(file_, 0, SEEK_END) != 0) {
    const int e = errno;
    std::fclose(file_);
    file_ = nullptr;
    throw list_error(name_ + ": cannot resume: " + std::strerror(e));
  }
}

list_writer::~list_writer() {
  if (committed_) return;
  if (file_) std::fclose(file_);
  if (!keep_temporary_) std::remove(temp_name_.c_str());
}

void list_writer::sync() {
  if (std::fflush(file_) != 0 || fdatasync(fileno(file_)) != 0) fail("write failed");
}

void list_writer::fail(const char* what) {
  const int e = errno;
  throw list_error(name_ + ": " + what + ": " + std::strerror(e));
}

void list_writer::put(const char* text, std::size_t size) {
  if (std::fwrite(text, 1, size, file_) != size) fail("write failed");
  if (text_hash_) text_hash_->add(text, size);
  bytes_ += static_cast<long long>(size);
  if (stats_) stats_->bytes_written.fetch_add(static_cast<long long>(size), std::memory_order_relaxed);
  if (bytes_ - written_back_ >= writeback_bytes) start_writeback();
}

void list_writer::hash_text(sha256 so_far, long long empty_lines) {
  // A header or a record ends with a pair of line feeds: no pair is open.
  text_hash_ = std::make_unique<text_digest>(std::move(so_far), empty_lines);
}

std::string list_writer::text_sha256() const { return text_hash_->hex_so_far(); }

void list_writer::start_writeback() {
#ifdef SYNC_FILE_RANGE_WRITE
  // The text so far goes to the disk in the background while the stage
  // goes on, so that the sync before the rename finds little left to write.
  // Only a hint: its failure changes nothing, the sync still checks.
  if (std::fflush(file_) != 0) fail("write failed");
  ::sync_file_range(::fileno(file_), written_back_, bytes_ - written_back_, SYNC_FILE_RANGE_WRITE);
#endif
  written_back_ = bytes_;
}

void list_writer::write_list_header(const list_header& header) {
  header_ = header;
  const std::string text = list_header_text(header);
  put(text.data(), text.size());
}

std::size_t format_record(int k, int m, const arc_matrix& a, value_format format,
                          char* text) noexcept {
  std::size_t size = 0;
  const bool seed = format == value_format::seed;
  for (int i = 0; i < k; ++i) {
    for (int j = 0; j < m; ++j) {
      const int v = a[i][j];
      text[size++] = ' ';
      text[size++] = v >= 10 ? static_cast<char>('0' + v / 10) : ' ';
      text[size++] = static_cast<char>('0' + v % 10);
      if (seed) text[size++] = ' ';
    }
    text[size++] = '\n';
  }
  text[size++] = '\n';
  return size;
}

void list_writer::write_record(const arc_matrix& a) {
  char text[record_text_size];
  put(text, format_record(header_.rows, header_.columns(), a, format_, text));
  counter_.count_record();
  if (stats_) stats_->records_written.fetch_add(1, std::memory_order_relaxed);
}

void list_writer::write_formatted(const char* text, std::size_t size, long long count) {
  put(text, size);
  counter_ = record_counter::of(counter_.value() + count);
  if (stats_) stats_->records_written.fetch_add(count, std::memory_order_relaxed);
}

void list_writer::write_list_end(list_end end) {
  // The header and each record end with an empty line: in a list written
  // on from a checkpoint, a count that the text does not bear out would
  // otherwise end the list.
  const long long empty_lines = text_hash_ ? text_hash_->empty_lines() : 0;
  if (text_hash_ && empty_lines != counter_.value() + 1)
    throw list_error(name_ + ": its text holds " + std::to_string(empty_lines - 1) +
                     " records, not the " + format_count(counter_) + " it counts");
  const std::string tail = list_end_text(header_.columns(), format_, counter_, end);
  put(tail.data(), tail.size());
}

void list_writer::commit() {
  std::FILE* f = std::exchange(file_, nullptr);
  if (std::fflush(f) != 0 || std::ferror(f)) {
    const int e = errno;
    std::fclose(f);
    errno = e;
    fail("write failed");
  }
  // On disk before it takes the list's name, so that a crash leaves the old
  // list or the new one under the name, never a part of one. The text and
  // the size are what that needs; the file's times need not be synced too.
  if (::fdatasync(::fileno(f)) != 0 && errno != EINVAL) {
    const int e = errno;
    std::fclose(f);
    errno = e;
    fail("write failed");
  }
  if (std::fclose(f) != 0) fail("write failed");
  if (std::rename(temp_name_.c_str(), name_.c_str()) != 0) fail("cannot put the list in place");
  committed_ = true;
}

}  // namespace arcs
