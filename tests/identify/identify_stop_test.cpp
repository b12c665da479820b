// arcs --identify ends on SIGTERM, SIGINT and SIGUSR1 within two seconds,
// with the line of a stop and the status 128 + the signal, wherever the
// signal finds it: waiting for a FIFO that no one writes, checking that a
// large matrix is an arc, in the search of a large arc, or writing to a
// pipe that no one reads.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "run_program.h"
#include "running_program.h"
#include "support/field_model.h"

namespace arcs::test {
namespace {

// The regular hyperoval of PG(2, 32), the conic y^2 = xz with its nucleus,
// `copies` times: about a second of search each.
std::string hyperovals(int copies) {
  const field_model f(32);
  std::string rows[3];
  for (int t = 0; t < 32; ++t) {
    rows[0] += "1 ";
    rows[1] += std::to_string(t) + " ";
    rows[2] += std::to_string(f.mul(t, t)) + " ";
  }
  rows[0] += "0 0\n";
  rows[1] += "1 0\n";
  rows[2] += "0 1\n";
  std::string text;
  for (int i = 0; i < copies; ++i) text += (i ? "\n" : "") + rows[0] + rows[1] + rows[2];
  return text;
}

// The normal rational curve of PG(9, 32), 33 points: the check that no 10
// of them are dependent alone looks at C(33, 10) sets.
std::string normal_rational_curve() {
  const field_model f(32);
  std::string text;
  for (int i = 0; i < 10; ++i) {
    for (int t = 0; t < 32; ++t) text += std::to_string(f.power(t, i)) + " ";
    text += i == 9 ? "1\n" : "0\n";
  }
  return text;
}

// A small arc of PG(2, 7) `copies` times: answers faster than a pipe takes them.
std::string small_arcs(int copies) {
  std::string text;
  for (int i = 0; i < copies; ++i) text += "1 0 0 1 1\n0 1 0 1 2\n0 0 1 1 3\n\n";
  return text;
}

int lines_of(const std::string& text) {
  int lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

enum class place { reading_a_fifo, checking, searching, writing };

struct stop_case {
  const char* name;
  place where;
  int signal_number;
  const char* says;  // the start of the line on standard error
};

void PrintTo(const stop_case& c, std::ostream* os) { *os << c.name; }

class IdentifyStop : public ::testing::TestWithParam<stop_case> {};

TEST_P(IdentifyStop, EndsWithinTwoSecondsWithTheLineOfAStop) {
  const stop_case& c = GetParam();
  run_dir dir, capture;
  std::vector<std::string> argv{program_path().string(), "--identify", "in.txt", "-q", "7"};
  int pipe_end = -1;  // the reading end of the FIFO the answers go to, never read
  switch (c.where) {
    case place::reading_a_fifo:
      ASSERT_EQ(::mkfifo((dir.path() / "in.txt").c_str(), 0600), 0);
      break;
    case place::checking:
      write_file(dir.path() / "in.txt", normal_rational_curve());
      argv[4] = "32";
      break;
    case place::searching:
      write_file(dir.path() / "in.txt", hyperovals(10));
      argv[4] = "32";
      break;
    case place::writing:
      write_file(dir.path() / "in.txt", small_arcs(3000));
      ASSERT_EQ(::mkfifo((dir.path() / "out.fifo").c_str(), 0600), 0);
      pipe_end = ::open((dir.path() / "out.fifo").c_str(), O_RDONLY | O_NONBLOCK);
      ASSERT_GE(pipe_end, 0);
      argv = {"/bin/sh", "-c", "exec \"$0\" --identify in.txt -q 7 > out.fifo",
              program_path().string()};
      break;
  }
  running_program run(dir, capture, argv);
  const auto output = [&] { return read_file(capture.path() / "stdout"); };
  switch (c.where) {
    case place::reading_a_fifo:
    case place::checking:
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      break;
    case place::searching:
      // The header and the first answer: the second search has begun.
      ASSERT_TRUE(run.wait_until([&] { return lines_of(output()) >= 2; }));
      break;
    case place::writing:
      ASSERT_TRUE(run.wait_until([&] {
        int held = 0;
        return ::ioctl(pipe_end, FIONREAD, &held) == 0 && held >= 60000;
      }));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      break;
  }
  run.send(c.signal_number);
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(run.end_within(10));
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count(), 2.0);
  const run_result got = run.finish();
  if (pipe_end >= 0) ::close(pipe_end);
  EXPECT_EQ(got.status, 128 + c.signal_number);
  EXPECT_EQ(got.err.rfind(c.says, 0), 0u) << got.err;
  EXPECT_EQ(got.err.find('\n'), got.err.size() - 1) << got.err;
}

const stop_case stop_cases[] = {
    {"fifo_without_a_writer", place::reading_a_fifo, SIGTERM,
     "arcs: stopped by SIGTERM while reading in.txt, after 0 answers\n"},
    {"check_of_a_large_arc", place::checking, SIGTERM,
     "arcs: stopped by SIGTERM at input 1 (line 1), after 0 answers\n"},
    {"search_of_an_arc", place::searching, SIGINT,
     "arcs: stopped by SIGINT at input 2 (line 5), after 1 answer\n"},
    {"pipe_not_read", place::writing, SIGUSR1,
     "arcs: stopped by SIGUSR1 while writing the answer to input "},
};

INSTANTIATE_TEST_SUITE_P(signals, IdentifyStop, ::testing::ValuesIn(stop_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace arcs::test
