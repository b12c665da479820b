#include "list_text.h"

#include <cctype>
#include <cstdio>

namespace arcs::test {
namespace {

// Integers of a text separated by white space; anything else stops it.
class number_reader {
 public:
  explicit number_reader(const std::string& text) : text_(text) {}
  bool next(long long& value) {
    skip_space();
    if (at_ == text_.size() || !std::isdigit(static_cast<unsigned char>(text_[at_]))) return false;
    value = 0;
    while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_]))) {
      if (value < 1000000000000LL) value = value * 10 + (text_[at_] - '0');
      ++at_;
    }
    return true;
  }
  bool at_end() {
    skip_space();
    return at_ == text_.size();
  }

 private:
  void skip_space() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }
  const std::string& text_;
  std::size_t at_ = 0;
};

void append_value(std::string& text, int v, list_style style) {
  char cell[8];
  std::snprintf(cell, sizeof cell, style == list_style::seed_work ? "%3d " : "%3d", v);
  text += cell;
}

}  // namespace

record make_record(std::initializer_list<std::initializer_list<int>> rows) {
  record values;
  for (const auto& row : rows) values.insert(values.end(), row.begin(), row.end());
  return values;
}

std::optional<arc_list> parse_list(const std::string& text) {
  number_reader in(text);
  long long q, points, rows;
  if (!in.next(q) || !in.next(points) || !in.next(rows)) return std::nullopt;
  if (rows < 1 || points - rows < 1 || points > 64) return std::nullopt;
  arc_list list;
  list.q = static_cast<int>(q);
  list.points = static_cast<int>(points);
  list.rows = static_cast<int>(rows);
  const int m = list.columns();
  const std::size_t size = static_cast<std::size_t>(list.rows) * static_cast<std::size_t>(m);
  for (;;) {
    long long first;
    if (!in.next(first)) return std::nullopt;
    if (first == 0) break;
    record values{static_cast<int>(first)};
    for (std::size_t i = 1; i < size; ++i) {
      long long v;
      if (!in.next(v)) return std::nullopt;
      values.push_back(static_cast<int>(v));
    }
    list.records.push_back(std::move(values));
  }
  for (int j = 1; j < m; ++j) {
    long long zero;
    if (!in.next(zero) || zero != 0) return std::nullopt;
  }
  if (!in.next(list.count) || !in.at_end()) return std::nullopt;
  return list;
}

std::string format_list(const arc_list& list, list_style style) {
  const int m = list.columns();
  std::string text = std::to_string(list.q) + "\n" + std::to_string(list.points) + "\n" +
                     std::to_string(list.rows) + "\n\n";
  for (const record& values : list.records) {
    for (int i = 0; i < list.rows; ++i) {
      for (int j = 0; j < m; ++j) append_value(text, values[static_cast<std::size_t>(i * m + j)], style);
      text += "\n";
    }
    text += "\n";
  }
  for (int j = 0; j < m; ++j) append_value(text, 0, style);
  text += style == list_style::archo ? "\n\n\n" : "\n\n";
  text += std::to_string(list.records.size()) + "\n";
  return text;
}

list_style style_of(const std::string& file_name, int r) {
  if (file_name == "work.txt") return r == 1 ? list_style::seed_work : list_style::work;
  if (file_name.rfind("archo-", 0) == 0) return list_style::archo;
  return list_style::counted;
}

bool is_subsequence(const std::vector<record>& part, const std::vector<record>& whole) {
  std::size_t at = 0;
  for (const record& values : whole)
    if (at < part.size() && part[at] == values) ++at;
  return at == part.size();
}

}  // namespace arcs::test
