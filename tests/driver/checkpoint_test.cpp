// Resuming inside a stage: runs stopped by a signal in the middle of a
// stage, then resumed with --resume, must end with the files and output of
// an uninterrupted run, and the resumed stage must read only the input
// records its checkpoint did not count.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "run_program.h"

namespace arcs_test {
namespace {

namespace fs = std::filesystem;

// A checkpoint every tenth of a second, so that a short stage has several.
constexpr const char* test_interval = "0.1";

// The program started in `dir` with standard output and error in files of
// `capture`, its checkpoints at the test interval, running while the test
// watches its directory.
class running_program {
 public:
  running_program(const run_dir& dir, const run_dir& capture, const std::vector<std::string>& args)
      : out_(capture.path() / "stdout"), err_(capture.path() / "stderr") {
    pid_ = fork();
    if (pid_ == 0) {
      const int in = open("/dev/null", O_RDONLY);
      const int out = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
          chdir(dir.path().c_str()) != 0)
        _exit(126);
      setenv("ARCS_CHECKPOINT_SECONDS", test_interval, 1);
      const std::string program = program_path().string();
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
  }
  ~running_program() {
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      finish();
    }
  }

  // Polls until `ready` holds; false if the program ended first or the time ran out.
  template <class Ready>
  bool wait_until(Ready ready, int seconds = 120) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      if (ready()) return true;
      int status;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        waited_ = true;
        status_ = status;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  void send(int signal_number) const { kill(pid_, signal_number); }

  run_result finish() {
    if (!waited_) {
      while (waitpid(pid_, &status_, 0) < 0)
        if (errno != EINTR) break;
      waited_ = true;
    }
    run_result result;
    result.out = read_file(out_);
    result.err = read_file(err_);
    if (WIFEXITED(status_)) result.status = WEXITSTATUS(status_);
    else if (WIFSIGNALED(status_)) result.status = 128 + WTERMSIG(status_);
    return result;
  }

 private:
  fs::path out_, err_;
  pid_t pid_ = -1;
  bool waited_ = false;
  int status_ = 0;
};

// The input records a checkpoint counts as done, or -1 if there is none.
long long checkpoint_done(const run_dir& dir, const std::string& list) {
  std::ifstream file(dir.path() / (list + ".checkpoint"));
  std::string line;
  while (std::getline(file, line))
    if (line.rfind("done ", 0) == 0) return std::stoll(line.substr(5));
  return -1;
}

// The "records read" of the summary row of `stage` in dimension `d`.
long long records_read(const std::string& summary, const std::string& stage, int d) {
  std::istringstream rows(summary);
  for (std::string line; std::getline(rows, line);) {
    std::vector<std::string> cells;
    std::istringstream row(line);
    for (std::string cell; std::getline(row, cell, '\t');) cells.push_back(cell);
    if (cells.size() > 4 && cells[0] == stage && cells[1] == std::to_string(d))
      return std::stoll(cells[4]);
  }
  return -1;
}

const std::vector<std::string> run_args = {"-l", "1", "-q", "16", "-r", "3", "-n", "8", "-j", "2"};

std::vector<std::string> with(std::vector<std::string> args, std::vector<std::string> more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// One uninterrupted run of the test case, its files, output and summary.
struct reference_run {
  run_dir dir, aux;
  run_result result;
  std::string summary;
  reference_run() {
    const std::string path = (aux.path() / "summary.tsv").string();
    result = run_program(dir, with(run_args, {"--summary", path}), "");
    summary = read_file(path);
  }
};

const reference_run& reference() {
  static const reference_run run;
  return run;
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
};

const stop_case stop_cases[] = {
    {"SIGTERM in the rejection", SIGTERM, "SIGTERM", "phase2", "arc-16-3-8.txt", 3},
    {"SIGINT in the rejection", SIGINT, "SIGINT", "phase2", "arc-16-3-8.txt", 3},
    {"SIGUSR1 in the rejection", SIGUSR1, "SIGUSR1", "phase2", "arc-16-3-8.txt", 3},
    {"SIGKILL in the rejection", SIGKILL, nullptr, "phase2", "arc-16-3-8.txt", 3},
    {"SIGTERM in the pgamma pass", SIGTERM, "SIGTERM", "pgamma", "archo-16-3-8.txt", 3},
    {"SIGKILL in the pgamma pass", SIGKILL, nullptr, "pgamma", "archo-16-3-8.txt", 3},
};

class stopped_run : public testing::TestWithParam<stop_case> {};

// Stops the run once the stage's checkpoint counts some input records done.
run_result stop_in_stage(const run_dir& dir, const stop_case& c, long long done_at_least = 100) {
  run_dir capture;
  running_program run(dir, capture, run_args);
  EXPECT_TRUE(run.wait_until([&] { return checkpoint_done(dir, c.list) >= done_at_least; }))
      << "no checkpoint of " << c.list << " appeared";
  run.send(c.signal_number);
  return run.finish();
}

TEST_P(stopped_run, resumes_inside_the_stage_and_ends_as_an_uninterrupted_run) {
  const stop_case& c = GetParam();
  const reference_run& whole = reference();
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
  const run_result resumed = run_program(dir, with(run_args, {"--resume", "--summary", summary}), "");
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_EQ(resumed.err, "");
  EXPECT_EQ(resumed.out, whole.result.out);
  EXPECT_EQ(dir.contents(), whole.dir.contents());
  // The resumed stage read exactly the records its checkpoint left.
  const std::string table = read_file(summary);
  const long long all = records_read(whole.summary, c.stage, c.d);
  EXPECT_EQ(records_read(table, c.stage, c.d), all - done);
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
       [](const fs::path& dir) { fs::resize_file(dir / "arc-16-3-8.txt.tmp", 100); }},
      {"temporary output missing", [](const fs::path& dir) { fs::remove(dir / "arc-16-3-8.txt.tmp"); }},
      {"checkpoint of another run",
       [](const fs::path& dir) {
         std::string text = read_file(dir / "arc-16-3-8.txt.checkpoint");
         text.replace(text.find("run 1 16"), 8, "run 2 16");
         std::ofstream(dir / "arc-16-3-8.txt.checkpoint") << text;
       }},
      {"checkpoint unreadable",
       [](const fs::path& dir) { std::ofstream(dir / "arc-16-3-8.txt.checkpoint") << "done 5\n"; }},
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
    EXPECT_EQ(records_read(read_file(summary), "phase2", 3), records_read(whole.summary, "phase2", 3));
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
    running_program run(dir, capture, a);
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
}  // namespace arcs_test
