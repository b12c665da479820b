#pragma once
// arcs --identify: for each generator matrix of a file, its class. One
// read-process-write loop: a header row, then one tab-separated line per
// arc on the output (the canonical record, its numbers in the lists of the
// directory, its stabiliser orders and a map onto the record), and one line
// on standard error for each input that is not an arc or not a matrix.

#include <cstdio>
#include <string>

#include "normal_form/canonical_form.h"

namespace arcs {

struct identify_request {
  std::string input;      // the file of matrices; "-" for standard input
  int q = 0;              // a supported field order
  int listing = 1;        // 1 = A-list codes, 2 = B-list labels
  std::string directory;  // where the lists are; empty for the current directory
};

// The header row of the output, without its newline.
inline constexpr const char* identify_header =
    "input\tk\tn\trecord\tarc_class\tarcho_class\tstab_pgl\tstab_pgammal\tmatrix\tpermutation\t"
    "frobenius";

// Answers every input of the request on `out`: EXIT_SUCCESS when each was
// an arc, EXIT_FAILURE when some was not (each named on standard error,
// the others still answered) or when the file or a list cannot be read.
int run_identify(const identify_request& request, std::FILE* out);

// The text of a k x m record or a k x k matrix: entries separated by
// spaces, rows by '/'; `codes` converts each entry.
std::string matrix_text(const int* const* rows, int k, int columns, const int* codes);

}  // namespace arcs
