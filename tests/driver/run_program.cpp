/*
 * Starts the program under test in a run directory, feeds its standard input and collects what it
 * prints, and picks single facts out of that text for the tests. run_program makes three pipes and
 * forks; the child becomes the program in exec_child, while the parent serves all three pipes from
 * one poll loop until both outputs reach their end, then reaps the child. The file helpers of
 * run_dir leave the lock file out, so the contents of two runs can be compared directly.
 */
#include "run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace arcs::test {
namespace {

// An empty value counts as unset, so the error names the variable instead of a later step failing
// on an empty path.
std::filesystem::path env_path(const char* variable) {
  const char* value = std::getenv(variable);
  if (!value || !*value) throw std::runtime_error(std::string(variable) + " is not set");
  return value;
}

// Reads errno itself, so it must be called straight after the failed call, with nothing between
// that could change errno.
[[noreturn]] void fail_errno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// The two ends of a pipe, both close-on-exec; the child dup2s the ones it keeps.
struct pipe_ends {
  // -1 marks an end as closed, which makes closing twice harmless and lets the poll loop use the
  // field as its test for an open stream.
  int read_end = -1;
  int write_end = -1;
  pipe_ends() {
    int fd[2];
    if (pipe2(fd, O_CLOEXEC) != 0) fail_errno("pipe2");
    read_end = fd[0];
    write_end = fd[1];
  }
  ~pipe_ends() {
    close_read();
    close_write();
  }
  void close_read() {
    if (read_end >= 0) ::close(read_end);
    read_end = -1;
  }
  void close_write() {
    if (write_end >= 0) ::close(write_end);
    write_end = -1;
  }
};

// In the child: standard streams onto the pipes, the run directory as the
// current directory, default SIGPIPE (the parent ignores it), then the
// program. Nothing here may throw: a child that threw would go on running
// the tests, and fork again; so `argv` is made before the fork.
[[noreturn]] void exec_child(const std::filesystem::path& dir, char* const* argv,
                             const pipe_ends& in, const pipe_ends& out, const pipe_ends& err) noexcept {
  // The copies made by dup2 lose close-on-exec while the originals keep it, so the program holds
  // just its three standard streams. If it kept the write end of its own input, it would never see
  // end of input.
  if (dup2(in.read_end, STDIN_FILENO) < 0 || dup2(out.write_end, STDOUT_FILENO) < 0 ||
      dup2(err.write_end, STDERR_FILENO) < 0)
    _exit(126);
  if (chdir(dir.c_str()) != 0) _exit(126);
  signal(SIGPIPE, SIG_DFL);
  // The directory has already changed, so a relative path in argv[0] is looked up from the run
  // directory.
  execv(argv[0], argv);
  _exit(127);
}

}  // namespace

std::filesystem::path program_path() { return env_path("ARCS_BINARY"); }

std::filesystem::path test_data_path() {
  // The build's own copy when the variable is missing: test discovery runs
  // the test programs without the test environment.
  const char* value = std::getenv("ARCS_TEST_DATA");
  return value && *value ? std::filesystem::path(value) : std::filesystem::path(ARCS_TEST_DATA_DIR);
}

std::vector<std::string> run_dir::files() const {
  std::vector<std::string> names = directory_entries(path());
  names.erase(std::remove(names.begin(), names.end(), lock_file), names.end());
  return names;
}

std::string run_dir::read(const std::string& name) const { return read_file(path() / name); }

std::vector<std::pair<std::string, std::string>> run_dir::contents() const {
  std::vector<std::pair<std::string, std::string>> all;
  for (const std::string& name : files()) all.push_back({name, read(name)});
  return all;
}

// The size test comes first because the subtraction is unsigned and would wrap for a suffix longer
// than the text.
bool ends_with(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

run_result run_program(const run_dir& dir, const std::vector<std::string>& args,
                       const std::string& input, int time_limit_seconds) {
  // A program that stops reading early must not kill the test with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  // argv holds bare pointers into this string and into args, so both must stay alive and unchanged
  // until the fork.
  const std::string program = program_path().string();
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pipe_ends in, out, err;
  const pid_t child = fork();
  if (child < 0) fail_errno("fork");
  if (child == 0) exec_child(dir.path(), argv.data(), in, out, err);
  // The parent gives up the child's ends. While it held a write end of an output pipe, the reads
  // below would never reach end of file.
  in.close_read();
  out.close_write();
  err.close_write();

  run_result result;
  std::size_t written = 0;
  // Without input the pipe closes at once. A write of zero bytes returns 0, which neither branch
  // in the loop acts on, so the program would wait for end of input.
  if (input.empty()) in.close_write();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(time_limit_seconds);
  bool killed = false;
  while (out.read_end >= 0 || err.read_end >= 0) {
    pollfd fds[3];
    int count = 0;
    if (in.write_end >= 0) fds[count++] = {in.write_end, POLLOUT, 0};
    if (out.read_end >= 0) fds[count++] = {out.read_end, POLLIN, 0};
    if (err.read_end >= 0) fds[count++] = {err.read_end, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Killing happens once. After that poll waits without limit, since the death of the child
    // brings end of file on the outputs. Before that a wait lasts at most a second: with 5400 ms
    // left it is 1000 ms, with 300 ms left it is 300 ms.
    if (left.count() <= 0 && !killed) {
      kill(child, SIGKILL);
      killed = true;
    }
    const int ready = poll(fds, static_cast<nfds_t>(count),
                           killed ? -1 : static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      fail_errno("poll");
    }
    for (int i = 0; i < count; ++i) {
      // A hang-up or error is reported in revents as well, not only readiness, and the read or
      // write below then finds out which it was.
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in.write_end) {
        const ssize_t w = write(in.write_end, input.data() + written, input.size() - written);
        if (w < 0 && errno != EINTR && errno != EAGAIN) {
          in.close_write();  // EPIPE: the program has stopped reading
        } else if (w > 0) {
          written += static_cast<std::size_t>(w);
          if (written == input.size()) in.close_write();
        }
        continue;
      }
      pipe_ends& source = fds[i].fd == out.read_end ? out : err;
      std::string& sink = fds[i].fd == out.read_end ? result.out : result.err;
      char buffer[65536];
      const ssize_t got = read(source.read_end, buffer, sizeof buffer);
      if (got > 0)
        sink.append(buffer, static_cast<std::size_t>(got));
      else if (got == 0 || (errno != EINTR && errno != EAGAIN))
        source.close_read();
    }
  }
  // The program may close its outputs before it has read all its input; closing here gives it end
  // of input, so that the wait below can finish.
  in.close_write();

  int status = 0;
  while (waitpid(child, &status, 0) < 0)
    if (errno != EINTR) fail_errno("waitpid");
  // A run killed at the time limit ends by signal 9 and so reports 137.
  if (WIFEXITED(status))
    result.status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.status = 128 + WTERMSIG(status);
  return result;
}

std::string answers(int listing, int q, int r, int n) {
  std::ostringstream text;
  text << listing << '\n' << q << '\n' << r << '\n' << n << '\n' << '\n';
  return text.str();
}

// atoll stops at the first character that is not a digit, so "file size = 42 records" yields 42.
std::vector<long long> count_lines(const std::string& out) {
  static const std::string before = "file size = ";
  std::vector<long long> counts;
  for (std::size_t at = out.find(before); at != std::string::npos; at = out.find(before, at + 1))
    counts.push_back(std::atoll(out.c_str() + at + before.size()));
  return counts;
}

// The key runs from the fixed words to the colon after the name, so one list name cannot match as
// the beginning of another. The result is the text up to the next space, or the rest of the text
// if there is none.
std::string mass_of(const std::string& err, const std::string& list) {
  const std::string key = "mass check: " + list + ": ";
  const std::size_t at = err.find(key);
  if (at == std::string::npos) return "";
  const std::size_t from = at + key.size();
  return err.substr(from, err.find(' ', from) - from);
}

// The first newline must also be the last character, which rules out any second line.
bool is_closing_line(const std::string& err) {
  return err.rfind("arcs: finished in ", 0) == 0 && err.find(" s, peak memory ") != std::string::npos &&
         err.find('\n') == err.size() - 1;
}

}  // namespace arcs::test
