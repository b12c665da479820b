#pragma once
// The records of one list by their entries, to give the number of a
// canonical record in "arc-q-r-n.txt" or "archo-q-r-n.txt".

#include <optional>
#include <string>
#include <unordered_map>

#include "arclist/arclist.h"

namespace arcs {

class class_index {
 public:
  // The records of the list at `path` with the header `expected`; nothing
  // when no file is there. A list that cannot be read, is damaged or has
  // another header is a list_error.
  static std::optional<class_index> load(const std::string& path, const list_header& expected);

  // The number (from 1) of the record in the list; 0 when it is not there.
  long long number_of(const arc_matrix& record) const;

 private:
  class_index(int k, int m) : k_(k), m_(m) {}
  // Rows 1 .. k-1, columns 1 .. m-1, one character per entry.
  std::string key(const arc_matrix& record) const;

  int k_;
  int m_;
  std::unordered_map<std::string, long long> numbers_;
};

}  // namespace arcs
