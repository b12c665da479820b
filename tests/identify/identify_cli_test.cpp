// arcs --identify as a user runs it: a file of matrices (random images of
// every class of a run, a non-arc and a malformed matrix among them), the
// header row, one line per arc in input order whose record, class numbers
// and stabiliser orders are those of the run's lists and table, and whose
// map takes the input to the record; the others named on standard error,
// with a non-zero status. Without lists the class numbers are "-".

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/identify_support.h"
#include "run_program.h"
#include "support/files.h"

namespace {

using arcs::test::arc;
using arcs::test::field_model;
using arcs::test::record;

std::vector<std::string> split(const std::string& text, char by) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, by)) parts.push_back(part);
  if (!text.empty() && text.back() == by) parts.emplace_back();
  return parts;
}

std::vector<std::vector<int>> rows_of(const std::string& text) {
  std::vector<std::vector<int>> rows;
  for (const std::string& row : split(text, '/')) {
    rows.emplace_back();
    std::istringstream in(row);
    for (int v; in >> v;) rows.back().push_back(v);
  }
  return rows;
}

// The input text of a matrix: k rows of the points' coordinates (labels).
std::string matrix_text(const field_model& f, const arc& points, int k) {
  std::string text;
  for (int i = 0; i < k; ++i) {
    for (std::size_t j = 0; j < points.size(); ++j)
      text += (j ? " " : "") + std::to_string(f.label(points[j][i]));
    text += '\n';
  }
  return text;
}

struct run_lists {
  std::vector<record> arcs;
  std::map<record, long long> archo;
  std::vector<std::vector<std::string>> stab;  // the rows of stab-q-r-n.txt
};

struct cli_case {
  int listing, q, r, n;
};

void PrintTo(const cli_case& c, std::ostream* os) {
  *os << "listing " << c.listing << ", q = " << c.q << ", r = " << c.r << ", n = " << c.n;
}

class IdentifyCommand : public ::testing::TestWithParam<cli_case> {};

TEST_P(IdentifyCommand, AnswersEveryArcAndNamesTheOthers) {
  const cli_case c = GetParam();
  const int k = c.r + 1;
  const std::string tail =
      std::to_string(c.q) + "-" + std::to_string(c.r) + "-" + std::to_string(c.n) + ".txt";
  arcs::test::run_dir dir;
  const arcs::test::run_result run = arcs::test::run_program(
      dir,
      {"-l", std::to_string(c.listing), "-q", std::to_string(c.q), "-r", std::to_string(c.r),
       "-n", std::to_string(c.n), "-j", "2", "--stabilisers"},
      "");
  ASSERT_EQ(run.status, 0) << run.err;
  run_lists lists;
  lists.arcs = arcs::test::parse_list(dir.read("arc-" + tail))->records;
  ASSERT_FALSE(lists.arcs.empty());
  const bool proper = field_model(c.q).degree() > 1;
  if (proper) {
    const auto archo = arcs::test::parse_list(dir.read("archo-" + tail));
    for (std::size_t i = 0; i < archo->records.size(); ++i)
      lists.archo[archo->records[i]] = static_cast<long long>(i + 1);
  }
  for (const std::string& line : split(dir.read("stab-" + tail), '\n'))
    if (!line.empty()) lists.stab.push_back(split(line, '\t'));

  // Every class twice (once with a Frobenius power where there is one),
  // then a non-arc (a point repeated) and an entry beyond the field.
  const field_model f(c.q, c.listing);
  std::mt19937 rng(static_cast<unsigned>(c.q));
  std::uniform_int_distribution<int> power(0, f.degree() - 1);
  std::vector<arc> inputs;
  std::string text = "# images of the classes\n";
  for (const record& r : lists.arcs)
    for (const int s : {0, power(rng)}) {
      inputs.push_back(arcs::test::random_image(f, arcs::test::points_of(f, r, k, c.n - k), k, s, rng));
      text += matrix_text(f, inputs.back(), k) + "\n\n";
    }
  arc repeated = inputs.front();
  repeated[3] = repeated[1];
  text += matrix_text(f, repeated, k) + "\n";
  text += matrix_text(f, inputs.front(), k);
  text.replace(text.rfind('\n', text.size() - 2) + 1, 1, std::to_string(c.q));
  const int non_arc = static_cast<int>(inputs.size()) + 1;

  const arcs::test::run_result got = arcs::test::run_program(
      dir, {"--identify", "-", "-q", std::to_string(c.q), "-l", std::to_string(c.listing)}, text);
  EXPECT_EQ(got.status, 1);
  const std::vector<std::string> lines = split(got.out, '\n');
  ASSERT_EQ(lines.size(), inputs.size() + 2);  // the header row, the arcs, the final newline
  EXPECT_EQ(lines[0],
            "input\tk\tn\trecord\tarc_class\tarcho_class\tstab_pgl\tstab_pgammal\tmatrix\t"
            "permutation\tfrobenius");
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE("input " + std::to_string(i + 1));
    const std::vector<std::string> cells = split(lines[i + 1], '\t');
    ASSERT_EQ(cells.size(), 11u) << lines[i + 1];
    EXPECT_EQ(cells[0], std::to_string(i + 1));
    EXPECT_EQ(cells[1], std::to_string(k));
    EXPECT_EQ(cells[2], std::to_string(c.n));
    arcs::test::record_map map{k, c.n - k, {}, rows_of(cells[8]), {}, std::stoi(cells[10])};
    for (const auto& row : rows_of(cells[3])) map.target.insert(map.target.end(), row.begin(), row.end());
    for (const std::string& p : split(cells[9], ',')) map.permutation.push_back(std::stoi(p));
    EXPECT_EQ(arcs::test::map_problem(f, map, inputs[i]), "");
    const long long number = std::stoll(cells[4]);
    ASSERT_GE(number, 1);
    ASSERT_LE(number, static_cast<long long>(lists.arcs.size()));
    EXPECT_EQ(lists.arcs[static_cast<std::size_t>(number - 1)], map.target);
    if (!proper) {
      EXPECT_EQ(number, static_cast<long long>(i / 2 + 1));
    }
    const auto in_archo = lists.archo.find(map.target);
    EXPECT_EQ(cells[5], !proper ? "-" : in_archo == lists.archo.end() ? "none"
                                                                       : std::to_string(in_archo->second));
    EXPECT_EQ(cells[6], lists.stab[static_cast<std::size_t>(number)][1]);
    EXPECT_EQ(cells[7], lists.stab[static_cast<std::size_t>(number)][2]);
  }
  const std::vector<std::string> errors = split(got.err, '\n');
  ASSERT_EQ(errors.size(), 3u) << got.err;
  EXPECT_EQ(errors[0].rfind("arcs: input " + std::to_string(non_arc) + " (line ", 0), 0u) << errors[0];
  // The k columns it names are dependent.
  const std::size_t named = errors[0].find("columns ");
  ASSERT_NE(named, std::string::npos) << errors[0];
  std::vector<std::vector<int>> s;
  std::istringstream columns(errors[0].substr(named + 8));
  for (int j; columns >> j; columns.ignore(1)) {
    s.emplace_back();
    for (int i = 0; i < k; ++i) s.back().push_back(repeated[static_cast<std::size_t>(j)][i]);
  }
  ASSERT_EQ(s.size(), static_cast<std::size_t>(k)) << errors[0];
  EXPECT_EQ(arcs::test::determinant(f, s), 0) << errors[0];
  EXPECT_EQ(errors[1].rfind("arcs: input " + std::to_string(non_arc + 1) + " (line ", 0), 0u)
      << errors[1];
  EXPECT_NE(errors[1].find("is not an element code of GF(" + std::to_string(c.q) + ")"),
            std::string::npos)
      << errors[1];

  // The same input with no lists at hand: every class number "-".
  arcs::test::run_dir empty;
  arcs::test::write_file(empty.path() / "in.txt", matrix_text(f, inputs.front(), k));
  const arcs::test::run_result bare = arcs::test::run_program(
      empty, {"--identify", "in.txt", "-q", std::to_string(c.q), "-l", std::to_string(c.listing)}, "");
  EXPECT_EQ(bare.status, 0) << bare.err;
  const std::vector<std::string> bare_lines = split(bare.out, '\n');
  ASSERT_EQ(bare_lines.size(), 3u);
  const std::vector<std::string> cells = split(bare_lines[1], '\t');
  ASSERT_EQ(cells.size(), 11u);
  EXPECT_EQ(cells[4], "-");
  EXPECT_EQ(cells[5], "-");
  EXPECT_EQ(cells[3], split(lines[1], '\t')[3]);
}

// A prime field, a proper prime power in both listings, and a solid.
const cli_case cli_cases[] = {{1, 7, 2, 6}, {1, 8, 2, 6}, {2, 9, 2, 6}, {1, 5, 3, 6}};
INSTANTIATE_TEST_SUITE_P(Runs, IdentifyCommand, ::testing::ValuesIn(cli_cases));

// Wrong command lines: one line on standard error, status 2 (or 1 for a
// file that cannot be read), nothing on standard output.
TEST(IdentifyCommand, RefusesWhatItCannotAnswer) {
  struct refusal {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  const refusal refusals[] = {
      {{"--identify", "in.txt"}, 2, "--identify needs -q"},
      {{"--identify", "in.txt", "-q", "6"}, 2, "q = 6 is not accepted"},
      {{"--identify", "in.txt", "-q", "7", "-r", "2"}, 2, "no -r, -n or --census"},
      {{"--identify", "in.txt", "-q", "7", "-l", "3"}, 2, "listing = 3 is not accepted"},
      {{"--identify", "missing.txt", "-q", "7"}, 1, "missing.txt: No such file"},
  };
  for (const refusal& r : refusals) {
    arcs::test::run_dir dir;
    arcs::test::write_file(dir.path() / "in.txt", "1 0 0 1\n0 1 0 1\n0 0 1 1\n");
    const arcs::test::run_result got = arcs::test::run_program(dir, r.args, "");
    EXPECT_EQ(got.status, r.status) << r.says;
    EXPECT_EQ(got.out, "") << r.says;
    EXPECT_NE(got.err.find(r.says), std::string::npos) << got.err;
    EXPECT_EQ(got.err.find('\n'), got.err.size() - 1) << got.err;
  }
}

}  // namespace
