#pragma once
// What an accepted run must show and leave behind, derived from its four
// answers: the stage lines in order, the lists it writes, and the checks of
// those lists that do not need the classification itself.

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/list_text.h"
#include "run_program.h"

namespace arcs::test {

// The four prompts as the program prints them, and its final prompt.
inline const std::string prompts =
    "listing = ? (1 for A-list - 2 for B-list) q = ? r (PG dimension)= ? n (length) = ? ";
inline const std::string final_prompt = "Press `Enter' to finish";

struct run_case {
  int listing;
  int q;
  int r;
  int n;
};
std::string describe(const run_case& c);  // e.g. "listing 1, q = 7, r = 2, n = 6"
void PrintTo(const run_case& c, std::ostream* os);

// One stage of a run: the progress text, the list whose record count the
// stage line shows (empty for a phase1 stage, which ends in "done") and the
// dimension of its arcs.
struct stage {
  std::string progress;
  std::string list;
  int d;
};
std::vector<stage> stages_of(const run_case& c);

// The run's manifest beside its lists, "manifest-q-r-n.txt".
std::string manifest_of(const run_case& c);

// The names of the files an accepted run leaves in its directory, sorted:
// "work.txt", the manifest and every list.
std::vector<std::string> files_of(const run_case& c);

// The standard output of a run whose stages show the given counts, one per
// count line, in order.
std::string expected_output(const run_case& c, const std::vector<long long>& counts);

// Checks an accepted run and returns the first problem found, or "" when
// there is none: exit status 0 and nothing on standard error (a batch run:
// its closing line alone); the prompts,
// one line per stage, each count line equal to the count of the list it
// stands for, and the final prompt; exactly the files of files_of; every
// file a whole list in its exact format with the header of its stage and a
// count line equal to its number of records; every record an arc in normal
// form (first row and column all ones, entries 1 .. q-1, no k points in a
// hyperplane); the final list a subsequence of the last work file beginning
// with its first record, the "archo-" list a subsequence of the final list
// beginning with its first record; and, when the records of the final list
// times the points of PG(r, q) are at most `search_limit`, each "complete-"
// ("completo-") list exactly the records of the final ("archo-") list that
// no point of PG(r, q) extends.
std::string check_accepted_run(const run_case& c, const run_dir& dir, const run_result& result,
                               long long search_limit = 20000000);

// Runs the answers in a fresh directory, checks the run with
// check_accepted_run (a test failure if it finds a problem) and returns its
// count lines.
std::vector<long long> counts_of_run(const run_case& c);

// The number of records of the final list and, for a proper prime power,
// of the "archo-" list (-1 where there is none), from a run's count lines.
struct final_counts {
  long long arc = -1;
  long long archo = -1;
  bool operator==(const final_counts&) const = default;
};
void PrintTo(const final_counts& f, std::ostream* os);
final_counts finals_of(const run_case& c, const std::vector<long long>& counts);

// The arcs of the dual codes: n points in PG(n - r - 2, q).
run_case dual_of(const run_case& c);

// The list a run left in its directory (nullopt if missing or not a whole list).
std::optional<arc_list> list_in(const run_dir& dir, const std::string& name);

// A test name from a description: letters and digits kept, "=" as "is",
// "+" as "plus", a minus sign as "minus", everything else one "_".
std::string test_name(const std::string& what);

// The name of the list "<prefix><q>-<d>-<points>.txt".
std::string list_name(const char* prefix, int q, int d, int points);

}  // namespace arcs::test
