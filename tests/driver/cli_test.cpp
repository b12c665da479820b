// The command line: batch runs, argument errors, --help and --version, the
// run summary, and resuming a run whose lists were damaged.


#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "list_edits.h"
#include "run_program.h"
#include "whole_run.h"

namespace arcs::test {
namespace {

namespace fs = std::filesystem;

bool starts_with(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

std::vector<std::string> batch_args(int listing, int q, int r, int n) {
  return {"-l", std::to_string(listing), "-q", std::to_string(q), "-r", std::to_string(r),
          "-n", std::to_string(n)};
}

// ---- batch runs ----

TEST(BatchRun, GoldenRunsGiveTheDialoguesFilesAndLinesWithoutPrompts) {
  for (const auto& entry : fs::directory_iterator(test_data_path() / "golden")) {
    if (!entry.is_directory()) continue;
    const std::string name = entry.path().filename().string();
    int l = 0, q = 0, r = 0, n = 0;
    ASSERT_EQ(std::sscanf(name.c_str(), "%d-%d-%d-%d", &l, &q, &r, &n), 4) << name;
    SCOPED_TRACE(name);
    run_dir dir;
    const run_result result = run_program(dir, batch_args(l, q, r, n), "");
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(is_closing_line(result.err)) << result.err;
    const std::string dialogue = read_file(entry.path() / "stdout.txt");
    ASSERT_TRUE(starts_with(dialogue, prompts));
    ASSERT_TRUE(ends_with(dialogue, final_prompt));
    EXPECT_EQ(result.out, dialogue.substr(prompts.size(), dialogue.size() - prompts.size() -
                                                             final_prompt.size()));
    for (const auto& list : fs::directory_iterator(entry.path())) {
      const std::string file = list.path().filename().string();
      if (file == "stdout.txt") continue;
      EXPECT_EQ(dir.read(file), read_file(list.path())) << file;
    }
  }
}

TEST(BatchRun, LongOptionsAndAttachedValuesAreTheSameRun) {
  run_dir short_form, long_form;
  const run_result a = run_program(short_form, {"-l1", "-q7", "-r2", "-n6", "-j", "2"}, "");
  const run_result b = run_program(
      long_form, {"--listing=1", "--order", "7", "--dimension=2", "--points", "6", "--threads=3"},
      "");
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(b.status, 0);
  EXPECT_EQ(a.out, b.out);
  EXPECT_EQ(short_form.contents(), long_form.contents());
}

// Every file but work.txt, with its contents.
std::vector<std::pair<std::string, std::string>> lists_of(const run_dir& dir) {
  std::vector<std::pair<std::string, std::string>> lists = dir.contents();
  std::erase_if(lists, [](const auto& file) { return file.first == "work.txt"; });
  return lists;
}

TEST(BatchRun, WithoutTheWorkFileTheSameListsAndLinesAndNoWorkFile) {
  const std::vector<std::string> run = batch_args(1, 9, 3, 8);
  run_dir with, without;
  const run_result a = run_program(with, run, "");
  std::vector<std::string> args = run;
  args.insert(args.end(), {"--no-work-file", "-j", "3"});
  const run_result b = run_program(without, args, "");
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(b.status, 0);
  EXPECT_TRUE(is_closing_line(b.err)) << b.err;
  EXPECT_EQ(a.out, b.out);
  EXPECT_FALSE(with.read("work.txt").empty());
  EXPECT_EQ(without.contents(), lists_of(with));
}

TEST(BatchRun, DialogueTakesThreadsAndSummaryOptionsToo) {
  run_dir dir;
  const run_result result =
      run_program(dir, {"-j", "2", "--summary", "summary.tsv"}, answers(1, 7, 2, 6));
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(starts_with(result.out, prompts));
  EXPECT_TRUE(ends_with(result.out, final_prompt));
  EXPECT_FALSE(dir.read("summary.tsv").empty());
}

// ---- errors, help, version ----

TEST(CommandLine, ErrorsAreOneLineOnStandardErrorAndTouchNoFile) {
  struct error_case {
    std::vector<std::string> args;
    const char* names;  // a part of the message
  };
  const error_case cases[] = {
      {{"-q", "9"}, "needs -l"},
      {{"-l", "1", "-q", "9", "-r", "2"}, "needs -n"},
      {{"-l"}, "needs a value"},
      {{"--summary"}, "needs a value"},
      {{"-l", "x", "-q", "9", "-r", "2", "-n", "6"}, "listing needs an integer"},
      {{"-l", "1", "-q", "9", "-r", "2", "-n", "6x"}, "n needs an integer"},
      {{"-l", "3", "-q", "9", "-r", "2", "-n", "6"}, "listing = 3"},
      {{"-l", "1", "-q", "10", "-r", "1", "-n", "5"}, "q = 10"},
      {{"-l", "1", "-q", "33", "-r", "1", "-n", "5"}, "q = 33"},
      {{"-l", "1", "-q", "9", "-r", "8", "-n", "11"}, "r = 8"},
      {{"-l", "1", "-q", "9", "-r", "2", "-n", "4"}, "n = 4"},
      {{"-l", "1", "-q", "9", "-r", "2", "-n", "12"}, "n = 12"},
      {{"-j", "0"}, "thread count"},
      {{"-j", "many"}, "thread count"},
      {{"--bogus"}, "unknown option '--bogus' (see arcs --help)"},
      // A name near one of the options is taken for a slip of the hand.
      {{"--stabilsers"}, "unknown option '--stabilsers'; did you mean --stabilisers?"},
      {{"--rsume"}, "did you mean --resume?"},
      {{"--no-workfile"}, "did you mean --no-work-file?"},
      {{"--quite"}, "did you mean --quiet?"},
      {{"-Z"}, "unknown option '-Z'"},
      {{"--resume=yes"}, "option '--resume' takes no value"},
      {{"--stabilisers=1"}, "option '--stabilisers' takes no value"},
      {{"-l", "1", "-q", "7", "-r", "2", "-n", "6", "extra"}, "unexpected argument 'extra'"},
      {{"-l", "1", "-q", "7", "-r", "2", "-n", "6", "--resume", "--restart"}, "give one of them"},
      // Limits of an option's output, refused before the first stage.
      {{"-l", "1", "-q", "32", "-r", "5", "-n", "8", "--invariants"},
       "PG(5, 32) has 34636833 points, more than 16777216"},
      {{"--census", "-q", "32", "-r", "5", "--invariants"}, "PG(5, 32) has 34636833 points"},
  };
  for (const error_case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    run_dir dir;
    const run_result result = run_program(dir, c.args, "1\n7\n2\n6\n\n");
    EXPECT_NE(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(starts_with(result.err, "arcs: ")) << result.err;
    EXPECT_NE(result.err.find(c.names), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line: " << result.err;
    EXPECT_TRUE(dir.files().empty());
  }
}

// The settings of the environment are numbers of seconds: anything else is
// refused at once rather than taken for a default.
TEST(CommandLine, SettingsThatAreNoNumberOfSecondsAreRefused) {
  struct setting {
    const char* name;
    const char* kind;  // what the line asks for
    std::vector<const char*> values;
  };
  const std::vector<const char*> not_positive = {"0", "-1", "abc", "5s", "1e999", "nan"};
  const setting settings[] = {
      {"ARCS_CHECKPOINT_SECONDS", "positive number of seconds", not_positive},
      {"ARCS_RANK_TIMEOUT", "positive number of seconds", not_positive},
      {"ARCS_ESTIMATE_SECONDS", "positive number of seconds", not_positive},
      {"ARCS_ESTIMATE_CHEAP_SECONDS", "number of seconds, 0 or more", {"-1", "abc", "inf"}},
  };
  for (const setting& s : settings)
    for (const char* value : s.values) {
      SCOPED_TRACE(std::string(s.name) + "=" + value);
      setenv(s.name, value, 1);
      run_dir dir;
      const run_result result = run_program(dir, {"-l", "1", "-q", "7", "-r", "2", "-n", "6"}, "");
      unsetenv(s.name);
      EXPECT_EQ(result.status, 2);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, std::string("arcs: ") + s.name + " must be a " + s.kind + ", not '" +
                                value + "'\n");
      EXPECT_TRUE(dir.files().empty());
    }
}

TEST(CommandLine, HelpDescribesTheArgumentsAndFiles) {
  for (const char* flag : {"--help", "-h"}) {
    run_dir dir;
    const run_result result = run_program(dir, {flag}, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    for (const char* part : {"Usage: arcs", "--listing", "--order", "--dimension", "--points",
                             "--threads", "--summary", "--resume", "--no-work-file",
                             "--version", "work.txt",
                             "arc-Q-d-n'.txt", "archo-", "complete-", "completo-"})
      EXPECT_NE(result.out.find(part), std::string::npos) << part;
    EXPECT_TRUE(dir.files().empty());
  }
}

TEST(CommandLine, VersionIsOneLine) {
  run_dir dir;
  const run_result result = run_program(dir, {"--version"}, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(starts_with(result.out, "arcs ")) << result.out;
  EXPECT_EQ(result.out.find('\n'), result.out.size() - 1);
}

TEST(CommandLine, SharedLibrariesAreNotLookedForInTheRunDirectory) {
  // A directory of lists from elsewhere may hold anything: files named as
  // the libraries the program loads must not be loaded.
  run_dir dir;
  for (const char* library : {"libc.so.6", "libstdc++.so.6", "libm.so.6", "libgcc_s.so.1",
                              "libgmp.so.10", "libgmpxx.so.4", "libcrypto.so.3", "libmpi.so.40",
                              "libmpi_cxx.so.40"})
    write_file(dir.path() / library, "not a library\n");
  const run_result result = run_program(dir, {"--version"}, "");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(starts_with(result.out, "arcs ")) << result.out;
}

// ---- the run summary ----

// The rows of a summary after the lines "# key<TAB>value" that describe the run.
std::vector<std::vector<std::string>> table_of(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("# ", 0) == 0) continue;
    std::vector<std::string> cells;
    std::istringstream fields(line);
    for (std::string cell; std::getline(fields, cell, '\t');) cells.push_back(cell);
    rows.push_back(cells);
  }
  return rows;
}

TEST(Summary, OneRowPerStageWithItsCountsAndATotal) {
  run_dir dir;
  const run_result result = run_program(dir, {"-l", "1", "-q", "9", "-r", "3", "-n", "8",
                                              "-j", "3", "--summary", "summary.tsv"}, "");
  ASSERT_EQ(result.status, 0);
  const std::string text = dir.read("summary.tsv");
  // The run it describes: program, date, parameters and threads, in order.
  std::istringstream lines(text);
  std::vector<std::string> described;
  for (std::string line; std::getline(lines, line) && line.rfind("# ", 0) == 0;)
    described.push_back(line);
  ASSERT_EQ(described.size(), 7u) << text;
  EXPECT_EQ(described[0], "# program\tarcs 1.0.0");
  EXPECT_EQ(described[1].substr(0, 7), "# date\t");
  EXPECT_EQ(described[1].size(), 7u + 20u) << described[1];  // 2026-12-20T13:16:12Z
  EXPECT_EQ(described[1].back(), 'Z');
  const std::vector<std::string> parameters(described.begin() + 2, described.end());
  EXPECT_EQ(parameters, (std::vector<std::string>{"# listing\t1", "# q\t9", "# r\t3", "# n\t8",
                                                  "# threads\t3"}));
  const auto rows = table_of(text);
  ASSERT_EQ(rows.size(), 11u);
  const std::vector<std::string> header = {"stage", "dimension", "points per arc", "group",
                                           "records read", "records written", "wall seconds",
                                           "peak memory (KiB)", "bytes read", "bytes written"};
  EXPECT_EQ(rows[0], header);
  struct expected_row {
    const char* stage;
    const char* dimension;
    const char* points;
    const char* group;
  };
  const expected_row stages[] = {
      {"phase1", "1", "6", "PGL"}, {"phase2", "1", "6", "PGL"},  {"phase1", "2", "7", "PGL"},
      {"phase2", "2", "7", "PGL"}, {"phase1", "3", "8", "PGL"},  {"phase2", "3", "8", "PGL"},
      {"pgamma", "3", "8", "P\u0393L"}, {"complete", "3", "8", "PGL"},
      {"completo", "3", "8", "P\u0393L"}, {"total", "", "", ""}};
  // The stage lines' counts: phase2 of each dimension, pgamma, complete, completo.
  const std::vector<long long> counts = count_lines(result.out);
  ASSERT_EQ(counts.size(), 6u);
  const long long written[] = {-1, counts[0], -1, counts[1], -1, counts[2], counts[3], counts[4], counts[5]};
  for (int i = 0; i < 10; ++i) {
    const auto& row = rows[static_cast<std::size_t>(i + 1)];
    ASSERT_EQ(row.size(), 10u);
    EXPECT_EQ(row[0], stages[i].stage);
    EXPECT_EQ(row[1], stages[i].dimension);
    EXPECT_EQ(row[2], stages[i].points);
    EXPECT_EQ(row[3], stages[i].group);
    EXPECT_GE(std::stod(row[6]), 0.0);
    EXPECT_GT(std::stol(row[7]), 0);
    if (i < 9) {
      if (written[i] >= 0) {
        EXPECT_EQ(std::stoll(row[5]), written[i]) << row[0];
      }
    } else {
      // Records of different stages do not add up: the total has none.
      EXPECT_EQ(row[4], "");
      EXPECT_EQ(row[5], "");
    }
  }
  // What each stage reads is what the one before it wrote.
  EXPECT_EQ(rows[1][4], "0");
  EXPECT_EQ(rows[2][4], rows[1][5]);
  EXPECT_EQ(rows[3][4], rows[2][5]);
  EXPECT_EQ(rows[7][4], rows[6][5]);
  EXPECT_EQ(rows[8][4], rows[6][5]);
  EXPECT_EQ(rows[9][4], rows[7][5]);
  // The bytes: each stage reads the file the one before it wrote, and the
  // last work file is what the last phase1 wrote.
  const auto size = [&](const std::string& name) {
    return std::to_string(fs::file_size(dir.path() / name));
  };
  const char* const written_list[] = {nullptr, "arc-9-1-6.txt", nullptr, "arc-9-2-7.txt", nullptr,
                                      "arc-9-3-8.txt", "archo-9-3-8.txt", "complete-9-3-8.txt",
                                      "completo-9-3-8.txt"};
  long long bytes_read = 0, bytes_written = 0;
  for (int i = 0; i < 9; ++i) {
    const auto& row = rows[static_cast<std::size_t>(i + 1)];
    if (written_list[i]) {
      EXPECT_EQ(row[9], size(written_list[i])) << row[0];
    }
    if (row[0] == "phase2") {
      EXPECT_EQ(row[8], rows[static_cast<std::size_t>(i)][9]) << i;
    }
    bytes_read += std::stoll(row[8]);
    bytes_written += std::stoll(row[9]);
  }
  EXPECT_EQ(rows[1][8], "0");
  EXPECT_EQ(rows[3][8], size("arc-9-1-6.txt"));
  EXPECT_EQ(rows[5][8], size("arc-9-2-7.txt"));
  EXPECT_EQ(rows[5][9], size("work.txt"));
  for (int i : {7, 8}) EXPECT_EQ(rows[static_cast<std::size_t>(i)][8], size("arc-9-3-8.txt"));
  EXPECT_EQ(rows[9][8], size("archo-9-3-8.txt"));
  EXPECT_EQ(std::stoll(rows[10][8]), bytes_read);
  EXPECT_EQ(std::stoll(rows[10][9]), bytes_written);
}

// Without the work file a dimension's phase1 row holds what its extension
// read and the candidates it made, its phase2 row the candidates and the
// list: the record columns of the run with the work file, and only the
// lists' bytes.
TEST(Summary, WithoutTheWorkFileTheRowsCountTheSameRecordsAndOnlyTheListsBytes) {
  run_dir with, without;
  const std::vector<std::string> run = batch_args(2, 8, 3, 8);
  std::vector<std::string> args = run;
  args.insert(args.end(), {"--summary", "summary.tsv"});
  ASSERT_EQ(run_program(with, args, "").status, 0);
  args.push_back("--no-work-file");
  ASSERT_EQ(run_program(without, args, "").status, 0);
  const auto a = table_of(with.read("summary.tsv"));
  const auto b = table_of(without.read("summary.tsv"));
  ASSERT_EQ(a.size(), b.size());
  ASSERT_EQ(a.size(), 11u);
  long long bytes_read = 0, bytes_written = 0;
  for (std::size_t i = 1; i + 1 < a.size(); ++i) {
    SCOPED_TRACE(a[i][0] + " of dimension " + a[i][1]);
    ASSERT_EQ(b[i].size(), 10u);
    for (std::size_t column : {0u, 1u, 2u, 3u, 4u, 5u}) EXPECT_EQ(b[i][column], a[i][column]);
    if (a[i][0] == "phase1") {
      EXPECT_EQ(b[i][8], a[i][8]);
      EXPECT_EQ(b[i][9], "0");
    } else if (a[i][0] == "phase2") {
      EXPECT_EQ(b[i][8], "0");
      EXPECT_EQ(b[i][9], a[i][9]);
    } else {
      EXPECT_EQ(b[i][8], a[i][8]);
      EXPECT_EQ(b[i][9], a[i][9]);
    }
    bytes_read += std::stoll(b[i][8]);
    bytes_written += std::stoll(b[i][9]);
  }
  EXPECT_EQ(std::stoll(b.back()[8]), bytes_read);
  EXPECT_EQ(std::stoll(b.back()[9]), bytes_written);
}

// Every file written after the last stage is checked before the first: a
// path that cannot be written ends the run before any stage line.
TEST(Summary, UnwritableOutputPathsFailBeforeTheFirstStage) {
  struct path_case {
    std::vector<std::string> extra;
    const char* directory;  // made in the run's directory first, or nullptr
    std::string err;
  };
  const path_case cases[] = {
      {{"--summary", "missing/summary.tsv"}, nullptr,
       "arcs: missing/summary.tsv: cannot create: No such file or directory\n"},
      {{"--summary", "taken"}, "taken", "arcs: taken: cannot be written: it is a directory\n"},
      {{"--export", "json"}, "arcs-7-2-6.json",
       "arcs: arcs-7-2-6.json: cannot be written: it is a directory\n"},
      {{"--export", "gap"}, "arcs-7-2-6.g",
       "arcs: arcs-7-2-6.g: cannot be written: it is a directory\n"},
      {{"--stabilisers"}, "stab-7-2-6.txt",
       "arcs: stab-7-2-6.txt: cannot be written: it is a directory\n"},
  };
  for (const path_case& c : cases) {
    run_dir dir;
    if (c.directory) std::filesystem::create_directory(dir.path() / c.directory);
    std::vector<std::string> args = {"-l", "1", "-q", "7", "-r", "2", "-n", "6"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const run_result result = run_program(dir, args, "");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(dir.files(), c.directory ? std::vector<std::string>{c.directory}
                                       : std::vector<std::string>{});
  }
}

// ---- resume ----

TEST(Resume, DamagedListsAreComputedAgainAndCompleteOnesKept) {
  run_dir whole;
  const std::vector<std::string> run = batch_args(1, 9, 3, 8);
  const run_result uninterrupted = run_program(whole, run, "");
  ASSERT_EQ(uninterrupted.status, 0);

  struct damage {
    const char* list;
    int first_rerun;  // the summary row (1-based) of the first stage that runs again
    std::string (*change)(const std::string&);
  };
  const damage cases[] = {
      {"arc-9-2-7.txt", 3, [](const std::string& t) { return t.substr(0, t.size() - 20); }},
      {"arc-9-1-6.txt", 1, [](const std::string& t) { return t.substr(0, t.size() - 2); }},
      {"arc-9-3-8.txt", 5,
       [](const std::string& t) {  // a count line that disagrees with the records
         std::string changed = t;
         changed[changed.size() - 2] = changed[changed.size() - 2] == '9' ? '1' : '9';
         return changed;
       }},
      {"complete-9-3-8.txt", 8, [](const std::string& t) { return t.substr(0, t.size() / 2); }},
  };
  for (const bool fused : {false, true}) {
    for (const damage& c : cases) {
      SCOPED_TRACE(std::string(c.list) + (fused ? ", --no-work-file" : ""));
      run_dir dir, aux;
      for (const auto& [name, text] : fused ? lists_of(whole) : whole.contents()) {
        std::ofstream file(dir.path() / name, std::ios::binary);
        file << (name == c.list ? c.change(text) : text);
      }
      std::vector<std::string> args = run;
      const std::string summary = (aux.path() / "summary.tsv").string();
      args.insert(args.end(), {"--resume", "--summary", summary});
      if (fused) args.push_back("--no-work-file");
      const run_result resumed = run_program(dir, args, "");
      EXPECT_EQ(resumed.status, 0);
      EXPECT_EQ(resumed.out, uninterrupted.out);
      EXPECT_EQ(dir.contents(), fused ? lists_of(whole) : whole.contents());
      // Stages before the damaged list read nothing; from it on they run again.
      const auto rows = table_of(read_file(summary));
      ASSERT_EQ(rows.size(), 11u);
      for (int i = 1; i <= 9; ++i) {
        const bool reran = i >= c.first_rerun;
        const bool reads = rows[static_cast<std::size_t>(i)][0] != "phase1" || i > 1;
        if (!reran) {
          EXPECT_EQ(rows[static_cast<std::size_t>(i)][4], "0") << "row " << i;
        } else if (reads) {
          EXPECT_NE(rows[static_cast<std::size_t>(i)][4], "0") << "row " << i;
        }
      }
    }
  }
}

// The files beside the final lists are named in the manifest with the
// options that made them: resuming leaves an intact one as it is, with a
// line that says so, and writes a damaged or missing one again. A manifest
// of an earlier version, without them, still counts for the lists.
TEST(Resume, FilesBesideTheListsAreLeftWhenIntactAndWrittenAgainWhenNot) {
  const std::vector<std::string> run = {"-l", "1", "-q", "8", "-r", "2", "-n", "6", "--stabilisers",
                                        "--export", "json", "--invariants"};
  run_dir whole;
  const run_result uninterrupted = run_program(whole, run, "");
  ASSERT_EQ(uninterrupted.status, 0) << uninterrupted.err;
  const std::string manifest = whole.read("manifest-8-2-6.txt");
  EXPECT_TRUE(contains(manifest, "\nextra stab-8-2-6.txt ")) << manifest;
  EXPECT_TRUE(contains(manifest, " --export json --stabilisers\n")) << manifest;
  const char* const extras[] = {"arcs-8-2-6.json", "inv-8-2-6.txt", "stab-8-2-6.txt"};
  struct damage {
    const char* what;
    const char* file;  // the file changed; nullptr: the manifest's extra lines removed
    bool remove;
  };
  const damage cases[] = {
      {"stabiliser table damaged", "stab-8-2-6.txt", false},
      {"export missing", "arcs-8-2-6.json", true},
      {"invariants damaged", "inv-8-2-6.txt", false},
      {"a manifest without extra files", nullptr, false},
  };
  for (const damage& c : cases) {
    SCOPED_TRACE(c.what);
    run_dir dir;
    for (const auto& [name, text] : whole.contents()) {
      std::string changed = text;
      if (c.file && name == c.file) changed.back() = changed.back() == '1' ? '2' : '1';
      if (!c.file && name == "manifest-8-2-6.txt") changed = changed.substr(0, changed.find("extra "));
      if (!(c.remove && name == c.file)) write_file(dir.path() / name, changed);
    }
    std::vector<std::string> args = run;
    args.push_back("--resume");
    const run_result resumed = run_program(dir, args, "");
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(resumed.out, uninterrupted.out);
    EXPECT_EQ(dir.contents(), whole.contents());
    for (const char* extra : extras) {
      const bool left = c.file && std::string(extra) != c.file;
      EXPECT_EQ(contains(resumed.err, "arcs: resuming in .: " + std::string(extra) +
                                          " is left as it is, as its manifest names it\n"),
                left)
          << extra << "\n" << resumed.err;
    }
  }
}

}  // namespace
}  // namespace arcs::test
