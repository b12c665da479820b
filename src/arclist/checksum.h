#pragma once
// SHA-256 of a list's bytes (OpenSSL's libcrypto), so that a run's manifest
// can tell a list that is exactly as the run wrote it from one that was
// changed afterwards, even where the change keeps the list well formed.

#include <cstddef>
#include <string>

namespace arcs {

class sha256 {
 public:
  sha256();
  ~sha256();
  sha256(const sha256&) = delete;
  sha256& operator=(const sha256&) = delete;

  void update(const void* data, std::size_t size);
  // The digest of everything given so far, as 64 hexadecimal digits; ends the hash.
  std::string hex();

 private:
  void* context_;
};

// The digest of the whole file `name` as 64 hexadecimal digits, and its size
// in bytes; a list_error if it cannot be read.
std::string file_sha256(const std::string& name, long long& size);

}  // namespace arcs
