// Resuming inside a stage: runs stopped by a signal in the middle of a
// stage, then resumed with --resume, must end with the files and output of
// an uninterrupted run, and the resumed stage must read only the input
// records its checkpoint did not count.

#include <gtest/gtest.h>
#include <signal.h>

#include <sys/stat.h>

#include <cctype>
#include <functional>
#include <memory>
#include <thread>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "arclist/checksum.h"
#include "list_edits.h"
#include "run_program.h"
#include "running_program.h"

namespace arcs::test {
namespace {

namespace fs = std::filesystem;

// A checkpoint every tenth of a second, so that a short stage has several.
const std::vector<std::pair<std::string, std::string>> test_interval = {
    {"ARCS_CHECKPOINT_SECONDS", "0.1"}};

std::vector<std::string> program_with(const std::vector<std::string>& args) {
  std::vector<std::string> argv{program_path().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

const std::vector<std::string> run_args = {"-l", "1", "-q", "16", "-r", "3", "-n", "9", "-j", "1"};

std::vector<std::string> with_more(std::vector<std::string> args, std::vector<std::string> more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The test case, with the work file or without it.
std::vector<std::string> args_of(bool fused) {
  return fused ? with_more(run_args, {"--no-work-file"}) : run_args;
}

// One uninterrupted run of the test case, its files, output and summary.
struct reference_run {
  run_dir dir, aux;
  run_result result;
  std::string summary;
  explicit reference_run(bool fused) {
    const std::string path = (aux.path() / "summary.tsv").string();
    result = run_program(dir, with_more(args_of(fused), {"--summary", path}), "");
    summary = read_file(path);
  }
};

const reference_run& reference(bool fused = false) {
  static const reference_run with_work_file(false), without(true);
  return fused ? without : with_work_file;
}

std::string stopped_message(const char* signal_name, const char* stage, int d) {
  return std::string("arcs: stopped by ") + signal_name + " in " + stage + " of dimension " +
         std::to_string(d) + "; its checkpoint is saved: run again with --resume to go on\n";
}

struct stop_case {
  const char* what;
  int signal_number;
  const char* signal_name;  // the name in the message; none for SIGKILL
  const char* stage;        // the stage stopped, its output list and dimension
  const char* list;
  int d;
  bool fused = false;       // --no-work-file: extension and rejection in one stage
  // The summary row that counts the stage's input records.
  const char* read_row() const { return fused ? "phase1" : stage; }
};

const stop_case stop_cases[] = {
    {"SIGTERM in the rejection", SIGTERM, "SIGTERM", "phase2", "arc-16-3-9.txt", 3},
    {"SIGINT in the rejection", SIGINT, "SIGINT", "phase2", "arc-16-3-9.txt", 3},
    {"SIGUSR1 in the rejection", SIGUSR1, "SIGUSR1", "phase2", "arc-16-3-9.txt", 3},
    {"SIGKILL in the rejection", SIGKILL, nullptr, "phase2", "arc-16-3-9.txt", 3},
    {"SIGTERM in the pgamma pass", SIGTERM, "SIGTERM", "pgamma", "archo-16-3-9.txt", 3},
    {"SIGKILL in the pgamma pass", SIGKILL, nullptr, "pgamma", "archo-16-3-9.txt", 3},
    {"SIGTERM without the work file", SIGTERM, "SIGTERM", "phases 1 and 2", "arc-16-3-9.txt", 3,
     true},
    {"SIGKILL without the work file", SIGKILL, nullptr, "phases 1 and 2", "arc-16-3-9.txt", 3,
     true},
};

class stopped_run : public testing::TestWithParam<stop_case> {};

// Stops the run once the stage's checkpoint counts some input records done.
run_result stop_in_stage(const run_dir& dir, const stop_case& c, long long done_at_least = 100) {
  run_dir capture;
  running_program run(dir, capture, program_with(args_of(c.fused)), test_interval);
  EXPECT_TRUE(run.wait_until([&] { return checkpoint_done(dir, c.list) >= done_at_least; }))
      << "no checkpoint of " << c.list << " appeared";
  run.send(c.signal_number);
  return run.finish();
}

TEST_P(stopped_run, resumes_inside_the_stage_and_ends_as_an_uninterrupted_run) {
  const stop_case& c = GetParam();
  const reference_run& whole = reference(c.fused);
  ASSERT_EQ(whole.result.status, 0);
  run_dir dir, aux;
  const run_result stopped = stop_in_stage(dir, c);
  EXPECT_EQ(stopped.status, 128 + c.signal_number);
  if (c.signal_name) {
    EXPECT_EQ(stopped.err, stopped_message(c.signal_name, c.stage, c.d));
  }
  // The stage's output stays under its temporary name, never the final one.
  EXPECT_FALSE(fs::exists(dir.path() / c.list));
  EXPECT_TRUE(fs::exists(dir.path() / (std::string(c.list) + ".tmp")));
  const long long done = checkpoint_done(dir, c.list);
  EXPECT_GT(done, 0);

  const std::string summary = (aux.path() / "summary.tsv").string();
  const run_result resumed =
      run_program(dir, with_more(args_of(c.fused), {"--resume", "--summary", summary}), "");
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  // The resume note on standard error says where the stage goes on.
  EXPECT_NE(resumed.err.find("running again from the stage that writes " + std::string(c.list) +
                             ", going on from the checkpoint of " + c.list + " (" +
                             std::to_string(done) + " input records done)\n"),
            std::string::npos)
      << resumed.err;
  EXPECT_EQ(resumed.out, whole.result.out);
  EXPECT_EQ(dir.contents(), whole.dir.contents());
  // The resumed stage read exactly the records its checkpoint left.
  const std::string table = read_file(summary);
  const long long all = summary_records_read(whole.summary, c.read_row(), c.d);
  EXPECT_EQ(summary_records_read(table, c.read_row(), c.d), all - done);
  if (c.fused) {
    EXPECT_FALSE(fs::exists(dir.path() / "work.txt"));
  }
}

INSTANTIATE_TEST_SUITE_P(signals, stopped_run, testing::ValuesIn(stop_cases),
                         [](const testing::TestParamInfo<stop_case>& info) {
                           std::string name;
                           for (const char* p = info.param.what; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

std::string sha256_hex(const std::string& text) {
  sha256 hash;
  hash.update(text.data(), text.size());
  return hash.hex();
}

// The records of a list text, from its header on: where each starts.
std::vector<std::size_t> record_starts(const std::string& text) {
  std::vector<std::size_t> starts;
  for (std::size_t at = text.find("\n\n"); at != std::string::npos; at = text.find("\n\n", at + 2))
    starts.push_back(at + 2);
  return starts;
}

// Two whole records of a list text swapped: records 1 and 2 after the header.
std::string swap_records(const std::string& text) {
  const std::vector<std::size_t> at = record_starts(text);
  const std::string first = text.substr(at[0], at[1] - at[0]);
  const std::string second = text.substr(at[1], at[2] - at[1]);
  EXPECT_NE(first, second);
  return text.substr(0, at[0]) + second + first + text.substr(at[2]);
}

// The "done" line of a checkpoint with its numbers changed by `edit`; the
// checksum line left as it was, or made again (a forged checkpoint).
std::string edit_done(const std::string& text, void (*edit)(long long& records, long long& bytes,
                                                            long long& outputs),
                      bool seal) {
  std::istringstream lines(text);
  std::string out;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("done ", 0) == 0) {
      std::istringstream words(line.substr(5));
      long long records = 0, bytes = 0, outputs = 0;
      words >> records >> bytes >> outputs;
      edit(records, bytes, outputs);
      line = "done " + std::to_string(records) + " " + std::to_string(bytes) + " " +
             std::to_string(outputs);
    }
    if (seal && line.rfind("sha256 ", 0) == 0) line = "sha256 " + sha256_hex(out);
    out += line + "\n";
  }
  return out;
}

// A checkpoint or a temporary output that does not fit what lies beside it
// is not used: the stage runs again from its start, says so, and the files
// are still those of an uninterrupted run. One stopped run, damaged in each
// way on a copy of its directory.
TEST(stopped_run, a_checkpoint_that_does_not_fit_runs_the_stage_from_its_start) {
  using edit = void (*)(long long&, long long&, long long&);
  struct damage {
    const char* what;
    std::function<void(const fs::path& dir)> apply;
    const char* problem;  // what the resume note says of the checkpoint, or nullptr
  };
  const std::string checkpoint = "arc-16-3-9.txt.checkpoint", temporary = "arc-16-3-9.txt.tmp";
  auto edit_checkpoint = [&](edit e, bool seal) {
    return [&checkpoint, e, seal](const fs::path& dir) {
      write_file(dir / checkpoint, edit_done(read_file(dir / checkpoint), e, seal));
    };
  };
  const run_dir elsewhere;
  const damage cases[] = {
      {"temporary output shorter than its checkpoint",
       [&](const fs::path& dir) { fs::resize_file(dir / temporary, 100); }, "no longer holds"},
      {"temporary output missing", [&](const fs::path& dir) { fs::remove(dir / temporary); },
       "no longer holds"},
      {"two records swapped in the counted output",
       [&](const fs::path& dir) { write_file(dir / temporary, swap_records(read_file(dir / temporary))); },
       "no longer holds"},
      {"one entry changed in the counted output",
       [&](const fs::path& dir) {
         std::string text = read_file(dir / temporary);
         const std::size_t at = text.find_first_of("23456789", record_starts(text)[3]);
         text[at] = text[at] == '9' ? '8' : static_cast<char>(text[at] + 1);
         write_file(dir / temporary, text);
       },
       "no longer holds"},
      {"the input changed, its size kept",
       [&](const fs::path& dir) { write_file(dir / "work.txt", swap_records(read_file(dir / "work.txt"))); },
       "is of another work.txt"},
      {"checkpoint of another run",
       [&](const fs::path& dir) {
         std::string text = read_file(dir / checkpoint);
         text.replace(text.find("run 1 16"), 8, "run 2 16");
         write_file(dir / checkpoint, text);
       },
       "does not match its checksum"},
      {"checkpoint unreadable", [&](const fs::path& dir) { write_file(dir / checkpoint, "done 5\n"); },
       "is damaged or of an older version"},
      {"input records done + 1", edit_checkpoint([](long long& i, long long&, long long&) { ++i; }, false),
       "does not match its checksum"},
      {"input records done - 1", edit_checkpoint([](long long& i, long long&, long long&) { --i; }, false),
       "does not match its checksum"},
      {"input records done doubled",
       edit_checkpoint([](long long& i, long long&, long long&) { i *= 2; }, false),
       "does not match its checksum"},
      {"input records done 0", edit_checkpoint([](long long& i, long long&, long long&) { i = 0; }, false),
       "does not match its checksum"},
      {"output bytes - 1", edit_checkpoint([](long long&, long long& b, long long&) { --b; }, false),
       "does not match its checksum"},
      {"output bytes - 40", edit_checkpoint([](long long&, long long& b, long long&) { b -= 40; }, false),
       "does not match its checksum"},
      {"output records + 1", edit_checkpoint([](long long&, long long&, long long& o) { ++o; }, false),
       "does not match its checksum"},
      {"output records - 1, checksum made again",
       edit_checkpoint([](long long&, long long&, long long& o) { --o; }, true), "no longer holds"},
      {"output bytes - 40, checksum made again",
       edit_checkpoint([](long long&, long long& b, long long&) { b -= 40; }, true), "no longer holds"},
      {"a FIFO in place of the checkpoint",
       [&](const fs::path& dir) {
         fs::remove(dir / checkpoint);
         ASSERT_EQ(mkfifo((dir / checkpoint).c_str(), 0644), 0);
       },
       "is not a regular file"},
      {"a FIFO in place of the temporary output",
       [&](const fs::path& dir) {
         fs::remove(dir / temporary);
         ASSERT_EQ(mkfifo((dir / temporary).c_str(), 0644), 0);
       },
       "no longer holds"},
      {"a link in place of the temporary output",
       [&](const fs::path& dir) {
         const fs::path target = elsewhere.path() / dir.filename();
         fs::rename(dir / temporary, target);
         fs::create_symlink(target, dir / temporary);
       },
       "no longer holds"},
  };
  const reference_run& whole = reference();
  run_dir stopped;
  stop_in_stage(stopped, stop_cases[0]);
  ASSERT_GT(checkpoint_done(stopped, "arc-16-3-9.txt"), 0);
  struct outcome {
    run_dir dir, aux;
    run_result resumed;
  };
  std::vector<std::unique_ptr<outcome>> outcomes;
  std::vector<std::thread> resumes;
  for (const damage& c : cases) {
    outcomes.push_back(std::make_unique<outcome>());
    outcome& o = *outcomes.back();
    for (const auto& [name, text] : stopped.contents()) write_file(o.dir.path() / name, text);
    c.apply(o.dir.path());
    // The resumed runs go on side by side: a FIFO waited for would show as
    // a run killed at its time limit.
    resumes.emplace_back([&o] {
      const std::string summary = (o.aux.path() / "summary.tsv").string();
      o.resumed = run_program(o.dir, {"-l", "1", "-q", "16", "-r", "3", "-n", "9", "-j", "2",
                                      "--resume", "--summary", summary}, "", 120);
    });
  }
  for (std::thread& t : resumes) t.join();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const damage& c = cases[i];
    const outcome& o = *outcomes[i];
    SCOPED_TRACE(c.what);
    EXPECT_EQ(o.resumed.status, 0) << o.resumed.err;
    EXPECT_EQ(o.resumed.out, whole.result.out);
    EXPECT_EQ(o.dir.contents(), whole.dir.contents());
    EXPECT_EQ(summary_records_read(read_file(o.aux.path() / "summary.tsv"), "phase2", 3),
              summary_records_read(whole.summary, "phase2", 3));
    EXPECT_TRUE(contains(o.resumed.err, "running again from the stage that writes arc-16-3-9.txt, "
                                        "from its start: the checkpoint of arc-16-3-9.txt "))
        << o.resumed.err;
    EXPECT_TRUE(contains(o.resumed.err, c.problem)) << o.resumed.err;
  }
  // The file a link led to is as it was.
  for (const auto& entry : fs::directory_iterator(elsewhere.path()))
    EXPECT_EQ(read_file(entry.path()), stopped.read(temporary));
}

// Without --resume a run refuses to throw away the work of a stopped one:
// one line naming the stage and how far it got, nothing changed. --restart
// discards it and starts afresh, on the command line or before the
// dialogue's answers, and ends with no stale file beside the lists.
TEST(stopped_run, a_run_without_resume_refuses_and_restart_starts_afresh) {
  const reference_run& whole = reference();
  run_dir stopped;
  stop_in_stage(stopped, stop_cases[0]);
  const long long done = checkpoint_done(stopped, "arc-16-3-9.txt");
  ASSERT_GT(done, 0);
  const auto left = stopped.contents();
  const run_result refused = run_program(stopped, run_args, "");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "arcs: . holds the checkpoint of a stopped run of q = 16, r = 3, n = 9, "
                         "stopped in phase2 of dimension 3 after " + std::to_string(done) +
                         " input records of work.txt: run again with --resume to go on from it, "
                         "or with --restart to discard it and start again; nothing was changed\n");
  EXPECT_EQ(stopped.contents(), left);

  const std::string finished_note =
      "arcs: . holds finished lists of this run (arc-16-1-7.txt and 1 more), which it makes "
      "again: --resume would keep them\n";
  struct restart_case {
    const char* what;
    std::vector<std::string> args;
    std::string input;
  };
  const restart_case cases[] = {
      {"batch", with_more(run_args, {"--restart"}), ""},
      {"dialogue", {"--restart", "-j", "1"}, answers(1, 16, 3, 9)},
  };
  for (const restart_case& c : cases) {
    SCOPED_TRACE(c.what);
    run_dir dir;
    for (const auto& [name, text] : left) write_file(dir.path() / name, text);
    const run_result again = run_program(dir, c.args, c.input);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err.rfind(finished_note, 0), 0u) << again.err;
    if (c.input.empty()) {
      EXPECT_EQ(again.out, whole.result.out);
    }
    EXPECT_EQ(dir.contents(), whole.dir.contents());
  }
}

// The extension stage: its work file, whose count line is the count of
// the records written, must come out the same after a resume. Each run is
// stopped once the rejection after it has saved a checkpoint, when the work
// file is complete.
TEST(stopped_run, a_resumed_extension_writes_the_same_work_file) {
  const std::vector<std::string> args = {"-l", "1", "-q", "23", "-r", "2", "-n", "8", "-j", "2"};
  auto stop_when = [&](const run_dir& dir, const std::vector<std::string>& a, const char* list,
                       long long done) {
    run_dir capture;
    running_program run(dir, capture, program_with(a), test_interval);
    EXPECT_TRUE(run.wait_until([&] { return checkpoint_done(dir, list) >= done; })) << list;
    run.send(SIGTERM);
    return run.finish();
  };
  run_dir whole;
  stop_when(whole, args, "arc-23-2-8.txt", 0);
  ASSERT_TRUE(fs::exists(whole.path() / "work.txt"));

  run_dir dir;
  const run_result stopped = stop_when(dir, args, "work.txt", 3);
  EXPECT_EQ(stopped.err, stopped_message("SIGTERM", "phase1", 2));
  ASSERT_TRUE(fs::exists(dir.path() / "work.txt.tmp"));
  EXPECT_GT(checkpoint_done(dir, "work.txt"), 0);
  stop_when(dir, with_more(args, {"--resume"}), "arc-23-2-8.txt", 0);
  EXPECT_EQ(read_file(dir.path() / "work.txt"), read_file(whole.path() / "work.txt"));
  EXPECT_EQ(read_file(dir.path() / "arc-23-1-7.txt"), read_file(whole.path() / "arc-23-1-7.txt"));
}

}  // namespace
}  // namespace arcs::test
