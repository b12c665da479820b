#include "driver/census.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "arclist/user_file.h"
#include "driver/results.h"
#include "field/gf.h"
#include "identify/invariants.h"
#include "engine/checkpoint.h"

#ifndef ARCS_VERSION
#define ARCS_VERSION "unknown"
#endif

namespace arcs {
namespace {

// One row of the table, every cell as text; "" for a count that the runs
// do not make (the complete lists of the line, the PGammaL lists of a prime
// field, the arcs without stabilisers).
struct census_row {
  std::vector<std::string> cells;
};

std::string count_text(long long v) { return v < 0 ? "" : std::to_string(v); }

// The width of UTF-8 text in characters.
std::size_t width(const std::string& text) {
  std::size_t w = 0;
  for (const unsigned char c : text) w += (c & 0xC0) != 0x80;
  return w;
}

}  // namespace

int run_census(const run_answers& answers, const run_options& options) {
  const int q = answers.q, r = answers.r;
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
  run_options each = options;
  each.summary_path.clear();
  // The invariants of each n read the list of n + 1: written once every n has run.
  each.invariants = false;
  each.report_mass = false;
  std::FILE* quiet = std::fopen("/dev/null", "w");
  if (!quiet) {
    std::fprintf(stderr, "arcs: cannot open /dev/null for the stage lines\n");
    return EXIT_FAILURE;
  }
  std::vector<census_row> rows;
  bool ended = false;  // a size without arcs: no larger size has any
  std::vector<int> ran;  // the sizes whose runs were made
  for (int n = r + 3; n <= q + 2; ++n) {
    census_row row;
    row.cells.push_back(std::to_string(n));
    if (ended) {
      row.cells.insert(row.cells.end(), {"0", r > 1 ? "0" : ""});
      if (proper) row.cells.insert(row.cells.end(), {"0", r > 1 ? "0" : ""});
      row.cells.insert(row.cells.end(), {options.stabilisers ? "0" : "", "0.000"});
      rows.push_back(row);
      continue;
    }
    const auto start = std::chrono::steady_clock::now();
    run_report report;
    try {
      report = run_stages({answers.listing, q, r, n}, each, quiet);
    } catch (const error& e) {
      std::fclose(quiet);
      std::fflush(stdout);
      std::fprintf(stderr, "arcs: %s\n", e.what());
      return e.exit_status();
    } catch (const std::runtime_error& e) {
      std::fclose(quiet);
      std::fflush(stdout);
      std::fprintf(stderr, "arcs: %s\n", e.what());
      return EXIT_FAILURE;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    row.cells.push_back(count_text(report.classes));
    row.cells.push_back(count_text(report.complete));
    if (proper) {
      row.cells.push_back(count_text(report.classes_pgammal));
      row.cells.push_back(count_text(report.complete_pgammal));
    }
    row.cells.push_back(report.arcs);
    char time_text[32];
    std::snprintf(time_text, sizeof time_text, "%.3f", seconds);
    row.cells.push_back(time_text);
    rows.push_back(row);
    ended = report.classes == 0;
    ran.push_back(n);
  }
  std::fclose(quiet);
  if (options.invariants) {
    try {
      const field_context field = make_field(q, answers.listing);
      for (const int n : ran) write_invariants(options.directory, field, r, n);
    } catch (const std::runtime_error& e) {
      std::fflush(stdout);
      std::fprintf(stderr, "arcs: %s\n", e.what());
      return EXIT_FAILURE;
    }
  }

  // Aligned text: every column right-aligned to its widest cell; "-" where
  // a count is not made.
  std::vector<std::size_t> widths;
  for (const std::string& h : heads) widths.push_back(width(h));
  for (census_row& row : rows)
    for (std::size_t i = 0; i < row.cells.size(); ++i)
      widths[i] = std::max(widths[i], width(row.cells[i].empty() ? "-" : row.cells[i]));
  auto line = [&](const std::vector<std::string>& cells) {
    std::string text;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      const std::string cell = cells[i].empty() ? "-" : cells[i];
      text += std::string(i ? 2 : 0, ' ') + std::string(widths[i] - width(cell), ' ') + cell;
    }
    return text + "\n";
  };
  std::string table = line(heads);
  for (const census_row& row : rows) table += line(row.cells);
  std::fputs(table.c_str(), stdout);
  std::fflush(stdout);

  if (!options.summary_path.empty()) {
    try {
      std::string tsv = summary_preamble(ARCS_VERSION, answers.listing, q, r, -1, options.threads);
      auto tsv_line = [](const std::vector<std::string>& cells) {
        std::string text;
        for (std::size_t i = 0; i < cells.size(); ++i) text += (i ? "\t" : "") + cells[i];
        return text + "\n";
      };
      tsv += tsv_line(keys);
      for (const census_row& row : rows) tsv += tsv_line(row.cells);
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
