// The dialogue of the whole program: answers on standard input, the program
// run in a fresh directory. Rejected answers end at the final prompt with one
// line on standard error and no file; accepted answers at the edges of the
// ranges run every stage; bad command lines stop before the dialogue.

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "run_program.h"
#include "whole_run.h"

namespace arcs::test {
namespace {

// The words and numbers of a message, in order.
std::vector<std::string> tokens(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char ch : text) {
    // A minus sign counts only at the start of a word, so "-1" stays one token, while "7-9" gives
    // "7" and "9" because the dash there ends the word and is dropped. The cast is needed because
    // std::isalnum is undefined for negative char values.
    if (std::isalnum(static_cast<unsigned char>(ch)) || (ch == '-' && word.empty())) {
      word += ch;
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  // A message that ends in a letter or digit has no separator to flush its last word.
  if (!word.empty()) words.push_back(word);
  return words;
}

// The first of the four answers a message names.
std::string first_answer_named(const std::string& message) {
  // Whole tokens are compared, so the letters inside a word such as "arcs" do not count as an
  // answer. The order of the message decides: a text that mentions "n" before "r" is taken to be
  // about n.
  for (const std::string& word : tokens(message))
    if (word == "listing" || word == "q" || word == "r" || word == "n") return word;
  // No rejected case expects an empty name, so a message that names no answer fails the
  // comparison.
  return "";
}

// The only line feed must be the last character. The prefix is tested first, which also settles
// empty text: there size() - 1 wraps around to npos and would equal the result of the failed find.
bool is_one_error_line(const std::string& err) {
  return err.rfind("arcs: ", 0) == 0 && err.find('\n') == err.size() - 1;
}

struct rejected_case {
  const char* what;
  const char* input;
  const char* names;  // the answer the error line must name
  const char* value;  // the rejected value, "" for an answer that is no number
};

// Each input gives listing, q, r and n, then an empty line for the final Enter. Mostly a single
// answer is out of range: with q = 11, r = 8 and n = 12, n lies within r + 3 = 11 and q + 2 = 13,
// so only r can be blamed. For q = 2 and r = 2 no n fits, as r + 3 = 5 exceeds q + 2 = 4, and the
// error has to name n.
const rejected_case rejected_cases[] = {
    {"r = 0", "1\n7\n0\n6\n\n", "r", "0"},
    {"r = -1", "1\n7\n-1\n6\n\n", "r", "-1"},
    {"r = 8", "1\n11\n8\n12\n\n", "r", "8"},
    {"r = 8 with n = q + 2", "1\n31\n8\n33\n\n", "r", "8"},
    {"n = r + 2", "1\n7\n2\n4\n\n", "n", "4"},
    {"n = r + 2 on the line", "1\n7\n1\n3\n\n", "n", "3"},
    {"n = r + 2 for r = 7", "1\n11\n7\n9\n\n", "n", "9"},
    {"n = q + 3", "1\n7\n2\n10\n\n", "n", "10"},
    {"n = q + 3 for q = 32", "1\n32\n2\n35\n\n", "n", "35"},
    {"n = 0", "1\n7\n2\n0\n\n", "n", "0"},
    {"q = 2 needs r = 1", "1\n2\n2\n5\n\n", "n", "5"},
    {"listing 0", "0\n7\n2\n6\n\n", "listing", "0"},
    {"listing 3", "3\n7\n2\n6\n\n", "listing", "3"},
    {"listing -1", "-1\n7\n2\n6\n\n", "listing", "-1"},
    {"unsupported order 6", "1\n6\n1\n4\n\n", "q", "6"},
    {"unsupported order 10", "2\n10\n2\n6\n\n", "q", "10"},
    {"unsupported order 30", "1\n30\n3\n8\n\n", "q", "30"},
    {"q = 33", "1\n33\n1\n4\n\n", "q", "33"},
    {"q = 33 with n = q + 2", "1\n33\n2\n35\n\n", "q", "33"},
    {"q = 64", "1\n64\n2\n6\n\n", "q", "64"},
    {"q = 1", "1\n1\n1\n3\n\n", "q", "1"},
    {"q = 0", "1\n0\n1\n4\n\n", "q", "0"},
    {"q = -7", "1\n-7\n1\n4\n\n", "q", "-7"},
    {"letters for listing", "x\n7\n2\n6\n\n", "listing", ""},
    {"letters for q", "1\nx\n1\n4\n\n", "q", ""},
    {"letters for r", "1\n7\nr\n6\n\n", "r", ""},
    {"letters for n", "1\n7\n2\nabc\n\n", "n", ""},
    {"no input at all", "", "listing", ""},
    {"input ends after q", "1\n7\n", "r", ""},
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it must stay in the namespace of its
// type; otherwise a failure shows the raw bytes of the struct.
void PrintTo(const rejected_case& c, std::ostream* os) { *os << c.what; }

class rejected_answers : public testing::TestWithParam<rejected_case> {};

TEST_P(rejected_answers, end_at_the_final_prompt_with_one_error_line_and_no_file) {
  const rejected_case& c = GetParam();
  run_dir dir;
  const run_result result = run_program(dir, {}, c.input);
  // The output is the same for every case, so all prompts appear even when the first answer is
  // already bad or the input is empty.
  EXPECT_EQ(result.out, prompts + final_prompt);
  EXPECT_TRUE(is_one_error_line(result.err)) << result.err;
  EXPECT_EQ(first_answer_named(result.err), c.names) << result.err;
  // The value is looked up as a whole token, so "3" is not found inside "33", and "-1" needs its
  // sign.
  if (*c.value) {
    const std::vector<std::string> words = tokens(result.err);
    EXPECT_NE(std::find(words.begin(), words.end(), c.value), words.end())
        << "the error line does not show " << c.value << ": " << result.err;
  }
  EXPECT_NE(result.status, 0);
  EXPECT_TRUE(dir.files().empty());
}

// GoogleTest needs unique parameter names within a suite, so the texts in the table must stay
// distinct after test_name.
INSTANTIATE_TEST_SUITE_P(dialogue, rejected_answers, testing::ValuesIn(rejected_cases),
                         [](const auto& info) { return test_name(info.param.what); });

struct accepted_case {
  const char* what;
  run_case run;
  std::vector<long long> counts;  // every count line, when known
};

// With q = 7, r = 2 and n = 5 the counts are 2 classes of four points on the line (cross-ratio
// orbits {2, 4, 6} and {3, 5}), 1 class of five points in the plane, and 0 complete ones. A run on
// the line has no count for complete arcs, and a proper prime power adds counts up to field
// automorphisms. For q = 2 the only size allowed is n = 4, one more than the line has points,
// hence 0.
const accepted_case accepted_cases[] = {
    {"r = 7", {1, 11, 7, 10}, {}},
    {"r = 7 for a proper prime power", {1, 9, 7, 10}, {}},
    {"r = 7 in the B-list", {2, 11, 7, 10}, {}},
    {"n = r + 3", {1, 7, 2, 5}, {2, 1, 0}},
    {"n = r + 3 on the line", {1, 7, 1, 4}, {2}},
    {"n = r + 3 for r = 4", {1, 5, 4, 7}, {}},
    {"n = q + 2 for odd q has no arc", {1, 7, 2, 9}, {1, 0, 0}},
    {"n = q + 2 for q = 3", {1, 3, 2, 5}, {1, 0, 0}},
    {"n = q + 2 on the line has no arc", {1, 3, 1, 5}, {0}},
    {"hyperoval of PG 2 4", {1, 4, 2, 6}, {1, 1, 1, 1, 1}},
    {"hyperoval of PG 2 8", {1, 8, 2, 10}, {1, 1, 1, 1, 1}},
    {"hyperoval of PG 2 8 in the B-list", {2, 8, 2, 10}, {1, 1, 1, 1, 1}},
    {"q = 2", {1, 2, 1, 4}, {0}},
    {"q = 2 in the B-list", {2, 2, 1, 4}, {0}},
    {"q = 31 with n = q + 2 on the line", {1, 31, 1, 33}, {0}},
    {"q = 32 with n = q + 1 on the line", {1, 32, 1, 33}, {1, 1}},
    {"q = 32 with n = q + 2 on the line", {1, 32, 1, 34}, {0, 0}},
    {"q = 32 with n = q + 2 in the B-list", {2, 32, 1, 34}, {0, 0}},
    {"q = 32 in the plane", {2, 32, 2, 6}, {}},
    {"q = 31 in the plane", {1, 31, 2, 6}, {}},
};

void PrintTo(const accepted_case& c, std::ostream* os) { *os << c.what; }

class accepted_answers : public testing::TestWithParam<accepted_case> {};

TEST_P(accepted_answers, run_every_stage) {
  const accepted_case& c = GetParam();
  run_dir dir;
  const run_result result =
      run_program(dir, {}, answers(c.run.listing, c.run.q, c.run.r, c.run.n));
  // The result is a description of what went wrong, empty when the run is in order. It is checked
  // for every case, also where the table leaves the counts empty.
  EXPECT_EQ(check_accepted_run(c.run, dir, result), "") << describe(c.run);
  if (!c.counts.empty()) {
    EXPECT_EQ(count_lines(result.out), c.counts) << describe(c.run);
  }
}

INSTANTIATE_TEST_SUITE_P(dialogue, accepted_answers, testing::ValuesIn(accepted_cases),
                         [](const auto& info) { return test_name(info.param.what); });

// Formatted input: the answers are numbers separated by any white space, and
// the run does not depend on the final Enter arriving.
struct input_form {
  const char* what;
  const char* input;
};

const input_form input_forms[] = {
    {"one answer per line", "1\n7\n2\n6\n\n"},
    {"answers on one line", "1 7 2 6\n\n"},
    {"blanks tabs and plus signs", "  1\n\t+7\n 2 \n6\n\n"},
    {"line ends of a carriage return and line feed", "1\r\n7\r\n2\r\n6\r\n\r\n"},
    {"input ends without the final Enter", "1\n7\n2\n6"},
    {"text after the final Enter", "1\n7\n2\n6\n\nmore\n"},
};

void PrintTo(const input_form& c, std::ostream* os) { *os << c.what; }

class answer_forms : public testing::TestWithParam<input_form> {};

TEST_P(answer_forms, give_the_same_run) {
  // Every input form must spell these same four answers, since the expected run is fixed here and
  // not kept in the table.
  const run_case run{1, 7, 2, 6};
  run_dir dir;
  const run_result result = run_program(dir, {}, GetParam().input);
  EXPECT_EQ(check_accepted_run(run, dir, result), "");
  EXPECT_EQ(count_lines(result.out), (std::vector<long long>{1, 3, 2}));
}

INSTANTIATE_TEST_SUITE_P(dialogue, answer_forms, testing::ValuesIn(input_forms),
                         [](const auto& info) { return test_name(info.param.what); });

struct command_line_case {
  const char* what;
  std::vector<std::string> args;
  const char* mentions;  // what the error line must show
};

// An option that follows "-j" is taken as its value, so the error has to show "-j" and not the
// unknown option. "3x" must fail as a whole instead of being read as 3.
const command_line_case bad_command_lines[] = {
    {"no threads", {"-j", "0"}, "-j"},
    {"negative thread count", {"-j", "-2"}, "-j"},
    {"thread count not a number", {"-j", "x"}, "-j"},
    {"thread count with trailing letters", {"-j", "3x"}, "-j"},
    {"empty thread count", {"-j", ""}, "-j"},
    {"thread count missing", {"-j"}, "-j"},
    {"thread count missing before another option", {"-j", "--no-such-option"}, "-j"},
    {"unknown option", {"--no-such-option"}, "--no-such-option"},
    {"unknown argument", {"extra"}, "extra"},
    {"unknown argument after a good one", {"-j", "2", "extra"}, "extra"},
};

void PrintTo(const command_line_case& c, std::ostream* os) { *os << c.what; }

class command_line : public testing::TestWithParam<command_line_case> {};

TEST_P(command_line, errors_stop_before_the_dialogue) {
  const command_line_case& c = GetParam();
  run_dir dir;
  // The answers are valid ones, so only the command line can make the run fail, and the empty
  // output below shows that not even the first prompt was written.
  const run_result result = run_program(dir, c.args, answers(1, 7, 2, 6));
  EXPECT_NE(result.status, 0);
  EXPECT_TRUE(is_one_error_line(result.err)) << result.err;
  // A plain substring search is used because tokens() would split "--no-such-option" at its
  // dashes.
  EXPECT_NE(result.err.find(c.mentions), std::string::npos) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(dir.files().empty());
}

INSTANTIATE_TEST_SUITE_P(dialogue, command_line, testing::ValuesIn(bad_command_lines),
                         [](const auto& info) { return test_name(info.param.what); });

}  // namespace
}  // namespace arcs::test
