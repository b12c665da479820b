#pragma once
// The options of the command line, in one table: the parser's getopt_long
// tables, the option block of --help (and so the man page that help2man
// makes from it) and the bash completion are all made from it.

#include <getopt.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace arcs {

// What getopt_long returns for an option: its short name where it has one,
// else one of these. The values are part of the error messages: glibc hands
// an option given a value it does not take to the caller as optopt = this
// code, which the message prints as a character.
enum long_option_code : int {
  summary_option = 's',
  resume_option = 'R',
  no_work_file_option = 'W',
  stabilisers_option = 0x200,
  export_option,
  census_option,
  identify_option,
  quiet_option,
  invariants_option,
  keep_unverified_option,
  part_option,
  merge_option,
  estimate_option,
  restart_option,
};

// How the shell completes an option's value.
enum class value_completion {
  none,         // a flag, or a number the shell cannot guess
  words,        // one of the option's fixed values
  files,
  directories,
};

struct program_option {
  char short_name;          // '\0' for an option with only its long form
  const char* long_name;
  int code;                 // what getopt_long returns for it
  const char* value_name;   // as --help names the value; nullptr for a flag
  value_completion completion;
  const char* values;       // the fixed values, space-separated, for value_completion::words
  // The description as --help prints it, its lines joined by '\n' without
  // their indent; nullptr keeps the option out of --help.
  const char* help;
};

// Every option, in the order of --help.
std::span<const program_option> program_options();

// The tables of getopt_long: the long options (ended by a zero entry) and
// the short-option string, which starts with ':' so that a missing value
// is told apart from an unknown option.
struct getopt_tables {
  std::vector<option> long_options;
  std::string short_options;
};
getopt_tables make_getopt_tables();

// The text of --help.
std::string help_text();

// The option whose long name is nearest to `name` (written without its
// dashes), for a "did you mean" after an unknown option; none when every
// one is far from it.
const program_option* nearest_option(std::string_view name);

// The bash completion script for the program.
std::string bash_completion_text();

}  // namespace arcs
