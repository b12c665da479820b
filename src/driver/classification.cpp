// One classification in its directory: the stages of its plan in order,
// each printing its progress text, running its pass (or, when resuming,
// taking its complete list as it stands) and printing its closing line;
// then the results beside the final lists and the run summary.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "arclist/arclist.h"
#include "arclist/user_file.h"
#include "base/clock.h"
#include "driver/driver.h"
#include "driver/estimate.h"
#include "driver/earlier_run.h"
#include "driver/export.h"
#include "driver/kept_lists.h"
#include "driver/manifest.h"
#include "driver/parts.h"
#include "driver/progress.h"
#include "driver/results.h"
#include "driver/run_directory.h"
#include "driver/signals.h"
#include "driver/stage_plan.h"
#include "driver/summary.h"
#include "engine/checkpoint.h"
#include "identify/invariants.h"
#include "passes/reject_pass.h"

#ifndef ARCS_VERSION
#define ARCS_VERSION "unknown"
#endif

namespace arcs {
namespace {

class classification {
 public:
  classification(const run_answers& answers, const run_options& options, std::FILE* out)
      : a_(answers),
        options_(options),
        out_(out),
        directory_(options.directory, options.part == 0),
        field_(make_field(answers.q, answers.listing)),
        window_(options.threads),
        checkpoints_{std::to_string(answers.listing) + " " + std::to_string(answers.q) + " " +
                         std::to_string(answers.r) + " " + std::to_string(answers.n),
                     options.resume, options.checkpoint_seconds, options.stop, &digests_},
        engine_(options.engine ? options.engine(field_, window_) : nullptr),
        run_{field_, window_, options.directory, nullptr, &checkpoints_, engine_.get()},
        plan_(plan_stages(answers, field_.proper_prime_power(), options.part > 0)),
        lists_(plan_.lists()),
        kept_(&digests_),
        manifest_(run_.path(manifest_name(answers)), &digests_) {
    // Under MPI rank 0 stops on its own, between the results it writes;
    // alone, the window's long jobs give up on a stop.
    if (engine_)
      engine_->watch_stop(options.stop);
    else
      window_.watch_stop(options.stop);
  }

  // The counts of the final lists and the mass.
  run_report report() const {
    run_report report;
    const auto count = [&](const std::string& list) {
      const auto found = written_.find(list);
      return found == written_.end() ? -1LL : found->second;
    };
    const int q = a_.q, r = a_.r, n = a_.n;
    report.classes = std::max(0LL, count(list_name(list_kind::arc, q, r, n)));
    report.classes_pgammal = count(list_name(list_kind::archo, q, r, n));
    report.complete = count(list_name(list_kind::complete, q, r, n));
    report.complete_pgammal = count(list_name(list_kind::completo, q, r, n));
    if (!masses_.empty()) report.arcs = masses_.front().arcs.get_str();
    report.every_list_kept = options_.resume && kept_.size() == lists_.size();
    for (const std::string& name : plan_.final_lists()) {
      if (count(name) < 0) continue;
      run_report::final_list list{name, count(name), {}};
      for (const list_mass& mass : masses_)
        if (mass.list == list.name) list.arcs = mass.arcs.get_str();
      report.lists.push_back(list);
    }
    return report;
  }

  void run() {
    const stopwatch clock;
    check_output_paths();
    if (options_.part > 0) {
      run_part_of_final();
      write_summary(clock.seconds());
      return;
    }
    read_manifests();
    if (!options_.resume && !options_.earlier_checked)
      check_earlier_work(directory_.path(), directory_.shown(), {a_}, options_.restart);
    // The estimate shows what it keeps in its table.
    if (options_.resume) find_kept_lists(!options_.estimate);
    start_manifest();
    if (options_.estimate) {
      estimate_stages();
      manifest_.wait();
      write_summary(clock.seconds());
      return;
    }
    // The final dimension (from 2 on) whole or joined from its parts; on
    // the line, the seeds' dimension 1 is the final one.
    const bool joined = options_.merge > 0 && a_.r > 1;
    for (const dimension_stage& stage : plan_.dimensions)
      if (joined && stage.dimension == a_.r)
        merge_stage(stage);
      else
        dimension(stage);
    for (const final_stage& stage : plan_.finals) final(stage);
    extras();
    manifest_.wait();
    write_summary(clock.seconds());
  }

 private:
  // --estimate: the stages in order while they are kept or cheap, then the
  // samples of the first that is not and of every later one, and the table
  // on standard error after the stage lines.
  void estimate_stages() {
    run_estimate estimate(run_, options_, plan_);
    const std::size_t dimensions = plan_.dimensions.size();
    for (std::size_t i = 0; i < lists_.size(); ++i) {
      const bool kept = i < kept_.size();
      if (!estimate.runs(i, kept)) {
        estimate.sample_from(i);
        break;
      }
      const std::size_t first = rows_.size();
      if (i < dimensions)
        dimension(plan_.dimensions[i]);
      else
        final(plan_.finals[i - dimensions]);
      estimate.ran(i, kept, rows_, first);
    }
    std::fflush(out_);
    const std::string run = "arcs -l " + std::to_string(a_.listing) + " -q " +
                            std::to_string(a_.q) + " -r " + std::to_string(a_.r) + " -n " +
                            std::to_string(a_.n);
    std::fputs(estimate.text(run).c_str(), stderr);
  }

  // A part of the final dimension. The lists before it are the parts'
  // common input: a part that finds them verified works under a shared lock
  // beside the other parts; one that does not makes them under the
  // exclusive lock first (or waits while another part does).
  void run_part_of_final() {
    const int r = a_.r, part = options_.part, parts = options_.parts;
    for (bool noted = false;; noted = true) {
      if (directory_.try_lock(false)) {
        read_manifests();
        find_kept_lists(false);
        if (kept_.size() == lists_.size()) {
          for (const dimension_stage& stage : plan_.dimensions) dimension(stage);
          break;
        }
        directory_.unlock();
      }
      if (directory_.try_lock(true)) {
        kept_.clear();
        read_manifests();
        find_kept_lists(true);
        start_manifest();
        for (const dimension_stage& stage : plan_.dimensions) dimension(stage);
        manifest_.wait();
        if (!directory_.try_lock(false))
          throw run_error(directory_.shown() + ": cannot share the lock of the directory");
        break;
      }
      if (!noted)
        std::fprintf(stderr, "arcs: part %d of %d waits for the lists before dimension %d in %s\n",
                     part, parts, r, directory_.shown().c_str());
      if (options_.stop)
        if (const int signal_number = options_.stop->load())
          throw stage_stopped(signal_number, std::string("stopped by ") +
                                                 signal_name(signal_number) + " before part " +
                                                 std::to_string(part) + " of " +
                                                 std::to_string(parts));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const std::string text = "dim" + std::to_string(r) + ", part " + std::to_string(part) +
                             " of " + std::to_string(parts) + " - wait!...";
    print(text);
    stage_stats stats;
    record_counter count;
    const int before = a_.n - 1;
    const long long input_records = complete_list_records(
        run_.path(list_name(list_kind::arc, a_.q, r - 1, before)), {a_.q, before, r});
    const double seconds = timed_stage(
        "part " + std::to_string(part) + " of " + std::to_string(parts) + " of dimension " +
            std::to_string(r),
        stats, [&] { count = run_part(run_, a_, part, parts, input_records, ARCS_VERSION); },
        ": run the part again to do it");
    print_file_size(out_, count);
    rows_.push_back({"part", r, a_.n, "PGL", stats.records_read.load(), count.value(), seconds,
                     peak_memory_kib(), stats.bytes_read.load(), stats.bytes_written.load()});
  }

  // The final dimension joined from its parts, with the lines of a run
  // that made it whole.
  void merge_stage(const dimension_stage& stage) {
    const int r = stage.dimension;
    const long long held = kept_.take(stage.list, run_.path(stage.list));
    print(stage.phase1_text);
    print("done\n");
    rows_.push_back({"phase1", r, stage.points, "PGL", 0, 0, 0.0, peak_memory_kib()});
    print(stage.phase2_text);
    if (held != not_complete) {
      list_written(stage.list, "phase2", r, stage.points, "PGL", held);
      return;
    }
    stage_stats stats;
    record_counter count;
    const long long input_records =
        complete_list_records(run_.path(stage.input), {a_.q, stage.points - 1, r});
    const double seconds = timed_stage(
        "the join of the parts of dimension " + std::to_string(r), stats,
        [&] { count = merge_parts(run_, a_, options_.merge, input_records); }, "");
    print_file_size(out_, count);
    rows_.push_back({"phase2", r, stage.points, "PGL", 0, count.value(), seconds,
                     peak_memory_kib(), 0, stats.bytes_written.load()});
    written_[stage.list] = count.value();
    record_list(stage.list);
  }

  // A phase-1 stage followed by its phase-2 stage: dimension d, whose list
  // is what resuming looks for. Without the work file both run as one stream.
  void dimension(const dimension_stage& stage) {
    const int d = stage.dimension, points = stage.points;
    const long long held = kept_.take(stage.list, run_.path(stage.list));
    if (held != not_complete) {
      print(stage.phase1_text);
      print("done\n");
      rows_.push_back({"phase1", d, points, "PGL", 0, 0, 0.0, peak_memory_kib()});
      print(stage.phase2_text);
      list_written(stage.list, "phase2", d, points, "PGL", held);
      return;
    }
    if (options_.no_work_file) {
      fused_stage(stage);
      record_list(stage.list);
      return;
    }
    // A checkpoint of phase 2 is kept only once its work file is complete:
    // phase 1 need not run again.
    const bool phase2_saved =
        options_.resume && find_checkpoint(checkpoints_, run_.path(work_file_name),
                                           run_.path(stage.list), stage.header)
                               .state.has_value();
    if (phase2_saved) {
      print(stage.phase1_text);
      print("done\n");
      rows_.push_back({"phase1", d, points, "PGL", 0, 0, 0.0, peak_memory_kib()});
    } else {
      // The work file of an earlier run is made again: it goes first, so that
      // the disk never holds two, and with it any checkpoint of the list
      // made from it.
      std::remove(run_.path(work_file_name).c_str());
      std::remove(checkpoint_path(run_.path(stage.list)).c_str());
      ::unlink((run_.path(stage.list) + ".tmp").c_str());
      run_stage("phase1", d, points, "PGL", stage.phase1_text, [&] {
        stage.phase1(run_, d, points);
        return std::optional<record_counter>();
      });
    }
    run_stage("phase2", d, points, "PGL", stage.phase2_text,
              [&] { return std::optional<record_counter>(reject_pass(run_, d)); });
    written_[stage.list] = rows_.back().written;
    record_list(stage.list);
  }

  // Both phases of dimension d in one stream, with the lines of both. The
  // phase1 row holds what the extension read and the candidates it made, and
  // the stage's time; the phase2 row the candidates tested and the list.
  void fused_stage(const dimension_stage& stage) {
    const int d = stage.dimension, points = stage.points;
    print(stage.phase1_text);
    stage_stats stats;
    fused_counts counts;
    const double seconds = timed_stage("phases 1 and 2 of dimension " + std::to_string(d), stats,
                                       [&] { counts = stage.fused(run_, d, points); });
    print("done\n");
    print(stage.phase2_text);
    print_file_size(out_, counts.kept);
    const long memory = peak_memory_kib();
    rows_.push_back({"phase1", d, points, "PGL", stats.records_read.load(), counts.candidates,
                     seconds, memory, stats.bytes_read.load(), 0});
    rows_.push_back({"phase2", d, points, "PGL", counts.candidates, stats.records_written.load(),
                     0.0, memory, 0, stats.bytes_written.load()});
    written_[stage.list] = rows_.back().written;
  }

  // A stage that reads a final list and writes another.
  void final(const final_stage& stage) {
    const long long held = kept_.take(stage.list, run_.path(stage.list));
    if (held != not_complete) {
      print(stage.text);
      list_written(stage.list, stage.name, a_.r, a_.n, stage.group, held);
      return;
    }
    run_stage(stage.name, a_.r, a_.n, stage.group, stage.text,
              [&] { return std::optional<record_counter>(stage.pass(run_, a_.r, a_.n)); });
    written_[stage.list] = rows_.back().written;
    record_list(stage.list);
  }

  // The count line and summary row of a list that resuming kept.
  void list_written(const std::string& list, const char* stage, int d, int points,
                    const char* group, long long held) {
    print_file_size(out_, record_counter::of(held));
    rows_.push_back({stage, d, points, group, 0, held, 0.0, peak_memory_kib()});
    written_[list] = held;
  }

  // The files written after the last stage, checked before the first.
  void check_output_paths() const {
    if (!options_.summary_path.empty()) check_user_file(options_.summary_path);
    if (options_.stabilisers)
      check_output_path(run_.path(list_name(list_kind::stabilisers, a_.q, a_.r, a_.n)));
    if (options_.invariants) {
      if (const std::optional<std::string> problem = invariants_refused(a_.q, a_.r))
        throw list_error(*problem);
      check_output_path(run_.path(list_name(list_kind::invariants, a_.q, a_.r, a_.n)));
    }
    if (options_.export_gap)
      check_output_path(run_.path(export_file_name(export_format::gap, a_.q, a_.r, a_.n)));
    if (options_.export_json)
      check_output_path(run_.path(export_file_name(export_format::json, a_.q, a_.r, a_.n)));
  }

  // The files beside the final lists that the options ask for, each named
  // in the manifest with the options that shaped it. Resuming leaves one
  // as it is where the manifest names it so; the others are written again.
  void extras() {
    const int q = a_.q, r = a_.r, n = a_.n;
    const std::string with_stabilisers = options_.stabilisers ? " --stabilisers" : "";
    struct walk_file {
      bool asked;
      std::string name, options;
      bool write = false;
    };
    walk_file files[] = {
        {options_.stabilisers, list_name(list_kind::stabilisers, q, r, n), "--stabilisers"},
        {options_.export_gap, export_file_name(export_format::gap, q, r, n),
         "--export gap" + with_stabilisers},
        {options_.export_json, export_file_name(export_format::json, q, r, n),
         "--export json" + with_stabilisers}};
    // The mass check is made again whenever stabilisers are asked for.
    bool walk = options_.stabilisers;
    for (walk_file& f : files) walk |= f.write = f.asked && !extra_kept(f.name, f.options);
    if (walk)
      results_stage(options_.stabilisers ? "stabilisers" : "export",
                    [&] { final_results(files[0].write, files[1].write, files[2].write); });
    for (const walk_file& f : files)
      if (f.write) manifest_.add_extra(f.name, run_.path(f.name), f.options);
    if (!options_.invariants) return;
    // The children column reads the list of one point more where it is there.
    const std::string larger = list_name(list_kind::arc, q, r, n + 1);
    struct stat info {};
    const std::string options = ::stat(run_.path(larger).c_str(), &info) == 0
                                    ? "--invariants with " + larger : "--invariants";
    const std::string inv = list_name(list_kind::invariants, q, r, n);
    if (extra_kept(inv, options)) return;
    results_stage("invariants",
                  [&] { write_invariants(options_.directory, field_, r, n, options_.stop); });
    manifest_.add_extra(inv, run_.path(inv), options);
  }

  // Whether resuming leaves the file `name` beside the final lists as it
  // is: every list was kept, and this run's manifest names the file as it
  // stands, made with `options`. It is then entered in the new manifest.
  bool extra_kept(const std::string& name, const std::string& options) {
    if (!options_.resume || kept_.size() != lists_.size()) return false;
    const auto manifest = kept_.manifests().find(manifest_name(a_));
    if (manifest == kept_.manifests().end()) return false;
    const std::optional<manifest_extra> intact =
        intact_extra(manifest->second, name, run_.path(name), options);
    if (!intact) return false;
    std::fprintf(stderr, "arcs: resuming in %s: %s is left as it is, as its manifest names it\n",
                 directory_.shown().c_str(), name.c_str());
    manifest_.manifest().extras[name] = *intact;
    manifest_.write();
    return true;
  }

  // The stabiliser table and the exports asked for from the final lists,
  // then the mass check on standard error after every specified line.
  void final_results(bool write_stab, bool write_gap, bool write_json) {
    results_context context{field_, a_.r, a_.n, options_.stabilisers, {}};
    for (std::size_t i = 0; i < kept_.size(); ++i)
      if (kept_.unverified(i)) context.unverified.push_back(lists_[i].name);
    std::vector<std::unique_ptr<results_writer>> owned;
    if (write_stab) owned.push_back(stabiliser_table(run_, context));
    if (write_gap) owned.push_back(export_writer(export_format::gap, run_, context, ARCS_VERSION));
    if (write_json)
      owned.push_back(export_writer(export_format::json, run_, context, ARCS_VERSION));
    std::vector<results_writer*> writers;
    for (const auto& w : owned) writers.push_back(w.get());
    stage_stats stats;
    run_.stats = &stats;
    const stopwatch clock;
    results_summary results;
    {
      progress_line live(options_.live_progress, stats);
      const stage_watch watched(options_.watch, options_.stabilisers ? "stabilisers" : "export",
                                stats);
      results = walk_final_lists(run_, context, writers);
    }
    run_.stats = nullptr;
    rows_.push_back({options_.stabilisers ? "stabilisers" : "export", a_.r, a_.n,
                     field_.proper_prime_power() ? "P\u0393L" : "PGL", stats.records_read.load(),
                     results.records, clock.seconds(), peak_memory_kib()});
    std::fflush(out_);
    if (options_.report_mass)
      for (const list_mass& mass : results.masses)
        std::fprintf(stderr, "%s\n", mass_line(mass, a_.q, a_.r, a_.n).c_str());
    masses_ = results.masses;
  }

  void write_summary(double total_seconds) const {
    if (options_.summary_path.empty()) return;
    write_user_file(options_.summary_path, summary_text(ARCS_VERSION, a_, window_.threads(),
                                                        masses_, rows_, total_seconds));
  }

  void print(const std::string& text) {
    std::fputs(text.c_str(), out_);
    check_output(out_);
  }

  void read_manifests() {
    kept_.read_manifests(directory_.path(), directory_.shown(), a_,
                         options_.resume ? "" : manifest_name(a_));
  }

  void find_kept_lists(bool note_it = true) {
    kept_.find(
        lists_, [this](const std::string& name) { return run_.path(name); }, note_words(),
        options_.keep_unverified, note_it, [this](std::size_t i) {
          return checkpoint_note(plan_, i, checkpoints_, run_, options_.no_work_file);
        });
  }

  // A part or a join keeps the lists made before without being asked to
  // resume, and its note says what it is.
  kept_lists::note_words note_words() const {
    const std::string in = " in " + directory_.shown();
    if (options_.part > 0)
      return {"part " + std::to_string(options_.part) + " of " + std::to_string(options_.parts) +
                  in,
              false, ""};
    if (options_.merge > 0)
      return {"join of " + std::to_string(options_.merge) + " parts" + in, false,
              list_name(list_kind::arc, a_.q, a_.r, a_.n)};
    return {"resuming" + in, true, ""};
  }

  // The manifest of this run: the entries of the lists kept, none of the
  // lists to be written again, so that a list of an earlier run is never
  // taken for one of this run.
  void start_manifest() {
    run_manifest& m = manifest_.manifest();
    m.version = ARCS_VERSION;
    m.answers = a_;
    m.lists.clear();
    m.extras.clear();
    for (std::size_t i = 0; i < kept_.size(); ++i) m.lists[lists_[i].name] = kept_.entry(i);
    manifest_.write();
  }

  // Adds a list just put in place to the manifest, while the next stage runs.
  void record_list(const std::string& name) { manifest_.add_list(name, run_.path(name)); }

  // Runs one of the stages that write beside the final lists. A stop ends
  // the run with a line that names it: the lists are whole, and resuming
  // keeps them and goes on from this stage.
  template <class Body>
  void results_stage(const char* stage, Body body) {
    const std::string title = std::string(stage) + " of dimension " + std::to_string(a_.r);
    const auto stopped = [&](int signal_number, const char* where) {
      return stage_stopped(signal_number, std::string("stopped by ") + signal_name(signal_number) +
                                              where + title + ": run again with --resume to go on");
    };
    if (options_.stop)
      if (const int signal_number = options_.stop->load()) throw stopped(signal_number, " before ");
    try {
      body();
    } catch (const error& e) {
      if (e.kind() != error_kind::stopped) throw;
      throw stopped(e.signal_number(), " in ");
    }
  }

  // Runs `body` as the stage `title`, with `stats` as its figures and a
  // progress line; a stop or a lost process ends the run with a line that
  // names the stage. Returns the stage's seconds.
  template <class Body>
  double timed_stage(const std::string& title, stage_stats& stats, Body body,
                     const char* after_stop = checkpoint_saved_text) {
    if (engine_) engine_->set_stage_title(title);
    // A stop asked for between two stages ends the run before the next: the
    // lists so far are whole, and resuming goes on from the first not written.
    if (options_.stop)
      if (const int signal_number = options_.stop->load())
        throw stage_stopped(signal_number, std::string("stopped by ") + signal_name(signal_number) +
                                               " before " + title +
                                               ": run again with --resume to go on");
    run_.stats = &stats;
    const stopwatch clock;
    try {
      progress_line live(options_.live_progress, stats);
      const stage_watch watched(options_.watch, title, stats);
      body();
    } catch (const error& e) {
      if (e.kind() == error_kind::stopped)
        throw stage_stopped(e.signal_number(), std::string("stopped by ") +
                                                   signal_name(e.signal_number()) + " in " +
                                                   title + after_stop);
      if (e.kind() != error_kind::lost || e.reported()) throw;
      throw engine_failure(std::string(e.what()) + " in " + title + checkpoint_saved_text);
    }
    run_.stats = nullptr;
    return clock.seconds();
  }

  // Runs one stage with its own figures; a pass that returns a count ends
  // with the count line, the others with "done".
  template <class Pass>
  void run_stage(const char* stage, int d, int points, const char* group, const std::string& text,
                 Pass pass) {
    print(text);
    stage_stats stats;
    std::optional<record_counter> count;
    const double seconds = timed_stage(std::string(stage) + " of dimension " + std::to_string(d),
                                       stats, [&] { count = pass(); });
    if (count)
      print_file_size(out_, *count);
    else
      print("done\n");
    rows_.push_back({stage, d, points, group, stats.records_read.load(),
                     stats.records_written.load(), seconds, peak_memory_kib(),
                     stats.bytes_read.load(), stats.bytes_written.load()});
  }

  const run_answers a_;
  const run_options& options_;
  std::FILE* out_;
  const run_directory directory_;  // locked for the run's whole life
  const field_context field_;
  thread_window window_;
  digest_memo digests_;  // of the lists, made once each
  checkpoint_plan checkpoints_;
  std::unique_ptr<record_engine> engine_;
  pass_context run_;
  const stage_plan plan_;
  const std::vector<planned_list> lists_;   // every list of the run, in the order written
  kept_lists kept_;                         // what resuming keeps of them
  manifest_keeper manifest_;
  std::vector<stage_row> rows_;
  std::map<std::string, long long> written_;  // the records of each list written or kept
  std::vector<list_mass> masses_;
};

}  // namespace

run_report run_stages(const run_answers& a, const run_options& options, std::FILE* out) {
  // The field context is large: it lives on the heap, not on the caller's stack.
  auto run = std::make_unique<classification>(a, options, out);
  run->run();
  return run->report();
}

}  // namespace arcs
