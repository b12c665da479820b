#pragma once
// Shared pieces of the pass tests: a fresh temporary directory for every
// test (the passes read and write their lists in the run's directory), and
// the exact text of an arc list built from its records, row by row, so that
// the files a pass writes can be compared byte for byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "arclist/arclist.h"
#include "field/field.h"
#include "matrix/arc_matrix.h"
#include "passes/extend_pass.h"
#include "engine/parallel.h"
#include "engine/pass_context.h"
#include "passes/pgamma_pass.h"
#include "passes/reject_pass.h"
#include "passes/seed_pass.h"
#include "support/files.h"
#include "support/list_text.h"

namespace arcs::test {

using record_rows = std::vector<std::vector<int>>;  // one record, row by row

// The whole text of a list of records of k rows and m columns, written in
// the style of the kind of list; the count line is the number of records.
inline std::string list_text(int field_order, int points, int k,
                             const std::vector<record_rows>& records, list_style style) {
  arc_list list{field_order, points, k, {}, 0};
  for (const record_rows& rows : records) {
    if (static_cast<int>(rows.size()) != k) throw std::invalid_argument("a record of another shape");
    record values;
    for (const std::vector<int>& row : rows) values.insert(values.end(), row.begin(), row.end());
    list.records.push_back(std::move(values));
  }
  return format_list(list, style);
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

// The records of a list text, row by row; none unless the text is a whole list.
inline std::vector<record_rows> parse_records(const std::string& text) {
  std::vector<record_rows> out;
  const std::optional<arc_list> list = parse_list(text);
  if (!list) return out;
  const int m = list->columns();
  for (const record& values : list->records) {
    record_rows rows(static_cast<std::size_t>(list->rows));
    for (int i = 0; i < list->rows; ++i)
      rows[static_cast<std::size_t>(i)].assign(values.begin() + i * m, values.begin() + (i + 1) * m);
    out.push_back(std::move(rows));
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
    temporary_ = std::make_unique<temporary_directory>("arcs-passes");
    directory_ = temporary_->path().string();
  }

  void TearDown() override { temporary_.reset(); }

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
  std::vector<std::string> files() const { return directory_entries(directory_); }

  std::string directory_;

 private:
  std::unique_ptr<temporary_directory> temporary_;
  std::vector<std::unique_ptr<arcs::field_context>> fields_;
  std::vector<std::unique_ptr<arcs::thread_window>> windows_;
};

// The proper prime powers q = p^h of the program.
struct power_field {
  int q;
  int p;
  int h;
};

inline const power_field proper_powers[] = {{4, 2, 2},  {8, 2, 3},  {9, 3, 2}, {16, 2, 4},
                                            {25, 5, 2}, {27, 3, 3}, {32, 2, 5}};

// The field of a run over GF(p^h): its B-list is built from the element x, the code p.
inline field_context frobenius_field(const power_field& pf, int listing) {
  const field_context field = make_field(pf.q, listing);
  EXPECT_EQ(field.characteristic, pf.p);
  EXPECT_EQ(field.degree, pf.h);
  EXPECT_EQ(field.primitive, pf.p);
  return field;
}

}  // namespace arcs::test
