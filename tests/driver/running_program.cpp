/*
 * Forks a child that points its standard streams at /dev/null and two files and then executes the
 * program, while the parent polls, signals and reaps it. The process id, the wait status and the
 * flag waited_ are shared by all of this. Once a wait has collected the child, the flag keeps
 * later calls from waiting again, so finish() works after ended() has already seen the end.
 */
#include "running_program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace arcs::test {

running_program::running_program(const run_dir& dir, const run_dir& capture,
                                 const std::vector<std::string>& argv,
                                 const std::vector<std::pair<std::string, std::string>>& env)
    : out_((capture.path() / "stdout").string()), err_((capture.path() / "stderr").string()) {
  pid_ = fork();
  if (pid_ != 0) return;
  const int in = open("/dev/null", O_RDONLY);
  // Opened before chdir, so a relative capture path still counts from the test's own directory,
  // whereas a relative argv[0] is resolved inside dir.
  const int out = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
      chdir(dir.path().c_str()) != 0)
    _exit(126);
  // Its own process group, so that a test can end everything it started.
  setpgid(0, 0);
  for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // Returns only on failure, which finish() then reports as status 127; a failed setup above gives
  // 126.
  execv(args[0], args.data());
  _exit(127);
}

running_program::~running_program() {
  if (pid_ > 0 && !waited_) {
    // The group first, then the process itself, which is reached even if it has not yet made its
    // group.
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    finish();
  }
}

bool running_program::ended() {
  if (waited_) return true;
  if (waitpid(pid_, &status_, WNOHANG) == pid_) waited_ = true;
  return waited_;
}

bool running_program::end_within(int seconds) {
  // 200 polls of 5 ms make a second, so 2 seconds are 400 polls.
  for (long waited = 0; waited < seconds * 200L; ++waited) {
    if (ended()) return true;
    pause_a_moment();
  }
  // waited_ stays false here, so a later finish() still reaps the child and reports 128 + 9 = 137.
  kill(-pid_, SIGKILL);
  kill(pid_, SIGKILL);
  return false;
}

void running_program::pause_a_moment() { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }

void running_program::send(int signal_number) const { kill(pid_, signal_number); }

run_result running_program::finish() {
  if (!waited_) {
    while (waitpid(pid_, &status_, 0) < 0)
      if (errno != EINTR) break;
    waited_ = true;
  }
  run_result result;
  result.out = read_file(out_);
  result.err = read_file(err_);
  if (WIFEXITED(status_))
    result.status = WEXITSTATUS(status_);
  else if (WIFSIGNALED(status_))
    result.status = 128 + WTERMSIG(status_);
  return result;
}

long long checkpoint_done(const run_dir& dir, const std::string& list) {
  std::ifstream file(dir.path() / (list + ".checkpoint"));
  std::string line;
  // Only a line that starts with the word counts: "done 120" gives 120, and a file that cannot be
  // opened yields no lines and so -1.
  while (std::getline(file, line))
    if (line.rfind("done ", 0) == 0) return std::stoll(line.substr(5));
  return -1;
}

long long summary_records_read(const std::string& summary, const std::string& stage, int d) {
  std::istringstream rows(summary);
  for (std::string line; std::getline(rows, line);) {
    std::vector<std::string> cells;
    std::istringstream row(line);
    for (std::string cell; std::getline(row, cell, '\t');) cells.push_back(cell);
    // The count is the fifth cell, so shorter rows are passed over.
    if (cells.size() > 4 && cells[0] == stage && cells[1] == std::to_string(d))
      return std::stoll(cells[4]);
  }
  return -1;
}

}  // namespace arcs::test
