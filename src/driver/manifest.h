#pragma once
// The run manifest, "manifest-q-r-n.txt" beside the lists: the program
// version, the listing, q, r and n of the run, and for every list the run
// has put in place its size and SHA-256. Resuming trusts a list only when
// it is exactly as the manifest describes it, and refuses to continue the
// lists of another listing, which the lists themselves do not record.

#include <exception>
#include <map>
#include <vector>
#include <optional>
#include <string>
#include <thread>

#include "driver/driver.h"

namespace arcs {

struct manifest_entry {
  long long size = 0;
  std::string sha256;
};

// A file written beside the final lists (the stabiliser table, an export,
// the invariants): its size and SHA-256, and the options that shaped it.
struct manifest_extra {
  manifest_entry entry;
  std::string options;  // e.g. "--export json --stabilisers"
};

struct run_manifest {
  std::string version;
  run_answers answers;
  std::map<std::string, manifest_entry> lists;  // by file name
  std::map<std::string, manifest_extra> extras;  // by file name; none in older manifests
};

std::string manifest_name(const run_answers& answers);

// The entry of `manifest` for the file `name` at `path` when the file is
// there exactly as the entry describes it and was made with `options`.
std::optional<manifest_extra> intact_extra(const run_manifest& manifest, const std::string& name,
                                           const std::string& path, const std::string& options);

// The manifest at `path`, or nothing when there is none; a run_error when
// it is there but cannot be read or is malformed.
std::optional<run_manifest> read_manifest(const std::string& path);

// Every manifest in the directory `directory` ("" for the current one), by
// file name: the manifests of the runs that worked there. A run_error when
// one cannot be read, is malformed or names other parameters than its name;
// but a manifest named `replaced`, which the run writes anew, is passed
// over when it cannot be read.
std::map<std::string, run_manifest> read_directory_manifests(const std::string& directory,
                                                             const std::string& replaced = "");

// Writes the manifest under a temporary name and puts it in place.
void write_manifest(const std::string& path, const run_manifest& manifest);

// The manifest of a running classification at `path`. A list's entry (its
// SHA-256, then the manifest written and synced) is made on a thread of its
// own while the next stage runs: a list is added only once the entry before
// it is in place, so the manifest on the disk always describes lists that
// are there and whole. A run killed before an entry is in place leaves that
// list out of the manifest, and resuming computes it again.
class manifest_keeper {
 public:
  // `digests`: the run's memo of the digests of files, or none.
  explicit manifest_keeper(std::string path, digest_memo* digests = nullptr)
      : path_(std::move(path)), digests_(digests) {}
  // Waits for the entry being made; a failure of it is not reported here
  // (the run is ending on an error of its own, which is the one to report).
  ~manifest_keeper();
  manifest_keeper(const manifest_keeper&) = delete;
  manifest_keeper& operator=(const manifest_keeper&) = delete;

  // The manifest as it stands once the entry being made is in place.
  run_manifest& manifest();
  // Writes the manifest as it stands, at once.
  void write();
  // Adds the list `name`, found at `list_path`, to the manifest.
  void add_list(const std::string& name, const std::string& list_path);
  // Adds the file `name` written beside the final lists with `options`.
  void add_extra(const std::string& name, const std::string& path, const std::string& options);
  // Waits for the entry being made; throws its error, if any.
  void wait();

 private:
  std::string path_;
  digest_memo* digests_;
  run_manifest manifest_;  // the entry thread's while it runs
  std::thread entry_;
  std::exception_ptr error_;
};

}  // namespace arcs
