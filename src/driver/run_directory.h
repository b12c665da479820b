#pragma once
// The directory a run works in: created when missing, and held by the run
// for its whole life through an exclusive lock on its lock file, so that a
// second run in the same directory stops at once instead of sharing the
// work file and the lists. The system releases the lock however the process
// ends.

#include <stdexcept>
#include <string>

#include "base/error.h"

namespace arcs {

// The name of the lock file in a run's directory.
inline constexpr const char* lock_file_name = ".arcs.lock";

class run_directory {
 public:
  // `path` empty: the current directory. Throws run_error when the
  // directory cannot be made or opened, or (when `lock_now`) another run
  // holds it.
  explicit run_directory(const std::string& path, bool lock_now = true);
  ~run_directory();
  run_directory(const run_directory&) = delete;
  run_directory& operator=(const run_directory&) = delete;

  // The directory as given ("" for the current one), for naming files in it.
  const std::string& path() const noexcept { return path_; }
  // The directory as the user should read it in a message.
  std::string shown() const { return path_.empty() ? "." : path_; }

  // The parts of one classification share the directory: each holds the
  // lock shared while it writes only its own files, and exclusive while it
  // writes the lists they share. False when another run's lock is in the
  // way; a lock held before is given up (or changed) either way.
  bool try_lock(bool exclusive) const;
  void unlock() const;

 private:
  std::string path_;
  int lock_fd_ = -1;
};

}  // namespace arcs
