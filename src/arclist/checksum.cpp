#include "arclist/checksum.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <ctime>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "arclist/arclist.h"

namespace arcs {

sha256::sha256() : context_(EVP_MD_CTX_new()) {
  if (!context_ || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(context_), EVP_sha256(), nullptr) != 1)
    throw std::bad_alloc();
}

sha256::~sha256() {
  if (context_) EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_));
}

sha256::sha256(sha256&& other) noexcept : context_(std::exchange(other.context_, nullptr)) {}

sha256& sha256::operator=(sha256&& other) noexcept {
  std::swap(context_, other.context_);
  return *this;
}

void sha256::update(const void* data, std::size_t size) {
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), data, size);
}

namespace {

std::string final_hex(EVP_MD_CTX* context) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context, digest, &length);
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    text += digits[digest[i] >> 4];
    text += digits[digest[i] & 15];
  }
  return text;
}

// Opens `name` for reading as a regular file: not through a link, and
// without waiting on a FIFO. -1 with errno set otherwise (EINVAL for a
// file that is not a regular one).
int open_regular(const std::string& name, bool follow_links) {
  const int fd = ::open(name.c_str(),
                        O_RDONLY | O_NONBLOCK | O_CLOEXEC | (follow_links ? 0 : O_NOFOLLOW));
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

std::string sha256::hex() { return final_hex(static_cast<EVP_MD_CTX*>(context_)); }

std::string sha256::hex_so_far() const {
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> copy(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!copy || EVP_MD_CTX_copy_ex(copy.get(), static_cast<EVP_MD_CTX*>(context_)) != 1)
    throw std::bad_alloc();
  return final_hex(copy.get());
}

namespace {

// A file as a memo knows it: its device, inode, size and the times of its
// last change. A file written or renamed since has a new change time (which
// no one can set back), so a digest kept under it is that of the file as it
// stands.
struct file_identity {
  dev_t device;
  ino_t inode;
  off_t size;
  long long modified_ns, changed_ns;
  bool operator<(const file_identity& o) const {
    return std::tie(device, inode, size, modified_ns, changed_ns) <
           std::tie(o.device, o.inode, o.size, o.modified_ns, o.changed_ns);
  }
};

file_identity identity_of(const struct stat& info) {
  return {info.st_dev, info.st_ino, info.st_size,
          info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec,
          info.st_ctim.tv_sec * 1000000000LL + info.st_ctim.tv_nsec};
}

}  // namespace

struct digest_memo::table {
  std::mutex lock;
  std::map<file_identity, std::string> digests;
};

digest_memo::digest_memo() : table_(std::make_unique<table>()) {}
digest_memo::~digest_memo() = default;

std::string file_sha256(const std::string& name, long long& size, digest_memo* memo) {
  const int fd = open_regular(name, true);
  if (fd < 0) {
    if (errno == EINVAL) throw list_error(name + ": not a regular file");
    throw list_error(name + ": cannot open: " + std::strerror(errno));
  }
  struct stat before {};
  ::fstat(fd, &before);
  if (memo) {
    std::lock_guard<std::mutex> hold(memo->table_->lock);
    const auto known = memo->table_->digests.find(identity_of(before));
    if (known != memo->table_->digests.end()) {
      ::close(fd);
      size = static_cast<long long>(before.st_size);
      return known->second;
    }
  }
  sha256 hash;
  size = 0;
  std::unique_ptr<char[]> buffer(new char[1 << 20]);
  for (;;) {
    const ssize_t got = ::read(fd, buffer.get(), 1 << 20);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int e = errno;
      ::close(fd);
      throw list_error(name + ": read failed: " + std::strerror(e));
    }
    if (got == 0) break;
    hash.update(buffer.get(), static_cast<std::size_t>(got));
    size += got;
  }
  // Kept only when the file did not change while it was read, and its last
  // change lies a second back: file times follow a coarse clock, and a file
  // changed again within its tick could keep its times.
  struct stat after {};
  timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const bool unchanged = ::fstat(fd, &after) == 0 && !(identity_of(before) < identity_of(after)) &&
                         !(identity_of(after) < identity_of(before)) && size == after.st_size &&
                         after.st_ctim.tv_sec + 1 < now.tv_sec;
  ::close(fd);
  std::string digest = hash.hex();
  if (memo && unchanged) {
    std::lock_guard<std::mutex> hold(memo->table_->lock);
    memo->table_->digests[identity_of(after)] = digest;
  }
  return digest;
}

std::string sha256_hex(const std::string& text) {
  sha256 hash;
  hash.update(text.data(), text.size());
  return hash.hex();
}

std::string sealed(const std::string& text) { return text + "sha256 " + sha256_hex(text) + "\n"; }

std::optional<std::string> unsealed(const std::string& text) {
  constexpr std::size_t seal_size = 7 + 64 + 1;  // "sha256 ", the digest, the line feed
  if (text.size() < seal_size) return std::nullopt;
  const std::size_t at = text.size() - seal_size;
  if ((at > 0 && text[at - 1] != '\n') || text.compare(at, 7, "sha256 ") != 0 || text.back() != '\n')
    return std::nullopt;
  std::string body = text.substr(0, at);
  if (text.compare(at + 7, 64, sha256_hex(body)) != 0) return std::nullopt;
  return body;
}

std::optional<std::string> read_regular_file(const std::string& name, bool follow_links, int& error) {
  const int fd = open_regular(name, follow_links);
  if (fd < 0) {
    error = errno;
    return std::nullopt;
  }
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = errno;
      ::close(fd);
      return std::nullopt;
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

void line_feed_pairs::add(const char* text, std::size_t size) noexcept {
  if (size == 0) return;
  const auto* t = reinterpret_cast<const unsigned char*>(text);
  std::size_t from = 0;
  if (open_ && t[0] == '\n') {
    ++pairs_;
    from = 1;
  }
  open_ = false;
  // Where no run of line feeds is longer than two, the pairs are the
  // places where a line feed follows one. The loop counts those and the
  // runs of three at once, in blocks whose counts fit a byte, so that it
  // runs on vectors.
  long long two = 0, three = 0;
  constexpr std::size_t block = 255;
  for (std::size_t at = from; at + 2 < size;) {
    const std::size_t end = std::min(size - 2, at + block);
    unsigned char pairs = 0, triples = 0;
    for (std::size_t i = at; i < end; ++i) {
      const unsigned char pair = (t[i] == '\n') & (t[i + 1] == '\n');
      pairs = static_cast<unsigned char>(pairs + pair);
      triples = static_cast<unsigned char>(triples + (pair & (t[i + 2] == '\n')));
    }
    two += pairs;
    three += triples;
    at = end;
  }
  if (size >= from + 2) two += (t[size - 2] == '\n') & (t[size - 1] == '\n');
  if (three > 0) {
    add_slowly(text + from, size - from);
    return;
  }
  pairs_ += two;
  open_ = size - 1 >= from && t[size - 1] == '\n' && !(size >= from + 2 && t[size - 2] == '\n');
}

void line_feed_pairs::add_slowly(const char* text, std::size_t size) noexcept {
  for (std::size_t i = 0; i < size; ++i) {
    if (text[i] != '\n') {
      open_ = false;
    } else if (open_) {
      ++pairs_;
      open_ = false;
    } else {
      open_ = true;
    }
  }
}

// The blocks of text a digest holds, and their size: a few, so that the
// writer goes on while the thread hashes the ones before.
constexpr int digest_blocks = 4;
constexpr std::size_t digest_block_bytes = std::size_t{1} << 20;

struct text_digest::state {
  state(sha256 so_far, long long empty_lines)
      : hash(std::move(so_far)), pairs(empty_lines), storage(new char[digest_blocks * digest_block_bytes]) {
    for (int b = 0; b < digest_blocks; ++b) blocks[b] = {storage.get() + b * digest_block_bytes, 0};
  }
  struct block {
    char* text;
    std::size_t size;
  };
  // The thread's: the hash and the count, read by the writer only when
  // nothing is queued.
  sha256 hash;
  line_feed_pairs pairs;
  std::unique_ptr<char[]> storage;
  block blocks[digest_blocks];
  // The blocks in use form a ring: `queued` full ones from `first` on,
  // then the one being filled.
  int first = 0;
  int queued = 0;
  bool busy = false;  // the thread is hashing the first queued block
  bool ending = false;
  std::mutex mutex;
  std::condition_variable work;  // a block queued, or the end
  std::condition_variable done;  // a block hashed
  std::thread thread;

  block& filling() { return blocks[(first + queued) % digest_blocks]; }

  void run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      work.wait(lock, [&] { return ending || queued > 0; });
      if (queued == 0) return;
      block& b = blocks[first];
      busy = true;
      lock.unlock();
      hash.update(b.text, b.size);
      pairs.add(b.text, b.size);
      lock.lock();
      busy = false;
      b.size = 0;
      first = (first + 1) % digest_blocks;
      --queued;
      done.notify_all();
    }
  }
};

text_digest::text_digest(sha256 so_far, long long empty_lines)
    : state_(std::make_unique<state>(std::move(so_far), empty_lines)) {
  state_->thread = std::thread([s = state_.get()] { s->run(); });
}

text_digest::~text_digest() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->ending = true;
  }
  state_->work.notify_one();
  state_->thread.join();
}

void text_digest::add(const char* text, std::size_t size) {
  state& s = *state_;
  while (size > 0) {
    // Only this thread changes the block being filled while it is not queued.
    state::block* b;
    {
      std::unique_lock<std::mutex> lock(s.mutex);
      b = &s.filling();
      if (b->size == digest_block_bytes) {
        ++s.queued;
        s.work.notify_one();
        s.done.wait(lock, [&] { return s.queued < digest_blocks; });
        b = &s.filling();
      }
    }
    const std::size_t room = std::min(size, digest_block_bytes - b->size);
    std::memcpy(b->text + b->size, text, room);
    b->size += room;
    text += room;
    size -= room;
  }
}

void text_digest::drain() {
  state& s = *state_;
  std::unique_lock<std::mutex> lock(s.mutex);
  if (s.filling().size > 0) {
    ++s.queued;
    s.work.notify_one();
  }
  s.done.wait(lock, [&] { return s.queued == 0; });
}

std::string text_digest::hex_so_far() {
  drain();
  return state_->hash.hex_so_far();
}

long long text_digest::empty_lines() {
  drain();
  return state_->pairs.pairs();
}

std::optional<file_prefix> read_file_prefix(const std::string& name, long long bytes) {
  const int fd = open_regular(name, false);
  if (fd < 0) return std::nullopt;
  file_prefix prefix;
  std::unique_ptr<char[]> buffer(new char[1 << 20]);
  long long left = bytes;
  while (left > 0) {
    const ssize_t got = ::read(fd, buffer.get(), static_cast<std::size_t>(std::min<long long>(left, 1 << 20)));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ::close(fd);
      return std::nullopt;
    }
    prefix.hash.update(buffer.get(), static_cast<std::size_t>(got));
    prefix.empty_lines.add(buffer.get(), static_cast<std::size_t>(got));
    left -= got;
  }
  ::close(fd);
  return prefix;
}

}  // namespace arcs
