#pragma once
// The run manifest, "manifest-q-r-n.txt" beside the lists: the program
// version, the listing, q, r and n of the run, and for every list the run
// has put in place its size and SHA-256. Resuming trusts a list only when
// it is exactly as the manifest describes it, and refuses to continue the
// lists of another listing, which the lists themselves do not record.

#include <map>
#include <optional>
#include <string>

#include "driver/driver.h"

namespace arcs {

struct manifest_entry {
  long long size = 0;
  std::string sha256;
};

struct run_manifest {
  std::string version;
  run_answers answers;
  std::map<std::string, manifest_entry> lists;  // by file name
};

std::string manifest_name(const run_answers& answers);

// The manifest at `path`, or nothing when there is none; a run_error when
// it is there but cannot be read or is malformed.
std::optional<run_manifest> read_manifest(const std::string& path);

// Writes the manifest under a temporary name and puts it in place.
void write_manifest(const std::string& path, const run_manifest& manifest);

}  // namespace arcs
