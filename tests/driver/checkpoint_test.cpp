// Resuming inside a stage: runs stopped by a signal in the middle of a
// stage, then resumed with --resume, must end with the files and output of
// an uninterrupted run, and the resumed stage must read only the input
// records its checkpoint did not count.

#include <gtest/gtest.h>
#include <signal.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"
#include "running_program.h"

namespace arcs::test {
namespace {

namespace fs = std::filesystem;

// A checkpoint every tenth of a second, so that a short stage has several.
const std::vector<std::pair<std::string, std::string>> test_interval = {
    {"ARCS_CHECKPOINT_SECONDS", "0.1"}};

std::vector<std::string> program_with(const std::vector<std::string>& args) {
  std::vector<std::string> argv{program_path().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

const std::vector<std::string> run_args = {"-l", "1", "-q", "16", "-r", "3", "-n", "9", "-j", "1"};

std::vector<std::string> with(std::vector<std::string> args, std::vector<std::string> more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The test case, with the work file or without it.
std::vector<std::string> args_of(bool fused) {
  return fused ? with(run_args, {"--no-work-file"}) : run_args;
}

// One uninterrupted run of the test case, its files, output and summary.
struct reference_run {
  run_dir dir, aux;
  run_result result;
  std::string summary;
  explicit reference_run(bool fused) {
    const std::string path = (aux.path() / "summary.tsv").string();
    result = run_program(dir, with(args_of(fused), {"--summary", path}), "");
    summary = read_file(path);
  }
};

const reference_run& reference(bool fused = false) {
  static const reference_run with_work_file(false), without(true);
  return fused ? without : with_work_file;
}

std::string stopped_message(const char* signal_name, const char* stage, int d) {
  return std::string("arcs: stopped by ") + signal_name + " in " + stage + " of dimension " +
         std::to_string(d) + "; its checkpoint is saved: run again with --resume to go on\n";
}

struct stop_case {
  const char* what;
  int signal_number;
  const char* signal_name;  // the name in the message; none for SIGKILL
  const char* stage;        // the stage stopped, its output list and dimension
  const char* list;
  int d;
  bool fused = false;       // --no-work-file: extension and rejection in one stage
  // The summary row that counts the stage's input records.
  const char* read_row() const { return fused ? "phase1" : stage; }
};

const stop_case stop_cases[] = {
    {"SIGTERM in the rejection", SIGTERM, "SIGTERM", "phase2", "arc-16-3-9.txt", 3},
    {"SIGINT in the rejection", SIGINT, "SIGINT", "phase2", "arc-16-3-9.txt", 3},
    {"SIGUSR1 in the rejection", SIGUSR1, "SIGUSR1", "phase2", "arc-16-3-9.txt", 3},
    {"SIGKILL in the rejection", SIGKILL, nullptr, "phase2", "arc-16-3-9.txt", 3},
    {"SIGTERM in the pgamma pass", SIGTERM, "SIGTERM", "pgamma", "archo-16-3-9.txt", 3},
    {"SIGKILL in the pgamma pass", SIGKILL, nullptr, "pgamma", "archo-16-3-9.txt", 3},
    {"SIGTERM without the work file", SIGTERM, "SIGTERM", "phases 1 and 2", "arc-16-3-9.txt", 3,
     true},
    {"SIGKILL without the work file", SIGKILL, nullptr, "phases 1 and 2", "arc-16-3-9.txt", 3,
     true},
};

class stopped_run : public testing::TestWithParam<stop_case> {};

// Stops the run once the stage's checkpoint counts some input records done.
run_result stop_in_stage(const run_dir& dir, const stop_case& c, long long done_at_least = 100) {
  run_dir capture;
  running_program run(dir, capture, program_with(args_of(c.fused)), test_interval);
  EXPECT_TRUE(run.wait_until([&] { return checkpoint_done(dir, c.list) >= done_at_least; }))
      << "no checkpoint of " << c.list << " appeared";
  run.send(c.signal_number);
  return run.finish();
}

TEST_P(stopped_run, resumes_inside_the_stage_and_ends_as_an_uninterrupted_run) {
  const stop_case& c = GetParam();
  const reference_run& whole = reference(c.fused);
  ASSERT_EQ(whole.result.status, 0);
  run_dir dir, aux;
  const run_result stopped = stop_in_stage(dir, c);
  EXPECT_EQ(stopped.status, 128 + c.signal_number);
  if (c.signal_name) {
    EXPECT_EQ(stopped.err, stopped_message(c.signal_name, c.stage, c.d));
  }
  // The stage's output stays under its temporary name, never the final one.
  EXPECT_FALSE(fs::exists(dir.path() / c.list));
  EXPECT_TRUE(fs::exists(dir.path() / (std::string(c.list) + ".tmp")));
  const long long done = checkpoint_done(dir, c.list);
  EXPECT_GT(done, 0);

  const std::string summary = (aux.path() / "summary.tsv").string();
  const run_result resumed =
      run_program(dir, with(args_of(c.fused), {"--resume", "--summary", summary}), "");
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  // The resume note on standard error says where the stage goes on.
  EXPECT_NE(resumed.err.find("running again from the stage that writes " + std::string(c.list) +
                             ", going on from the checkpoint of " + c.list + " (" +
                             std::to_string(done) + " input records done)\n"),
            std::string::npos)
      << resumed.err;
  EXPECT_EQ(resumed.out, whole.result.out);
  EXPECT_EQ(dir.contents(), whole.dir.contents());
  // The resumed stage read exactly the records its checkpoint left.
  const std::string table = read_file(summary);
  const long long all = summary_records_read(whole.summary, c.read_row(), c.d);
  EXPECT_EQ(summary_records_read(table, c.read_row(), c.d), all - done);
  if (c.fused) {
    EXPECT_FALSE(fs::exists(dir.path() / "work.txt"));
  }
}

INSTANTIATE_TEST_SUITE_P(signals, stopped_run, testing::ValuesIn(stop_cases),
                         [](const testing::TestParamInfo<stop_case>& info) {
                           std::string name;
                           for (const char* p = info.param.what; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

// A checkpoint that does not fit what lies beside it is ignored: the stage
// runs again from its start, and the files are still those of an
// uninterrupted run.
TEST(stopped_run, an_unfit_checkpoint_runs_the_stage_again) {
  struct damage {
    const char* what;
    void (*apply)(const fs::path& dir);
  };
  const damage cases[] = {
      {"temporary output shorter than its checkpoint",
       [](const fs::path& dir) { fs::resize_file(dir / "arc-16-3-9.txt.tmp", 100); }},
      {"temporary output missing", [](const fs::path& dir) { fs::remove(dir / "arc-16-3-9.txt.tmp"); }},
      {"checkpoint of another run",
       [](const fs::path& dir) {
         std::string text = read_file(dir / "arc-16-3-9.txt.checkpoint");
         text.replace(text.find("run 1 16"), 8, "run 2 16");
         std::ofstream(dir / "arc-16-3-9.txt.checkpoint") << text;
       }},
      {"checkpoint unreadable",
       [](const fs::path& dir) { std::ofstream(dir / "arc-16-3-9.txt.checkpoint") << "done 5\n"; }},
  };
  const reference_run& whole = reference();
  for (const damage& c : cases) {
    SCOPED_TRACE(c.what);
    run_dir dir, aux;
    stop_in_stage(dir, stop_cases[0]);
    c.apply(dir.path());
    const std::string summary = (aux.path() / "summary.tsv").string();
    const run_result resumed =
        run_program(dir, with(run_args, {"--resume", "--summary", summary}), "");
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(resumed.out, whole.result.out);
    EXPECT_EQ(dir.contents(), whole.dir.contents());
    EXPECT_EQ(summary_records_read(read_file(summary), "phase2", 3), summary_records_read(whole.summary, "phase2", 3));
  }
}

// Without --resume a stopped stage starts afresh and leaves no checkpoint.
TEST(stopped_run, a_run_without_resume_starts_afresh) {
  const reference_run& whole = reference();
  run_dir dir;
  stop_in_stage(dir, stop_cases[0]);
  const run_result again = run_program(dir, run_args, "");
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, whole.result.out);
  EXPECT_EQ(dir.contents(), whole.dir.contents());
}

// The extension stage: its work file, whose count line is the count of
// the records written, must come out the same after a resume. Each run is
// stopped once the rejection after it has saved a checkpoint, when the work
// file is complete.
TEST(stopped_run, a_resumed_extension_writes_the_same_work_file) {
  const std::vector<std::string> args = {"-l", "1", "-q", "23", "-r", "2", "-n", "8", "-j", "2"};
  auto stop_when = [&](const run_dir& dir, const std::vector<std::string>& a, const char* list,
                       long long done) {
    run_dir capture;
    running_program run(dir, capture, program_with(a), test_interval);
    EXPECT_TRUE(run.wait_until([&] { return checkpoint_done(dir, list) >= done; })) << list;
    run.send(SIGTERM);
    return run.finish();
  };
  run_dir whole;
  stop_when(whole, args, "arc-23-2-8.txt", 0);
  ASSERT_TRUE(fs::exists(whole.path() / "work.txt"));

  run_dir dir;
  const run_result stopped = stop_when(dir, args, "work.txt", 3);
  EXPECT_EQ(stopped.err, stopped_message("SIGTERM", "phase1", 2));
  ASSERT_TRUE(fs::exists(dir.path() / "work.txt.tmp"));
  EXPECT_GT(checkpoint_done(dir, "work.txt"), 0);
  stop_when(dir, with(args, {"--resume"}), "arc-23-2-8.txt", 0);
  EXPECT_EQ(read_file(dir.path() / "work.txt"), read_file(whole.path() / "work.txt"));
  EXPECT_EQ(read_file(dir.path() / "arc-23-1-7.txt"), read_file(whole.path() / "arc-23-1-7.txt"));
}

}  // namespace
}  // namespace arcs::test
