// Golden runs: each folder L-Q-R-N of tests/data/golden holds the standard
// output and every list of one run computed by an independent method. The
// program must reproduce them byte for byte on any number of threads and
// leave nothing else behind but its work file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "run_program.h"
#include "whole_run.h"

namespace arcs::test {
namespace {

namespace fs = std::filesystem;

fs::path golden_root() { return test_data_path() / "golden"; }

std::vector<std::string> golden_folders() {
  std::vector<std::string> names;
  std::error_code missing;
  for (const auto& entry : fs::directory_iterator(golden_root(), missing))
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The answers of a folder named L-Q-R-N.
run_case answers_of(const std::string& folder) {
  run_case c{};
  if (std::sscanf(folder.c_str(), "%d-%d-%d-%d", &c.listing, &c.q, &c.r, &c.n) != 4) c = {};
  return c;
}

// The list files of a folder (everything but stdout.txt), sorted.
std::vector<std::string> golden_lists(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename() != "stdout.txt") names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The folders the project was given; a lost one must not go unnoticed.
const char* const known_folders[] = {
    "1-11-3-8", "1-13-3-8", "1-16-2-7", "1-25-1-6", "1-27-2-6", "1-5-3-7",
    "1-7-4-8",  "1-8-3-8",  "1-9-3-8",  "2-16-2-6", "2-8-2-6",  "2-9-2-6",
};

TEST(golden, every_known_run_is_present) {
  const std::vector<std::string> folders = golden_folders();
  for (const char* name : known_folders) {
    EXPECT_NE(std::find(folders.begin(), folders.end(), name), folders.end()) << name;
    EXPECT_TRUE(fs::exists(golden_root() / name / "stdout.txt")) << name;
  }
}

// The thread counts every golden run is repeated with; empty is the default.
const std::vector<std::vector<std::string>> thread_options = {
    {"-j", "1"}, {"-j", "2"}, {}, {"-j", "64"}};

std::string describe_options(const std::vector<std::string>& args) {
  return args.empty() ? std::string("default threads") : args[0] + " " + args[1];
}

class golden_run : public testing::TestWithParam<std::string> {};

TEST_P(golden_run, is_reproduced_byte_for_byte_on_any_number_of_threads) {
  const fs::path folder = golden_root() / GetParam();
  const run_case c = answers_of(GetParam());
  ASSERT_NE(c.q, 0) << "folder name " << GetParam() << " is not L-Q-R-N";
  const std::vector<std::string> lists = golden_lists(folder);
  std::vector<std::string> expected_files = lists;
  expected_files.push_back("work.txt");
  expected_files.push_back(manifest_of(c));
  std::sort(expected_files.begin(), expected_files.end());
  const std::string expected_out = read_file(folder / "stdout.txt");

  std::string first_work_file;
  for (const auto& args : thread_options) {
    SCOPED_TRACE(describe_options(args));
    run_dir dir;
    const run_result result = run_program(dir, args, answers(c.listing, c.q, c.r, c.n));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, expected_out);
    EXPECT_EQ(dir.files(), expected_files);
    for (const std::string& name : lists)
      EXPECT_TRUE(dir.read(name) == read_file(folder / name)) << name << " differs";
    EXPECT_EQ(check_accepted_run(c, dir, result), "");
    const std::string work = dir.read("work.txt");
    if (first_work_file.empty())
      first_work_file = work;
    else
      EXPECT_TRUE(work == first_work_file) << "work.txt differs from the first run's";
  }
}

INSTANTIATE_TEST_SUITE_P(golden, golden_run, testing::ValuesIn(golden_folders()),
                         [](const auto& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return "run_" + name;
                         });

}  // namespace
}  // namespace arcs::test
