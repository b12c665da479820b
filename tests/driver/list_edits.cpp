#include "list_edits.h"

#include <fstream>

namespace arcs::test {

std::vector<std::string> batch_args(int listing, int q, int r, int n) {
  return {"-l", std::to_string(listing), "-q", std::to_string(q), "-r", std::to_string(r),
          "-n", std::to_string(n)};
}

std::vector<std::string> with(std::vector<std::string> args, std::initializer_list<std::string> more) {
  args.insert(args.end(), more);
  return args;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

void write_text(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary);
  out << text;
}

list_parts split_list(const std::string& text) {
  list_parts p;
  std::size_t at = text.find("\n\n") + 2;
  p.header = text.substr(0, at);
  for (;;) {
    const std::size_t end = text.find("\n\n", at);
    const std::string block = text.substr(at, end + 2 - at);
    if (block.find_first_not_of(" 0\n") == std::string::npos) {
      p.tail = text.substr(at);
      return p;
    }
    p.records.push_back(block);
    at = end + 2;
  }
}

std::string join_list(const list_parts& p, long long count) {
  std::string text = p.header;
  for (const std::string& r : p.records) text += r;
  const std::size_t count_at = p.tail.find_last_not_of("\n", p.tail.find_last_of("0123456789"));
  std::string tail = p.tail.substr(0, p.tail.rfind('\n', count_at) + 1) + std::to_string(count) + "\n";
  return text + tail;
}

}  // namespace arcs::test
