#pragma once
// The arcs that --identify reads: generator matrices as text, one row of a
// matrix per line, entries separated by white space, matrices separated by
// one or more blank lines; a line whose first character other than white
// space is '#' is a comment and separates nothing. Entries are element codes
// of the run's labelling (A-list codes, or B-list labels). A UTF-8
// byte-order mark before the first line is passed over.
//
// The text is read one matrix at a time, so that memory holds one matrix
// and one buffer whatever the length of the text; a line is at most
// max_input_line bytes.

#include <atomic>
#include <string>
#include <vector>

#include "normal_form/stabiliser.h"

namespace arcs {

// One matrix as it stands in the text.
struct input_matrix {
  int number = 0;  // 1, 2, ... in the order of the text
  int line = 0;    // the line of its first row, from 1
  std::vector<std::vector<long>> rows;  // the first max_rows + 1 rows
  std::string problem;  // a token that is no integer, with its line; empty if none
};

inline constexpr std::size_t max_input_line = 1 << 16;

class matrix_reader {
 public:
  // Reads the descriptor `fd` (not closed here), named `name` in messages.
  // Waiting for input (a FIFO or a terminal) polls, so that `stop`, when
  // given, is seen within a tenth of a second.
  matrix_reader(int fd, std::string name, const std::atomic<int>* stop);

  // The next matrix into `matrix`: false at the end of the text. A
  // list_error when the text cannot be read, holds a NUL byte or a line
  // longer than max_input_line; the stop (stage_stopped) when `stop` is set.
  bool next(input_matrix& matrix);

 private:
  // The next line without its line feed: false at the end of the text.
  bool next_line(std::string& line);
  // More bytes into the buffer: false at the end of the text.
  bool fill();

  int fd_;
  std::string name_;
  const std::atomic<int>* stop_;
  std::vector<char> buffer_;
  std::size_t at_ = 0;   // the first byte not yet taken
  std::size_t end_ = 0;  // one past the last byte read
  bool ended_ = false;
  bool started_ = false;  // the byte-order mark has been looked for
  int line_number_ = 0;
  int matrices_ = 0;
};

// Checks one matrix against the field and the limits of a record (k rows,
// 2 <= k <= max_rows; n columns, k + 2 <= n <= k + max_columns; entries
// 0 .. q-1) and puts its columns into `arc`: the problem in words, or an
// empty string.
std::string arc_of_matrix(const field_context& f, const input_matrix& matrix, arc_points& arc);

}  // namespace arcs
