#include "arclist/user_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "arclist/arclist.h"

namespace arcs {
namespace {

[[noreturn]] void refuse(const std::string& path, const std::string& why) {
  throw list_error(path + ": cannot be written: " + why);
}

std::string error_text() { return std::strerror(errno); }

// What stands at a path, links followed.
enum class target { missing, regular, written_through, directory, other };

// The path to replace and what is there. A link is followed to the file it
// names, which is replaced in its own directory so that the link stays.
target examine(const std::string& path, std::string& real_path) {
  real_path = path;
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return target::missing;
    refuse(path, error_text());
  }
  if (S_ISLNK(info.st_mode)) {
    std::unique_ptr<char, void (*)(void*)> resolved(::realpath(path.c_str(), nullptr), std::free);
    if (!resolved) refuse(path, "a link to nothing that can be written (" + error_text() + ")");
    real_path = resolved.get();
    if (::stat(real_path.c_str(), &info) != 0) refuse(path, error_text());
  }
  if (S_ISREG(info.st_mode)) return target::regular;
  if (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)) return target::written_through;
  return S_ISDIR(info.st_mode) ? target::directory : target::other;
}

void write_all(int fd, const std::string& path, const std::string& text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const ssize_t w = ::write(fd, text.data() + at, text.size() - at);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      const std::string why = error_text();
      ::close(fd);
      throw list_error(path + ": write failed: " + why);
    }
    at += static_cast<std::size_t>(w);
  }
}

// A new file of a unique name beside `real_path`, never an existing one nor
// through a link; its name in `temp`.
int create_beside(const std::string& path, const std::string& real_path, std::string& temp) {
  temp = real_path + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) throw list_error(path + ": cannot create: " + error_text());
  return fd;
}

}  // namespace

void check_user_file(const std::string& path) {
  std::string real_path;
  switch (examine(path, real_path)) {
    case target::directory: refuse(path, "it is a directory");
    case target::other: refuse(path, "not a regular file, a device or a FIFO");
    case target::written_through: return;
    case target::missing:
    case target::regular: {
      std::string temp;
      const int fd = create_beside(path, real_path, temp);
      ::close(fd);
      ::unlink(temp.c_str());
      return;
    }
  }
}

void write_user_file(const std::string& path, const std::string& text) {
  std::string real_path;
  const target kind = examine(path, real_path);
  if (kind == target::directory) refuse(path, "it is a directory");
  if (kind == target::other) refuse(path, "not a regular file, a device or a FIFO");
  if (kind == target::written_through) {
    // A FIFO is opened without waiting: with no reader there, it is refused.
    const int fd = ::open(real_path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) refuse(path, errno == ENXIO ? "a FIFO with no reader" : error_text());
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    write_all(fd, path, text);
    if (::close(fd) != 0) throw list_error(path + ": write failed: " + error_text());
    return;
  }
  std::string temp;
  const int fd = create_beside(path, real_path, temp);
  // A new file has the mode that the user's umask gives, as a plain
  // creation would, rather than mkostemp's 0600.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat old {};
  const bool replaces = ::stat(real_path.c_str(), &old) == 0;
  ::fchmod(fd, replaces ? (old.st_mode & 07777) : (0666 & ~mask));
  try {
    write_all(fd, path, text);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const std::string why = error_text();
    ::unlink(temp.c_str());
    throw list_error(path + ": write failed: " + why);
  }
  if (std::rename(temp.c_str(), real_path.c_str()) != 0) {
    const std::string why = error_text();
    ::unlink(temp.c_str());
    throw list_error(path + ": cannot be put in place: " + why);
  }
}

}  // namespace arcs
