#pragma once
// arcs --identify: for each generator matrix of a file, its class. One
// read-process-write loop: a header row, then one tab-separated line per
// arc on the output (the record of its class under PGL and a map onto it,
// its numbers in the lists of the directory, its stabiliser orders, and
// for a proper prime power the map onto the record of its class under
// PGammaL), and one line on standard error for each input that is not an
// arc or not a matrix.

#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "identify/class_index.h"
#include "normal_form/canonical_form.h"

namespace arcs {

// Whether the list `name`, found at `path`, may give class numbers: an
// empty string when it is vouched for as the run that wrote it left it,
// else why not (a clause for a message).
using list_voucher = std::function<std::string(const std::string& name, const std::string& path)>;

// The lists of a directory that give the classes of the identified arcs,
// each shape (k, n) loaded when an arc of that shape first comes, and only
// when `voucher` vouches for it.
class class_lists {
 public:
  // `directory` empty: the current one.
  class_lists(int q, std::string directory, list_voucher voucher)
      : q_(q), directory_(std::move(directory)), voucher_(std::move(voucher)) {}

  struct shape {
    std::optional<class_index> arc;    // arc-q-r-n.txt, when it is there and vouched for
    std::optional<class_index> archo;  // archo-q-r-n.txt, for proper prime powers
  };
  // A list_error when a list vouched for cannot be read or is damaged.
  const shape& of(int k, int n);

  // One line (without "arcs: " and the line feed) for each list that is
  // there but not vouched for, since the last call.
  std::vector<std::string> take_notes() { return std::exchange(notes_, {}); }

 private:
  std::optional<class_index> load(const std::string& name, const list_header& header);
  int q_;
  std::string directory_;
  list_voucher voucher_;
  std::map<std::pair<int, int>, shape> shapes_;
  std::vector<std::string> notes_;
};

// What --identify answers for one arc.
struct arc_identity {
  // Over PGL(k, q): the record of the arc's class in the arc- list, and the
  // map onto it (frobenius 0).
  canonical_form form;
  // For a proper prime power, over PGammaL(k, q): the record of the class in
  // the archo- list, and the map onto it (archo->matrix, ->permutation,
  // ->frobenius).
  std::optional<canonical_form> archo;
  stabiliser_orders orders;  // of the arc
  // The numbers of the two records in arc-q-r-n.txt and archo-q-r-n.txt:
  // 0 when a list vouched for lacks it, -1 when no such list is at hand.
  long long arc_class = -1;
  long long archo_class = -1;
};

// The answer for `arc`, which must be an arc (arc_dependence). A stop
// (stage_stopped) when `stop`, when given, is set during the search.
arc_identity identify_arc(const field_context& f, const arc_points& arc, class_lists& lists,
                          const std::atomic<int>* stop = nullptr);

struct identify_request {
  std::string input;      // the file of matrices; "-" for standard input
  int q = 0;              // a supported field order
  int listing = 1;        // 1 = A-list codes, 2 = B-list labels
  std::string directory;  // where the lists are; empty for the current directory
  list_voucher voucher;   // which lists give class numbers
  const std::atomic<int>* stop = nullptr;  // a signal number once the run must stop
};

// The header row of the output, without its newline.
inline constexpr const char* identify_header =
    "input\tk\tn\trecord\tarc_class\tarcho_class\tstab_pgl\tstab_pgammal\tmatrix\tpermutation\t"
    "frobenius\tarcho_matrix\tarcho_permutation\tarcho_frobenius";

// Answers every input of the request on `out`: EXIT_SUCCESS when each was
// an arc, EXIT_FAILURE when some was not (each named on standard error,
// the others still answered) or when the file or a list cannot be read,
// 128 + the signal when a stop ends the run (with its line on standard
// error).
int run_identify(const identify_request& request, std::FILE* out);

// The text of a k x m record or a k x k matrix: entries separated by
// spaces, rows by '/'; `codes` converts each entry.
std::string matrix_text(const int* const* rows, int k, int columns, const int* codes);

}  // namespace arcs
