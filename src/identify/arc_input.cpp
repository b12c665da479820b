#include "identify/arc_input.h"

#include <cerrno>
#include <cstdlib>

#include "normal_form/linear.h"

namespace arcs {

std::vector<input_matrix> split_matrices(const std::string& text) {
  std::vector<input_matrix> matrices;
  bool in_matrix = false;
  int line_number = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    ++line_number;
    const std::size_t first = line.find_first_not_of(" \t\r\v\f");
    if (first == std::string::npos) {
      in_matrix = false;
      continue;
    }
    if (line[first] == '#') continue;
    if (!in_matrix) {
      input_matrix next;
      next.number = static_cast<int>(matrices.size()) + 1;
      next.line = line_number;
      matrices.push_back(std::move(next));
      in_matrix = true;
    }
    input_matrix& matrix = matrices.back();
    std::vector<long> row;
    const char* p = line.c_str();
    for (;;) {
      while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
      if (!*p) break;
      char* after = nullptr;
      errno = 0;
      const long v = std::strtol(p, &after, 10);
      const bool ends = *after == '\0' || *after == ' ' || *after == '\t' || *after == '\r' ||
                        *after == '\v' || *after == '\f';
      if (after == p || !ends || errno == ERANGE) {
        if (matrix.problem.empty()) {
          const char* stop = p;
          while (*stop && *stop != ' ' && *stop != '\t' && *stop != '\r') ++stop;
          matrix.problem = "line " + std::to_string(line_number) + ": '" +
                           std::string(p, static_cast<std::size_t>(stop - p)) +
                           "' is not an element code";
        }
        while (*p && *p != ' ' && *p != '\t' && *p != '\r') ++p;
        continue;
      }
      row.push_back(v);
      p = after;
    }
    matrix.rows.push_back(std::move(row));
  }
  return matrices;
}

std::string arc_of_matrix(const field_context& f, const input_matrix& matrix, arc_points& arc) {
  if (!matrix.problem.empty()) return matrix.problem;
  const int k = static_cast<int>(matrix.rows.size());
  const int n = static_cast<int>(matrix.rows.front().size());
  for (std::size_t i = 1; i < matrix.rows.size(); ++i)
    if (static_cast<int>(matrix.rows[i].size()) != n)
      return "row " + std::to_string(i + 1) + " has " + std::to_string(matrix.rows[i].size()) +
             " entries, row 1 has " + std::to_string(n);
  if (k < 2 || k > max_rows)
    return std::to_string(k) + " rows: a generator matrix here has 2 .. " +
           std::to_string(max_rows) + " rows";
  if (n < k + 2 || n > k + max_columns)
    return std::to_string(n) + " columns for " + std::to_string(k) + " rows: the arcs here have " +
           std::to_string(k + 2) + " .. " + std::to_string(k + max_columns) + " points";
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < n; ++j) {
      const long v = matrix.rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
      if (v < 0 || v >= f.order)
        return "row " + std::to_string(i + 1) + ", column " + std::to_string(j) + ": " +
               std::to_string(v) + " is not an element code of GF(" + std::to_string(f.order) +
               ") (0 .. " + std::to_string(f.order - 1) + ")";
      arc.point[j][i] = static_cast<int>(v);
    }
  arc.k = k;
  arc.n = n;
  return {};
}

}  // namespace arcs
