// Runs that cannot end wrong: one run per directory, -C, the run manifest
// and what --resume makes of changed lists, lists that are not regular
// files, answers beyond an int, end of input, a console that cannot be
// written, and limits found before the first stage.

#include <sys/wait.h>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "list_edits.h"
#include "run_program.h"
#include "running_program.h"
#include "whole_run.h"

namespace arcs::test {
namespace {

namespace fs = std::filesystem;


// ---- one run per directory ----

TEST(RunDirectory, ASecondRunInADirectoryInUseStopsAtOnceAndTouchesNothing) {
  // The first run is held (SIGSTOP) while it works in the directory, so that
  // the second meets it there however loaded the machine is; then it goes on.
  const std::vector<std::string> first = with(batch_args(1, 17, 2, 9), {"-j", "1"});
  run_dir alone;
  const run_result reference = run_program(alone, first, "");
  ASSERT_EQ(reference.status, 0);
  struct second_case {
    const char* what;
    std::vector<std::string> args;
  };
  const second_case seconds[] = {
      {"the same case", first},
      {"another listing", with(batch_args(2, 17, 2, 9), {"-j", "1"})},
      {"another case", batch_args(1, 7, 2, 6)},
  };
  for (const second_case& c : seconds) {
    SCOPED_TRACE(c.what);
    run_dir dir, capture;
    std::vector<std::string> argv = {program_path().string()};
    argv.insert(argv.end(), first.begin(), first.end());
    running_program running(dir, capture, argv);
    // The work file is made once the directory is locked.
    ASSERT_TRUE(running.wait_until([&] { return fs::exists(dir.path() / "work.txt"); }));
    running.send(SIGSTOP);
    const run_result b = run_program(dir, c.args, "");
    running.send(SIGCONT);
    const run_result a = running.finish();
    EXPECT_NE(b.status, 0);
    EXPECT_EQ(b.out, "");
    EXPECT_TRUE(contains(b.err, "is in use by another run")) << b.err;
    EXPECT_EQ(std::count(b.err.begin(), b.err.end(), '\n'), 1) << b.err;
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(a.out, reference.out);
    EXPECT_EQ(dir.contents(), alone.contents());
  }
}

TEST(RunDirectory, DashCRunsInTheNamedDirectoryAndMakesIt) {
  run_dir here, plain;
  const run_result reference = run_program(plain, batch_args(2, 8, 2, 7), "");
  for (const std::vector<std::string>& option :
       {std::vector<std::string>{"-C", "made/for/it"}, {"--directory", "made/for/it"}}) {
    run_dir cwd;
    const run_result r = run_program(cwd, with(batch_args(2, 8, 2, 7), {option[0], option[1]}), "");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, reference.out);
    EXPECT_EQ(cwd.files(), std::vector<std::string>{"made"});
    std::vector<std::pair<std::string, std::string>> made;
    for (const auto& entry : fs::directory_iterator(cwd.path() / "made/for/it"))
      if (entry.path().filename() != lock_file)
        made.emplace_back(entry.path().filename().string(), read_file(entry.path()));
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, plain.contents());
  }
  // The dialogue runs there too.
  run_dir cwd;
  const run_result talk = run_program(cwd, {"-C", "d"}, answers(2, 8, 2, 7));
  EXPECT_EQ(talk.status, 0);
  EXPECT_TRUE(fs::exists(cwd.path() / "d" / "completo-8-2-7.txt"));
}

// A -C that is a link to nothing is named as a link: one line, status 1.
TEST(RunDirectory, DashCNamesALinkThatLeadsNowhere) {
  run_dir cwd;
  fs::create_symlink("nowhere", cwd.path() / "dangling");
  const run_result r = run_program(cwd, with(batch_args(1, 7, 2, 6), {"-C", "dangling"}), "");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "arcs: dangling: a symbolic link to nowhere, which leads to no directory\n");
  EXPECT_EQ(cwd.files(), std::vector<std::string>{"dangling"});
}

// ---- the manifest and --resume ----

TEST(Manifest, NamesTheRunAndTheSizeAndChecksumOfEveryList) {
  run_dir dir;
  ASSERT_EQ(run_program(dir, batch_args(1, 9, 3, 8), "").status, 0);
  std::istringstream manifest(dir.read("manifest-9-3-8.txt"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(manifest, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 5u + 6u);
  EXPECT_EQ(lines[0].rfind("program arcs ", 0), 0u);
  EXPECT_EQ(lines[1], "listing 1");
  EXPECT_EQ(lines[2], "q 9");
  EXPECT_EQ(lines[3], "r 3");
  EXPECT_EQ(lines[4], "n 8");
  const char* lists[] = {"arc-9-1-6.txt", "arc-9-2-7.txt", "arc-9-3-8.txt",
                         "archo-9-3-8.txt", "complete-9-3-8.txt", "completo-9-3-8.txt"};
  for (const char* name : lists) {
    const std::string size = std::to_string(fs::file_size(dir.path() / name));
    const std::string expected_start = std::string("list ") + name + " " + size + " sha256 ";
    bool found = false;
    for (const std::string& line : lines)
      if (line.rfind(expected_start, 0) == 0 && line.size() == expected_start.size() + 64) found = true;
    EXPECT_TRUE(found) << name;
  }
}

TEST(Resume, ListsChangedButStillWellFormedAreComputedAgain) {
  const std::vector<std::string> run = batch_args(1, 13, 3, 9);
  run_dir whole;
  const run_result uninterrupted = run_program(whole, run, "");
  ASSERT_EQ(uninterrupted.status, 0);
  struct damage {
    const char* what;
    const char* list;
    std::string (*change)(const std::string&);
  };
  const damage cases[] = {
      {"two records swapped", "arc-13-2-8.txt",
       [](const std::string& t) {
         list_parts p = split_list(t);
         std::swap(p.records[3], p.records[4]);
         return join_list(p, static_cast<long long>(p.records.size()));
       }},
      {"one entry changed within 1 .. q-1", "arc-13-2-8.txt",
       [](const std::string& t) {
         list_parts p = split_list(t);
         std::string& r = p.records[5];
         const std::size_t at = r.find_last_of("23456789");
         r[at] = r[at] == '9' ? '8' : static_cast<char>(r[at] + 1);
         return join_list(p, static_cast<long long>(p.records.size()));
       }},
      {"a record removed, the count mended", "arc-13-2-8.txt",
       [](const std::string& t) {
         list_parts p = split_list(t);
         p.records.erase(p.records.begin() + 7);
         return join_list(p, static_cast<long long>(p.records.size()));
       }},
      {"a record doubled, the count mended", "arc-13-3-9.txt",
       [](const std::string& t) {
         list_parts p = split_list(t);
         p.records.insert(p.records.begin() + 2, p.records[2]);
         return join_list(p, static_cast<long long>(p.records.size()));
       }},
  };
  for (const damage& c : cases) {
    SCOPED_TRACE(c.what);
    run_dir dir;
    for (const auto& [name, text] : whole.contents()) {
      const std::string changed = name == c.list ? c.change(text) : text;
      if (name == c.list) {
        ASSERT_NE(changed, text);
      }
      write_text(dir.path() / name, changed);
    }
    const run_result resumed = run_program(dir, with(run, {"--resume"}), "");
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(resumed.out, uninterrupted.out);
    EXPECT_EQ(dir.contents(), whole.contents());
    // It names what it kept and where it started again.
    EXPECT_TRUE(contains(resumed.err, "kept arc-13-1-7.txt")) << resumed.err;
    EXPECT_TRUE(contains(resumed.err, std::string("running again from the stage that writes ") + c.list))
        << resumed.err;
  }
}

TEST(Resume, AListThatIsNotARegularFileIsAnErrorAtOnce) {
  run_dir whole;
  ASSERT_EQ(run_program(whole, batch_args(1, 13, 3, 9), "").status, 0);
  for (const bool with_manifest : {true, false}) {
    SCOPED_TRACE(with_manifest ? "with a manifest" : "without a manifest");
    run_dir dir;
    for (const auto& [name, text] : whole.contents())
      if (name != "arc-13-2-8.txt" && (with_manifest || name.rfind("manifest", 0) != 0))
        write_text(dir.path() / name, text);
    ASSERT_EQ(mkfifo((dir.path() / "arc-13-2-8.txt").c_str(), 0644), 0);
    const run_result r = run_program(dir, with(batch_args(1, 13, 3, 9), {"--resume"}), "", 20);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.status, 128 + 9) << "killed after waiting";
    EXPECT_TRUE(contains(r.err, "arc-13-2-8.txt: not a regular file")) << r.err;
  }
}

// ---- answers and limits ----

TEST(Dialogue, AnswersBeyondAnIntAndEndOfInputAreSaidAsSuch) {
  struct answer_case {
    std::string input;
    std::string message;
  };
  const answer_case cases[] = {
      {"1\n4294967309\n2\n6\n\n", "the answer for q is outside the range of an int"},
      {"1\n7\n2\n4294967303\n\n", "the answer for n is outside the range of an int"},
      {"1\n-99999999999\n2\n6\n\n", "the answer for q is outside the range of an int"},
      {"1\n", "end of input before the answer for q"},
      {"", "end of input before the answer for listing"},
      {"1\n7\nx\n6\n\n", "the answer for r is not an integer"},
  };
  for (const answer_case& c : cases) {
    SCOPED_TRACE(c.input);
    run_dir dir;
    const run_result r = run_program(dir, {}, c.input);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out, prompts + final_prompt);
    EXPECT_TRUE(contains(r.err, c.message)) << r.err;
    EXPECT_TRUE(dir.files().empty());
  }
}

TEST(CommandLine, LimitsAreFoundBeforeTheFirstStage) {
  run_dir dir;
  const run_result empty_range = run_program(dir, batch_args(1, 4, 7, 10), "");
  EXPECT_NE(empty_range.status, 0);
  EXPECT_TRUE(contains(empty_range.err, "no arc size n is possible for q = 4 and r = 7")) << empty_range.err;
  const run_result summary =
      run_program(dir, with(batch_args(1, 7, 2, 6), {"--summary", "no/such/dir/s.tsv"}), "");
  EXPECT_NE(summary.status, 0);
  EXPECT_EQ(summary.out, "");
  EXPECT_TRUE(contains(summary.err, "s.tsv")) << summary.err;
  EXPECT_TRUE(dir.files().empty());
}

TEST(CommandLine, ManyMoreThreadsThanProcessorsKeepTheMemoryBounded) {
  run_dir dir, plain, aux;
  const std::string summary = (aux.path() / "s.tsv").string();
  const run_result many =
      run_program(dir, with(batch_args(1, 11, 2, 8), {"-j", "1024", "--summary", summary}), "");
  const run_result one = run_program(plain, with(batch_args(1, 11, 2, 8), {"-j", "1"}), "");
  ASSERT_EQ(many.status, 0) << many.err;
  EXPECT_EQ(many.out, one.out);
  EXPECT_EQ(dir.contents(), plain.contents());
  // The last column of the total row: the peak memory in KiB.
  const std::string text = read_file(summary);
  const std::string total = text.substr(text.rfind("\ntotal") + 1);
  const long kib = std::stol(total.substr(total.find_last_of('\t') + 1));
  EXPECT_LT(kib, 512L * 1024) << total;
}

TEST(CommandLine, AConsoleThatCannotBeWrittenFailsTheRun) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  // A batch run's stage lines, and a census's table, which is written at its end.
  for (const char* args : {"-l 1 -q 7 -r 2 -n 6", "--census -q 7 -r 2"}) {
    SCOPED_TRACE(args);
    run_dir dir;
    const std::string command = "cd '" + dir.path().string() + "' && '" +
                                program_path().string() + "' " + args + " > /dev/full 2> err.txt";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(dir.read("err.txt"),
              "arcs: cannot write the console output: No space left on device\n");
  }
}

}  // namespace
}  // namespace arcs::test
