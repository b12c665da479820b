#include "driver/parts.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>
#include <algorithm>

#include "arclist/checksum.h"
#include "base/error.h"
#include "engine/checkpoint.h"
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
// SHA-256) and its slice, the list it wrote (size, SHA-256, records), the
// bytes of its first class when that one was kept untested; and last the
// SHA-256 of the lines before.
struct part_record {
  std::string version;
  run_answers answers;
  int part = 0, parts = 0;
  std::string input;  // "NAME SIZE sha256 HEX"
  part_slice slice;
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
                     "\nslice " + std::to_string(p.slice.first) + " " + std::to_string(p.slice.end) +
                     "\nlist " + std::to_string(p.list_size) + " sha256 " + p.list_sha256 + " " +
                     std::to_string(p.records) + "\nuntested " + std::to_string(p.untested_bytes) +
                     "\n";
  return sealed(text);
}

// What part `part` of `parts` of a run is before it is made: its run, its
// input and its slice.
part_record part_of(const run_answers& a, int part, int parts, const std::string& input,
                    long long input_records) {
  part_record p;
  p.answers = a;
  p.part = part;
  p.parts = parts;
  p.input = input;
  p.slice = slice_of(input_records, part, parts);
  return p;
}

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

// Copies bytes [from, end) of the file `path` to `out`, counted as `records` records.
void copy_records(const std::string& path, long long from, long long end, long long records,
                  list_writer& out) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(from);
  std::vector<char> buffer(1 << 20);
  for (long long left = end - from; left > 0;) {
    const long long take = std::min<long long>(left, static_cast<long long>(buffer.size()));
    if (!in.read(buffer.data(), take)) throw list_error(path + ": read failed");
    left -= take;
    out.write_formatted(buffer.data(), static_cast<std::size_t>(take), left == 0 ? records : 0);
  }
}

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

part_slice slice_of(long long records, int part, int parts) {
  return {records * (part - 1) / parts, records * part / parts};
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
  list_source source(in, p.slice.first, p.slice.end);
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
  list_writer out(run.path(list_name(list_kind::arc, a.q, a.r, a.n)), value_format::plain, run.stats);
  out.write_list_header(out_header);
  for (int part = 1; part <= parts; ++part) {
    const std::string name = part_list_name(a, part, parts);
    const std::string path = run.path(name);
    const std::string record_path = run.path(record_name(a, part, parts));
    auto refuse = [&](const std::string& why) {
      return list_error(name + ": " + why + "; nothing was put in place");
    };
    int error = 0;
    const std::optional<std::string> read = read_regular_file(record_path, true, error);
    if (!read) throw refuse("missing, or its record " + record_name(a, part, parts) + " is");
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
    // The classes' text: between the header and the end row, copied as it
    // stands. A first class kept untested stays only if no part before
    // holds a class.
    const std::string tail = list_end_text(out_header.columns(), value_format::plain,
                                           record_counter::of(expected.records), list_end::plain);
    long long from = static_cast<long long>(list_header_text(out_header).size());
    long long end = size - static_cast<long long>(tail.size());
    long long records = expected.records;
    if (expected.untested_bytes > 0 && out.counter().value() > 0) {
      from += expected.untested_bytes;
      --records;
    }
    if (end < from) throw refuse("its list is damaged");
    copy_records(path, from, end, records, out);
  }
  out.write_list_end();
  out.commit();
  return out.counter();
}

}  // namespace arcs
