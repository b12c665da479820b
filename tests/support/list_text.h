#pragma once
// The text of arc lists, written and read here independently of the
// program's own list code: a header (q, n', k, an empty line), the records
// (k rows of m = n' - k values, "%3d" each, an empty line after each record),
// an end row of m zeros and a count line.

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace arcs::test {

// How a list ends and how its values are written.
enum class list_style {
  seed_work,  // the work file of the seed pass: "%3d " values, "\n\n<count>\n"
  work,       // the work file of an extension pass: "%3d" values, "\n\n<count>\n"
  counted,    // "arc-", "complete-", "completo-" lists: "\n\n<count>\n"
  archo,      // "archo-" lists: "\n\n\n<count>\n", one empty line more
};

// One record: the k x m matrix A of [I | A], row-major.
using record = std::vector<int>;

struct arc_list {
  int q = 0;
  int points = 0;  // n'
  int rows = 0;    // k
  std::vector<record> records;
  long long count = 0;  // the count line as read
  int columns() const { return points - rows; }
};

// A record from its rows.
record make_record(std::initializer_list<std::initializer_list<int>> rows);

// Reads a whole list: nullopt unless the text is a header, whole records, an
// end row of m zeros and a count line, with nothing but white space after it.
std::optional<arc_list> parse_list(const std::string& text);

// The exact text of a list; its count line is the number of its records.
std::string format_list(const arc_list& list, list_style style);

// The style of a file of a run of dimension r ("work.txt" was last written
// by the seed pass when r is 1).
list_style style_of(const std::string& file_name, int r);

// Whether `part` is `whole` with some records left out, order kept.
bool is_subsequence(const std::vector<record>& part, const std::vector<record>& whole);

}  // namespace arcs::test
