// --estimate: the options it goes with, the shape of its table (one
// tab-separated line per stage under --quiet), that it runs no stage past
// the cheap ones and changes no list a run left, and that its predicted
// classes are near the true counts.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"
#include "whole_run.h"

namespace arcs::test {
namespace {

std::vector<std::string> run_args(int q, int r, int n) {
  return {"-l", "1", "-q", std::to_string(q), "-r", std::to_string(r),
          "-n", std::to_string(n), "-j", "2"};
}

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The limits of the estimate for one test: a stage predicted to take more
// than `cheap` seconds is sampled, the samples take at most `seconds`.
class estimate_limits {
 public:
  estimate_limits(const char* cheap, const char* seconds) {
    setenv("ARCS_ESTIMATE_CHEAP_SECONDS", cheap, 1);
    setenv("ARCS_ESTIMATE_SECONDS", seconds, 1);
  }
  ~estimate_limits() {
    unsetenv("ARCS_ESTIMATE_CHEAP_SECONDS");
    unsetenv("ARCS_ESTIMATE_SECONDS");
  }
};

// One line of the estimate under --quiet.
struct estimate_line {
  std::vector<std::string> fields;
  const std::string& stage() const { return fields[0]; }
  const std::string& how() const { return fields[1]; }
  double classes() const { return std::stod(fields[5]); }
  const std::string& list_bytes() const { return fields[9]; }
};

// The lines of standard error that are the estimate's (not the closing line).
std::vector<estimate_line> estimate_lines(const std::string& err) {
  std::vector<estimate_line> lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("arcs: ", 0) == 0) continue;
    estimate_line l;
    std::istringstream fields(line);
    for (std::string f; std::getline(fields, f, '\t');) l.fields.push_back(f);
    lines.push_back(l);
  }
  return lines;
}

struct refused_case {
  const char* name;
  std::vector<std::string> args;
};

void PrintTo(const refused_case& c, std::ostream* os) { *os << c.name; }

class EstimateRefused : public ::testing::TestWithParam<refused_case> {};

TEST_P(EstimateRefused, EndsWithOneLineAndStatusTwoLeavingNoFile) {
  run_dir dir;
  const run_result run = run_program(dir, with(GetParam().args, {"--estimate"}), "");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  ASSERT_FALSE(run.err.empty());
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  EXPECT_EQ(run.err.rfind("arcs: ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find("--estimate"), std::string::npos) << run.err;
  EXPECT_TRUE(dir.files().empty());
}

const refused_case refused_cases[] = {
    {"census", {"-q", "7", "-r", "2", "--census"}},
    {"identify", {"-q", "7", "--identify", "arcs.txt"}},
    {"part", with(run_args(7, 2, 6), {"--part", "1/2"})},
    {"merge", with(run_args(7, 2, 6), {"--merge", "2"})},
    {"stabilisers", with(run_args(7, 2, 6), {"--stabilisers"})},
    {"export", with(run_args(7, 2, 6), {"--export", "gap"})},
    {"invariants", with(run_args(7, 2, 6), {"--invariants"})},
    {"no_n", {"-l", "1", "-q", "7", "-r", "2"}},
    {"dialogue", {}},
};

INSTANTIATE_TEST_SUITE_P(Options, EstimateRefused, ::testing::ValuesIn(refused_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every stage a line of eleven fields in the order of the run, the seeds
// run, every later stage sampled; standard output is empty, as under --quiet
// when no final list is written; the directory holds the seeds' list alone.
TEST(Estimate, QuietSamplesEveryCostlyStageAndWritesOnlyTheCheapLists) {
  const estimate_limits limits("0", "2");
  run_dir dir;
  const run_result run = run_program(dir, with(run_args(8, 3, 7), {"--estimate", "--quiet"}), "");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  const std::vector<estimate_line> lines = estimate_lines(run.err);
  const std::vector<std::string> stages = {"dim1", "dim2", "dim3", "pgamma", "complete",
                                           "completo"};
  ASSERT_EQ(lines.size(), stages.size()) << run.err;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].fields.size(), 11u) << run.err;
    EXPECT_EQ(lines[i].stage(), stages[i]);
    EXPECT_EQ(lines[i].how(), i == 0 ? "ran" : "sampled");
  }
  // The bytes of the list it wrote are the bytes it says.
  EXPECT_EQ(lines[0].list_bytes(), std::to_string(dir.read("arc-8-1-5.txt").size()));
  EXPECT_EQ(dir.files(), (std::vector<std::string>{"arc-8-1-5.txt", "manifest-8-3-7.txt",
                                                   "work.txt"}));
}

// Without --quiet the stages that ran print their lines as a run does, and
// nothing else reaches standard output; the table goes to standard error.
TEST(Estimate, PrintsTheStageLinesOfTheStagesThatRanAlone) {
  const estimate_limits limits("0", "2");
  run_dir dir;
  const run_result run = run_program(dir, with(run_args(7, 2, 6), {"--estimate"}), "");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "dim1, phase1 - wait!...done\ndim1, phase2 - wait!...file size = 1 records\n");
  EXPECT_NE(run.err.find("stage"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("sampled"), std::string::npos) << run.err;
}

// Stages cheap enough run as in a run, to the same lists and lines.
TEST(Estimate, RunsEveryCheapStageToTheListsOfARun) {
  run_dir estimated, plain;
  const run_result estimate = run_program(estimated, with(run_args(8, 2, 6), {"--estimate"}), "");
  ASSERT_EQ(estimate.status, 0) << estimate.err;
  const run_result run = run_program(plain, run_args(8, 2, 6), "");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(estimate.out, run.out);
  for (const char* name : {"arc-8-2-6.txt", "archo-8-2-6.txt", "complete-8-2-6.txt",
                           "completo-8-2-6.txt"})
    EXPECT_EQ(estimated.read(name), plain.read(name)) << name;
}

// An estimate where a run has been leaves every file of it as it was, and
// says that it kept the lists.
TEST(Estimate, KeepsTheListsOfARunInItsDirectory) {
  run_dir dir;
  const run_result run = run_program(dir, run_args(9, 2, 7), "");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto before = dir.contents();
  const estimate_limits limits("0", "1");
  const run_result estimate =
      run_program(dir, with(run_args(9, 2, 7), {"--estimate", "--quiet"}), "");
  ASSERT_EQ(estimate.status, 0) << estimate.err;
  EXPECT_EQ(dir.contents(), before);
  for (const estimate_line& line : estimate_lines(estimate.err))
    EXPECT_EQ(line.how(), "kept") << estimate.err;
}

// The classes predicted from a part of the records are near the true count:
// within a factor of two for the 9-arcs of the plane over GF(17), from a
// sample of a few of the 17 arcs of the line that they extend.
TEST(Estimate, PredictsTheClassesWithinAFactorOfTwo) {
  const estimate_limits limits("0", "0.2");
  run_dir dir;
  const run_result run = run_program(dir, with(run_args(17, 2, 9), {"--estimate", "--quiet"}), "");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<estimate_line> lines = estimate_lines(run.err);
  ASSERT_EQ(lines.size(), 3u) << run.err;
  EXPECT_EQ(lines[1].how(), "sampled");
  run_dir full;
  const run_result whole = run_program(full, run_args(17, 2, 9), "");
  ASSERT_EQ(whole.status, 0) << whole.err;
  const std::vector<long long> counts = count_lines(whole.out);
  ASSERT_EQ(counts.size(), 3u);
  const double classes = static_cast<double>(counts[1]);
  EXPECT_GT(lines[1].classes(), classes / 2) << run.err;
  EXPECT_LT(lines[1].classes(), classes * 2) << run.err;
}

}  // namespace
}  // namespace arcs::test
