#include "driver/run_directory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace arcs {

run_directory::run_directory(const std::string& path, bool lock_now) : path_(path) {
  const std::string shown_path = shown();
  if (!path_.empty()) {
    std::error_code error;
    std::filesystem::create_directories(path_, error);
    if (error) {
      // A link whose target is missing is named as the link it is.
      std::error_code not_link;
      if (std::filesystem::is_symlink(std::filesystem::symlink_status(path_, not_link)))
        throw run_error(shown_path + ": a symbolic link to " +
                        std::filesystem::read_symlink(path_, not_link).string() +
                        ", which leads to no directory");
      throw run_error(shown_path + ": cannot make the directory: " + error.message());
    }
  }
  const std::string lock = path_.empty() ? lock_file_name : path_ + "/" + lock_file_name;
  lock_fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock_fd_ < 0)
    throw run_error(shown_path + ": cannot open the lock file: " + std::strerror(errno));
  if (lock_now && ::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    ::close(lock_fd_);
    lock_fd_ = -1;
    if (e == EWOULDBLOCK)
      throw run_error("directory " + shown_path + " is in use by another run");
    throw run_error(shown_path + ": cannot lock the directory: " + std::strerror(e));
  }
}

bool run_directory::try_lock(bool exclusive) const {
  if (::flock(lock_fd_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return true;
  if (errno == EWOULDBLOCK) return false;
  throw run_error(shown() + ": cannot lock the directory: " + std::strerror(errno));
}

void run_directory::unlock() const { ::flock(lock_fd_, LOCK_UN); }

run_directory::~run_directory() {
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

}  // namespace arcs
