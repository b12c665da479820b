#pragma once
// Shared pieces of the pass tests: a fresh temporary directory for every
// test (the passes read and write their lists in the run's directory),
// whole files as strings, and the exact text of an arc list built from its
// records, so that the files a pass writes can be compared byte for byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "arclist/arclist.h"
#include "field/field.h"
#include "matrix/arc_matrix.h"
#include "passes/extend_pass.h"
#include "passes/parallel.h"
#include "passes/pass_context.h"
#include "passes/pgamma_pass.h"
#include "passes/reject_pass.h"
#include "passes/seed_pass.h"

namespace pass_test {

using record_rows = std::vector<std::vector<int>>;  // one record, row by row

inline std::string read_file(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline bool file_exists(const std::string& name) { return std::filesystem::exists(name); }

inline void write_file(const std::string& name, const std::string& text) {
  std::ofstream out(name, std::ios::binary);
  out << text;
}

// How a list is written: the seed pass's work file ("%3d " values), the
// extension pass's work file, an arc list counted by its writer, or an
// "archo-" list (one empty line more before the count).
enum class list_kind { seed_work, work, counted, archo };

inline std::string value_text(int v, list_kind kind) {
  char text[8];
  std::snprintf(text, sizeof text, kind == list_kind::seed_work ? "%3d " : "%3d", v);
  return text;
}

// The whole text of a list of records of k rows and m columns; the count
// line is the number of records.
inline std::string list_text(int field_order, int points, int k,
                             const std::vector<record_rows>& records, list_kind kind) {
  const int m = points - k;
  std::string text = std::to_string(field_order) + "\n" + std::to_string(points) + "\n" +
                     std::to_string(k) + "\n\n";
  for (const record_rows& rec : records) {
    for (const std::vector<int>& row : rec) {
      for (int v : row) text += value_text(v, kind);
      text += "\n";
    }
    text += "\n";
  }
  for (int j = 0; j < m; ++j) text += value_text(0, kind);
  text += kind == list_kind::archo ? "\n\n\n" : "\n\n";
  text += std::to_string(records.size()) + "\n";
  return text;
}

// Records (1 ... 1 / 1 2 3 / third) for the listed third rows: the lists of
// PG(2, q) in the examples all share their first two rows.
inline std::vector<record_rows> under_123(const std::vector<std::vector<int>>& third_rows) {
  std::vector<record_rows> out;
  for (const std::vector<int>& row : third_rows) out.push_back({{1, 1, 1}, {1, 2, 3}, row});
  return out;
}

inline arcs::arc_matrix to_matrix(const record_rows& rec) {
  arcs::arc_matrix a{};
  for (std::size_t i = 0; i < rec.size(); ++i)
    for (std::size_t j = 0; j < rec[i].size(); ++j)
      a[static_cast<int>(i)][static_cast<int>(j)] = rec[i][j];
  return a;
}

inline record_rows to_rows(const arcs::arc_matrix& a, int k, int m) {
  record_rows rec(static_cast<std::size_t>(k));
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < m; ++j) rec[static_cast<std::size_t>(i)].push_back(a[i][j]);
  return rec;
}

// The records of a list text, read as whitespace-separated numbers.
inline std::vector<record_rows> parse_records(const std::string& text) {
  std::istringstream in(text);
  int field_order = 0, points = 0, k = 0;
  in >> field_order >> points >> k;
  const int m = points - k;
  std::vector<record_rows> out;
  for (;;) {
    int first = 0;
    if (!(in >> first) || first == 0) break;
    record_rows rec(static_cast<std::size_t>(k), std::vector<int>(static_cast<std::size_t>(m)));
    rec[0][0] = first;
    for (int i = 0; i < k; ++i)
      for (int j = (i == 0 ? 1 : 0); j < m; ++j) in >> rec[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
    out.push_back(rec);
  }
  return out;
}

// The stages of a run up to the arc list of dimension final_r, in the order
// the driver runs them: seeds and rejection, then extension and rejection
// for every further dimension. Returns the count of the last list.
inline arcs::record_counter classify(const arcs::pass_context& run, int final_r, int points) {
  int arc_points = points - final_r + 1;
  arcs::seed_pass(run, arc_points);
  arcs::record_counter count = arcs::reject_pass(run, 1);
  for (int d = 2; d <= final_r; ++d) {
    arcs::extend_pass(run, d, arc_points);
    ++arc_points;
    count = arcs::reject_pass(run, d);
  }
  return count;
}

// Every test runs its passes in its own empty directory, never the current one.
class pass_directory : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/arcs-passes-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
  }

  void TearDown() override { std::filesystem::remove_all(directory_); }

  // GF(order) in the listing, kept for the test's life.
  const arcs::field_context& field(int listing, int order) {
    fields_.push_back(std::make_unique<arcs::field_context>(arcs::make_field(order, listing)));
    return *fields_.back();
  }
  arcs::thread_window& window(int threads) {
    windows_.push_back(std::make_unique<arcs::thread_window>(threads));
    return *windows_.back();
  }
  // The context of a stage over GF(order) in the listing, in the test's directory.
  arcs::pass_context run(int listing, int order, int threads = 1) {
    return arcs::pass_context{field(listing, order), window(threads), directory_};
  }

  // The file `name` of the test's directory.
  std::string path(const std::string& name) const { return directory_ + "/" + name; }
  std::string read(const std::string& name) const { return read_file(path(name)); }
  void write(const std::string& name, const std::string& text) const { write_file(path(name), text); }
  bool exists(const std::string& name) const { return file_exists(path(name)); }
  // The names of the files of the test's directory, in increasing order.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string directory_;

 private:
  std::vector<std::unique_ptr<arcs::field_context>> fields_;
  std::vector<std::unique_ptr<arcs::thread_window>> windows_;
};

}  // namespace pass_test
