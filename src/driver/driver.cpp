#include "driver/driver.h"

#include <getopt.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "arclist/arclist.h"
#include "arclist/checksum.h"
#include "arclist/user_file.h"
#include "driver/census.h"
#include "driver/export.h"
#include "driver/manifest.h"
#include "driver/parts.h"
#include "driver/progress.h"
#include "driver/results.h"
#include "driver/run_directory.h"
#include "driver/signals.h"
#include "field/gf.h"
#include "identify/identify.h"
#include "identify/invariants.h"
#include "engine/checkpoint.h"
#ifdef ARCS_MPI
#include "mpi/mpi_engine.h"
#endif
#include "passes/complete_pass.h"
#include "passes/stage_jobs.h"
#include "passes/extend_pass.h"
#include "passes/fused_pass.h"
#include "engine/parallel.h"
#include "passes/pgamma_pass.h"
#include "passes/reject_pass.h"
#include "passes/seed_pass.h"

#ifndef ARCS_VERSION
#define ARCS_VERSION "unknown"
#endif

namespace arcs {
namespace {

constexpr const char* accepted_listing = "1 for the A-list, 2 for the B-list";
constexpr const char* accepted_q =
    "a field order: 2, 3, 4, 5, 7, 8, 9, 11, 13, 16, 17, 19, 23, 25, 27, 29, 31 or 32";
constexpr const char* accepted_r = "1 .. 7";

std::string accepted_n(const run_answers& a) {
  return "r + 3 .. q + 2, here " + std::to_string(a.r + 3) + " .. " + std::to_string(a.q + 2);
}

std::string rejected(const char* name, int value, const std::string& accepted) {
  return std::string(name) + " = " + std::to_string(value) + " is not accepted (accepted: " +
         accepted + ")";
}

void final_prompt() {
  std::fputs("Press `Enter' to finish", stdout);
  check_output(stdout);
  std::getchar();
  std::getchar();
}

long peak_memory_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// One row of the run summary.
struct stage_row {
  std::string stage;
  int dimension;
  int points;
  const char* group;
  long long read;
  long long written;
  double seconds;
  long memory_kib;
  long long bytes_read = 0;
  long long bytes_written = 0;
};

// One classification: its answers and options, its field and thread window,
// and the rows of its summary. Each stage prints its progress text, runs
// its pass (or, when resuming, takes its complete list as it stands) and
// prints its closing line.
class classification {
 public:
  classification(const run_answers& answers, const run_options& options, std::FILE* out)
      : a_(answers),
        options_(options),
        out_(out),
        directory_(options.directory, options.part == 0),
        field_(make_field(answers.q, answers.listing)),
        window_(options.threads),
        plan_{std::to_string(answers.listing) + " " + std::to_string(answers.q) + " " +
                  std::to_string(answers.r) + " " + std::to_string(answers.n),
              options.resume, options.checkpoint_seconds, options.stop},
        engine_(options.engine ? options.engine(field_, window_) : nullptr),
        run_{field_, window_, options.directory, nullptr, &plan_, engine_.get()},
        manifest_(run_.path(manifest_name(answers))) {
    // Under MPI rank 0 stops on its own, between the results it writes;
    // alone, the window's long jobs give up on a stop.
    if (engine_)
      engine_->watch_stop(options.stop);
    else
      window_.watch_stop(options.stop);
  }

  // The counts of the final lists from the summary rows, and the mass.
  run_report report() const {
    run_report report;
    for (const stage_row& row : rows_) {
      if (row.stage == "phase2" && row.dimension == a_.r) report.classes = row.written;
      if (row.stage == "pgamma") report.classes_pgammal = row.written;
      if (row.stage == "complete") report.complete = row.written;
      if (row.stage == "completo") report.complete_pgammal = row.written;
    }
    if (!masses_.empty()) report.arcs = masses_.front().arcs.get_str();
    for (const stage_row& row : rows_) {
      const char* prefix = row.stage == "pgamma"     ? "archo-"
                           : row.stage == "complete" ? "complete-"
                           : row.stage == "completo" ? "completo-"
                           : row.stage == "phase2" && row.dimension == a_.r ? "arc-"
                                                                            : nullptr;
      if (!prefix) continue;
      run_report::final_list list{arc_list_name(prefix, a_.q, a_.r, a_.n), row.written, {}};
      for (const list_mass& mass : masses_)
        if (mass.list == list.name) list.arcs = mass.arcs.get_str();
      report.lists.push_back(list);
    }
    return report;
  }

  void run() {
    const auto start = std::chrono::steady_clock::now();
    const int q = a_.q, r = a_.r, n = a_.n;
    check_output_paths();
    plan_lists();
    if (options_.part > 0) {
      run_part_of_final();
      write_summary(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      return;
    }
    read_manifests();
    if (options_.resume) find_kept_lists();
    start_manifest();
    // The final dimension (from 2 on) whole or joined from its parts; on
    // the line, the seeds' dimension 1 is the final one.
    const int before = n - 1;
    lower_dimensions(r == 1 || options_.merge == 0 ? r : r - 1);
    if (options_.merge > 0) merge_stage(before);
    const bool proper_power = field_.proper_prime_power();
    const std::string dimension_text = "dim" + std::to_string(r);
    if (proper_power)
      final_stage("pgamma", "P\u0393L", dimension_text + ", pgamma - wait!...",
                  arc_list_name("archo-", q, r, n), [&] { return pgamma_pass(run_, r, n); });
    if (r > 1) {
      final_stage("complete", "PGL", dimension_text + ", complete wait!...",
                  arc_list_name("complete-", q, r, n),
                  [&] { return complete_pass(run_, final_list::arc, r, n); });
      if (proper_power)
        final_stage("completo", "P\u0393L", dimension_text + ", completo wait!...",
                    arc_list_name("completo-", q, r, n),
                    [&] { return complete_pass(run_, final_list::archo, r, n); });
    }
    if (options_.stabilisers || options_.export_gap || options_.export_json) final_results();
    if (options_.invariants) write_invariants(options_.directory, field_, r, n);
    manifest_.wait();
    write_summary(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }

 private:
  // Dimensions 1 .. last; dimension d has arcs of n - r + d points.
  void lower_dimensions(int last) {
    int points = a_.n - a_.r + 1;
    if (last >= 1)
      dimension(1, points, [&] { seed_pass(run_, points); },
                [&] { return seed_reject_pass(run_, points); });
    for (int d = 2; d <= last; ++d) {
      // The extension pass of dimension d reads the list of d - 1.
      const int before = points;
      dimension(d, ++points, [&, d, before] { extend_pass(run_, d, before); },
                [&, d, before] { return extend_reject_pass(run_, d, before); });
    }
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
          lower_dimensions(r - 1);
          break;
        }
        directory_.unlock();
      }
      if (directory_.try_lock(true)) {
        kept_.clear();
        kept_entries_.clear();
        kept_verified_.clear();
        read_manifests();
        find_kept_lists(true);
        start_manifest();
        lower_dimensions(r - 1);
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
        run_.path(arc_list_name("arc-", a_.q, r - 1, before)), {a_.q, before, r});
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
  void merge_stage(int before) {
    const int r = a_.r;
    const std::string list = arc_list_name("arc-", a_.q, r, a_.n);
    const long long held = resumable(list);
    const std::string phase1_text = "dim" + std::to_string(r) + ", phase1 - wait!...";
    const std::string phase2_text = "dim" + std::to_string(r) + ", phase2 - wait!...";
    print(phase1_text);
    print("done\n");
    rows_.push_back({"phase1", r, a_.n, "PGL", 0, 0, 0.0, peak_memory_kib()});
    print(phase2_text);
    if (held != not_complete) {
      print_file_size(out_, record_counter::of(held));
      rows_.push_back({"phase2", r, a_.n, "PGL", 0, held, 0.0, peak_memory_kib()});
      return;
    }
    stage_stats stats;
    record_counter count;
    const long long input_records =
        complete_list_records(run_.path(arc_list_name("arc-", a_.q, r - 1, before)),
                              {a_.q, before, r});
    const double seconds = timed_stage(
        "the join of the parts of dimension " + std::to_string(r), stats,
        [&] { count = merge_parts(run_, a_, options_.merge, input_records); }, "");
    print_file_size(out_, count);
    rows_.push_back({"phase2", r, a_.n, "PGL", 0, count.value(), seconds, peak_memory_kib(), 0,
                     stats.bytes_written.load()});
    record_list(list);
  }

  // A phase-1 stage followed by its phase-2 stage: dimension d, whose list
  // arc-q-d-points.txt is what resuming looks for. Without the work file
  // both run as the one stream `fused`.
  template <class Phase1, class Fused>
  void dimension(int d, int points, Phase1 phase1, Fused fused) {
    const std::string list = arc_list_name("arc-", a_.q, d, points);
    const long long held = resumable(list);
    const std::string phase1_text = "dim" + std::to_string(d) + ", phase1 - wait!...";
    const std::string phase2_text = "dim" + std::to_string(d) + ", phase2 - wait!...";
    if (held != not_complete) {
      print(phase1_text);
      print("done\n");
      rows_.push_back({"phase1", d, points, "PGL", 0, 0, 0.0, peak_memory_kib()});
      print(phase2_text);
      print_file_size(out_, record_counter::of(held));
      rows_.push_back({"phase2", d, points, "PGL", 0, held, 0.0, peak_memory_kib()});
      return;
    }
    if (options_.no_work_file) {
      fused_stage(d, points, phase1_text, phase2_text, fused);
      record_list(list);
      return;
    }
    // A checkpoint of phase 2 is kept only once its work file is complete:
    // phase 1 need not run again.
    const bool phase2_saved =
        options_.resume &&
        find_checkpoint(plan_, run_.path(work_file_name), run_.path(list), {a_.q, points, d + 1})
            .state.has_value();
    if (phase2_saved) {
      print(phase1_text);
      print("done\n");
      rows_.push_back({"phase1", d, points, "PGL", 0, 0, 0.0, peak_memory_kib()});
    } else {
      // The work file of an earlier run is made again: it goes first, so that
      // the disk never holds two, and with it any checkpoint of the list
      // made from it.
      std::remove(run_.path(work_file_name).c_str());
      std::remove(checkpoint_path(run_.path(list)).c_str());
      run_stage("phase1", d, points, "PGL", phase1_text, [&] {
        phase1();
        return std::optional<record_counter>();
      });
    }
    run_stage("phase2", d, points, "PGL", phase2_text,
              [&] { return std::optional<record_counter>(reject_pass(run_, d)); });
    record_list(list);
  }

  // Both phases of dimension d in one stream, with the lines of both. The
  // phase1 row holds what the extension read and the candidates it made, and
  // the stage's time; the phase2 row the candidates tested and the list.
  template <class Fused>
  void fused_stage(int d, int points, const std::string& phase1_text,
                   const std::string& phase2_text, Fused fused) {
    print(phase1_text);
    stage_stats stats;
    fused_counts counts;
    const double seconds = timed_stage("phases 1 and 2 of dimension " + std::to_string(d), stats,
                                       [&] { counts = fused(); });
    print("done\n");
    print(phase2_text);
    print_file_size(out_, counts.kept);
    const long memory = peak_memory_kib();
    rows_.push_back({"phase1", d, points, "PGL", stats.records_read.load(), counts.candidates,
                     seconds, memory, stats.bytes_read.load(), 0});
    rows_.push_back({"phase2", d, points, "PGL", counts.candidates, stats.records_written.load(),
                     0.0, memory, 0, stats.bytes_written.load()});
  }

  // A stage that reads the final list and writes `list` (pgamma, complete, completo).
  template <class Pass>
  void final_stage(const char* stage, const char* group, const std::string& text,
                   const std::string& list, Pass pass) {
    const long long held = resumable(list);
    if (held != not_complete) {
      print(text);
      print_file_size(out_, record_counter::of(held));
      rows_.push_back({stage, a_.r, a_.n, group, 0, held, 0.0, peak_memory_kib()});
      return;
    }
    run_stage(stage, a_.r, a_.n, group, text,
              [&] { return std::optional<record_counter>(pass()); });
    record_list(list);
  }

  // The files written after the last stage, checked before the first.
  void check_output_paths() const {
    if (!options_.summary_path.empty()) check_user_file(options_.summary_path);
    if (options_.stabilisers) check_output_path(run_.path(arc_list_name("stab-", a_.q, a_.r, a_.n)));
    if (options_.invariants) check_output_path(run_.path(arc_list_name("inv-", a_.q, a_.r, a_.n)));
    if (options_.export_gap)
      check_output_path(run_.path(export_file_name(export_format::gap, a_.q, a_.r, a_.n)));
    if (options_.export_json)
      check_output_path(run_.path(export_file_name(export_format::json, a_.q, a_.r, a_.n)));
  }

  // The stabiliser table and the exports from the final lists, then the
  // mass check on standard error after every specified line.
  void final_results() {
    const results_context context{field_, a_.r, a_.n, options_.stabilisers};
    std::vector<std::unique_ptr<results_writer>> owned;
    if (options_.stabilisers) owned.push_back(stabiliser_table(run_, context));
    if (options_.export_gap)
      owned.push_back(export_writer(export_format::gap, run_, context, ARCS_VERSION));
    if (options_.export_json)
      owned.push_back(export_writer(export_format::json, run_, context, ARCS_VERSION));
    std::vector<results_writer*> writers;
    for (const auto& w : owned) writers.push_back(w.get());
    stage_stats stats;
    run_.stats = &stats;
    const auto start = std::chrono::steady_clock::now();
    results_summary results;
    {
      progress_line live(options_.live_progress, stats);
      results = walk_final_lists(run_, context, writers);
    }
    run_.stats = nullptr;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rows_.push_back({options_.stabilisers ? "stabilisers" : "export", a_.r, a_.n,
                     field_.proper_prime_power() ? "P\u0393L" : "PGL", stats.records_read.load(),
                     results.records, seconds, peak_memory_kib()});
    std::fflush(out_);
    if (options_.report_mass)
      for (const list_mass& mass : results.masses)
        std::fprintf(stderr, "%s\n", mass_line(mass, a_.q, a_.r, a_.n).c_str());
    masses_ = results.masses;
  }

  void write_summary(double total_seconds) const {
    if (options_.summary_path.empty()) return;
    // What run this is, the mass of each final list, then one row per stage.
    std::string text = summary_preamble(ARCS_VERSION, a_.listing, a_.q, a_.r, a_.n,
                                        window_.threads());
    for (const list_mass& mass : masses_)
      text += "# mass " + mass.list + "\t" + mass.arcs.get_str() + "\n";
    text +=
        "stage\tdimension\tpoints per arc\tgroup\trecords read\trecords written\twall seconds\t"
        "peak memory (KiB)\tbytes read\tbytes written\n";
    char line[320];
    for (const stage_row& row : rows_) {
      std::snprintf(line, sizeof line, "%s\t%d\t%d\t%s\t%lld\t%lld\t%.3f\t%ld\t%lld\t%lld\n",
                    row.stage.c_str(), row.dimension, row.points, row.group, row.read, row.written,
                    row.seconds, row.memory_kib, row.bytes_read, row.bytes_written);
      text += line;
    }
    // What adds up over the stages: the time, the peak memory and the bytes
    // read and written (records of different stages do not).
    long long bytes_read = 0, bytes_written = 0;
    for (const stage_row& row : rows_) {
      bytes_read += row.bytes_read;
      bytes_written += row.bytes_written;
    }
    std::snprintf(line, sizeof line, "total\t\t\t\t\t\t%.3f\t%ld\t%lld\t%lld\n", total_seconds,
                  peak_memory_kib(), bytes_read, bytes_written);
    text += line;
    write_user_file(options_.summary_path, text);
  }

  void print(const std::string& text) {
    std::fputs(text.c_str(), out_);
    check_output(out_);
  }

  // The lists of the run in the order its stages write them, with the
  // header each must have.
  void plan_lists() {
    const int q = a_.q, r = a_.r, n = a_.n;
    // A part makes (or keeps) only the lists before the final dimension.
    const int last = options_.part > 0 ? r - 1 : r;
    for (int d = 1; d <= last; ++d)
      lists_.push_back({arc_list_name("arc-", q, d, n - r + d), {q, n - r + d, d + 1}});
    if (options_.part > 0) return;
    const list_header final_header{q, n, r + 1};
    if (field_.proper_prime_power()) lists_.push_back({arc_list_name("archo-", q, r, n), final_header});
    if (r > 1) {
      lists_.push_back({arc_list_name("complete-", q, r, n), final_header});
      if (field_.proper_prime_power())
        lists_.push_back({arc_list_name("completo-", q, r, n), final_header});
    }
  }

  // The manifests of the runs that worked in the directory. A directory
  // holds the lists of one listing, which the lists themselves do not name:
  // a manifest of another listing stops the run before anything changes.
  void read_manifests() {
    manifests_ = read_directory_manifests(directory_.path(),
                                          options_.resume ? "" : manifest_name(a_));
    for (const auto& [name, m] : manifests_)
      if (m.answers.listing != a_.listing)
        throw run_error("the lists in " + directory_.shown() + " are those of listing " +
                        std::to_string(m.answers.listing) + " (" + name + "), not of listing " +
                        std::to_string(a_.listing) +
                        ": a directory holds the lists of one listing; nothing was changed");
  }

  // Whether a manifest in the directory names the list `name`.
  bool named(const std::string& name) const {
    for (const auto& [file, m] : manifests_)
      if (m.lists.count(name)) return true;
    return false;
  }

  // The entry of a manifest in the directory that the list at `path`
  // matches (its size and SHA-256), if any.
  std::optional<manifest_entry> verified_entry(const std::string& name, const std::string& path) const {
    std::optional<manifest_entry> found;
    for (const auto& [file, m] : manifests_) {
      const auto entry = m.lists.find(name);
      if (entry == m.lists.end()) continue;
      if (!found) {
        found.emplace();
        found->sha256 = file_sha256(path, found->size);
      }
      if (entry->second.size == found->size && entry->second.sha256 == found->sha256) return found;
    }
    return std::nullopt;
  }

  // Which lists of earlier runs resuming keeps: the longest run of lists
  // from the first that are complete and exactly as a manifest in the
  // directory describes them (or, with --keep-unverified, complete where no
  // manifest names them).
  void find_kept_lists(bool note_it = true) {
    // Something else in a list's place (reading a FIFO or a device would
    // wait or never end) is the user's to clear away.
    for (const planned_list& list : lists_) {
      const std::string path = run_.path(list.name);
      struct stat info {};
      if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        throw list_error(path + ": not a regular file");
    }
    std::string unnamed;  // the first list that no manifest names
    for (const planned_list& list : lists_) {
      const std::string path = run_.path(list.name);
      struct stat info {};
      if (::stat(path.c_str(), &info) != 0) break;
      std::optional<manifest_entry> entry = verified_entry(list.name, path);
      const bool verified = entry.has_value();
      if (!entry) {
        // A list that a manifest names otherwise than it stands was changed:
        // never kept. One that none names is kept only on the user's word,
        // and only as this program writes a list.
        if (named(list.name)) break;
        if (!options_.keep_unverified) {
          unnamed = list.name;
          break;
        }
        entry.emplace();
        entry->sha256 = file_sha256(path, entry->size);
      }
      const long long held = complete_list_records(path, list.header);
      if (held == not_complete) break;
      if (!verified && !written_as_lists_are(path, list.name.rfind("archo-", 0) == 0
                                                       ? list_end::archo
                                                       : list_end::plain))
        break;
      kept_.push_back(held);
      kept_entries_.push_back(*entry);
      kept_verified_.push_back(verified);
    }
    std::string note = "arcs: resuming in " + directory_.shown() + ": ";
    if (kept_.empty()) {
      note += "no list kept, every stage runs";
    } else {
      note += "kept";
      for (std::size_t i = 0; i < kept_.size(); ++i)
        note += (i ? ", " : " ") + lists_[i].name + (kept_verified_[i] ? "" : " (unverified)");
      note += kept_.size() == lists_.size() ? "; every stage is done"
                                             : "; running again from the stage that writes " +
                                                   lists_[kept_.size()].name;
    }
    if (kept_.size() < lists_.size())
      note += checkpoint_note(kept_.size());
    if (!note_it) return;
    if (!unnamed.empty())
      note += " (" + unnamed +
              " is named by no manifest here and is computed again; --keep-unverified keeps such "
              "lists)";
    std::fprintf(stderr, "%s\n", note.c_str());
  }

  // Where the stage that writes lists_[i] (or, for an arc list, the
  // extension before it) goes on from its checkpoint, when one fits; or why
  // the one there does not.
  std::string checkpoint_note(std::size_t i) const {
    const planned_list& list = lists_[i];
    const int r = a_.r;
    checkpoint_found found;
    std::string file = list.name;
    if (i < static_cast<std::size_t>(r) && options_.no_work_file) {
      // Dimension 1 takes its seeds from no list, and keeps no checkpoint.
      if (i > 0)
        found = find_checkpoint(plan_, run_.path(lists_[i - 1].name), run_.path(list.name),
                                list.header);
    } else if (i < static_cast<std::size_t>(r)) {
      found = find_checkpoint(plan_, run_.path(work_file_name), run_.path(list.name), list.header);
      if (!found.state && found.problem.empty() && i > 0) {
        file = work_file_name;
        found = find_checkpoint(plan_, run_.path(lists_[i - 1].name), run_.path(file), list.header);
      }
    } else {
      const bool of_archo = list.name.rfind("completo-", 0) == 0;
      const std::string input = of_archo ? arc_list_name("archo-", a_.q, r, a_.n)
                                         : lists_[static_cast<std::size_t>(r) - 1].name;
      found = find_checkpoint(plan_, run_.path(input), run_.path(list.name), list.header);
    }
    if (!found.state) {
      if (found.problem.empty()) return "";
      return ", from its start: the checkpoint of " + file + " " + found.problem;
    }
    const checkpoint_state& state = *found.state;
    return ", going on from the checkpoint of " + file + " (" +
           std::to_string(state.input_records) + " input records done" +
           (state.input_values > 0
                ? " and the jobs of the next over " + std::to_string(state.input_values) +
                      " of its split values"
                : std::string()) +
           ")";
  }

  // The manifest of this run: the entries of the lists kept, none of the
  // lists to be written again, so that a list of an earlier run is never
  // taken for one of this run.
  void start_manifest() {
    run_manifest& m = manifest_.manifest();
    m.version = ARCS_VERSION;
    m.answers = a_;
    m.lists.clear();
    for (std::size_t i = 0; i < kept_.size(); ++i) m.lists[lists_[i].name] = kept_entries_[i];
    manifest_.write();
  }

  // Adds a list just put in place to the manifest, while the next stage runs.
  void record_list(const std::string& name) { manifest_.add_list(name, run_.path(name)); }

  // The records of `list` when resuming kept it; once a stage has been run
  // again, every later stage runs again too.
  long long resumable(const std::string& list) {
    if (next_list_ < kept_.size() && lists_[next_list_].name == list) {
      // A run stopped between putting the list in place and removing its
      // checkpoint leaves the checkpoint behind.
      std::remove(checkpoint_path(run_.path(list)).c_str());
      return kept_[next_list_++];
    }
    next_list_ = lists_.size();
    return not_complete;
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
    const auto start = std::chrono::steady_clock::now();
    try {
      progress_line live(options_.live_progress, stats);
      body();
    } catch (const stage_stopped& e) {
      throw stage_stopped(e.signal_number(), std::string("stopped by ") +
                                                 signal_name(e.signal_number()) + " in " + title +
                                                 after_stop);
    } catch (const engine_failure& e) {
      if (e.reported()) throw;
      throw engine_failure(std::string(e.what()) + " in " + title + checkpoint_saved_text);
    }
    run_.stats = nullptr;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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

  struct planned_list {
    std::string name;
    list_header header;
  };

  const run_answers a_;
  const run_options& options_;
  std::FILE* out_;
  const run_directory directory_;  // locked for the run's whole life
  const field_context field_;
  thread_window window_;
  checkpoint_plan plan_;
  std::unique_ptr<record_engine> engine_;
  pass_context run_;
  std::vector<planned_list> lists_;  // every list of the run, in the order written
  std::map<std::string, run_manifest> manifests_;  // of the runs in the directory, by file name
  std::vector<long long> kept_;      // records of the lists resuming keeps, from the first
  std::vector<manifest_entry> kept_entries_;  // and their sizes and SHA-256
  std::vector<bool> kept_verified_;  // whether a manifest named them
  std::size_t next_list_ = 0;        // the next list a stage asks resuming for
  manifest_keeper manifest_;
  std::vector<stage_row> rows_;
  std::vector<list_mass> masses_;
};

}  // namespace

std::optional<std::string> check_answers(const run_answers& a) {
  if (a.listing < 1 || a.listing > 2) return rejected("listing", a.listing, accepted_listing);
  if (!is_supported_order(a.q)) return rejected("q", a.q, accepted_q);
  if (a.r < 1 || a.r > 7) return rejected("r", a.r, accepted_r);
  if (a.r + 3 > a.q + 2)
    return "no arc size n is possible for q = " + std::to_string(a.q) + " and r = " +
           std::to_string(a.r) + ": n must lie in r + 3 .. q + 2, here " + std::to_string(a.r + 3) +
           " .. " + std::to_string(a.q + 2);
  if (a.n < a.r + 3 || a.n > a.q + 2) return rejected("n", a.n, accepted_n(a));
  return std::nullopt;
}

void print_file_size(std::FILE* out, const record_counter& counter) {
  std::fprintf(out, "file size = %s records\n", format_count(counter).c_str());
  check_output(out);
}

void check_output(std::FILE* out) {
  if (std::fflush(out) != 0 || std::ferror(out))
    throw run_error(std::string("cannot write the console output: ") + std::strerror(errno));
}

run_report run_stages(const run_answers& a, const run_options& options, std::FILE* out) {
  // The field context is large: it lives on the heap, not on the caller's stack.
  auto run = std::make_unique<classification>(a, options, out);
  run->run();
  return run->report();
}

namespace {

enum class answer { read, not_an_integer, out_of_range, end_of_input };

// Reads one answer as "%d" reads it: white space, a sign and digits. Text
// that is no integer stays in the input, so the later answers fail too;
// an integer beyond the range of an int is taken but rejected, never wrapped.
// `follower` is the character right after the digits when it is neither
// white space nor the end ("11.0": '.'), else 0.
answer read_answer(const char* prompt, int& value, int& follower) {
  follower = 0;
  std::fputs(prompt, stdout);
  check_output(stdout);
  int c = std::getchar();
  while (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f') c = std::getchar();
  if (c == EOF) return answer::end_of_input;
  const bool negative = c == '-';
  if (c == '-' || c == '+') c = std::getchar();
  if (c < '0' || c > '9') {
    if (c != EOF) std::ungetc(c, stdin);
    return c == EOF ? answer::end_of_input : answer::not_an_integer;
  }
  long long v = 0;
  bool too_large = false;
  for (; c >= '0' && c <= '9'; c = std::getchar()) {
    v = v * 10 + (c - '0');
    if (v > static_cast<long long>(INT_MAX) + 1) too_large = true, v = static_cast<long long>(INT_MAX) + 1;
  }
  if (c != EOF) std::ungetc(c, stdin);
  if (c != EOF && c != ' ' && !(c >= '\t' && c <= '\r')) follower = c;
  if (negative) v = -v;
  if (too_large || v > INT_MAX || v < INT_MIN) return answer::out_of_range;
  value = static_cast<int>(v);
  return answer::read;
}

// One tab-separated line per final list: its name, its records and, with
// stabilisers, its mass.
void print_final_lists(const run_report& report) {
  for (const run_report::final_list& list : report.lists) {
    std::string line = list.name + '\t' + std::to_string(list.records);
    if (!list.arcs.empty()) line += '\t' + list.arcs;
    std::printf("%s\n", line.c_str());
  }
  check_output(stdout);
}

int run_checked(const run_answers& a, run_options options) {
  const auto start = std::chrono::steady_clock::now();
  // A batch run's handlers are in place from its start; the dialogue's from
  // its answers on, so that its questions can still be broken off.
  std::optional<stop_signals> signals;
  if (!options.stop) options.stop = &signals.emplace().requested();
  // Quiet: the stage lines go nowhere, and the final lists are told at the end.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> discard(
      options.quiet ? std::fopen("/dev/null", "w") : nullptr, &std::fclose);
  if (options.quiet && !discard) {
    std::fprintf(stderr, "arcs: cannot open /dev/null for the stage lines\n");
    return EXIT_FAILURE;
  }
  try {
    const run_report report = run_stages(a, options, options.quiet ? discard.get() : stdout);
    if (options.quiet) print_final_lists(report);
  } catch (const stage_stopped& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "arcs: %s\n", e.what());
    return 128 + e.signal_number();
  } catch (const list_error& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "arcs: %s\n", e.what());
    return EXIT_FAILURE;
  } catch (const engine_failure& e) {
    std::fflush(stdout);
    if (!e.reported()) std::fprintf(stderr, "arcs: %s\n", e.what());
    return EXIT_FAILURE;
  } catch (const run_error& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "arcs: %s\n", e.what());
    return EXIT_FAILURE;
  }
  if (options.report_total) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "arcs: finished in %.2f s, peak memory %.1f MiB\n", seconds,
                 static_cast<double>(peak_memory_kib()) / 1024.0);
  }
  return EXIT_SUCCESS;
}

int run_dialogue(const run_options& options) {
  run_answers a;
  struct question {
    const char* prompt;
    const char* name;
    const char* accepted;
    int* value;
  };
  const question questions[] = {
      {"listing = ? (1 for A-list - 2 for B-list) ", "listing", accepted_listing, &a.listing},
      {"q = ? ", "q", accepted_q, &a.q},
      {"r (PG dimension)= ? ", "r", accepted_r, &a.r},
      {"n (length) = ? ", "n", "r + 3 .. q + 2", &a.n}};
  std::optional<std::string> problem;
  try {
    for (const question& item : questions) {
      int follower = 0;
      const answer got = read_answer(item.prompt, *item.value, follower);
      if (problem) continue;
      const std::string accepted = std::string(" (accepted: ") + item.accepted + ")";
      if (got == answer::read) {
        // "11.0" is read as 11, and ".0" stays for the next answer: the
        // answer is said to be the one that is no integer.
        if (follower)
          problem = std::string("the answer for ") + item.name + " is not an integer: " +
                    std::to_string(*item.value) + " is followed by '" +
                    static_cast<char>(follower) + "'" + accepted;
        continue;
      }
      if (got == answer::end_of_input)
        problem = std::string("end of input before the answer for ") + item.name;
      else if (got == answer::out_of_range)
        problem = std::string("the answer for ") + item.name + " is outside the range of an int" + accepted;
      else
        problem = std::string("the answer for ") + item.name + " is not an integer" + accepted;
    }
    if (!problem) problem = check_answers(a);
    if (problem) {
      std::fprintf(stderr, "arcs: %s\n", problem->c_str());
      final_prompt();
      return EXIT_FAILURE;
    }
    const int status = run_checked(a, options);
    if (status == EXIT_SUCCESS) final_prompt();
    return status;
  } catch (const run_error& e) {
    std::fprintf(stderr, "arcs: %s\n", e.what());
    return EXIT_FAILURE;
  }
}

constexpr const char* usage_text =
    "Usage: arcs [OPTION]...\n"
    "Classify the arcs of n points in PG(r, q), equivalently the MDS codes of length n\n"
    "and dimension r + 1 over GF(q), up to projective equivalence, dimension by dimension;\n"
    "for q = 4, 8, 9, 16, 25, 27, 32 also up to field automorphisms; and list the complete arcs.\n"
    "\n"
    "Without -l, -q, -r and -n the program asks for the four values on the console and waits\n"
    "for Enter at the end; with all four it runs without questions. Under mpirun -np P\n"
    "(a build with MPI) rank 0 runs the program and every rank runs the stages' jobs on\n"
    "its threads; the files are the same, and the four values must be given.\n"
    "\n"
    "  -l, --listing L     element labels: 1 = A-list (natural coding), 2 = B-list (powers\n"
    "                      of a primitive element)\n"
    "  -q, --order Q       field order: 2, 3, 4, 5, 7, 8, 9, 11, 13, 16, 17, 19, 23, 25, 27, 29,\n"
    "                      31 or 32\n"
    "  -r, --dimension R   projective dimension, 1 .. 7\n"
    "  -n, --points N      points per arc (code length), r + 3 .. q + 2\n"
    "  -j, --threads N     threads for the passes (default: every processor available);\n"
    "                      the files are the same for every N\n"
    "  -C, --directory DIR run in DIR instead of the current directory (made when\n"
    "                      missing); one run at a time holds a directory\n"
    "      --summary FILE  write a tab-separated table of the stages (records, seconds,\n"
    "                      peak memory, bytes) to FILE (relative to the current directory)\n"
    "      --no-work-file  run the extension and the rejection of each dimension as one\n"
    "                      stream: no work.txt is written, the lists and lines are the same\n"
    "      --resume        keep the lists of earlier runs in the directory that are\n"
    "                      complete and exactly as a manifest there describes them (size\n"
    "                      and SHA-256), and run again from the first one that is not; a\n"
    "                      directory holds the lists of one listing; a stage stopped by\n"
    "                      SIGTERM, SIGINT or SIGUSR1, or killed, goes on from its\n"
    "                      checkpoint when that still fits its input and output\n"
    "      --part I/M      array jobs without MPI: the stages before dimension R (made,\n"
    "                      or kept as --resume keeps them), then only the I-th of M\n"
    "                      slices of dimension R's input, into\n"
    "                      arc-Q-R-N.part-I-of-M.txt and its .record; parts share the\n"
    "                      directory\n"
    "      --merge M       join the M parts into arc-Q-R-N.txt, checking each, and run\n"
    "                      the later stages\n"
    "      --keep-unverified\n"
    "                      with --resume, also keep complete lists that no manifest in\n"
    "                      the directory names (of a version before manifests); they are\n"
    "                      not verified, and are entered in the new manifest as found\n"
    "      --stabilisers   write stab-Q-R-N.txt, the orders of the stabilisers of the final\n"
    "                      arcs in PGL(R+1, Q) and PGammaL(R+1, Q), their generators and\n"
    "                      their orbits on the points (also in the exports), and check the\n"
    "                      mass: the number of N-arcs from each final list, on standard error\n"
    "      --census        with -q and -r (and -l, default 1): run every n from R + 3 to\n"
    "                      Q + 2 and print the table of classes, complete classes, arcs\n"
    "                      (with --stabilisers) and seconds per n; --summary writes it as TSV\n"
    "      --export FORMAT write the final classes for other programs: gap (arcs-Q-R-N.g,\n"
    "                      GAP code binding ArcsResult) or json (arcs-Q-R-N.json); repeatable\n"
    "      --invariants    write inv-Q-R-N.txt: for each final class the points extending\n"
    "                      it and their orbits under its stabiliser in PGL, whether it lies\n"
    "                      on a normal rational curve, the secant distribution of the points\n"
    "                      off it (the plane) and, where arc-Q-R-(N+1).txt is there (in a\n"
    "                      census: every n), the classes of N + 1 points that contain it\n"
    "      --quiet         a batch run prints no stage lines, and at its end one\n"
    "                      tab-separated line per final list: its name, its records and,\n"
    "                      with --stabilisers, its mass (the number of arcs); the dialogue\n"
    "                      and --census print as without it\n"
    "  -h, --help          show this help and exit\n"
    "  -V, --version       show the version and exit\n"
    "\n"
    "Files written in the run's directory (d = 1 .. r, n' = n - r + d points):\n"
    "  work.txt              candidates of the current dimension (not with --no-work-file)\n"
    "  arc-Q-d-n'.txt        the classified arcs of dimension d\n"
    "  archo-Q-R-N.txt       the final arcs up to field automorphisms (proper prime powers)\n"
    "  complete-Q-R-N.txt    the complete arcs of the final arc list (r > 1)\n"
    "  completo-Q-R-N.txt    the complete arcs of the archo list (r > 1, proper prime powers)\n"
    "  manifest-Q-R-N.txt    version, listing, q, r, n and the size and SHA-256 of every list\n"
    "  .arcs.lock            held locked while a run works in the directory\n"
    "  stab-Q-R-N.txt        with --stabilisers: one row per final record (tab-separated)\n"
    "  inv-Q-R-N.txt         with --invariants: one row per final record (tab-separated)\n"
    "  arcs-Q-R-N.g, .json   with --export: the final classes with their generator matrices\n"
    "  LIST.tmp              a list being written\n"
    "  LIST.checkpoint       how far the stage writing LIST is, for --resume\n"
    "Each list holds q, n' and k = d + 1, then one k x (n' - k) matrix A of a generator\n"
    "matrix [I | A] per class, an end row of zeros and the number of records.\n";

// The long options without a short form that the results beside the lists add.
enum results_option { stabilisers_option = 0x200, export_option, census_option, identify_option,
                      quiet_option, invariants_option, keep_unverified_option, part_option,
                      merge_option };

// An option's value as an integer: a number in the range of an int, or
// why it is none.
struct integer_option {
  std::optional<int> value;
  const char* problem = "needs an integer";
};

integer_option integer_value(const char* text) {
  if (!text || !*text) return {};
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text, &end, 10);
  if (*end != '\0') return {};
  if (errno == ERANGE || v < INT_MIN || v > INT_MAX)
    return {std::nullopt, "is outside the range of an int"};
  return {static_cast<int>(v)};
}

// A census takes -q and -r, -l (default 1), and every n of them.
int census_checked(run_answers a, const bool* given, const run_options& options) {
  if (given[3]) {
    std::fprintf(stderr, "arcs: --census runs every n; it takes no -n (see arcs --help)\n");
    return 2;
  }
  if (!given[1] || !given[2]) {
    std::fprintf(stderr, "arcs: --census needs -q and -r (see arcs --help)\n");
    return 2;
  }
  if (!given[0]) a.listing = 1;
  a.n = a.r + 3;
  if (const std::optional<std::string> problem = check_answers(a)) {
    if (a.listing >= 1 && a.listing <= 2 && is_supported_order(a.q) && a.r >= 1 && a.r <= 7)
      std::fprintf(stderr, "arcs: no n from r + 3 = %d to q + 2 = %d\n", a.r + 3, a.q + 2);
    else
      std::fprintf(stderr, "arcs: %s\n", problem->c_str());
    return 2;
  }
  return run_census(a, options);
}

// A stop asked for before anything began.
int stopped_at_start(int signal_number) {
  std::fprintf(stderr, "arcs: stopped by %s before the run began\n", signal_name(signal_number));
  return 128 + signal_number;
}

// --identify takes -q, -l (default 1) and -C; each matrix gives its own k and n.
int identify_checked(const std::string& input, const run_answers& a, const bool* given,
                     bool census, const run_options& options) {
  if (census || given[2] || given[3]) {
    std::fprintf(stderr,
                 "arcs: --identify takes k and n from each matrix: no -r, -n or --census "
                 "(see arcs --help)\n");
    return 2;
  }
  if (!given[1]) {
    std::fprintf(stderr, "arcs: --identify needs -q (see arcs --help)\n");
    return 2;
  }
  const int listing = given[0] ? a.listing : 1;
  if (listing < 1 || listing > 2) {
    std::fprintf(stderr, "arcs: %s\n", rejected("listing", listing, accepted_listing).c_str());
    return 2;
  }
  if (!is_supported_order(a.q)) {
    std::fprintf(stderr, "arcs: %s\n", rejected("q", a.q, accepted_q).c_str());
    return 2;
  }
  return run_identify({input, a.q, listing, options.directory}, stdout);
}

// The longest time between two checkpoints of a stage: 30 s, or the
// seconds that ARCS_CHECKPOINT_SECONDS gives (for tests).
double checkpoint_interval() {
  const char* text = std::getenv("ARCS_CHECKPOINT_SECONDS");
  if (!text || !*text) return 30;
  char* end = nullptr;
  const double seconds = std::strtod(text, &end);
  return *end == '\0' && seconds >= 0 ? seconds : 30;
}

}  // namespace

int run_program(int argc, char** argv) {
  // Before the first file (and MPI) is opened: a stop asked for at any time
  // from here on ends the run with its line.
  std::optional<stop_signals> signals(std::in_place);
#ifdef ARCS_MPI
  // Under an MPI launcher every rank but 0 serves rank 0's stages; rank 0
  // is the program.
  std::optional<mpi_world> world;
  if (started_by_mpi_launcher()) {
    world.emplace(argc, argv, run_stage_job);
    if (world->rank() > 0) {
      // The ranks that serve end when rank 0 ends or a signal ends them.
      signals.reset();
      world->serve();
      return EXIT_SUCCESS;
    }
  }
  const int processes = world ? world->size() : 1;
#else
  const int processes = 1;
#endif
  bool threads_given = false;
  run_options options;
  options.threads = available_processors();
  options.checkpoint_seconds = checkpoint_interval();
  run_answers a;
  bool given[4] = {false, false, false, false};
  bool census = false;
  std::optional<std::string> identify_input;
  static const option long_options[] = {
      {"listing", required_argument, nullptr, 'l'},
      {"order", required_argument, nullptr, 'q'},
      {"dimension", required_argument, nullptr, 'r'},
      {"points", required_argument, nullptr, 'n'},
      {"threads", required_argument, nullptr, 'j'},
      {"summary", required_argument, nullptr, 's'},
      {"directory", required_argument, nullptr, 'C'},
      {"resume", no_argument, nullptr, 'R'},
      {"no-work-file", no_argument, nullptr, 'W'},
      {"stabilisers", no_argument, nullptr, stabilisers_option},
      {"export", required_argument, nullptr, export_option},
      {"census", no_argument, nullptr, census_option},
      {"keep-unverified", no_argument, nullptr, keep_unverified_option},
      {"part", required_argument, nullptr, part_option},
      {"merge", required_argument, nullptr, merge_option},
      {"identify", required_argument, nullptr, identify_option},
      {"quiet", no_argument, nullptr, quiet_option},
      {"invariants", no_argument, nullptr, invariants_option},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0}};
  opterr = 0;
  optind = 1;
  int option_index = 0;
  for (int c; (c = getopt_long(argc, argv, ":l:q:r:n:j:C:hV", long_options, &option_index)) != -1;) {
    const char* names[] = {"listing", "q", "r", "n"};
    int* values[] = {&a.listing, &a.q, &a.r, &a.n};
    int slot = -1;
    switch (c) {
      case 'l': slot = 0; break;
      case 'q': slot = 1; break;
      case 'r': slot = 2; break;
      case 'n': slot = 3; break;
      case 'j': {
        const std::optional<int> count = integer_value(optarg).value;
        if (!count || *count < 1 || *count > 1024) {
          std::fprintf(stderr, "arcs: -j needs a thread count from 1 to 1024, not '%s'\n", optarg);
          return 2;
        }
        options.threads = *count;
        threads_given = true;
        break;
      }
      case 's':
        if (!*optarg) {
          std::fprintf(stderr, "arcs: --summary needs a file name\n");
          return 2;
        }
        options.summary_path = optarg;
        break;
      case 'R': options.resume = true; break;
      case 'W': options.no_work_file = true; break;
      case 'C':
        if (!*optarg) {
          std::fprintf(stderr, "arcs: -C needs a directory name\n");
          return 2;
        }
        options.directory = optarg;
        break;
      case stabilisers_option: options.stabilisers = true; break;
      case census_option: census = true; break;
      case keep_unverified_option: options.keep_unverified = true; break;
      case part_option:
        if (!parse_part(optarg, options.part, options.parts)) {
          std::fprintf(stderr, "arcs: --part takes I/M with 1 <= I <= M <= 100000, not '%s'\n",
                       optarg);
          return 2;
        }
        break;
      case merge_option: {
        const std::optional<int> count = integer_value(optarg).value;
        if (!count || *count < 1 || *count > 100000) {
          std::fprintf(stderr, "arcs: --merge takes the number of parts, 1 .. 100000, not '%s'\n",
                       optarg);
          return 2;
        }
        options.merge = *count;
        break;
      }
      case quiet_option: options.quiet = true; break;
      case invariants_option: options.invariants = true; break;
      case identify_option:
        if (!*optarg) {
          std::fprintf(stderr, "arcs: --identify needs a file name (- for standard input)\n");
          return 2;
        }
        identify_input = optarg;
        break;
      case export_option:
        if (std::strcmp(optarg, "gap") == 0)
          options.export_gap = true;
        else if (std::strcmp(optarg, "json") == 0)
          options.export_json = true;
        else {
          std::fprintf(stderr, "arcs: --export takes gap or json, not '%s'\n", optarg);
          return 2;
        }
        break;
      case 'h': std::fputs(usage_text, stdout); return EXIT_SUCCESS;
      case 'V': std::printf("arcs %s\n", ARCS_VERSION); return EXIT_SUCCESS;
      case ':':
        std::fprintf(stderr, "arcs: option '%s' needs a value (see arcs --help)\n",
                     argv[optind - 1]);
        return 2;
      default:
        if (optopt != 0)
          std::fprintf(stderr, "arcs: unknown option '-%c' (see arcs --help)\n", optopt);
        else
          std::fprintf(stderr, "arcs: unknown option '%s' (see arcs --help)\n", argv[optind - 1]);
        return 2;
    }
    if (slot >= 0) {
      const integer_option v = integer_value(optarg);
      if (!v.value) {
        std::fprintf(stderr, "arcs: %s %s, not '%s'\n", names[slot], v.problem, optarg);
        return 2;
      }
      *values[slot] = *v.value;
      given[slot] = true;
    }
  }
  if (optind < argc) {
    std::fprintf(stderr, "arcs: unexpected argument '%s' (see arcs --help)\n", argv[optind]);
    return 2;
  }
  if (identify_input) return identify_checked(*identify_input, a, given, census, options);
  if (options.part > 0 || options.merge > 0) {
    // Parts are for array jobs of the final dimension of one batch run.
    const char* problem =
        options.part > 0 && options.merge > 0 ? "--part and --merge are runs of their own"
        : census                               ? "--part and --merge are not for a census"
        : given[0] + given[1] + given[2] + given[3] < 4
            ? "--part and --merge need -l, -q, -r and -n"
        : a.r < 2 ? "--part and --merge split the extension of a final dimension 2 .. 7"
        : options.part > 0 && processes > 1 ? "--part runs without MPI (one process per part)"
        : options.part > 0 && (options.stabilisers || options.export_gap || options.export_json ||
                               options.invariants)
            ? "--part writes no final results: give those options to --merge"
            : nullptr;
    if (problem) {
      std::fprintf(stderr, "arcs: %s (see arcs --help)\n", problem);
      return 2;
    }
    // Both keep the lists before the final dimension that are already made.
    options.resume = true;
  }
  if (census) {
    options.stop = &signals->requested();
    return census_checked(a, given, options);
  }
  const int count_given = given[0] + given[1] + given[2] + given[3];
  if (count_given == 0) {
    if (processes > 1) {
      std::fprintf(stderr,
                   "arcs: a run of %d MPI processes asks no questions: give -l, -q, -r and -n\n",
                   processes);
      return 2;
    }
    // The dialogue keeps its lines.
    options.quiet = false;
    // The questions can be broken off as any console program's.
    if (const int signal_number = signals->requested().load()) return stopped_at_start(signal_number);
    signals.reset();
    return run_dialogue(options);
  }
  if (count_given < 4) {
    const char* flags[] = {"-l (listing)", "-q", "-r", "-n"};
    for (int i = 0; i < 4; ++i)
      if (!given[i]) {
        std::fprintf(stderr, "arcs: a run without questions needs %s too (see arcs --help)\n",
                     flags[i]);
        return 2;
      }
  }
  if (const std::optional<std::string> problem = check_answers(a)) {
    std::fprintf(stderr, "arcs: %s\n", problem->c_str());
    return 2;
  }
  options.report_total = true;
  options.stop = &signals->requested();
#ifdef ARCS_MPI
  if (processes > 1)
    options.engine = [&world, threads = threads_given ? options.threads : 0](
                         const field_context& f, thread_window& window) {
      return world->engine(f, window, threads);
    };
#else
  (void)threads_given;
#endif
  return run_checked(a, options);
}

}  // namespace arcs
