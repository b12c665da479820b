#pragma once
// Edits of a run's files for the tests of what a run does with files it did
// not write as they stand: a list cut into its records and put together
// again (records swapped, changed, dropped, with the count line mended),
// and the arguments of a batch run.

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace arcs::test {

std::vector<std::string> batch_args(int listing, int q, int r, int n);
std::vector<std::string> with(std::vector<std::string> args, std::initializer_list<std::string> more);
bool contains(const std::string& text, const std::string& part);
void write_text(const std::filesystem::path& file, const std::string& text);

// The records of a list as separate texts, and the header and tail around them.
struct list_parts {
  std::string header;                // up to and with the empty line after k
  std::vector<std::string> records;  // each with its rows and empty line
  std::string tail;                  // the end row and the count line
};
list_parts split_list(const std::string& text);
// The list again, its count line saying `count`.
std::string join_list(const list_parts& p, long long count);

}  // namespace arcs::test
