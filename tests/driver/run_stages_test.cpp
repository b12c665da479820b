// Classifications run inside the test process through run_stages: each in
// its own directory with its own console stream, one after another and on
// several threads at once. Every file and every console line must be those
// of a separate run of the program with the same answers, so nothing of one
// classification (field tables, counters, thread window) may reach another.

#include <gtest/gtest.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <latch>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "arclist/arclist.h"
#include "driver/driver.h"
#include "run_program.h"
#include "whole_run.h"

namespace arcs::test {
namespace {

namespace fs = std::filesystem;

using file_contents = std::vector<std::pair<std::string, std::string>>;

// What a classification printed and left in its directory, and the message
// of the exception that ended it ("" when it ran to the end).
struct outcome {
  std::string out;
  file_contents files;
  std::string error;
};

struct file_closer {
  void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};

// Everything written to `f` so far.
std::string text_of(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string text;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, got);
  return text;
}

// One classification through run_stages in `directory`, printing on a
// temporary file. Catches every exception: this may run on a thread of the test.
outcome classify_in(const run_case& c, int threads, const std::string& directory) {
  outcome result;
  const std::unique_ptr<std::FILE, file_closer> out(std::tmpfile());
  if (!out) {
    result.error = "tmpfile failed";
    return result;
  }
  arcs::run_options options;
  options.threads = threads;
  options.directory = directory;
  options.live_progress = false;
  try {
    arcs::run_stages({c.listing, c.q, c.r, c.n}, options, out.get());
  } catch (const std::exception& e) {
    result.error = e.what();
  }
  result.out = text_of(out.get());
  return result;
}

// One classification in a fresh directory, with what it left there.
outcome classify(const run_case& c, int threads) {
  try {
    run_dir dir;
    outcome result = classify_in(c, threads, dir.path().string());
    result.files = dir.contents();
    return result;
  } catch (const std::exception& e) {
    return {"", {}, e.what()};
  }
}

// A separate run of the program without questions, on one thread.
outcome program_run(const run_case& c) {
  run_dir dir;
  const run_result run = run_program(
      dir,
      {"-l", std::to_string(c.listing), "-q", std::to_string(c.q), "-r", std::to_string(c.r),
       "-n", std::to_string(c.n), "-j", "1"},
      "");
  EXPECT_EQ(run.status, 0) << describe(c);
  EXPECT_TRUE(is_closing_line(run.err)) << describe(c) << run.err;
  return {run.out, dir.contents(), ""};
}

// Checks a classification against the program's run, file by file.
void expect_same(const outcome& got, const outcome& expected, const std::string& what) {
  EXPECT_EQ(got.error, "") << what;
  EXPECT_EQ(got.out, expected.out) << what;
  std::vector<std::string> got_names, expected_names;
  for (const auto& [name, text] : got.files) got_names.push_back(name);
  for (const auto& [name, text] : expected.files) expected_names.push_back(name);
  EXPECT_EQ(got_names, expected_names) << what;
  if (got_names != expected_names) return;
  for (std::size_t i = 0; i < got.files.size(); ++i)
    EXPECT_TRUE(got.files[i].second == expected.files[i].second)
        << what << ": " << got.files[i].first << " differs";
}

// The test process in an empty directory of its own while classifications
// run: each must name its files relative to its own run directory, so this
// one stays empty.
class in_empty_directory : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    fs::current_path(here_.path());
  }
  void TearDown() override {
    fs::current_path(previous_);
    EXPECT_EQ(here_.files(), std::vector<std::string>{}) << "files written outside the run directory";
  }

 private:
  run_dir here_;
  fs::path previous_;
};

// A classification and the threads of its passes.
struct classification_case {
  run_case answers;
  int threads;
};

std::string describe(const classification_case& c) {
  return describe(c.answers) + ", " + std::to_string(c.threads) + " threads";
}

// Pairs that differ in listing, q and r: a prime field beside a proper prime
// power (with its PΓL and completo stages), dimensions 2 .. 4.
struct case_pair {
  classification_case first;
  classification_case second;
};
const case_pair case_pairs[] = {
    {{{1, 7, 4, 8}, 1}, {{2, 16, 2, 6}, 3}},
    {{{1, 16, 2, 7}, 4}, {{2, 9, 2, 6}, 2}},
    {{{1, 7, 2, 6}, 2}, {{2, 8, 2, 7}, 1}},
};

using run_stages_in_process = in_empty_directory;

TEST_F(run_stages_in_process, classifications_one_after_another_are_separate_runs) {
  for (const case_pair& pair : case_pairs) {
    const outcome first_expected = program_run(pair.first.answers);
    const outcome second_expected = program_run(pair.second.answers);
    // The first again after the second: nothing of the second may stay behind.
    expect_same(classify(pair.first.answers, pair.first.threads), first_expected,
                describe(pair.first));
    expect_same(classify(pair.second.answers, pair.second.threads), second_expected,
                describe(pair.second));
    expect_same(classify(pair.first.answers, pair.first.threads), first_expected,
                describe(pair.first) + ", again");
  }
}

// Each thread repeats its classification so that the two overlap for most
// of their stages.
constexpr int repetitions = 6;

TEST_F(run_stages_in_process, classifications_on_two_threads_at_once_are_separate_runs) {
  for (const case_pair& pair : case_pairs) {
    const outcome first_expected = program_run(pair.first.answers);
    const outcome second_expected = program_run(pair.second.answers);
    std::vector<outcome> first_runs(repetitions), second_runs(repetitions);
    std::latch start(2);
    auto repeat = [&start](const classification_case& c, std::vector<outcome>& runs) {
      start.arrive_and_wait();
      for (outcome& run : runs) run = classify(c.answers, c.threads);
    };
    std::thread first(repeat, std::cref(pair.first), std::ref(first_runs));
    std::thread second(repeat, std::cref(pair.second), std::ref(second_runs));
    first.join();
    second.join();
    for (int i = 0; i < repetitions; ++i) {
      const std::string round = ", round " + std::to_string(i + 1);
      expect_same(first_runs[i], first_expected, describe(pair.first) + round);
      expect_same(second_runs[i], second_expected, describe(pair.second) + round);
    }
  }
}

// A classification whose work file cannot be written (a directory holds
// its temporary name) ends with a list error on its own thread, after its
// first progress text; one running beside it is not disturbed.
TEST_F(run_stages_in_process, a_failing_classification_leaves_one_beside_it_alone) {
  const classification_case good{{2, 16, 2, 6}, 2};
  const run_case failing{1, 7, 4, 8};
  const outcome expected = program_run(good.answers);
  run_dir parent;
  const fs::path missing = parent.path() / "blocked";
  fs::create_directories(missing / "work.txt.tmp");
  std::vector<outcome> good_runs(repetitions), failing_runs(repetitions);
  std::latch start(2);
  std::thread beside([&] {
    start.arrive_and_wait();
    for (outcome& run : good_runs) run = classify(good.answers, good.threads);
  });
  std::thread failing_thread([&] {
    start.arrive_and_wait();
    for (outcome& run : failing_runs) run = classify_in(failing, 3, missing.string());
  });
  beside.join();
  failing_thread.join();
  for (int i = 0; i < repetitions; ++i) {
    const std::string round = "round " + std::to_string(i + 1);
    expect_same(good_runs[i], expected, describe(good) + ", " + round);
    EXPECT_EQ(failing_runs[i].out, "dim1, phase1 - wait!...") << round;
    EXPECT_NE(failing_runs[i].error.find((missing / "work.txt").string()), std::string::npos)
        << round << ": " << failing_runs[i].error;
  }
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(missing)) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{lock_file, "manifest-7-4-8.txt", "work.txt.tmp"}));
}

// The count line, on both sides of a billion records: the units below a
// billion take nine digits.
TEST(print_file_size, prints_the_count_in_decimal_across_billions) {
  const struct {
    long long count;
    const char* line;
  } cases[] = {
      {0, "file size = 0 records\n"},
      {1, "file size = 1 records\n"},
      {999999999, "file size = 999999999 records\n"},
      {1000000000, "file size = 1000000000 records\n"},
      {1000000007, "file size = 1000000007 records\n"},
      {12345678901, "file size = 12345678901 records\n"},
  };
  for (const auto& c : cases) {
    const std::unique_ptr<std::FILE, file_closer> out(std::tmpfile());
    ASSERT_TRUE(out);
    arcs::print_file_size(out.get(), arcs::record_counter::of(c.count));
    EXPECT_EQ(text_of(out.get()), c.line) << c.count;
  }
}

}  // namespace
}  // namespace arcs::test
