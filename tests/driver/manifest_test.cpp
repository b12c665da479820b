// The manifest of a running classification: entries made while the next
// stage runs must be in place once waited for, a failed entry must be
// reported and leave the manifest before it whole, and a run that ends on
// an error of its own must still finish the entry being made.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "arclist/arclist.h"
#include "arclist/checksum.h"
#include "driver/manifest.h"
#include "support/files.h"
#include "support/errors.h"

namespace arcs::test {
namespace {

namespace fs = std::filesystem;

struct manifest_keeper_test : testing::Test {
  temporary_directory dir{"arcs-manifest"};
  std::string path = (dir.path() / "manifest-7-2-6.txt").string();

  std::string list(const std::string& name, const std::string& text) {
    write_file(dir.path() / name, text);
    return (dir.path() / name).string();
  }
  void start(manifest_keeper& keeper) {
    run_manifest& m = keeper.manifest();
    m.version = "test";
    m.answers = {1, 7, 2, 6};
    keeper.write();
  }
};

TEST_F(manifest_keeper_test, an_entry_is_in_place_once_waited_for_and_a_failed_one_is_reported) {
  manifest_keeper keeper(path);
  start(keeper);
  const std::string first = list("arc-7-1-5.txt", "7\n5\n2\n\n");
  keeper.add_list("arc-7-1-5.txt", first);
  keeper.wait();
  long long size = 0;
  const std::string digest = file_sha256(first, size);
  std::optional<run_manifest> written = read_manifest(path);
  ASSERT_TRUE(written.has_value());
  ASSERT_EQ(written->lists.count("arc-7-1-5.txt"), 1u);
  EXPECT_EQ(written->lists["arc-7-1-5.txt"].sha256, digest);
  EXPECT_EQ(written->lists["arc-7-1-5.txt"].size, size);

  // A directory in the way of the manifest's temporary name: the next entry fails.
  fs::create_directory(path + ".tmp");
  keeper.add_list("arc-7-2-6.txt", list("arc-7-2-6.txt", "7\n6\n3\n\n"));
  try {
    keeper.wait();
    FAIL() << "the failed entry was not reported";
  } catch (const error& e) {
    if (e.kind() != error_kind::list) throw;
    EXPECT_NE(std::string(e.what()).find("manifest-7-2-6.txt"), std::string::npos) << e.what();
  }
  keeper.wait();  // reported once
  written = read_manifest(path);
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(written->lists.size(), 1u) << "the manifest before the failed entry stays";
}

TEST_F(manifest_keeper_test, an_entry_being_made_is_finished_when_the_run_ends_without_waiting) {
  {
    manifest_keeper keeper(path);
    start(keeper);
    keeper.add_list("arc-7-1-5.txt", list("arc-7-1-5.txt", "7\n5\n2\n\n"));
  }
  const std::optional<run_manifest> written = read_manifest(path);
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(written->lists.count("arc-7-1-5.txt"), 1u);
}

TEST_F(manifest_keeper_test, a_list_that_cannot_be_read_is_reported_and_not_entered) {
  manifest_keeper keeper(path);
  start(keeper);
  keeper.add_list("arc-7-1-5.txt", (dir.path() / "arc-7-1-5.txt").string());
  EXPECT_ERROR(keeper.wait(), arcs::error_kind::list);
  EXPECT_TRUE(read_manifest(path)->lists.empty());
}

}  // namespace
}  // namespace arcs::test
