// Lists that cannot be written, and files already in the run directory. A
// list is written under "<name>.tmp" and renamed when complete, so a
// directory of either name in the way makes that one list impossible (the
// tests run as root, so permissions would not). The program must say which
// file on one line of standard error, stop with a non-zero status and leave
// no list half written; lists of earlier stages stay whole.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "run_program.h"
#include "whole_run.h"

namespace arcs::test {
namespace {

namespace fs = std::filesystem;

void write_text(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary);
  out << text;
}

// The index in stages_of(c) of the stage that writes `list` ("work.txt":
// the first stage).
std::size_t stage_writing(const run_case& c, const std::string& list) {
  const std::vector<stage> all = stages_of(c);
  for (std::size_t i = 0; i < all.size(); ++i)
    if (all[i].list == list) return i;
  return 0;
}

struct blocked_case {
  const char* what;
  run_case run;
  const char* list;     // the list that cannot be written
  const char* blocker;  // the directory in its way
};

void PrintTo(const blocked_case& c, std::ostream* os) { *os << c.what; }

const blocked_case blocked_cases[] = {
    {"work file of the seed pass", {1, 7, 2, 6}, "work.txt", "work.txt.tmp"},
    {"work file replaced by a directory", {1, 7, 2, 6}, "work.txt", "work.txt"},
    {"list of dimension 1", {1, 7, 2, 6}, "arc-7-1-5.txt", "arc-7-1-5.txt.tmp"},
    {"list of dimension 2", {1, 7, 2, 6}, "arc-7-2-6.txt", "arc-7-2-6.txt.tmp"},
    {"list of dimension 2 replaced by a directory", {1, 7, 2, 6}, "arc-7-2-6.txt", "arc-7-2-6.txt"},
    {"list of dimension 3", {1, 7, 3, 7}, "arc-7-3-7.txt", "arc-7-3-7.txt.tmp"},
    {"complete list", {1, 7, 2, 6}, "complete-7-2-6.txt", "complete-7-2-6.txt.tmp"},
    {"empty complete list", {1, 7, 3, 7}, "complete-7-3-7.txt", "complete-7-3-7.txt.tmp"},
    {"archo list", {1, 8, 2, 6}, "archo-8-2-6.txt", "archo-8-2-6.txt.tmp"},
    {"archo list on the line", {2, 9, 1, 5}, "archo-9-1-5.txt", "archo-9-1-5.txt.tmp"},
    {"completo list", {1, 8, 2, 6}, "completo-8-2-6.txt", "completo-8-2-6.txt.tmp"},
    {"completo list replaced by a directory", {1, 8, 2, 6}, "completo-8-2-6.txt", "completo-8-2-6.txt"},
};

class unwritable_list : public testing::TestWithParam<blocked_case> {};

TEST_P(unwritable_list, is_named_on_one_line_and_nothing_is_left_half_written) {
  const blocked_case& c = GetParam();
  // What the lists of the stages before the failing one must hold.
  run_dir reference;
  const run_result normal =
      run_program(reference, {}, answers(c.run.listing, c.run.q, c.run.r, c.run.n));
  ASSERT_EQ(check_accepted_run(c.run, reference, normal), "");

  run_dir dir;
  fs::create_directory(dir.path() / c.blocker);
  write_text(dir.path() / c.blocker / "keep", "a file that keeps the directory from being replaced\n");
  const run_result result = run_program(dir, {}, answers(c.run.listing, c.run.q, c.run.r, c.run.n));

  EXPECT_NE(result.status, 0);
  EXPECT_EQ(result.err.rfind("arcs: ", 0), 0u) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_EQ(result.err.back(), '\n');
  EXPECT_NE(result.err.find(c.list), std::string::npos) << "the error line does not name " << c.list;

  // Standard output: the stages before, then the failing stage's progress text, and no later stage.
  const std::size_t failing = stage_writing(c.run, c.list);
  const std::vector<stage> all = stages_of(c.run);
  const std::vector<long long> counts = count_lines(normal.out);
  std::string before = prompts;
  std::vector<std::string> expected_files{c.blocker};
  std::size_t used = 0;
  int work_dim = 0;  // the dimension of the last work file written
  for (std::size_t i = 0; i < failing; ++i) {
    before += all[i].progress;
    if (all[i].list.empty()) {
      before += "done\n";
      expected_files.push_back("work.txt");
      work_dim = all[i].d;
    } else {
      before += "file size = " + std::to_string(counts[used++]) + " records\n";
      expected_files.push_back(all[i].list);
    }
  }
  before += all[failing].progress;
  EXPECT_EQ(result.out.substr(0, before.size()), before);
  EXPECT_EQ(result.out.find("file size", before.size()), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("dim", before.size()), std::string::npos) << result.out;

  // Files: the blocker untouched, whole lists of the stages before and the
  // manifest that names them, nothing else.
  expected_files.push_back(manifest_of(c.run));
  std::sort(expected_files.begin(), expected_files.end());
  expected_files.erase(std::unique(expected_files.begin(), expected_files.end()), expected_files.end());
  EXPECT_EQ(dir.files(), expected_files);
  EXPECT_TRUE(fs::is_directory(dir.path() / c.blocker));
  EXPECT_TRUE(fs::exists(dir.path() / c.blocker / "keep"));
  for (const std::string& name : dir.files()) {
    if (name == c.blocker || name == manifest_of(c.run)) continue;
    if (name != "work.txt") {
      EXPECT_TRUE(dir.read(name) == reference.read(name)) << name << " is not the whole list";
      continue;
    }
    // The work file of an earlier stage than the reference run's last one.
    const std::string text = dir.read(name);
    const std::optional<arc_list> work = parse_list(text);
    ASSERT_TRUE(work.has_value()) << "work.txt is not a whole list";
    EXPECT_EQ(format_list(*work, work_dim == 1 ? list_style::seed_work : list_style::work), text);
    EXPECT_EQ(work->points, c.run.n - c.run.r + work_dim);
    EXPECT_EQ(work->rows, work_dim + 1);
  }
}

INSTANTIATE_TEST_SUITE_P(file_errors, unwritable_list, testing::ValuesIn(blocked_cases),
                         [](const auto& info) { return test_name(info.param.what); });

// ---- files already in the directory ----

TEST(existing_files, lists_of_the_same_answers_are_replaced_whole) {
  const run_case c{1, 7, 2, 6};
  run_dir reference;
  const run_result normal = run_program(reference, {}, answers(1, 7, 2, 6));
  run_dir dir;
  // Old files of the same names: longer and shorter than the new ones.
  for (const std::string& name : files_of(c))
    write_text(dir.path() / name, name == "work.txt" ? std::string(100000, '9') + "\n" : "old\n");
  const run_result result = run_program(dir, {}, answers(1, 7, 2, 6));
  EXPECT_EQ(check_accepted_run(c, dir, result), "");
  for (const std::string& name : files_of(c)) EXPECT_TRUE(dir.read(name) == reference.read(name)) << name;
}

TEST(existing_files, an_old_list_stays_when_its_replacement_cannot_be_written) {
  run_dir dir;
  write_text(dir.path() / "arc-7-2-6.txt", "old\n");
  fs::create_directory(dir.path() / "arc-7-2-6.txt.tmp");
  const run_result result = run_program(dir, {}, answers(1, 7, 2, 6));
  EXPECT_NE(result.status, 0);
  EXPECT_EQ(dir.read("arc-7-2-6.txt"), "old\n");
}

TEST(existing_files, other_files_are_left_alone) {
  const run_case c{1, 7, 2, 6};
  run_dir dir;
  const std::vector<std::pair<std::string, std::string>> others = {
      {"notes.txt", "not a list\n"},
      {"arc-7-3-7.txt", "a list of other answers\n"},
      {"arc-7-2-6.txt.old", "a copy\n"},
  };
  for (const auto& [name, text] : others) write_text(dir.path() / name, text);
  const run_result result = run_program(dir, {}, answers(1, 7, 2, 6));
  EXPECT_EQ(result.status, 0);
  std::vector<std::string> expected = files_of(c);
  for (const auto& other : others) expected.push_back(other.first);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(dir.files(), expected);
  for (const auto& [name, text] : others) EXPECT_EQ(dir.read(name), text) << name;
}

TEST(existing_files, a_second_run_keeps_the_lists_of_the_first_it_does_not_write) {
  // q = 7, r = 3, n = 7 and q = 7, r = 2, n = 6 share the lists of dimensions 1 and 2.
  const run_case first{1, 7, 3, 7}, second{1, 7, 2, 6};
  run_dir dir;
  ASSERT_EQ(run_program(dir, {}, answers(1, 7, 3, 7)).status, 0);
  const std::string arc_3 = dir.read("arc-7-3-7.txt"), complete_3 = dir.read("complete-7-3-7.txt");
  const run_result result = run_program(dir, {}, answers(1, 7, 2, 6));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(dir.read("arc-7-3-7.txt"), arc_3);
  EXPECT_EQ(dir.read("complete-7-3-7.txt"), complete_3);
  std::vector<std::string> expected = files_of(first);
  for (const std::string& name : files_of(second)) expected.push_back(name);
  std::sort(expected.begin(), expected.end());
  expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
  EXPECT_EQ(dir.files(), expected);

  run_dir fresh;
  run_program(fresh, {}, answers(1, 7, 2, 6));
  for (const std::string& name : files_of(second)) EXPECT_TRUE(dir.read(name) == fresh.read(name)) << name;
}

}  // namespace
}  // namespace arcs::test
