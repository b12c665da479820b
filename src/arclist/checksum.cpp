#include "arclist/checksum.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "arclist/arclist.h"

namespace arcs {

sha256::sha256() : context_(EVP_MD_CTX_new()) {
  if (!context_ || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(context_), EVP_sha256(), nullptr) != 1)
    throw std::bad_alloc();
}

sha256::~sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_)); }

void sha256::update(const void* data, std::size_t size) {
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), data, size);
}

std::string sha256::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_), digest, &length);
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    text += digits[digest[i] >> 4];
    text += digits[digest[i] & 15];
  }
  return text;
}

std::string file_sha256(const std::string& name, long long& size) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(name.c_str(), "rb"), std::fclose);
  if (!file) throw list_error(name + ": cannot open: " + std::strerror(errno));
  sha256 hash;
  size = 0;
  std::unique_ptr<char[]> buffer(new char[1 << 20]);
  for (;;) {
    const std::size_t got = std::fread(buffer.get(), 1, 1 << 20, file.get());
    hash.update(buffer.get(), got);
    size += static_cast<long long>(got);
    if (got < (1 << 20)) break;
  }
  if (std::ferror(file.get())) throw list_error(name + ": read failed: " + std::strerror(errno));
  return hash.hex();
}

}  // namespace arcs
