#pragma once
// Whole-program runs for the tests: the built program started in a fresh
// temporary directory with given arguments and given standard input, its
// standard output, standard error and exit status captured separately, and
// the names of the files the directory holds afterwards.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/files.h"

namespace arcs::test {

// The program under test (ARCS_BINARY) and the test data folder
// (ARCS_TEST_DATA, else the source tree's tests/data).
std::filesystem::path program_path();
std::filesystem::path test_data_path();

// The file a run holds locked in its directory.
inline const std::string lock_file = ".arcs.lock";

// A fresh empty directory for a run, removed with everything in it when the
// object goes.
class run_dir : public temporary_directory {
 public:
  run_dir() : temporary_directory("arcs-run") {}

  // The names of the entries of the directory, sorted; directories too, but
  // not the empty lock file that every run leaves.
  std::vector<std::string> files() const;
  // The contents of one file of the directory.
  std::string read(const std::string& name) const;
  // Every entry of the directory with its contents, sorted by name.
  std::vector<std::pair<std::string, std::string>> contents() const;
};

struct run_result {
  std::string out;   // standard output
  std::string err;   // standard error
  int status = -1;   // exit status; 128 + signal number if a signal ended it
};

// Runs the program in `dir` with `args`, writes `input` to its standard input
// and closes it. A run that takes longer than `time_limit_seconds` is killed
// (status 128 + SIGKILL).
run_result run_program(const run_dir& dir, const std::vector<std::string>& args,
                       const std::string& input, int time_limit_seconds = 600);

// The standard input of a run: the four answers, each on its line, then the
// empty line for the final Enter.
std::string answers(int listing, int q, int r, int n);

bool ends_with(const std::string& text, const std::string& suffix);

// Standard error of a batch run that went well: its closing line alone, with
// the run's time and peak memory.
bool is_closing_line(const std::string& err);

// The counts of the count lines ("file size = N records") of a run's output, in order.
std::vector<long long> count_lines(const std::string& out);

// The number of arcs the line "mass check: <list>: <N> ..." on standard
// error gives for `list`; "" when there is no such line.
std::string mass_of(const std::string& err, const std::string& list);

}  // namespace arcs::test
