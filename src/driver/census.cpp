#include "driver/census.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <cstdlib>
#include <string>
#include <vector>

#include "arclist/user_file.h"
#include "base/clock.h"
#include "arclist/checksum.h"
#include "driver/earlier_run.h"
#include "driver/manifest.h"
#include "driver/results.h"
#include "driver/signals.h"
#include "field/gf.h"
#include "identify/invariants.h"
#include "engine/checkpoint.h"

#ifndef ARCS_VERSION
#define ARCS_VERSION "unknown"
#endif

namespace arcs {
namespace {

std::string count_text(long long v) { return v < 0 ? "" : std::to_string(v); }

std::string path_in(const std::string& directory, const std::string& name) {
  return directory.empty() ? name : directory + "/" + name;
}

// The width of UTF-8 text in characters.
std::size_t width(const std::string& text) {
  std::size_t w = 0;
  for (const unsigned char c : text) w += (c & 0xC0) != 0x80;
  return w;
}

}  // namespace

std::vector<census_row> census_rows(const run_answers& answers, const run_options& options) {
  const int q = answers.q, r = answers.r;
  const bool proper = is_proper_prime_power(q);
  if (options.invariants)
    if (const std::optional<std::string> problem = invariants_refused(q, r))
      throw list_error(*problem);
  // What a stopped census left is looked at once, for every n, before the
  // first n makes the work file again.
  if (!options.resume) {
    std::vector<run_answers> runs;
    for (int n = r + 3; n <= q + 2; ++n) runs.push_back({answers.listing, q, r, n});
    check_earlier_work(options.directory, options.directory.empty() ? "." : options.directory,
                       runs, options.restart);
  }
  // The manifests of every n as they stood, for the tables they name.
  std::map<int, run_manifest> before;
  if (options.resume && options.invariants)
    for (int n = r + 3; n <= q + 2; ++n)
      if (std::optional<run_manifest> m =
              read_manifest(path_in(options.directory, manifest_name({0, q, r, n}))))
        before.emplace(n, std::move(*m));
  std::set<int> kept_all;  // the sizes whose lists resuming kept, every one
  run_options each = options;
  each.earlier_checked = true;
  each.summary_path.clear();
  // The invariants of each n read the list of n + 1: written once every n has run.
  each.invariants = false;
  each.report_mass = false;
  std::FILE* quiet = std::fopen("/dev/null", "w");
  if (!quiet) throw run_error("cannot open /dev/null for the stage lines");
  std::vector<census_row> rows;
  bool ended = false;  // a size without arcs: no larger size has any
  std::vector<int> ran;  // the sizes whose runs were made
  for (int n = r + 3; n <= q + 2; ++n) {
    census_row row;
    row.n = n;
    if (ended) {
      row.complete = r > 1 ? 0 : -1;
      if (proper) row.classes_pgammal = 0, row.complete_pgammal = r > 1 ? 0 : -1;
      if (options.stabilisers) row.arcs = "0";
      rows.push_back(row);
      continue;
    }
    const stopwatch clock;
    run_report report;
    try {
      report = run_stages({answers.listing, q, r, n}, each, quiet);
    } catch (...) {
      std::fclose(quiet);
      throw;
    }
    row.seconds = clock.seconds();
    row.classes = report.classes;
    row.complete = report.complete;
    row.classes_pgammal = report.classes_pgammal;
    row.complete_pgammal = report.complete_pgammal;
    row.arcs = report.arcs;
    rows.push_back(row);
    ended = report.classes == 0;
    ran.push_back(n);
    if (report.every_list_kept) kept_all.insert(n);
  }
  std::fclose(quiet);
  if (options.invariants) {
    const field_context field = make_field(q, answers.listing);
    for (const int n : ran) {
      // As a run names its tables in its manifest, so does the census; an
      // intact table of an n whose lists resuming kept is left as it is.
      const std::string manifest = path_in(options.directory, manifest_name({0, q, r, n}));
      const std::string inv = list_name(list_kind::invariants, q, r, n);
      const std::string larger = list_name(list_kind::arc, q, r, n + 1);
      const std::string with = std::filesystem::exists(path_in(options.directory, larger))
                                   ? "--invariants with " + larger : "--invariants";
      std::optional<run_manifest> m = read_manifest(manifest);
      if (!m) throw run_error(manifest + ": gone while the census ran");
      const auto earlier = before.find(n);
      if (kept_all.count(n) && earlier != before.end())
        if (const std::optional<manifest_extra> intact =
                intact_extra(earlier->second, inv, path_in(options.directory, inv), with)) {
          std::fprintf(stderr, "arcs: resuming in %s: %s is left as it is, as its manifest names it\n",
                       options.directory.empty() ? "." : options.directory.c_str(), inv.c_str());
          m->extras[inv] = *intact;
          write_manifest(manifest, *m);
          continue;
        }
      try {
        write_invariants(options.directory, field, r, n, options.stop);
      } catch (const error& e) {
        if (e.kind() != error_kind::stopped) throw;
        throw stage_stopped(e.signal_number(), std::string("stopped by ") +
                                                   signal_name(e.signal_number()) +
                                                   " in the invariants of n = " +
                                                   std::to_string(n) +
                                                   ": run again with --resume to go on");
      }
      manifest_extra x;
      x.entry.sha256 = file_sha256(path_in(options.directory, inv), x.entry.size);
      x.options = with;
      m->extras[inv] = x;
      write_manifest(manifest, *m);
    }
  }
  return rows;
}

int run_census(const run_answers& answers, const run_options& options) {
  const int q = answers.q;
  const bool proper = is_proper_prime_power(q);
  std::vector<std::string> heads = {"n", "PGL classes", "PGL complete"};
  std::vector<std::string> keys = {"n", "classes_pgl", "complete_pgl"};
  if (proper) {
    heads.insert(heads.end(), {"P\u0393L classes", "P\u0393L complete"});
    keys.insert(keys.end(), {"classes_pgammal", "complete_pgammal"});
  }
  heads.insert(heads.end(), {"arcs", "seconds"});
  keys.insert(keys.end(), {"arcs", "wall_seconds"});

  try {
    if (!options.summary_path.empty()) check_user_file(options.summary_path);
  } catch (const error& e) {
    if (e.kind() != error_kind::list) throw;
    std::fprintf(stderr, "arcs: %s\n", e.what());
    return EXIT_FAILURE;
  }
  std::vector<census_row> runs;
  try {
    runs = census_rows(answers, options);
  } catch (const error& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "arcs: %s\n", e.what());
    return e.exit_status();
  } catch (const std::runtime_error& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "arcs: %s\n", e.what());
    return EXIT_FAILURE;
  }
  // Every cell as text; "" for a count that the runs do not make.
  std::vector<std::vector<std::string>> rows;
  for (const census_row& run : runs) {
    std::vector<std::string> cells = {std::to_string(run.n), count_text(run.classes),
                                      count_text(run.complete)};
    if (proper) cells.insert(cells.end(), {count_text(run.classes_pgammal),
                                           count_text(run.complete_pgammal)});
    char time_text[32];
    std::snprintf(time_text, sizeof time_text, "%.3f", run.seconds);
    cells.insert(cells.end(), {run.arcs, time_text});
    rows.push_back(cells);
  }

  // Aligned text: every column right-aligned to its widest cell; "-" where
  // a count is not made.
  std::vector<std::size_t> widths;
  for (const std::string& h : heads) widths.push_back(width(h));
  for (const std::vector<std::string>& row : rows)
    for (std::size_t i = 0; i < row.size(); ++i)
      widths[i] = std::max(widths[i], width(row[i].empty() ? "-" : row[i]));
  auto line = [&](const std::vector<std::string>& cells) {
    std::string text;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      const std::string cell = cells[i].empty() ? "-" : cells[i];
      text += std::string(i ? 2 : 0, ' ') + std::string(widths[i] - width(cell), ' ') + cell;
    }
    return text + "\n";
  };
  std::string table = line(heads);
  for (const std::vector<std::string>& row : rows) table += line(row);
  std::fputs(table.c_str(), stdout);
  try {
    check_output(stdout);
  } catch (const error& e) {
    std::fprintf(stderr, "arcs: %s\n", e.what());
    return e.exit_status();
  }

  if (!options.summary_path.empty()) {
    try {
      std::string tsv =
          summary_preamble(ARCS_VERSION, answers.listing, q, answers.r, -1, options.threads);
      auto tsv_line = [](const std::vector<std::string>& cells) {
        std::string text;
        for (std::size_t i = 0; i < cells.size(); ++i) text += (i ? "\t" : "") + cells[i];
        return text + "\n";
      };
      tsv += tsv_line(keys);
      for (const std::vector<std::string>& row : rows) tsv += tsv_line(row);
      write_user_file(options.summary_path, tsv);
    } catch (const error& e) {
      if (e.kind() != error_kind::list) throw;
      std::fprintf(stderr, "arcs: %s\n", e.what());
      return EXIT_FAILURE;
    }
  }
  return EXIT_SUCCESS;
}

}  // namespace arcs
