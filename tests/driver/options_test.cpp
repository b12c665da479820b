// The table of options against what is made from it: each option in
// --help (unless the table keeps it out), as an entry of its own in the man
// page (when help2man made one), in the bash completion with the values of
// its value, and taken by the parser in its long and short forms.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/options.h"
#include "field/gf.h"
#include "run_program.h"

namespace arcs {

// The name of an option in the names of the tests.
void PrintTo(const program_option& o, std::ostream* out) { *out << "--" << o.long_name; }

namespace test {
namespace {

namespace fs = std::filesystem;

// A value the parser takes, for each option whose values are not fixed.
struct sample_value {
  const char* long_name;
  const char* value;
};
const sample_value samples[] = {
    {"points", "6"},     {"threads", "2"}, {"directory", "run"}, {"summary", "summary.tsv"},
    {"part", "1/2"},     {"merge", "2"},   {"identify", "-"},
};

std::string sample_of(const program_option& o) {
  if (o.values) return std::string(o.values).substr(0, std::string(o.values).find(' '));
  for (const sample_value& s : samples)
    if (std::string(s.long_name) == o.long_name) return s.value;
  ADD_FAILURE() << "no sample value for --" << o.long_name << " in this test";
  return "";
}

std::vector<std::string> sorted_words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  std::sort(words.begin(), words.end());
  return words;
}

// The replies of the completion script, one line per command line: each
// given as its words, the last the word being completed. Run in `dir`,
// which holds the directory "sub" and the file "file".
std::vector<std::string> completions(const run_dir& dir,
                                     const std::vector<std::vector<std::string>>& lines) {
  std::string script = "source '" + std::string(ARCS_COMPLETION_PATH) +
                       "'\n"
                       "reply() { COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); COMPREPLY=();\n"
                       "  _arcs; echo \"${COMPREPLY[*]}\"; }\n";
  for (const std::vector<std::string>& words : lines) {
    script += "reply";
    for (const std::string& w : words) script += " '" + w + "'";
    script += '\n';
  }
  write_file(dir.path() / "script.bash", script);
  const std::string command = "cd '" + dir.path().string() + "' && bash script.bash";
  std::FILE* out = popen(command.c_str(), "r");
  std::string text;
  for (char buffer[4096]; const std::size_t got = std::fread(buffer, 1, sizeof buffer, out);)
    text.append(buffer, got);
  EXPECT_EQ(pclose(out), 0);
  std::vector<std::string> replies;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) replies.push_back(line);
  EXPECT_EQ(replies.size(), lines.size()) << text;
  replies.resize(lines.size());
  return replies;
}

// "-l, --listing L" as the option's heading in --help, and as help2man
// writes it in the man page.
std::string help_label(const program_option& o) {
  std::string label = o.short_name ? std::string("  -") + o.short_name + ", " : "      ";
  label += std::string("--") + o.long_name;
  return o.value_name ? label + " " + o.value_name : label;
}

std::string man_label(const program_option& o) {
  std::string name = std::string("\\-\\-") + o.long_name;
  for (std::size_t i = 4; (i = name.find('-', i)) != std::string::npos; i += 2) name.insert(i, "\\");
  std::string label = o.short_name ? std::string("\\fB\\-") + o.short_name + "\\fR, " : "";
  label += "\\fB" + name + "\\fR";
  return o.value_name ? label + " " + o.value_name : label;
}

class Option : public ::testing::TestWithParam<program_option> {};

TEST_P(Option, IsInTheHelpTheManPageTheCompletionAndTheParser) {
  const program_option& o = GetParam();
  const std::string label = help_label(o);

  run_dir dir;
  const run_result help = run_program(dir, {"--help"}, "");
  ASSERT_EQ(help.status, 0);
  // help2man ends an option's heading at two spaces or the end of the line.
  const bool in_help = help.out.find("\n" + label + "\n") != std::string::npos ||
                       help.out.find("\n" + label + "  ") != std::string::npos;
  ASSERT_NE(o.help, nullptr) << label;
  EXPECT_TRUE(in_help) << label << "\n" << help.out;

  if (std::string(ARCS_MAN_PAGE_PATH).empty()) {
    std::printf("no help2man: the man page is not checked\n");
  } else {
    const std::string page = read_file(ARCS_MAN_PAGE_PATH);
    EXPECT_NE(page.find(".TP\n" + man_label(o) + "\n"), std::string::npos) << man_label(o);
  }

  std::vector<std::vector<std::string>> lines = {{"arcs", ""}};
  std::vector<std::string> names = {std::string("--") + o.long_name};
  if (o.short_name) names.push_back(std::string("-") + o.short_name);
  if (o.value_name) {
    for (const std::string& name : names) lines.push_back({"arcs", name, ""});
    lines.push_back({"arcs", names[0], "="});
  }
  run_dir shell_dir;
  fs::create_directory(shell_dir.path() / "sub");
  write_file(shell_dir.path() / "file", "");
  const std::vector<std::string> replies = completions(shell_dir, lines);
  const std::vector<std::string> offered = sorted_words(replies[0]);
  for (const std::string& name : names)
    EXPECT_TRUE(std::binary_search(offered.begin(), offered.end(), name)) << name;
  std::string values;
  switch (o.completion) {
    case value_completion::none: break;
    case value_completion::words: values = o.values; break;
    case value_completion::files: values = "file script.bash sub"; break;
    case value_completion::directories: values = "sub"; break;
  }
  for (std::size_t i = 1; i < lines.size(); ++i)
    EXPECT_EQ(sorted_words(replies[i]), sorted_words(values)) << lines[i][1];

  // Each form, then --version, which ends the parse: status 0 and no error.
  std::vector<std::vector<std::string>> forms;
  const std::string value = o.value_name ? sample_of(o) : "";
  forms.push_back({names[0] + (o.value_name ? "=" + value : ""), "--version"});
  if (o.short_name)
    forms.push_back(o.value_name ? std::vector<std::string>{names[1], value, "--version"}
                                 : std::vector<std::string>{names[1], "--version"});
  for (const std::vector<std::string>& args : forms) {
    run_dir parse_dir;
    const run_result parsed = run_program(parse_dir, args, "");
    EXPECT_EQ(parsed.status, 0) << args[0];
    EXPECT_EQ(parsed.err, "") << args[0];
    EXPECT_TRUE(parse_dir.files().empty()) << args[0];
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Option,
                         ::testing::ValuesIn(program_options().begin(), program_options().end()),
                         [](const ::testing::TestParamInfo<program_option>& info) {
                           std::string name = info.param.long_name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

TEST(OptionValues, TheOrdersCompletedAreTheSupportedFieldOrders) {
  std::string supported;
  for (int q = 2; q <= max_field_order; ++q)
    if (is_supported_order(q)) supported += (supported.empty() ? "" : " ") + std::to_string(q);
  for (const program_option& o : program_options()) {
    if (o.short_name == 'q') {
      EXPECT_EQ(o.values, supported);
    }
  }
}

// The environment variables the program reads are named in --help and, in
// the man page, in a section of their own beside the exit status and the
// examples.
TEST(HelpAndManPage, NameTheEnvironmentTheExitStatusAndExamples) {
  const char* variables[] = {
      "ARCS_CHECKPOINT_SECONDS", "ARCS_RANK_TIMEOUT",    "ARCS_ESTIMATE_SECONDS",
      "ARCS_ESTIMATE_CHEAP_SECONDS", "OMPI_COMM_WORLD_SIZE", "OMPI_COMM_WORLD_RANK",
      "PMIX_RANK",               "PMI_RANK",             "PMI_SIZE",
      "SLURM_PROCID",
  };
  run_dir dir;
  const run_result help = run_program(dir, {"--help"}, "");
  ASSERT_EQ(help.status, 0);
  const std::size_t environment = help.out.find("\nEnvironment:\n");
  ASSERT_NE(environment, std::string::npos) << help.out;
  for (const char* v : variables)
    EXPECT_NE(help.out.find(v, environment), std::string::npos) << v;
  EXPECT_NE(help.out.find("\nExamples:\n"), std::string::npos) << help.out;

  if (std::string(ARCS_MAN_PAGE_PATH).empty()) {
    std::printf("no help2man: the man page is not checked\n");
    return;
  }
  const std::string page = read_file(ARCS_MAN_PAGE_PATH);
  const std::size_t exit_status = page.find("\n.SH \"EXIT STATUS\"\n");
  const std::size_t env = page.find("\n.SH ENVIRONMENT\n");
  const std::size_t examples = page.find("\n.SH EXAMPLES\n");
  ASSERT_NE(exit_status, std::string::npos);
  ASSERT_NE(env, std::string::npos);
  ASSERT_NE(examples, std::string::npos);
  for (const char* status : {"\n0\n", "\n1\n", "\n2\n", "\n128 + N\n"})
    EXPECT_NE(page.substr(exit_status, env - exit_status).find(status), std::string::npos) << status;
  for (const char* v : variables)
    EXPECT_NE(page.substr(env, examples - env).find(v), std::string::npos) << v;
  EXPECT_NE(page.find("arcs -l 1 -q 8 -r 2 -n 6", examples), std::string::npos);
}

}  // namespace
}  // namespace test
}  // namespace arcs
