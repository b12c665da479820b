#pragma once
// The arcs that --identify reads: generator matrices as text, one row of a
// matrix per line, entries separated by white space, matrices separated by
// one or more blank lines; a line whose first character other than white
// space is '#' is a comment and separates nothing. Entries are element codes
// of the run's labelling (A-list codes, or B-list labels).

#include <string>
#include <vector>

#include "normal_form/stabiliser.h"

namespace arcs {

// One matrix as it stands in the text.
struct input_matrix {
  int number = 0;  // 1, 2, ... in the order of the text
  int line = 0;    // the line of its first row, from 1
  std::vector<std::vector<long>> rows;
  std::string problem;  // a token that is no integer, with its line; empty if none
};

// The matrices of `text`, in order.
std::vector<input_matrix> split_matrices(const std::string& text);

// Checks one matrix against the field and the limits of a record (k rows,
// 2 <= k <= max_rows; n columns, k + 2 <= n <= k + max_columns; entries
// 0 .. q-1) and puts its columns into `arc`: the problem in words, or an
// empty string.
std::string arc_of_matrix(const field_context& f, const input_matrix& matrix, arc_points& arc);

}  // namespace arcs
