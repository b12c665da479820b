// What a run does with files it did not write itself: the lists of other
// runs in its directory, lists that no manifest names, paths of the user's
// that are devices, FIFOs or links, closed standard descriptors and a stop
// asked for before the run began. None may end with status 0 and a wrong
// list, and nothing of the user's may be replaced.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "list_edits.h"
#include "run_program.h"

namespace arcs::test {
namespace {

namespace fs = std::filesystem;

// The files of `reference` all stand in `dir` with the same contents.
void expect_files_of(const run_dir& reference, const run_dir& dir) {
  for (const auto& [name, text] : reference.contents()) EXPECT_EQ(dir.read(name), text) << name;
}

// ---- lists of other runs ----

TEST(Directory, ARunOfAnotherListingIsRefusedBeforeItWritesAnything) {
  struct refused_case {
    const char* what;
    std::vector<std::string> first, second;
  };
  const refused_case cases[] = {
      {"resumed, the same answers", batch_args(1, 13, 3, 8), with(batch_args(2, 13, 3, 8), {"--resume"})},
      {"resumed, another r and n", batch_args(2, 13, 2, 9), with(batch_args(1, 13, 3, 10), {"--resume"})},
      {"afresh, another r and n", batch_args(2, 13, 2, 9), batch_args(1, 13, 3, 10)},
      {"afresh, the same answers", batch_args(1, 7, 2, 6), batch_args(2, 7, 2, 6)},
      {"two censuses", {"--census", "-l", "1", "-q", "7", "-r", "2"},
       {"--census", "-l", "2", "-q", "7", "-r", "2"}},
  };
  for (const refused_case& c : cases) {
    SCOPED_TRACE(c.what);
    run_dir dir;
    ASSERT_EQ(run_program(dir, c.first, "").status, 0);
    const auto before = dir.contents();
    const run_result second = run_program(dir, c.second, "");
    EXPECT_NE(second.status, 0);
    EXPECT_EQ(second.out, "");
    const std::string first_listing = c.first[0] == "--census" ? c.first[2] : c.first[1];
    EXPECT_TRUE(contains(second.err, "are those of listing " + first_listing)) << second.err;
    EXPECT_TRUE(contains(second.err, "a directory holds the lists of one listing")) << second.err;
    EXPECT_EQ(std::count(second.err.begin(), second.err.end(), '\n'), 1) << second.err;
    EXPECT_EQ(dir.contents(), before);
  }
}

// The lists of dimensions 1 and 2 of a run of n = 9 in PG(2, 13) are those
// that a run of n = 10 in PG(3, 13) begins with: resuming keeps them on the
// word of the other run's manifest, and ends with the files of a run alone.
TEST(Directory, ResumingKeepsTheListsOfAnotherRunThatItsManifestNames) {
  run_dir alone;
  const run_result reference = run_program(alone, batch_args(1, 13, 3, 10), "");
  ASSERT_EQ(reference.status, 0);
  run_dir dir;
  ASSERT_EQ(run_program(dir, batch_args(1, 13, 2, 9), "").status, 0);
  const run_result resumed = run_program(dir, with(batch_args(1, 13, 3, 10), {"--resume"}), "");
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_EQ(resumed.out, reference.out);
  EXPECT_TRUE(contains(resumed.err, "kept arc-13-1-8.txt, arc-13-2-9.txt; running again from the "
                                    "stage that writes arc-13-3-10.txt"))
      << resumed.err;
  // The manifest of the run names the lists it kept, as the run alone does.
  expect_files_of(alone, dir);
}

// Without a manifest that names them, lists are computed again, whatever
// they hold; --keep-unverified keeps the complete ones, says so, and enters
// them in the new manifest, so that the next resume can check them.
TEST(Directory, ListsThatNoManifestNamesAreComputedAgainUnlessKeptUnverified) {
  const std::vector<std::string> run = batch_args(1, 13, 3, 9);
  run_dir whole, other_listing;
  const run_result uninterrupted = run_program(whole, run, "");
  ASSERT_EQ(uninterrupted.status, 0);
  ASSERT_EQ(run_program(other_listing, batch_args(2, 13, 3, 9), "").status, 0);
  struct damage {
    const char* what;
    std::function<std::string(const std::string&)> change;  // of arc-13-2-8.txt
  };
  const damage cases[] = {
      {"two records swapped",
       [](const std::string& t) {
         list_parts p = split_list(t);
         std::swap(p.records[3], p.records[4]);
         return join_list(p, static_cast<long long>(p.records.size()));
       }},
      {"one entry changed within 1 .. q-1",
       [](const std::string& t) {
         list_parts p = split_list(t);
         std::string& r = p.records[5];
         const std::size_t at = r.find_last_of("23456789");
         r[at] = r[at] == '9' ? '8' : static_cast<char>(r[at] + 1);
         return join_list(p, static_cast<long long>(p.records.size()));
       }},
      {"an extra record, the count mended",
       [](const std::string& t) {
         list_parts p = split_list(t);
         p.records.push_back(p.records[0]);
         return join_list(p, static_cast<long long>(p.records.size()));
       }},
      {"the list of the other listing",
       [&](const std::string&) { return other_listing.read("arc-13-2-8.txt"); }},
  };
  for (const damage& c : cases) {
    SCOPED_TRACE(c.what);
    run_dir dir;
    for (const auto& [name, text] : whole.contents())
      if (name.rfind("manifest-", 0) != 0)
        write_text(dir.path() / name, name == "arc-13-2-8.txt" ? c.change(text) : text);
    const run_result resumed = run_program(dir, with(run, {"--resume"}), "");
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(resumed.out, uninterrupted.out);
    EXPECT_EQ(dir.contents(), whole.contents());
    EXPECT_TRUE(contains(resumed.err, "no list kept, every stage runs (arc-13-1-7.txt is named by "
                                      "no manifest here"))
        << resumed.err;
  }
  run_dir dir;
  for (const auto& [name, text] : whole.contents())
    if (name.rfind("manifest-", 0) != 0) write_text(dir.path() / name, text);
  const run_result kept = run_program(dir, with(run, {"--resume", "--keep-unverified"}), "");
  EXPECT_EQ(kept.status, 0) << kept.err;
  EXPECT_TRUE(contains(kept.err, "kept arc-13-1-7.txt (unverified), arc-13-2-8.txt (unverified)"))
      << kept.err;
  EXPECT_EQ(dir.contents(), whole.contents()) << "the new manifest names every list";
  // --keep-unverified never keeps a list that a manifest names otherwise
  // than it stands, nor one that is not as the program writes lists.
  struct unkept {
    const char* what;
    bool with_manifest;
    std::function<std::string(const std::string&)> change;  // of arc-13-2-8.txt
  };
  const unkept more[] = {
    {"changed, its manifest there", true, cases[1].change},
    {"a line feed more at its end", false, [](const std::string& t) { return t + "\n"; }},
    {"its last line feed cut", false, [](const std::string& t) { return t.substr(0, t.size() - 1); }},
    {"a space more before its count", false,
     [](const std::string& t) {
       const std::size_t at = t.find_last_of('\n', t.size() - 2);
       return t.substr(0, at + 1) + " " + t.substr(at + 1);
     }},
  };
  for (const unkept& c : more) {
    SCOPED_TRACE(c.what);
    run_dir again;
    for (const auto& [name, text] : whole.contents())
      if (c.with_manifest || name.rfind("manifest-", 0) != 0)
        write_text(again.path() / name, name == "arc-13-2-8.txt" ? c.change(text) : text);
    const run_result r = run_program(again, with(run, {"--resume", "--keep-unverified"}), "");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(again.contents(), whole.contents());
    EXPECT_TRUE(contains(r.err, "running again from the stage that writes arc-13-2-8.txt")) << r.err;
  }
}

TEST(Directory, AManifestThatNamesAnotherRunThanItsNameIsRefused) {
  run_dir dir;
  ASSERT_EQ(run_program(dir, batch_args(1, 13, 3, 8), "").status, 0);
  std::string manifest = dir.read("manifest-13-3-8.txt");
  manifest.replace(manifest.find("\nq 13\n"), 6, "\nq 11\n");
  write_text(dir.path() / "manifest-13-3-8.txt", manifest);
  const run_result r = run_program(dir, with(batch_args(1, 13, 3, 8), {"--resume"}), "");
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(contains(r.err, "manifest-13-3-8.txt: names q = 11, r = 3, n = 8, not the run of its name"))
      << r.err;
}

// ---- paths of the user's ----

struct summary_case {
  std::string what;
  std::string path;
};

TEST(Summary, PathsThatAreNotPlainFilesAreWrittenThroughOrRefusedNeverReplaced) {
  run_dir aux;
  const std::vector<std::string> run = batch_args(1, 7, 2, 6);
  // A device: written through, and a full one fails the run by name.
  if (fs::exists("/dev/full")) {
    run_dir dir;
    const run_result full = run_program(dir, with(run, {"--summary", "/dev/full"}), "");
    EXPECT_NE(full.status, 0);
    EXPECT_TRUE(contains(full.err, "/dev/full: write failed: No space left on device")) << full.err;
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
  }
  // A FIFO with a reader gets the summary; one without is refused.
  const fs::path fifo = aux.path() / "summary.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  {
    std::string got;
    std::thread reader([&] { got = read_file(fifo); });
    run_dir dir;
    const run_result r = run_program(dir, with(run, {"--summary", fifo.string()}), "", 60);
    reader.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(got.rfind("# program\tarcs ", 0), 0u) << got;
    EXPECT_TRUE(fs::is_fifo(fifo));
  }
  {
    run_dir dir;
    const run_result r = run_program(dir, with(run, {"--summary", fifo.string()}), "", 60);
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(contains(r.err, "summary.fifo: cannot be written: a FIFO with no reader")) << r.err;
    EXPECT_TRUE(fs::is_fifo(fifo));
  }
  // A link to a file: the file gets the summary, the link stays.
  write_text(aux.path() / "target.tsv", "old\n");
  fs::create_symlink(aux.path() / "target.tsv", aux.path() / "link.tsv");
  // A file of the user's named like a temporary file, and a directory in
  // the way of the one temporary name that runs used to share.
  write_text(aux.path() / "link.tsv.tmp", "mine\n");
  fs::create_directory(aux.path() / "target.tsv.tmp");
  {
    run_dir dir;
    const run_result r =
        run_program(dir, with(run, {"--summary", (aux.path() / "link.tsv").string()}), "");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(aux.path() / "link.tsv"));
    EXPECT_EQ(read_file(aux.path() / "target.tsv").rfind("# program\tarcs ", 0), 0u);
    EXPECT_EQ(read_file(aux.path() / "link.tsv.tmp"), "mine\n");
  }
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(aux.path()))
    left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"link.tsv", "link.tsv.tmp", "summary.fifo", "target.tsv",
                                            "target.tsv.tmp"}));
}

// A link in place of a list's temporary file or the manifest's is removed,
// never written through.
TEST(Directory, LinksInPlaceOfTemporaryFilesAreNotFollowed) {
  run_dir reference;
  ASSERT_EQ(run_program(reference, batch_args(1, 7, 2, 6), "").status, 0);
  run_dir dir, aux;
  for (const char* name : {"arc-7-2-6.txt.tmp", "manifest-7-2-6.txt.tmp", "work.txt.tmp"}) {
    write_text(aux.path() / name, "the user's\n");
    fs::create_symlink(aux.path() / name, dir.path() / name);
  }
  const run_result r = run_program(dir, batch_args(1, 7, 2, 6), "");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.contents(), reference.contents());
  for (const auto& entry : fs::directory_iterator(aux.path()))
    EXPECT_EQ(read_file(entry.path()), "the user's\n") << entry.path();
}

// ---- the process's start ----

TEST(Startup, ClosedStandardOutputDoesNotLandInTheLockFile) {
  run_dir dir;
  const std::string command = "cd '" + dir.path().string() + "' && '" + program_path().string() +
                              "' -l 1 -q 7 -r 2 -n 6 >&- 2>/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(read_file(dir.path() / lock_file), "");
  EXPECT_TRUE(fs::exists(dir.path() / "complete-7-2-6.txt"));
}

// A SIGTERM pending when the program starts (held back by the parent's
// mask across exec, so that it is there from the first instruction) ends
// the run at once with its line.
TEST(Startup, AStopAskedForBeforeTheRunBeganEndsItWithItsLine) {
  run_dir dir;
  const fs::path err = dir.path() / "err.txt";
  const std::string program = program_path().string();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, nullptr);
    kill(getpid(), SIGTERM);
    if (chdir(dir.path().c_str()) != 0) _exit(120);
    const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 2);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    execl(program.c_str(), program.c_str(), "-l", "1", "-q", "7", "-r", "2", "-n", "6",
          static_cast<char*>(nullptr));
    _exit(121);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  const std::string text = read_file(err);
  EXPECT_EQ(text.rfind("arcs: stopped by SIGTERM before ", 0), 0u) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

// ---- answers ----

TEST(Answers, NumbersThatAreNoAnswerAreNamedAsSuch) {
  struct answer_case {
    std::vector<std::string> args;
    std::string input;
    std::string message;
  };
  const answer_case cases[] = {
      {batch_args(1, 7, 2, 1000001), "", "n = 1000001 is not accepted (accepted: r + 3 .. q + 2"},
      {{"-l", "1", "-q", "7", "-r", "2", "-n", "99999999999"}, "",
       "n is outside the range of an int, not '99999999999'"},
      {{}, "1\n11.0\n2\n6\n\n", "the answer for q is not an integer: 11 is followed by '.'"},
  };
  for (const answer_case& c : cases) {
    SCOPED_TRACE(c.message);
    run_dir dir;
    const run_result r = run_program(dir, c.args, c.input);
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(contains(r.err, c.message)) << r.err;
  }
}

// ---- a full disk ----

// A rejection that fails on a full disk, with no checkpoint yet, is resumed
// once a little space is freed: the extension runs again and its work file
// replaces the old one, so the disk need hold only one. The disk is a
// tmpfs of a mount namespace of the test's own, made larger between runs.
TEST(DiskFull, AResumedExtensionNeedsRoomForOneWorkFileOnly) {
  if (std::system("unshare -m true 2>/dev/null") != 0) GTEST_SKIP() << "no mount namespace here";
  run_dir reference, aux;
  ASSERT_EQ(run_program(reference, batch_args(1, 13, 2, 8), "").status, 0);
  auto pages = [&](const char* name) {
    return (static_cast<long long>(fs::file_size(reference.path() / name)) + 4095) / 4096;
  };
  const long long work = pages("work.txt"), list = pages("arc-13-2-8.txt");
  ASSERT_GE(work, 16) << "the work file must be much larger than the room added";
  const long long before = pages("arc-13-1-7.txt") + work + 2 * pages("manifest-13-2-8.txt");
  // Room for the rejection's list to half its size; then for all of it,
  // the completeness list and a few pages, far less than a second work file.
  const long long small = before + list / 2, large = before + list + pages("complete-13-2-8.txt") + 6;
  const fs::path disk = aux.path() / "disk";
  fs::create_directory(disk);
  const std::string program = program_path().string(), log = (aux.path() / "log").string();
  const std::string script =
      "mount -t tmpfs -o size=" + std::to_string(small * 4) + "k tmpfs '" + disk.string() +
      "' && cd '" + disk.string() + "' && { '" + program + "' -l 1 -q 13 -r 2 -n 8 -j 2; echo first \\$?; " +
      "mount -o remount,size=" + std::to_string(large * 4) + "k '" + disk.string() + "'; '" + program +
      "' -l 1 -q 13 -r 2 -n 8 -j 2 --resume; echo second \\$?; cp -p *.txt '" + aux.path().string() +
      "/'; } >'" + log + "' 2>&1";
  ASSERT_EQ(std::system(("unshare -m sh -c \"" + script + "\"").c_str()), 0) << read_file(log);
  const std::string text = read_file(log);
  EXPECT_TRUE(contains(text, "arc-13-2-8.txt: write failed: No space left on device")) << text;
  EXPECT_TRUE(contains(text, "first 1")) << text;
  EXPECT_TRUE(contains(text, "second 0")) << text;
  for (const char* name : {"arc-13-1-7.txt", "arc-13-2-8.txt", "complete-13-2-8.txt", "work.txt"})
    EXPECT_EQ(read_file(aux.path() / name), reference.read(name)) << name;
}

}  // namespace
}  // namespace arcs::test
