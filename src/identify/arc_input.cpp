#include "identify/arc_input.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/error.h"
#include "normal_form/linear.h"

namespace arcs {
namespace {

bool is_blank(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The entries of one row into `matrix` (its first problem, if any).
void read_row(const std::string& line, int line_number, input_matrix& matrix) {
  std::vector<long> row;
  const char* p = line.c_str();
  for (;;) {
    while (is_blank(*p)) ++p;
    if (!*p) break;
    char* after = nullptr;
    errno = 0;
    const long v = std::strtol(p, &after, 10);
    if (after == p || !(*after == '\0' || is_blank(*after)) || errno == ERANGE) {
      const char* stop = p;
      while (*stop && !is_blank(*stop)) ++stop;
      if (matrix.problem.empty())
        matrix.problem = "line " + std::to_string(line_number) + ": '" +
                         std::string(p, static_cast<std::size_t>(stop - p)) +
                         "' is not an element code";
      p = stop;
      continue;
    }
    row.push_back(v);
    p = after;
  }
  if (matrix.rows.size() <= static_cast<std::size_t>(max_rows)) matrix.rows.push_back(std::move(row));
}

}  // namespace

matrix_reader::matrix_reader(int fd, std::string name, const std::atomic<int>* stop)
    : fd_(fd), name_(std::move(name)), stop_(stop), buffer_(max_input_line + 1) {}

bool matrix_reader::fill() {
  if (ended_) return false;
  if (at_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + at_, end_ - at_);
    end_ -= at_;
    at_ = 0;
  }
  for (;;) {
    if (stop_)
      if (const int signal_number = stop_->load()) throw stage_stopped(signal_number);
    pollfd ready{fd_, POLLIN, 0};
    const int polled = ::poll(&ready, 1, 100);
    if (polled == 0 || (polled < 0 && errno == EINTR)) continue;
    if (polled < 0) throw list_error(name_ + ": " + std::strerror(errno));
    const ssize_t got = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      throw list_error(name_ + ": " + std::strerror(errno));
    }
    if (got == 0) {
      ended_ = true;
      return false;
    }
    if (const void* nul = std::memchr(buffer_.data() + end_, '\0', static_cast<std::size_t>(got))) {
      const char* from = buffer_.data() + at_;
      const long line = line_number_ + 1 + std::count(from, static_cast<const char*>(nul), '\n');
      throw list_error(name_ + ": line " + std::to_string(line) +
                       " holds a NUL byte: this is no text of matrices");
    }
    end_ += static_cast<std::size_t>(got);
    return true;
  }
}

bool matrix_reader::next_line(std::string& line) {
  std::size_t scanned = at_;
  for (;;) {
    const char* from = buffer_.data() + scanned;
    const void* feed = std::memchr(from, '\n', end_ - scanned);
    if (feed) {
      const std::size_t stop = static_cast<std::size_t>(static_cast<const char*>(feed) - buffer_.data());
      line.assign(buffer_.data() + at_, stop - at_);
      at_ = stop + 1;
      break;
    }
    if (end_ - at_ > max_input_line)
      throw list_error(name_ + ": line " + std::to_string(line_number_ + 1) + " is longer than " +
                       std::to_string(max_input_line) + " bytes: this is no text of matrices");
    scanned = end_;
    const std::size_t before = at_;
    if (!fill()) {
      if (end_ == at_) return false;
      line.assign(buffer_.data() + at_, end_ - at_);  // a last line without its line feed
      at_ = end_;
      break;
    }
    scanned -= before - at_;
  }
  ++line_number_;
  if (!started_) {
    started_ = true;
    if (line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
  }
  return true;
}

bool matrix_reader::next(input_matrix& matrix) {
  matrix = input_matrix{};
  std::string line;
  while (next_line(line)) {
    const std::size_t first = line.find_first_not_of(" \t\r\v\f");
    if (first == std::string::npos) {
      if (matrix.line) return true;
      continue;
    }
    if (line[first] == '#') continue;
    if (!matrix.line) {
      matrix.number = ++matrices_;
      matrix.line = line_number_;
    }
    read_row(line, line_number_, matrix);
    if (stop_)
      if (const int signal_number = stop_->load()) throw stage_stopped(signal_number);
  }
  return matrix.line != 0;
}

std::string arc_of_matrix(const field_context& f, const input_matrix& matrix, arc_points& arc) {
  if (!matrix.problem.empty()) return matrix.problem;
  const int k = static_cast<int>(matrix.rows.size());
  if (k > max_rows)
    return "more than " + std::to_string(max_rows) + " rows: a generator matrix here has 2 .. " +
           std::to_string(max_rows) + " rows";
  const int n = static_cast<int>(matrix.rows.front().size());
  for (std::size_t i = 1; i < matrix.rows.size(); ++i)
    if (static_cast<int>(matrix.rows[i].size()) != n)
      return "row " + std::to_string(i + 1) + " has " + std::to_string(matrix.rows[i].size()) +
             " entries, row 1 has " + std::to_string(n);
  if (k < 2)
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
