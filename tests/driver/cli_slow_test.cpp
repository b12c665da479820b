// Runs of a few seconds: a run killed in the middle of a stage and resumed,
// and the live progress line on a terminal.

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "run_program.h"
#include "running_program.h"

namespace arcs::test {
namespace {

namespace fs = std::filesystem;

// Starts the program in `dir` with `args`, its standard streams on /dev/null.
pid_t start_program(const run_dir& dir, const std::vector<std::string>& args) {
  // Everything that may throw is done before the fork: a child that threw
  // would go on running the tests, and fork again.
  const std::string program = program_path().string();
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    const int null = open("/dev/null", O_RDWR);
    if (null < 0) _exit(126);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return child;
}

// Kills the run once `marker` exists plus `extra`, wherever it then is.
void kill_when(const run_dir& dir, pid_t child, const std::string& marker,
               std::chrono::milliseconds extra) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (!fs::exists(dir.path() / marker) && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  std::this_thread::sleep_for(extra);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
}

// A run on one thread, q = 16, r = 4, n = 9, and where to kill it: its last
// extension takes about a second, its pgamma pass half of one.
const std::vector<std::string> resumable = {"-l", "1", "-q", "16", "-r", "4", "-n", "9", "-j", "1"};

// The same with the work file and without it: without it the kill in
// dimension 3 stops the stream that extends and rejects at once.
class killed_run : public testing::TestWithParam<bool> {};

TEST_P(killed_run, ResumedEndsWithTheFilesOfAnUninterruptedRun) {
  const bool fused = GetParam();
  std::vector<std::string> run = resumable;
  if (fused) run.push_back("--no-work-file");
  run_dir whole;
  const run_result uninterrupted = run_program(whole, run, "");
  ASSERT_EQ(uninterrupted.status, 0);

  struct kill_point {
    const char* marker;      // kill once this file exists ...
    int extra_ms;            // ... and this much later,
    const char* unfinished;  // in the stage of this list (which takes seconds), if given
  };
  const kill_point points[] = {{"arc-16-3-8.txt", 150, "arc-16-4-9.txt"},
                               {"arc-16-4-9.txt", 80, nullptr},
                               {"archo-16-4-9.txt", 0, nullptr}};
  for (const kill_point& point : points) {
    SCOPED_TRACE(point.marker);
    run_dir dir;
    kill_when(dir, start_program(dir, run), point.marker,
              std::chrono::milliseconds(point.extra_ms));
    if (point.unfinished) {
      EXPECT_FALSE(fs::exists(dir.path() / point.unfinished));
    }
    std::vector<std::string> args = run;
    args.push_back("--resume");
    const run_result resumed = run_program(dir, args, "");
    EXPECT_EQ(resumed.status, 0);
    // The note of what resuming kept, and the closing line.
    EXPECT_EQ(resumed.err.rfind("arcs: resuming in .: ", 0), 0u) << resumed.err;
    EXPECT_EQ(std::count(resumed.err.begin(), resumed.err.end(), '\n'), 2) << resumed.err;
    EXPECT_EQ(resumed.out, uninterrupted.out);
    EXPECT_EQ(dir.contents(), whole.contents());
  }
}

INSTANTIATE_TEST_SUITE_P(Resume, killed_run, testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "WithoutTheWorkFile" : "WithTheWorkFile");
});

// ---- stops where no checkpoint is kept, and inside one long record ----

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

struct stop_case {
  const char* what;
  std::vector<std::string> args;
  std::vector<const char*> ready;  // the signal is sent once all these files exist
  const char* message;             // the line the stopped run ends with, up to `message_end`
  const char* message_end;
  int bound_seconds;  // a generous bound: the stop was once ignored, or took seconds
  bool census;        // its table has the seconds of each n: not compared
};

class stop_in : public testing::TestWithParam<stop_case> {};

// SIGTERM in the stages after the lists (the stabilisers, the exports and
// the invariants, a census's invariants of every n) and inside the row
// search of a long record ends the run at once with its line, no temporary
// file left behind; resuming ends with the files of an uninterrupted run.
TEST_P(stop_in, ends_the_run_at_once_and_resumes_to_the_files_of_an_uninterrupted_run) {
  const stop_case& c = GetParam();
  run_dir whole;
  const run_result reference = run_program(whole, c.args, "");
  ASSERT_EQ(reference.status, 0) << reference.err;

  run_dir dir, capture;
  std::vector<std::string> argv{program_path().string()};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  running_program run(dir, capture, argv);
  ASSERT_TRUE(run.wait_until([&] {
    return std::all_of(c.ready.begin(), c.ready.end(),
                       [&](const char* name) { return fs::exists(dir.path() / name); });
  })) << "the stage to stop did not begin";
  run.send(SIGTERM);
  EXPECT_TRUE(run.end_within(c.bound_seconds));
  const run_result stopped = run.finish();
  EXPECT_EQ(stopped.status, 128 + SIGTERM) << stopped.err;
  EXPECT_EQ(stopped.err.rfind(c.message, 0), 0u) << stopped.err;
  EXPECT_TRUE(ends_with(stopped.err, c.message_end)) << stopped.err;
  EXPECT_EQ(std::count(stopped.err.begin(), stopped.err.end(), '\n'), 1) << stopped.err;
  // A temporary file stays only as the output that a checkpoint counts.
  for (const std::string& name : dir.files())
    if (ends_with(name, ".tmp")) {
      EXPECT_TRUE(fs::exists(dir.path() / (name.substr(0, name.size() - 4) + ".checkpoint")))
          << name << " is left without a checkpoint";
    }

  const run_result resumed = run_program(dir, with(c.args, {"--resume"}), "");
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  if (!c.census) {
    EXPECT_EQ(resumed.out, reference.out);
  }
  EXPECT_EQ(dir.contents(), whole.contents());
}

const char* const resume_to_go_on = ": run again with --resume to go on\n";
const char* const checkpoint_saved = "; its checkpoint is saved: run again with --resume to go on\n";

const stop_case stop_cases[] = {
    {"the_stabiliser_table",
     {"-l", "1", "-q", "16", "-r", "3", "-n", "9", "-j", "4", "--stabilisers", "--export", "json"},
     {"completo-16-3-9.txt", "stab-16-3-9.txt.tmp"},
     "arcs: stopped by SIGTERM in stabilisers of dimension 3", resume_to_go_on, 5, false},
    {"the_invariants",
     {"-l", "1", "-q", "16", "-r", "3", "-n", "9", "-j", "4", "--invariants"},
     {"completo-16-3-9.txt", "inv-16-3-9.txt.tmp"},
     "arcs: stopped by SIGTERM in invariants of dimension 3", resume_to_go_on, 5, false},
    {"the_invariants_of_a_census",
     {"--census", "-q", "16", "-r", "2", "-j", "2", "--invariants"},
     {"inv-16-2-7.txt", "inv-16-2-8.txt.tmp"},
     "arcs: stopped by SIGTERM in the invariants of n = ", resume_to_go_on, 5, true},
    {"a_long_record_without_the_work_file",
     {"-l", "1", "-q", "32", "-r", "2", "-n", "34", "--no-work-file"},
     {"arc-32-2-34.txt.tmp"},
     "arcs: stopped by SIGTERM in phases 1 and 2 of dimension 2", checkpoint_saved, 2, false},
    {"a_long_record_with_the_work_file",
     {"-l", "1", "-q", "32", "-r", "2", "-n", "34"},
     {"arc-32-1-33.txt", "work.txt.tmp"},
     "arcs: stopped by SIGTERM in phase1 of dimension 2", checkpoint_saved, 2, false},
};

INSTANTIATE_TEST_SUITE_P(signals, stop_in, testing::ValuesIn(stop_cases),
                         [](const auto& info) { return std::string(info.param.what); });

// ---- the live progress line ----

// Runs the program with standard error on a pseudo-terminal and standard
// output into a file of `aux`; returns what the terminal showed.
std::string run_on_terminal(const run_dir& dir, const run_dir& aux,
                            const std::vector<std::string>& args, std::string& out) {
  const std::string out_file = (aux.path() / "stdout.txt").string();
  const std::string program = program_path().string();  // before the fork: it may throw
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  if (child == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    const int file = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (file < 0) _exit(126);
    dup2(file, STDOUT_FILENO);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  std::string shown;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) break;  // EIO once the program has closed the terminal
    shown.append(buffer, static_cast<std::size_t>(got));
  }
  int status = 0;
  waitpid(child, &status, 0);
  close(master);
  out = read_file(out_file);
  return shown;
}

// A run whose rejection stage of dimension 2 lasts well over the half second
// before the live line is first drawn.
const std::vector<std::string> long_stage = {"-l", "1", "-q", "17", "-r", "2", "-n", "10", "-j", "1"};

TEST(Progress, ALongStageShowsALiveLineOnATerminalAndClearsIt) {
  run_dir dir, aux, plain;
  std::string out;
  const std::string shown = run_on_terminal(dir, aux, long_stage, out);
  const run_result reference = run_program(plain, long_stage, "");
  EXPECT_EQ(out, reference.out);  // standard output is untouched
  EXPECT_NE(shown.find(" read, "), std::string::npos) << shown;
  EXPECT_NE(shown.find(" written, "), std::string::npos);
  EXPECT_NE(shown.find("records/s]"), std::string::npos);
  // The share of the stage's work done and the time left.
  EXPECT_NE(shown.find(" % done, "), std::string::npos) << shown;
  EXPECT_NE(shown.find(" left, "), std::string::npos) << shown;
  // The line is drawn from the start of the line and cleared at the end,
  // before the run's closing line.
  EXPECT_EQ(shown.find("\r [") + 2, shown.find('['));
  const std::size_t closing = shown.rfind("arcs: finished in ");
  ASSERT_NE(closing, std::string::npos) << shown;
  EXPECT_EQ(shown.substr(closing - 4, 4), "\r\033[K");
  EXPECT_TRUE(ends_with(shown, " MiB\r\n")) << shown.substr(closing);
}

TEST(Progress, NothingButTheClosingLineWhenStandardErrorIsNotATerminal) {
  run_dir dir;
  const run_result result = run_program(dir, resumable, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err.rfind("arcs: finished in ", 0), 0u) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
}

}  // namespace
}  // namespace arcs::test
