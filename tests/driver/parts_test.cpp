// The final dimension in parts, as array jobs without MPI run it: M runs
// with --part I/M in one directory, side by side, then one with --merge M,
// must leave the lists and lines of one whole run; a part missing, damaged,
// of another split or of another input is named and nothing is put in place.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "arclist/checksum.h"
#include "list_edits.h"
#include "run_program.h"
#include "running_program.h"

namespace arcs::test {
namespace {

namespace fs = std::filesystem;

// The whole run's files (without the work file) and lines.
struct whole_run {
  run_dir dir;
  run_result result;
  explicit whole_run(const std::vector<std::string>& run) {
    result = run_program(dir, with(run, {"--no-work-file"}), "");
  }
};

// Runs the M parts side by side in `dir`; their statuses.
std::vector<int> run_parts(const run_dir& dir, const std::vector<std::string>& run, int parts) {
  std::vector<int> status(static_cast<std::size_t>(parts), -1);
  std::vector<std::thread> jobs;
  for (int i = 1; i <= parts; ++i)
    jobs.emplace_back([&, i] {
      const std::string part = std::to_string(i) + "/" + std::to_string(parts);
      status[static_cast<std::size_t>(i - 1)] =
          run_program(dir, with(run, {"--part", part, "--no-work-file", "-j", "2"}), "").status;
    });
  for (std::thread& job : jobs) job.join();
  return status;
}

void check_parts_join_to_the_whole_run(const std::vector<std::string>& run, int parts) {
  const whole_run whole(run);
  ASSERT_EQ(whole.result.status, 0);
  run_dir dir;
  for (int status : run_parts(dir, run, parts)) EXPECT_EQ(status, 0);
  const run_result merged = run_program(dir, with(run, {"--merge", std::to_string(parts)}), "");
  EXPECT_EQ(merged.status, 0) << merged.err;
  EXPECT_EQ(merged.out, whole.result.out);
  for (const auto& [name, text] : whole.dir.contents()) EXPECT_EQ(dir.read(name), text) << name;
}

#ifdef ARCS_LONG_PARTS
// A long one: 83 records of dimension 1, their 2 million classes of
// dimension 2 in four parts.
TEST(parts, joined_they_are_the_whole_run_of_the_plane_of_23) {
  check_parts_join_to_the_whole_run(batch_args(1, 23, 2, 9), 4);
}
#else
TEST(parts, joined_they_are_the_whole_run) {
  // Three parts of 60 records each; and more parts than records, so that
  // some are empty and the first class of the list lies in a later one.
  check_parts_join_to_the_whole_run(batch_args(1, 13, 3, 9), 3);
  check_parts_join_to_the_whole_run(batch_args(2, 8, 2, 7), 7);
  // A proper prime power whose parts each hold the classes of several
  // records, interleaved in the list, with the PGammaL lists after the join.
  check_parts_join_to_the_whole_run(batch_args(1, 16, 2, 9), 3);
}

// The first records of a list make most of the classes of the next
// dimension, so the parts take the records in turn, forwards and then
// backwards: with three parts, records 0 .. 6 go to parts 1 2 3 3 2 1 1.
// Each class of a part begins with the rows of the record it extends, and
// those records, in order, are the ones dealt to it.
TEST(parts, each_takes_the_input_records_dealt_to_it_in_turn) {
  const auto dealt_to = [](std::size_t record, int parts) {
    const std::size_t m = static_cast<std::size_t>(parts), round = record / m, place = record % m;
    return static_cast<int>(round % 2 == 0 ? place + 1 : m - place);
  };
  struct split {
    std::vector<std::string> run;
    int parts;
  };
  const split cases[] = {{batch_args(1, 13, 3, 9), 3}, {batch_args(2, 16, 2, 9), 4}};
  for (const split& c : cases) {
    SCOPED_TRACE(c.run[5] + " in " + std::to_string(c.parts));
    run_dir dir;
    for (int status : run_parts(dir, c.run, c.parts)) ASSERT_EQ(status, 0);
    const std::string q = c.run[3], r = c.run[5], n = c.run[7];
    const std::string input_name =
        "arc-" + q + "-" + std::to_string(std::stoi(r) - 1) + "-" + std::to_string(std::stoi(n) - 1) + ".txt";
    const list_parts input = split_list(dir.read(input_name));
    // The part each input record went to, by the classes that extend it.
    std::vector<int> part_of(input.records.size(), 0);
    long long dealt_total = 0;
    for (int part = 1; part <= c.parts; ++part) {
      const std::string name = "arc-" + q + "-" + r + "-" + n + ".part-" + std::to_string(part) +
                               "-of-" + std::to_string(c.parts) + ".txt";
      std::size_t at = 0;  // the input record reached in this part
      for (const std::string& cls : split_list(dir.read(name)).records) {
        const auto extends = [&](std::size_t i) {
          const std::string& rows = input.records[i];
          return cls.compare(0, rows.size() - 1, rows, 0, rows.size() - 1) == 0;
        };
        while (at < input.records.size() && !extends(at)) ++at;
        ASSERT_LT(at, input.records.size()) << name << " holds a class of no input record after the last";
        EXPECT_TRUE(part_of[at] == 0 || part_of[at] == part) << "record " << at;
        part_of[at] = part;
      }
      const std::string record = dir.read(name + ".record");
      const std::size_t line = record.find("\ndealt ");
      ASSERT_NE(line, std::string::npos) << record;
      dealt_total += std::stoll(record.substr(line + 7));
    }
    EXPECT_EQ(dealt_total, static_cast<long long>(input.records.size()));
    // Each record's classes are in the part it was dealt to; the first
    // round's records all make classes.
    for (std::size_t i = 0; i < part_of.size(); ++i)
      if (part_of[i] != 0 || i < static_cast<std::size_t>(c.parts)) {
        EXPECT_EQ(part_of[i], dealt_to(i, c.parts)) << "input record " << i;
      }
  }
}

// Parts and their join keep the lists made before them without being asked
// to resume: their notes say what they are, not that they resume.
TEST(parts, the_notes_of_parts_and_of_the_join_say_what_they_do) {
  const std::vector<std::string> run = batch_args(1, 11, 2, 8);
  run_dir dir;
  const run_result first = run_program(dir, with(run, {"--part", "1/2"}), "");
  const run_result second = run_program(dir, with(run, {"--part", "2/2"}), "");
  const run_result join = run_program(dir, with(run, {"--merge", "2"}), "");
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_EQ(second.status, 0) << second.err;
  ASSERT_EQ(join.status, 0) << join.err;
  for (const run_result* r : {&first, &second, &join})
    EXPECT_FALSE(contains(r->err, "resuming")) << r->err;
  EXPECT_TRUE(contains(first.err, "arcs: part 1 of 2 in .: no list kept")) << first.err;
  EXPECT_TRUE(contains(join.err, "arcs: join of 2 parts in .: kept arc-11-1-7.txt; joining the "
                                 "parts into arc-11-2-8.txt\n"))
      << join.err;
}

TEST(parts, a_missing_damaged_or_foreign_part_is_named_and_nothing_is_put_in_place) {
  const std::vector<std::string> run = batch_args(1, 13, 3, 9);
  run_dir made;
  for (int status : run_parts(made, run, 3)) ASSERT_EQ(status, 0);
  struct damage {
    const char* what;
    void (*apply)(const fs::path& dir);
    const char* message;
  };
  const damage cases[] = {
      {"a part missing", [](const fs::path& d) { fs::remove(d / "arc-13-3-9.part-2-of-3.txt"); },
       "arc-13-3-9.part-2-of-3.txt: missing or unreadable"},
      {"a part's record missing",
       [](const fs::path& d) { fs::remove(d / "arc-13-3-9.part-3-of-3.txt.record"); },
       "arc-13-3-9.part-3-of-3.txt: its record arc-13-3-9.part-3-of-3.txt.record is missing, so "
       "the part was not finished (--part 3/3 makes it again); nothing was put in place"},
      {"a part and its record missing",
       [](const fs::path& d) {
         fs::remove(d / "arc-13-3-9.part-2-of-3.txt");
         fs::remove(d / "arc-13-3-9.part-2-of-3.txt.record");
       },
       "arc-13-3-9.part-2-of-3.txt: this part is missing (--part 2/3 makes it); nothing was put "
       "in place"},
      {"a part changed",
       [](const fs::path& d) {
         const fs::path p = d / "arc-13-3-9.part-1-of-3.txt";
         list_parts l = split_list(read_file(p));
         std::swap(l.records[0], l.records[1]);
         write_text(p, join_list(l, static_cast<long long>(l.records.size())));
       },
       "arc-13-3-9.part-1-of-3.txt: changed since its part wrote it"},
      {"a record damaged",
       [](const fs::path& d) {
         const fs::path p = d / "arc-13-3-9.part-1-of-3.txt.record";
         std::string text = read_file(p);
         text[text.find("\ndealt ") + 7] = '7';
         write_text(p, text);
       },
       "arc-13-3-9.part-1-of-3.txt: its record is damaged"},
      {"a part of another input list",
       [](const fs::path& d) {
         // Its record names another input and is sealed again, as a part
         // made from another list of dimension 2 would be.
         const fs::path p = d / "arc-13-3-9.part-1-of-3.txt.record";
         std::string text = read_file(p);
         const std::size_t at = text.find(" sha256 ", text.find("\ninput ")) + 8;
         text[at] = text[at] == '0' ? '1' : '0';
         const std::size_t seal = text.rfind("sha256 ");
         sha256 hash;
         hash.update(text.data(), seal);
         write_text(p, text.substr(0, seal) + "sha256 " + hash.hex() + "\n");
       },
       "arc-13-3-9.part-1-of-3.txt: it is of another run, another input list"},
  };
  for (const damage& c : cases) {
    SCOPED_TRACE(c.what);
    run_dir dir;
    for (const auto& [name, text] : made.contents()) write_text(dir.path() / name, text);
    c.apply(dir.path());
    const run_result merged = run_program(dir, with(run, {"--merge", "3"}), "");
    EXPECT_NE(merged.status, 0);
    EXPECT_TRUE(contains(merged.err, c.message)) << merged.err;
    EXPECT_TRUE(contains(merged.err, "nothing was put in place")) << merged.err;
    EXPECT_FALSE(fs::exists(dir.path() / "arc-13-3-9.txt"));
  }
  // The parts of another split.
  run_dir dir;
  for (const auto& [name, text] : made.contents()) write_text(dir.path() / name, text);
  const run_result four = run_program(dir, with(run, {"--merge", "4"}), "");
  EXPECT_NE(four.status, 0);
  EXPECT_TRUE(contains(four.err, "arc-13-3-9.part-1-of-4.txt: this part is missing")) << four.err;
}

// A part that another run is making is refused; a part stopped by a
// signal ends at once with its line and leaves no part behind.
TEST(parts, one_run_makes_a_part_and_a_stopped_part_leaves_none) {
  const std::vector<std::string> run = batch_args(1, 23, 2, 9);
  run_dir dir;
  {
    ASSERT_EQ(run_program(dir, batch_args(1, 23, 1, 8), "").status, 0);
    const int fd = open((dir.path() / "arc-23-2-9.part-1-of-9.txt.lock").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    const run_result busy = run_program(dir, with(run, {"--part", "1/9"}), "");
    close(fd);
    EXPECT_EQ(busy.status, 1);
    EXPECT_TRUE(contains(busy.err, "part 1 of 9 is being made by another run")) << busy.err;
  }
  run_dir capture;
  std::vector<std::string> argv{program_path().string()};
  for (const std::string& arg : with(run, {"--part", "1/2", "-j", "2"})) argv.push_back(arg);
  running_program part(dir, capture, argv);
  ASSERT_TRUE(part.wait_until([&] { return fs::exists(dir.path() / "arc-23-2-9.part-1-of-2.txt.tmp"); }));
  part.send(SIGTERM);
  EXPECT_TRUE(part.end_within(2)) << "the part did not stop within 2 s";
  const run_result stopped = part.finish();
  EXPECT_EQ(stopped.status, 128 + SIGTERM);
  EXPECT_TRUE(contains(stopped.err, "arcs: stopped by SIGTERM in part 1 of 2 of dimension 2: run "
                                    "the part again to do it\n"))
      << stopped.err;
  EXPECT_FALSE(fs::exists(dir.path() / "arc-23-2-9.part-1-of-2.txt"));
  EXPECT_FALSE(fs::exists(dir.path() / "arc-23-2-9.part-1-of-2.txt.tmp"));
}

TEST(parts, the_options_are_checked) {
  struct refused {
    std::vector<std::string> args;
    const char* message;
  };
  const refused cases[] = {
      {with(batch_args(1, 7, 2, 6), {"--part", "0/3"}), "--part takes I/M"},
      {with(batch_args(1, 7, 2, 6), {"--part", "4/3"}), "--part takes I/M"},
      {with(batch_args(1, 7, 2, 6), {"--part", "1/3", "--merge", "3"}), "runs of their own"},
      {with(batch_args(1, 7, 1, 5), {"--part", "1/3"}), "final dimension 2 .. 7"},
      {with(batch_args(1, 7, 2, 6), {"--part", "1/3", "--stabilisers"}), "give those options to --merge"},
      {with(batch_args(1, 7, 2, 6), {"--merge", "0"}), "--merge takes the number of parts"},
  };
  for (const refused& c : cases) {
    SCOPED_TRACE(c.message);
    run_dir dir;
    const run_result r = run_program(dir, c.args, "");
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.err, c.message)) << r.err;
    EXPECT_TRUE(dir.files().empty());
  }
}

#endif

}  // namespace
}  // namespace arcs::test
