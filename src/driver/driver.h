#pragma once
// The run driver: the four answers and their checks, the stages in order
// with their progress and count lines, and the final prompt.

#include <cstdio>
#include <optional>
#include <string>

namespace arcs {

// The four answers of a run.
struct run_answers {
  int listing = 0;
  int q = 0;
  int r = 0;
  int n = 0;
};

// A one-line description of the first unacceptable answer, or nothing.
std::optional<std::string> check_answers(const run_answers& answers);

// "file size = <count> records\n" from record_counter.
void print_file_size(std::FILE* out);

// Sets the run globals and runs every stage, printing progress on `out`.
// A damaged, missing or unwritable list ends it with a list_error.
void run_stages(const run_answers& answers, std::FILE* out);

// The whole program: the dialogue when there are no arguments. Returns the
// exit status.
int run_program(int argc, char** argv);

}  // namespace arcs
