/*
 * Lets a stage that writes a list stop and later go on from where it was. On construction a
 * stage_output looks for a matching checkpoint, then either reopens the output at the saved mark
 * and skips the input already done, or starts a new list. As the stage reports finished records or
 * parts of one, the output is marked as final up to there and, at intervals or on a stop request,
 * saved. A save syncs the list before it replaces the checkpoint, so the checkpoint never counts
 * output that was not synced. Finishing commits the list and removes the checkpoint.
 */
#include "passes/checkpoint.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace arcs {
namespace {

constexpr const char* checkpoint_title = "arcs stage checkpoint";
// The title of a checkpoint that stands inside a record: an earlier version,
// which would not go on from there, takes it for no checkpoint and runs the
// stage again from its start.
constexpr const char* part_checkpoint_title = "arcs stage checkpoint within a record";

double clock_seconds() {
  // The steady clock is unaffected by changes of the system time; only differences between two
  // readings mean anything.
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

long long file_size(const std::string& path) {
  struct stat st{};
  // A file that cannot be examined has size -1, which is below any byte count a checkpoint may
  // hold, so a missing temporary output rules out resuming.
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

std::string base_name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What identifies the stage's input in its checkpoint: its name and size.
std::string input_line(const std::string& input_path) {
  // Only the base name is used, so the same input still matches when reached through another
  // directory.
  return base_name(input_path) + " " + std::to_string(file_size(input_path));
}

std::string header_line(const list_header& h) {
  return std::to_string(h.order) + " " + std::to_string(h.points) + " " + std::to_string(h.rows);
}

// The checkpoint's text: a title, then one "key value" line each.
std::string checkpoint_text(const std::string& run, const std::string& input,
                            const list_header& header, const checkpoint_state& state) {
  // read_checkpoint expects these lines in exactly this order. After 120 input records, with 4096
  // bytes and 37 records written, the last line is "done 120 4096 37".
  std::string text = std::string(state.input_values > 0 ? part_checkpoint_title : checkpoint_title) +
                     "\nrun " + run + "\ninput " + input + "\noutput " + header_line(header) +
                     "\ndone " + std::to_string(state.input_records) + " " +
                     std::to_string(state.output.bytes) + " " +
                     std::to_string(state.output.records) + "\n";
  if (state.input_values > 0) text += "values " + std::to_string(state.input_values) + "\n";
  return text;
}

// Any mismatch or malformed line gives nullopt rather than an error, and the stage then starts
// from the beginning.
std::optional<checkpoint_state> read_checkpoint(const std::string& run, const std::string& input,
                                                const std::string& output_path,
                                                const list_header& header) {
  std::ifstream file(checkpoint_path(output_path));
  if (!file) return std::nullopt;
  std::string title, run_line, input_text, output_text, done_text;
  // The chain stops at the first failure, so each line is read only after the one before it has
  // matched.
  if (!std::getline(file, title) || (title != checkpoint_title && title != part_checkpoint_title) ||
      !std::getline(file, run_line) ||
      run_line != "run " + run || !std::getline(file, input_text) ||
      input_text != "input " + input || !std::getline(file, output_text) ||
      output_text != "output " + header_line(header) || !std::getline(file, done_text))
    return std::nullopt;
  std::istringstream done(done_text);
  std::string key;
  checkpoint_state state;
  // Zero input records is valid, because a stage may be stopped inside its first one.
  if (!(done >> key >> state.input_records >> state.output.bytes >> state.output.records) ||
      key != "done" || state.input_records < 0 || state.output.records < 0 ||
      state.output.bytes <= 0)
    return std::nullopt;
  // The values line belongs to this title alone, and its count must be positive: a state with zero
  // values is written under the other title.
  if (title == part_checkpoint_title) {
    std::string values_text;
    if (!std::getline(file, values_text)) return std::nullopt;
    std::istringstream values(values_text);
    if (!(values >> key >> state.input_values) || key != "values" || state.input_values <= 0)
      return std::nullopt;
  }
  // The temporary output must still hold everything the checkpoint counts.
  if (file_size(output_path + ".tmp") < state.output.bytes) return std::nullopt;
  return state;
}

// Writes `text` to `path` durably: a temporary file synced, renamed over
// `path`, then the directory synced so that the rename itself is kept.
void replace_file_durably(const std::string& directory, const std::string& path,
                          const std::string& text) {
  // The temporary file sits beside its target, so the rename stays within one file system and
  // readers see either the old text or the new one whole.
  const std::string temp = path + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw list_error(path + ": cannot create: " + std::strerror(errno));
  std::size_t at = 0;
  // write may take only part of the text, so the loop goes on from what was accepted and retries
  // when a signal interrupts it.
  while (at < text.size()) {
    const ssize_t w = ::write(fd, text.data() + at, text.size() - at);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      // Kept before close, which may overwrite errno.
      const int e = errno;
      ::close(fd);
      throw list_error(path + ": write failed: " + std::strerror(e));
    }
    at += static_cast<std::size_t>(w);
  }
  // The contents must reach the disk before the rename, or a crash could leave the final name on
  // an incomplete file.
  if (::fsync(fd) != 0 || ::close(fd) != 0)
    throw list_error(path + ": write failed: " + std::strerror(errno));
  if (std::rename(temp.c_str(), path.c_str()) != 0)
    throw list_error(path + ": cannot put in place: " + std::strerror(errno));
  // An empty directory name means the current one. Failing to open it is not an error, since the
  // new file is already in place.
  const int dir = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

}  // namespace

stage_stopped::stage_stopped(int signal_number)
    : std::runtime_error("stopped by signal " + std::to_string(signal_number)),
      signal_(signal_number) {}

stage_stopped::stage_stopped(int signal_number, const std::string& message)
    : std::runtime_error(message), signal_(signal_number) {}

std::string checkpoint_path(const std::string& list_path) { return list_path + ".checkpoint"; }

std::optional<checkpoint_state> find_checkpoint(const checkpoint_plan& plan,
                                                const std::string& input_path,
                                                const std::string& output_path,
                                                const list_header& header) {
  return read_checkpoint(plan.run, input_line(input_path), output_path, header);
}

namespace {

std::optional<checkpoint_state> resumable_state(const pass_context& run, const list_reader& in,
                                                const std::string& output_path,
                                                const list_header& header) {
  // Without a checkpoint plan nothing is read or removed.
  if (!run.checkpoint) return std::nullopt;
  if (run.checkpoint->resume)
    if (auto state = find_checkpoint(*run.checkpoint, in.name(), output_path, header)) return state;
  // A stage that starts afresh leaves no checkpoint of an earlier run behind.
  std::remove(checkpoint_path(output_path).c_str());
  return std::nullopt;
}

list_writer open_output(const std::string& output_path, value_format format, stage_stats* stats,
                        const list_header& header, const std::optional<checkpoint_state>& state) {
  if (state) return list_writer(output_path, format, stats, header, state->output);
  return list_writer(output_path, format, stats);
}

}  // namespace

// The order of initialisation matters: opening out_ depends on resume_from_, and sink_ writes
// through out_.
stage_output::stage_output(const pass_context& run, list_reader& in,
                           const std::string& output_path, const list_header& header,
                           value_format format)
    : plan_(run.checkpoint),
      directory_(run.directory),
      input_line_(input_line(in.name())),
      header_(header),
      resume_from_(resumable_state(run, in, output_path, header)),
      out_(open_output(output_path, format, run.stats, header, resume_from_)),
      sink_(out_, format) {
  stats_ = run.stats;
  if (resume_from_) {
    saved_ = true;
    resumed_ = done_ = saved_done_ = resume_from_->input_records;
    resumed_values_ = values_done_ = saved_values_ = resume_from_->input_values;
    // Only complete records are skipped. One that was partly done is read again, with
    // resumed_values_ telling how much of it is already in the output.
    in.skip_records(resumed_);
  } else {
    out_.write_list_header(header);
  }
  // The mark comes before check_stop, because a stop request already pending saves a checkpoint
  // that uses it.
  final_ = out_.mark();
  last_save_ = clock_seconds();
  check_stop();
}

stage_output::~stage_output() {
  if (finished_) return;
  if (saved_) {
    // The output that a checkpoint counts is kept, and the checkpoint
    // brought up to the last input record done.
    try {
      // After a stop the counts already agree, so nothing is saved twice. A list_error is
      // swallowed because a destructor may run while another exception is passing.
      if (done_ != saved_done_ || values_done_ != saved_values_) save();
    } catch (const list_error&) {
    }
    out_.keep_temporary();
  }
  else if (plan_)
    std::remove(checkpoint_path(out_.name()).c_str());
}

// The flag holds a signal number, with 0 for no request. When it is set, this call does not return
// but throws from stop.
void stage_output::check_stop() {
  if (!plan_ || !plan_->stop) return;
  if (const int signal_number = plan_->stop->load(std::memory_order_relaxed)) stop(signal_number);
}

void stage_output::input_done(long long count) {
  done_ += count;
  // The count of values belongs to the record in progress, so it starts again at zero for the next
  // one.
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
  // Marking first makes a stop or save just below count the output that was just completed.
  final_ = out_.mark();
  if (!plan_) return;
  check_stop();
  const double now = clock_seconds();
  if (now - last_save_ >= plan_->interval_seconds) {
    save();
    last_save_ = now;
  }
}

void stage_output::show_progress(long long values, long long of) noexcept {
  if (!stats_) return;
  // With 3 records done and 2 of 8 values of the next, the total is 3.25 times work_per_record. A
  // zero `of` adds nothing and avoids the division.
  const long long part = of > 0 ? values * work_per_record / of : 0;
  stats_->work_done.store(done_ * work_per_record + part, std::memory_order_relaxed);
}

void stage_output::save() {
  // The list goes to disk before the checkpoint that counts it. The saved_ fields change only once
  // both have succeeded. Callers must have a plan.
  out_.sync();
  replace_file_durably(directory_, checkpoint_path(out_.name()),
                       checkpoint_text(plan_->run, input_line_, header_, {done_, final_, values_done_}));
  saved_ = true;
  saved_done_ = done_;
  saved_values_ = values_done_;
}

void stage_output::save_progress() {
  if (!plan_) return;
  save();
  // Keeps the temporary output in existence after the writer is gone, since the checkpoint is
  // useless without it.
  out_.keep_temporary();
}

void stage_output::stop(int signal_number) {
  // If saving fails, its list_error leaves here in place of stage_stopped.
  save();
  out_.keep_temporary();
  throw stage_stopped(signal_number);
}

record_counter stage_output::finish(list_end end) {
  out_.write_list_end(end);
  out_.commit();
  // Set only after the commit, so that if writing the end or committing throws, the destructor
  // still treats the output as unfinished.
  finished_ = true;
  if (plan_) std::remove(checkpoint_path(out_.name()).c_str());
  return out_.counter();
}

}  // namespace arcs
