#include "engine/checkpoint.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "base/clock.h"

namespace arcs {
namespace {

constexpr const char* checkpoint_title = "arcs stage checkpoint";
// The title of a checkpoint that stands inside a record: an earlier version,
// which would not go on from there, takes it for no checkpoint and runs the
// stage again from its start.
constexpr const char* part_checkpoint_title = "arcs stage checkpoint within a record";

std::string base_name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What identifies the stage's input in its checkpoint: its name, size and
// SHA-256, so that a checkpoint is never applied to another input.
std::string input_line(const std::string& input_path, const std::string& input_sha256,
                       long long size) {
  return base_name(input_path) + " " + std::to_string(size) + " sha256 " + input_sha256;
}

std::string input_line(const std::string& input_path, digest_memo* memo) {
  long long size = 0;
  const std::string sha = file_sha256(input_path, size, memo);
  return input_line(input_path, sha, size);
}

std::string header_line(const list_header& h) {
  return std::to_string(h.order) + " " + std::to_string(h.points) + " " + std::to_string(h.rows);
}

// The checkpoint's text: a title, one "key value" line each, the SHA-256
// of the output text it counts, and last the SHA-256 of the lines before,
// so that a checkpoint changed in any way is told from one the stage wrote.
std::string checkpoint_text(const std::string& run, const std::string& input,
                            const list_header& header, const checkpoint_state& state,
                            const std::string& output_sha256) {
  std::string text = std::string(state.input_values > 0 ? part_checkpoint_title : checkpoint_title) +
                     "\nrun " + run + "\ninput " + input + "\noutput " + header_line(header) +
                     "\ndone " + std::to_string(state.input_records) + " " +
                     std::to_string(state.output.bytes) + " " +
                     std::to_string(state.output.records) + "\n";
  if (state.input_values > 0) text += "values " + std::to_string(state.input_values) + "\n";
  text += "text sha256 " + output_sha256 + "\n";
  return sealed(text);
}

// The checkpoint file's text: a regular file, not followed through a link
// nor waited for as a FIFO. Nothing when there is none; `problem` set when
// there is something else in its place.
std::optional<std::string> checkpoint_file_text(const std::string& path, std::string& problem) {
  int error = 0;
  std::optional<std::string> text = read_regular_file(path, false, error);
  if (!text && error == EINVAL) problem = "is not a regular file";
  else if (!text && error != ENOENT)
    problem = "cannot be read (" + std::string(std::strerror(error)) + ")";
  return text;
}

}  // namespace

checkpoint_found find_checkpoint(const checkpoint_plan& plan, const std::string& input_path,
                                 const std::string& output_path, const list_header& header) {
  checkpoint_found found;
  std::string& problem = found.problem;
  const std::optional<std::string> file = checkpoint_file_text(checkpoint_path(output_path), problem);
  if (!file) return found;
  // The last line holds the SHA-256 of the text before it.
  const std::optional<std::string> sealed_body = unsealed(*file);
  if (!sealed_body) {
    const std::size_t last = file->size() >= 2 ? file->rfind('\n', file->size() - 2) : std::string::npos;
    const bool has_seal = file->compare(last == std::string::npos ? 0 : last + 1, 7, "sha256 ") == 0;
    problem = has_seal ? "does not match its checksum" : "is damaged or of an older version";
    return found;
  }
  const std::string& body = *sealed_body;
  std::istringstream lines(body);
  std::string title, run_line, input_text, output_text, done_text, values_text, text_line;
  std::getline(lines, title);
  std::getline(lines, run_line);
  std::getline(lines, input_text);
  std::getline(lines, output_text);
  std::getline(lines, done_text);
  if (title != checkpoint_title && title != part_checkpoint_title) {
    problem = "is damaged or of an older version";
    return found;
  }
  if (run_line != "run " + plan.run) {
    problem = "is of another run";
    return found;
  }
  if (output_text != "output " + header_line(header)) {
    problem = "is of another list";
    return found;
  }
  std::istringstream done(done_text);
  std::string key;
  checkpoint_state state;
  bool well_formed = (done >> key >> state.input_records >> state.output.bytes >>
                      state.output.records) &&
                     key == "done" && state.input_records >= 0 && state.output.records >= 0 &&
                     state.output.bytes > 0;
  if (well_formed && title == part_checkpoint_title) {
    std::getline(lines, values_text);
    std::istringstream values(values_text);
    well_formed = (values >> key >> state.input_values) && key == "values" && state.input_values > 0;
  }
  std::getline(lines, text_line);
  std::istringstream text_words(text_line);
  std::string kind, output_sha256;
  well_formed = well_formed && (text_words >> key >> kind >> output_sha256) && key == "text" &&
                kind == "sha256" && output_sha256.size() == 64;
  if (!well_formed) {
    problem = "is damaged";
    return found;
  }
  // The input is the one the stage read: the same name, size and SHA-256.
  long long input_size = 0;
  std::string input_sha256;
  try {
    input_sha256 = file_sha256(input_path, input_size, plan.digests);
  } catch (const error& e) {
    if (e.kind() != error_kind::list) throw;
    problem = "names an input " + base_name(input_path) + " that cannot be read";
    return found;
  }
  if (input_text != "input " + input_line(input_path, input_sha256, input_size)) {
    problem = "is of another " + base_name(input_path);
    return found;
  }
  // The temporary output must still hold exactly the text the checkpoint
  // counts: its SHA-256, and the header and the records in it.
  std::optional<file_prefix> prefix = read_file_prefix(output_path + ".tmp", state.output.bytes);
  if (!prefix || prefix->hash.hex_so_far() != output_sha256 ||
      prefix->empty_lines.pairs() != state.output.records + 1) {
    problem = "counts text that " + base_name(output_path) + ".tmp no longer holds";
    return found;
  }
  found.input_sha256 = input_sha256;
  found.input_size = input_size;
  found.output_hash = std::make_shared<sha256>(std::move(prefix->hash));
  found.state = state;
  return found;
}

std::vector<checkpoint_summary> checkpoints_in(const std::string& directory) {
  std::vector<checkpoint_summary> found;
  std::error_code error;
  const std::filesystem::path where = directory.empty() ? "." : directory;
  constexpr std::string_view suffix = ".checkpoint";
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(where, error)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > suffix.size() && name.ends_with(suffix)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::string problem;
    const std::optional<std::string> file =
        checkpoint_file_text((where / name).string(), problem);
    const std::optional<std::string> body = file ? unsealed(*file) : std::nullopt;
    if (!body) continue;
    std::istringstream lines(*body);
    std::string title, key, bytes, records;
    checkpoint_summary c;
    c.list = name.substr(0, name.size() - suffix.size());
    std::getline(lines, title);
    if (title != checkpoint_title && title != part_checkpoint_title) continue;
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream words(line);
      words >> key;
      if (key == "run") std::getline(words >> std::ws, c.run);
      else if (key == "input") words >> c.input;
      else if (key == "output") words >> c.header.order >> c.header.points >> c.header.rows;
      else if (key == "done") words >> c.input_records;
      else if (key == "values") words >> c.input_values;
    }
    found.push_back(c);
  }
  return found;
}

namespace {

// Writes `text` to `path` durably: a temporary file synced, renamed over
// `path`, then the directory synced so that the rename itself is kept.
void replace_file_durably(const std::string& directory, const std::string& path,
                          const std::string& text) {
  // The temporary name is the stage's own: made new, never through a link.
  const std::string temp = path + ".tmp";
  ::unlink(temp.c_str());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) throw list_error(path + ": cannot create: " + std::strerror(errno));
  std::size_t at = 0;
  while (at < text.size()) {
    const ssize_t w = ::write(fd, text.data() + at, text.size() - at);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      const int e = errno;
      ::close(fd);
      throw list_error(path + ": write failed: " + std::strerror(e));
    }
    at += static_cast<std::size_t>(w);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0)
    throw list_error(path + ": write failed: " + std::strerror(errno));
  if (std::rename(temp.c_str(), path.c_str()) != 0)
    throw list_error(path + ": cannot put in place: " + std::strerror(errno));
  const int dir = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

}  // namespace

std::string checkpoint_path(const std::string& list_path) { return list_path + ".checkpoint"; }


namespace {

checkpoint_found resumable_state(const pass_context& run, const list_reader& in,
                                 const std::string& output_path, const list_header& header) {
  if (!run.checkpoint) return {};
  if (run.checkpoint->resume) {
    checkpoint_found found = find_checkpoint(*run.checkpoint, in.name(), output_path, header);
    if (found.state) return found;
  }
  // A stage that starts afresh leaves no checkpoint of an earlier run behind.
  std::remove(checkpoint_path(output_path).c_str());
  return {};
}

}  // namespace

stage_output::stage_output(const pass_context& run, list_reader& in,
                           const std::string& output_path, const list_header& header,
                           value_format format)
    : plan_(run.checkpoint), directory_(run.directory), header_(header) {
  checkpoint_found found = resumable_state(run, in, output_path, header);
  resume_from_ = found.state;
  if (resume_from_)
    out_.emplace(output_path, format, run.stats, header, resume_from_->output);
  else
    out_.emplace(output_path, format, run.stats);
  sink_.emplace(*out_, format);
  stats_ = run.stats;
  if (resume_from_) {
    input_line_ = input_line(in.name(), found.input_sha256, found.input_size);
    out_->hash_text(std::move(*found.output_hash), resume_from_->output.records + 1);
    saved_ = true;
    resumed_ = done_ = saved_done_ = resume_from_->input_records;
    resumed_values_ = values_done_ = saved_values_ = resume_from_->input_values;
    in.skip_records(resumed_);
  } else {
    if (plan_) {
      // The input's SHA-256, which every checkpoint names, is made while
      // the stage runs.
      out_->hash_text(sha256());
      input_hash_ = std::async(std::launch::async,
                               [path = in.name(), memo = plan_->digests] { return input_line(path, memo); });
    }
    out_->write_list_header(header);
  }
  final_ = out_->mark();
  last_save_ = monotonic_seconds();
  check_stop();
}

stage_output::~stage_output() {
  if (finished_) return;
  if (saved_) {
    // The output that a checkpoint counts is kept, and the checkpoint
    // brought up to the last input record done.
    try {
      if (done_ != saved_done_ || values_done_ != saved_values_) save();
    } catch (const error&) {
    }
    out_->keep_temporary();
  }
  else if (plan_)
    std::remove(checkpoint_path(out_->name()).c_str());
}

void stage_output::check_stop() {
  if (!plan_ || !plan_->stop) return;
  if (const int signal_number = plan_->stop->load(std::memory_order_relaxed)) stop(signal_number);
}

void stage_output::input_done(long long count) {
  done_ += count;
  values_done_ = 0;
  show_progress(0, 1);
  output_final();
}

void stage_output::part_done(long long values, long long of) {
  values_done_ = values;
  show_progress(values, of);
  output_final();
}

void stage_output::output_final() {
  final_ = out_->mark();
  if (!plan_) return;
  check_stop();
  const double now = monotonic_seconds();
  if (now - last_save_ >= plan_->interval_seconds) {
    save();
    last_save_ = now;
  }
}

void stage_output::show_progress(long long values, long long of) noexcept {
  if (!stats_) return;
  const long long part = of > 0 ? values * work_per_record / of : 0;
  stats_->work_done.store(done_ * work_per_record + part, std::memory_order_relaxed);
}

void stage_output::save() {
  if (input_line_.empty()) input_line_ = input_hash_.get();
  out_->sync();
  // The checkpoint counts the output up to final_; what is written after it
  // belongs to a record not yet done. Its hash is that of the text to final_
  // when nothing follows, as at every save but one inside a record's jobs.
  replace_file_durably(directory_, checkpoint_path(out_->name()),
                       checkpoint_text(plan_->run, input_line_, header_,
                                       {done_, final_, values_done_}, final_sha256()));
  saved_ = true;
  saved_done_ = done_;
  saved_values_ = values_done_;
}

std::string stage_output::final_sha256() const {
  if (out_->mark().bytes == final_.bytes) return out_->text_sha256();
  // Text of a record not yet done follows: the counted part, read back.
  const std::optional<file_prefix> prefix = read_file_prefix(out_->temporary_name(), final_.bytes);
  if (!prefix) throw list_error(out_->name() + ": cannot read back " + out_->temporary_name());
  return prefix->hash.hex_so_far();
}

void stage_output::save_progress() {
  if (!plan_) return;
  save();
  out_->keep_temporary();
}

void stage_output::stop(int signal_number) {
  save();
  out_->keep_temporary();
  throw stage_stopped(signal_number);
}

record_counter stage_output::finish(list_end end) {
  out_->write_list_end(end);
  out_->commit();
  finished_ = true;
  if (plan_) std::remove(checkpoint_path(out_->name()).c_str());
  return out_->counter();
}

}  // namespace arcs
