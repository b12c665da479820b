#pragma once
// Files for the tests: whole files as strings, and fresh temporary
// directories that go with everything in them.

#include <filesystem>
#include <string>
#include <vector>

namespace arcs::test {

// The contents of a file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& file);
void write_file(const std::filesystem::path& file, const std::string& text);
bool file_exists(const std::filesystem::path& file);

// The names of the entries of a directory, sorted.
std::vector<std::string> directory_entries(const std::filesystem::path& directory);

// A fresh empty directory under the system's temporary directory, named
// <prefix>-XXXXXX, removed with everything in it when the object goes.
class temporary_directory {
 public:
  explicit temporary_directory(const std::string& prefix = "arcs-test");
  ~temporary_directory();
  temporary_directory(const temporary_directory&) = delete;
  temporary_directory& operator=(const temporary_directory&) = delete;

  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace arcs::test
