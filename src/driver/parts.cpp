#include "driver/parts.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string_view>
#include <vector>

#include "arclist/checksum.h"
#include "base/error.h"
#include "engine/checkpoint.h"
#include "engine/stream.h"
#include "passes/stage_jobs.h"

namespace arcs {
namespace {

std::string record_name(const run_answers& a, int part, int parts) {
  return part_list_name(a, part, parts) + ".record";
}

std::string input_name(const run_answers& a) {
  return list_name(list_kind::arc, a.q, a.r - 1, a.n - 1);
}

// What a part is: the run and the part, the input it read (name, size,
// SHA-256) and how many of its records were dealt to the part, the list it
// wrote (size, SHA-256, records), the bytes of its first class when that
// one was kept untested; and last the SHA-256 of the lines before.
struct part_record {
  std::string version;
  run_answers answers;
  int part = 0, parts = 0;
  std::string input;  // "NAME SIZE sha256 HEX"
  long long dealt = 0, input_records = 0;
  long long list_size = 0;
  std::string list_sha256;
  long long records = 0;
  long long untested_bytes = 0;
};

std::string record_text(const part_record& p) {
  std::string text = "arcs part\nprogram arcs " + p.version + "\nrun " +
                     std::to_string(p.answers.listing) + " " + std::to_string(p.answers.q) + " " +
                     std::to_string(p.answers.r) + " " + std::to_string(p.answers.n) + "\npart " +
                     std::to_string(p.part) + " " + std::to_string(p.parts) + "\ninput " + p.input +
                     "\ndealt " + std::to_string(p.dealt) + " of " + std::to_string(p.input_records) +
                     "\nlist " + std::to_string(p.list_size) + " sha256 " + p.list_sha256 + " " +
                     std::to_string(p.records) + "\nuntested " + std::to_string(p.untested_bytes) +
                     "\n";
  return sealed(text);
}

// What part `part` of `parts` of a run is before it is made: its run, its
// input and the records dealt to it.
part_record part_of(const run_answers& a, int part, int parts, const std::string& input,
                    long long input_records) {
  part_record p;
  p.answers = a;
  p.part = part;
  p.parts = parts;
  p.input = input;
  p.dealt = records_dealt(input_records, part, parts);
  p.input_records = input_records;
  return p;
}

// The records of a list dealt to one part, in their order.
class dealt_source final : public record_source {
 public:
  dealt_source(list_reader& in, int part, int parts) : in_(in), part_(part), parts_(parts) {}
  const list_header& header() const noexcept override { return in_.header(); }
  bool read(arc_matrix& a) override {
    if (ended_) return false;
    for (;;) {
      const long long index = in_.records();
      if (!in_.read_record(a)) return finish();
      if (part_dealt(index, parts_) == part_) return true;
    }
  }
  // The first record is dealt to the first part.
  bool from_list_start() const noexcept override { return part_ == 1; }

 private:
  bool finish() {
    ended_ = true;
    check_list_end(in_);
    return false;
  }
  list_reader& in_;
  const int part_, parts_;
  bool ended_ = false;
};

// The classes of one part's list, [from, end) of its file, one record's
// text at a time, read in blocks.
class part_classes {
 public:
  part_classes(const std::string& path, long long from, long long end, int rows)
      : path_(path), left_(end - from), rows_(rows) {
    in_.open(path, std::ios::binary);
    in_.seekg(from);
  }
  // The next class's text (its rows and the empty line after them), which
  // stays until take(): none when the part holds no more.
  const std::string_view* peek() {
    if (!held_.empty()) return &held_;
    if (at_ == buffer_.size() && left_ == 0) return nullptr;
    for (;;) {
      // Its rows and the empty line: rows + 1 line ends from at_.
      std::size_t end = at_;
      int lines = 0;
      while (lines <= rows_) {
        const void* found = std::memchr(buffer_.data() + end, '\n', buffer_.size() - end);
        if (!found) break;
        end = static_cast<std::size_t>(static_cast<const char*>(found) - buffer_.data()) + 1;
        ++lines;
      }
      if (lines > rows_) {
        held_ = std::string_view(buffer_.data() + at_, end - at_);
        return &held_;
      }
      if (left_ == 0) throw list_error(path_ + ": its last class is cut short");
      // Keeps what is left of the block and reads the next one after it.
      buffer_.erase(0, at_);
      at_ = 0;
      const std::size_t kept = buffer_.size();
      const std::size_t block = static_cast<std::size_t>(std::min<long long>(left_, 1 << 20));
      buffer_.resize(kept + block);
      if (!in_.read(buffer_.data() + kept, static_cast<std::streamsize>(block)))
        throw list_error(path_ + ": read failed");
      left_ -= static_cast<long long>(block);
    }
  }
  void take() {
    at_ += held_.size();
    held_ = {};
    ++taken_;
  }
  long long taken() const noexcept { return taken_; }
  bool done() const noexcept { return held_.empty() && at_ == buffer_.size() && left_ == 0; }

 private:
  std::string path_;
  std::ifstream in_;
  long long left_;  // bytes of the file not yet read
  int rows_;
  std::string buffer_;
  std::size_t at_ = 0;  // the first byte of the buffer not taken
  std::string_view held_;
  long long taken_ = 0;
};

// The run's memo of the digests of files, if it keeps one.
digest_memo* digests_of(const pass_context& run) {
  return run.checkpoint ? run.checkpoint->digests : nullptr;
}

std::string input_line(const pass_context& run, const std::string& path, const std::string& name) {
  long long size = 0;
  const std::string sha = file_sha256(path, size, digests_of(run));
  return name + " " + std::to_string(size) + " sha256 " + sha;
}

// The classes of a part as a record sink: its list, and the bytes of a
// first class kept untested.
class part_sink final : public record_sink {
 public:
  part_sink(list_writer& out, const std::atomic<int>* stop) : out_(out), stop_(stop) {}
  // A stop asked for ends the part between two input records (or while a
  // job waits); the part is done again from its start.
  void input_done(long long) override { check_stop(); }
  void part_done(long long, long long) override { check_stop(); }
  void idle() override { check_stop(); }
  void write(const arc_matrix& a) override { out_.write_record(a); }
  void encode(const arc_matrix& a, std::string& text) const override {
    char record[record_text_size];
    const list_header& h = out_.header();
    text.append(record, format_record(h.rows, h.columns(), a, value_format::plain, record));
  }
  void put(std::string_view encoded, long long count) override {
    out_.write_formatted(encoded.data(), encoded.size(), count);
  }
  void put_untested(std::string_view encoded) override {
    untested_bytes_ = static_cast<long long>(encoded.size());
    put(encoded, 1);
  }
  // Every part starts as the list does: its first candidate kept untested.
  long long records_in_list() const noexcept override { return out_.counter().value(); }
  long long untested_bytes() const noexcept { return untested_bytes_; }

 private:
  void check_stop() const {
    if (stop_)
      if (const int signal_number = stop_->load(std::memory_order_relaxed))
        throw stage_stopped(signal_number);
  }
  list_writer& out_;
  const std::atomic<int>* stop_;
  long long untested_bytes_ = 0;
};

// Held while a part runs: the lock file of the part, "LIST.lock", locked
// exclusively, so that no two runs make the same part at once.
class part_lock {
 public:
  part_lock(const std::string& list_path, int part, int parts) {
    const std::string path = list_path + ".lock";
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd_ < 0) throw list_error(path + ": cannot open: " + std::strerror(errno));
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd_);
      throw list_error("part " + std::to_string(part) + " of " + std::to_string(parts) +
                       " is being made by another run (" + path + ")");
    }
  }
  ~part_lock() { ::close(fd_); }
  part_lock(const part_lock&) = delete;
  part_lock& operator=(const part_lock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace

bool parse_part(const char* text, int& part, int& parts) {
  char* end = nullptr;
  errno = 0;
  const long i = std::strtol(text, &end, 10);
  if (end == text || *end != '/') return false;
  const char* rest = end + 1;
  const long m = std::strtol(rest, &end, 10);
  if (end == rest || *end != '\0' || errno == ERANGE || i < 1 || m < i || m > 100000) return false;
  part = static_cast<int>(i);
  parts = static_cast<int>(m);
  return true;
}

int part_dealt(long long index, int parts) {
  const long long round = index / parts, place = index % parts;
  return static_cast<int>(round % 2 == 0 ? place + 1 : parts - place);
}

long long records_dealt(long long records, int part, int parts) {
  const long long rounds = records / parts, left = records % parts;
  // The last round, incomplete, runs forwards when its number is even.
  const bool dealt_last = rounds % 2 == 0 ? part <= left : part > parts - left;
  return rounds + (dealt_last ? 1 : 0);
}

std::string part_list_name(const run_answers& a, int part, int parts) {
  const std::string whole = list_name(list_kind::arc, a.q, a.r, a.n);
  return whole.substr(0, whole.size() - 4) + ".part-" + std::to_string(part) + "-of-" +
         std::to_string(parts) + ".txt";
}

record_counter run_part(const pass_context& run, const run_answers& a, int part, int parts,
                        long long input_records, const std::string& version) {
  const std::string input_path = run.path(input_name(a));
  part_record p = part_of(a, part, parts, input_line(run, input_path, input_name(a)), input_records);
  p.version = version;
  list_reader in(input_path, run.stats);
  const list_header header = in.read_list_header();
  const list_header out_header{a.q, header.points + 1, header.rows + 1};
  const std::string list_path = run.path(part_list_name(a, part, parts));
  const part_lock held(list_path, part, parts);
  // A part done before is done again: its record goes first.
  std::remove(run.path(record_name(a, part, parts)).c_str());
  list_writer out(list_path, value_format::plain, run.stats);
  out.write_list_header(out_header);
  dealt_source source(in, part, parts);
  part_sink sink(out, run.checkpoint ? run.checkpoint->stop : nullptr);
  run_stage_job(stage_job::fused, run.field, run.window, source, sink);
  out.write_list_end();
  out.commit();
  p.records = out.counter().value();
  p.untested_bytes = sink.untested_bytes();
  p.list_sha256 = file_sha256(list_path, p.list_size, digests_of(run));
  list_writer record(run.path(record_name(a, part, parts)));
  record.write_text(record_text(p));
  record.commit();
  return out.counter();
}

record_counter merge_parts(const pass_context& run, const run_answers& a, int parts,
                           long long input_records) {
  const std::string input_path = run.path(input_name(a));
  const std::string input = input_line(run, input_path, input_name(a));
  list_reader in(input_path);
  const list_header header = in.read_list_header();
  const list_header out_header{a.q, header.points + 1, header.rows + 1};
  // Every part is checked before anything is written.
  struct checked_part {
    std::string name;
    std::unique_ptr<part_classes> classes;
    long long records = 0;
    bool untested = false;  // its first class was kept untested
  };
  std::vector<checked_part> checked;
  for (int part = 1; part <= parts; ++part) {
    const std::string name = part_list_name(a, part, parts);
    const std::string path = run.path(name);
    const std::string record_path = run.path(record_name(a, part, parts));
    auto refuse = [&](const std::string& why) {
      return list_error(name + ": " + why + "; nothing was put in place");
    };
    int error = 0;
    const std::optional<std::string> read = read_regular_file(record_path, true, error);
    if (!read) {
      const std::string make = "--part " + std::to_string(part) + "/" + std::to_string(parts);
      struct stat info {};
      if (::stat(path.c_str(), &info) != 0)
        throw refuse("this part is missing (" + make + " makes it)");
      throw refuse("its record " + record_name(a, part, parts) +
                   " is missing, so the part was not finished (" + make + " makes it again)");
    }
    const std::string& record = *read;
    // Everything the record says must be what this join expects.
    part_record expected = part_of(a, part, parts, input, input_records);
    std::istringstream lines(record);
    std::string line, version_line, list_line, untested_line;
    std::getline(lines, line);
    std::getline(lines, version_line);
    if (line != "arcs part" || version_line.rfind("program arcs ", 0) != 0)
      throw refuse("its record is damaged");
    expected.version = version_line.substr(13);
    for (int skip = 0; skip < 4; ++skip) std::getline(lines, line);
    std::getline(lines, list_line);
    std::getline(lines, untested_line);
    std::istringstream list_words(list_line), untested_words(untested_line);
    std::string key, kind;
    if (!(list_words >> key >> expected.list_size >> kind >> expected.list_sha256 >>
          expected.records) ||
        key != "list" ||
        !(untested_words >> key >> expected.untested_bytes) || key != "untested")
      throw refuse("its record is damaged");
    if (record != record_text(expected)) {
      // Tell a part of another run or input from a damaged record.
      if (!unsealed(record)) throw refuse("its record is damaged");
      throw refuse("it is of another run, another input list or another split into parts");
    }
    long long size = 0;
    std::string sha;
    try {
      sha = file_sha256(path, size, digests_of(run));
    } catch (const arcs::error& e) {
      if (e.kind() != error_kind::list) throw;
      throw refuse("missing or unreadable");
    }
    if (size != expected.list_size || sha != expected.list_sha256)
      throw refuse("changed since its part wrote it");
    // The classes' text lies between the header and the end row.
    const std::string tail = list_end_text(out_header.columns(), value_format::plain,
                                           record_counter::of(expected.records), list_end::plain);
    const long long from = static_cast<long long>(list_header_text(out_header).size());
    const long long end = size - static_cast<long long>(tail.size());
    if (end < from) throw refuse("its list is damaged");
    checked.push_back({name, std::make_unique<part_classes>(path, from, end, out_header.rows),
                       expected.records, expected.untested_bytes > 0});
  }
  // The classes of an input record are the candidates its extension kept:
  // the record's rows and one new row. They stand in the list in the order
  // of the input records; each part holds those of the records dealt to it.
  // A first class kept untested by a part stays only where no class comes
  // before it.
  list_writer out(run.path(list_name(list_kind::arc, a.q, a.r, a.n)), value_format::plain,
                  run.stats);
  out.write_list_header(out_header);
  char record_text_buffer[record_text_size];
  arc_matrix record;
  for (long long index = 0; in.read_record(record); ++index) {
    const std::size_t size = format_record(header.rows, header.columns(), record,
                                           value_format::plain, record_text_buffer);
    // The record's rows, without the empty line after them.
    const std::string_view rows(record_text_buffer, size - 1);
    checked_part& part = checked[static_cast<std::size_t>(part_dealt(index, parts) - 1)];
    for (const std::string_view* text; (text = part.classes->peek()) && text->starts_with(rows);) {
      const bool drop = part.untested && part.classes->taken() == 0 && out.counter().value() > 0;
      if (!drop) out.write_formatted(text->data(), text->size(), 1);
      part.classes->take();
    }
  }
  for (const checked_part& part : checked)
    if (!part.classes->done() || part.classes->taken() != part.records)
      throw list_error(part.name + ": its list is damaged; nothing was put in place");
  out.write_list_end();
  out.commit();
  return out.counter();
}

}  // namespace arcs
