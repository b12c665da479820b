#pragma once
// SHA-256 of a list's bytes (OpenSSL's libcrypto), so that a run's manifest
// can tell a list that is exactly as the run wrote it from one that was
// changed afterwards, even where the change keeps the list well formed.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace arcs {

class sha256 {
 public:
  sha256();
  ~sha256();
  sha256(const sha256&) = delete;
  sha256& operator=(const sha256&) = delete;
  sha256(sha256&& other) noexcept;
  sha256& operator=(sha256&& other) noexcept;

  void update(const void* data, std::size_t size);
  // The digest of everything given so far, as 64 hexadecimal digits; ends the hash.
  std::string hex();
  // The digest of everything given so far, the hash going on after it.
  std::string hex_so_far() const;

 private:
  void* context_;
};

// The digests one run has made of files, by the file they were made of: a
// run hashes its lists for the manifest, for the checkpoints of the stages
// that read them and for resuming, and so each once. Safe to share between
// threads.
class digest_memo {
 public:
  digest_memo();
  ~digest_memo();
  digest_memo(const digest_memo&) = delete;
  digest_memo& operator=(const digest_memo&) = delete;

 private:
  friend std::string file_sha256(const std::string& name, long long& size, digest_memo* memo);
  struct table;
  std::unique_ptr<table> table_;
};

// The digest of the whole file `name` as 64 hexadecimal digits, and its size
// in bytes; a list_error if it cannot be read or is not a regular file.
// With a memo, a file it holds the digest of, unchanged since, is not read
// again.
std::string file_sha256(const std::string& name, long long& size, digest_memo* memo = nullptr);

// The SHA-256 of `text` as 64 hexadecimal digits.
std::string sha256_hex(const std::string& text);

// `text` (whole lines) sealed with a last line "sha256 <digest of text>",
// so that any change to it is found; and the text before that line when
// the seal holds, nothing otherwise.
std::string sealed(const std::string& text);
std::optional<std::string> unsealed(const std::string& text);

// The text of the regular file `name`, opened without waiting on a FIFO
// (and not through a link unless `follow_links`); nothing when it cannot
// be read so, with `error` the errno of why (EINVAL: not a regular file).
std::optional<std::string> read_regular_file(const std::string& name, bool follow_links, int& error);

// The empty lines of a list's text: a pair of line feeds ends its header
// and each record, so the pairs count them. A third line feed in a row
// starts another pair (the lists hold none). The text may come in pieces;
// a pair may span two.
class line_feed_pairs {
 public:
  line_feed_pairs() = default;
  explicit line_feed_pairs(long long pairs) noexcept : pairs_(pairs) {}
  void add(const char* text, std::size_t size) noexcept;
  long long pairs() const noexcept { return pairs_; }

 private:
  // The pieces one by one, for text that holds three line feeds in a row.
  void add_slowly(const char* text, std::size_t size) noexcept;
  long long pairs_ = 0;
  bool open_ = false;  // the text so far ends with an unpaired line feed
};

// The SHA-256 and the empty lines of a list's text as a writer puts it
// out, worked out on a thread of its own so that the writer only copies
// the text: on a stage that writes a large work file the hash is a third
// of the writing thread's time. The text is copied into a few blocks of
// fixed size that the thread takes in order; add waits for a free block.
class text_digest {
 public:
  // Goes on from the hash and the empty lines of the text before.
  text_digest(sha256 so_far, long long empty_lines);
  ~text_digest();
  text_digest(const text_digest&) = delete;
  text_digest& operator=(const text_digest&) = delete;

  void add(const char* text, std::size_t size);
  // Of all the text added so far, once the thread has taken it in.
  std::string hex_so_far();
  long long empty_lines();

 private:
  struct state;
  // Hands the block being filled to the thread and waits for it to be done
  // with all of them.
  void drain();
  std::unique_ptr<state> state_;
};

// The first `bytes` bytes of a file being written, read back: their hash
// (going on from there) and the empty lines among them.
struct file_prefix {
  sha256 hash;
  line_feed_pairs empty_lines;  // the one after the header among them
};
// The prefix of `bytes` bytes of the regular file `name` (never followed
// through a link, nor waited for as a FIFO), or nothing when the file is
// shorter or cannot be read as such.
std::optional<file_prefix> read_file_prefix(const std::string& name, long long bytes);

}  // namespace arcs
