/*
 * Reads a whole list into a hash map from the entries of a record to its number, so that a
 * canonical record is found with one lookup.
 */
#include "identify/class_index.h"

#include <sys/stat.h>

namespace arcs {

std::optional<class_index> class_index::load(const std::string& path, const list_header& expected) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  list_reader in(path);
  if (in.read_list_header() != expected)
    throw list_error(path + ": the header is not that of q = " + std::to_string(expected.order) +
                     ", " + std::to_string(expected.points) + " points, " +
                     std::to_string(expected.rows) + " rows");
  class_index index(expected.rows, expected.columns());
  // If two records had the same key, emplace would keep the first number.
  arc_matrix record;
  while (in.read_record(record)) index.numbers_.emplace(index.key(record), in.records());
  in.read_list_end();
  return index;
}

long long class_index::number_of(const arc_matrix& record) const {
  const auto found = numbers_.find(key(record));
  return found == numbers_.end() ? 0 : found->second;
}

std::string class_index::key(const arc_matrix& record) const {
  // Row 0 and column 0 are left out, so records must agree there; a 3 x 4 record gives 2 x 3 = 6
  // characters.
  std::string text;
  text.reserve(static_cast<std::size_t>((k_ - 1) * (m_ - 1)));
  for (int i = 1; i < k_; ++i)
    for (int j = 1; j < m_; ++j) text += static_cast<char>(record[i][j]);
  return text;
}

}  // namespace arcs
