// --census: the table of every n against separate runs of each n, the files
// it leaves, and its errors.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/list_text.h"
#include "run_program.h"

namespace {

using namespace arcs::test;

std::string tail(int q, int r, int n) {
  return std::to_string(q) + "-" + std::to_string(r) + "-" + std::to_string(n) + ".txt";
}

// The records of a list of a run's directory; "" when the run wrote none.
std::string records_of(const run_dir& dir, const std::string& name) {
  const auto files = dir.files();
  if (std::find(files.begin(), files.end(), name) == files.end()) return "";
  const auto list = parse_list(dir.read(name));
  EXPECT_TRUE(list) << name;
  return list ? std::to_string(list->records.size()) : "?";
}

std::vector<std::string> split(const std::string& text, char by) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, by)) parts.push_back(part);
  return parts;
}

// Each line without its last field (the seconds, which differ between runs).
std::string without_seconds(const std::string& text) {
  std::string out;
  for (const std::string& line : split(text, '\n')) {
    std::string kept = line.substr(0, line.find_last_of(' '));
    kept.erase(kept.find_last_not_of(' ') + 1);
    out += kept + "\n";
  }
  return out;
}

struct census_case {
  int listing, q, r;
  bool stabilisers;
};

void PrintTo(const census_case& c, std::ostream* os) {
  *os << "listing " << c.listing << ", q = " << c.q << ", r = " << c.r
      << (c.stabilisers ? ", stabilisers" : "");
}

class Census : public ::testing::TestWithParam<census_case> {};

// The census's TSV rows, its aligned table and its files are those of the
// separate runs of every n.
TEST_P(Census, IsTheTableOfSeparateRuns) {
  const census_case c = GetParam();
  const bool proper = c.q == 4 || c.q == 8 || c.q == 9 || c.q == 16;
  std::vector<std::string> extra;
  if (c.stabilisers) extra.push_back("--stabilisers");
  run_dir census_dir;
  std::vector<std::string> args = {"--census", "-q", std::to_string(c.q), "-r",
                                   std::to_string(c.r), "-l", std::to_string(c.listing),
                                   "--summary", "census.tsv", "-j", "2"};
  args.insert(args.end(), extra.begin(), extra.end());
  const run_result census = run_program(census_dir, args, "");
  ASSERT_EQ(census.status, 0) << census.err;
  EXPECT_EQ(census.err, "");

  std::string expected_tsv = std::string("n\tclasses_pgl\tcomplete_pgl") +
                             (proper ? "\tclasses_pgammal\tcomplete_pgammal" : "") +
                             "\tarcs\t\n";
  std::vector<std::vector<std::string>> cells;
  std::set<std::pair<std::string, std::string>> files;
  for (int n = c.r + 3; n <= c.q + 2; ++n) {
    run_dir dir;
    std::vector<std::string> run_args = {"-l", std::to_string(c.listing), "-q", std::to_string(c.q),
                                         "-r", std::to_string(c.r), "-n", std::to_string(n)};
    run_args.insert(run_args.end(), extra.begin(), extra.end());
    const run_result run = run_program(dir, run_args, "");
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> row = {std::to_string(n),
                                    records_of(dir, "arc-" + tail(c.q, c.r, n)),
                                    records_of(dir, "complete-" + tail(c.q, c.r, n))};
    if (proper) {
      row.push_back(records_of(dir, "archo-" + tail(c.q, c.r, n)));
      row.push_back(records_of(dir, "completo-" + tail(c.q, c.r, n)));
    }
    row.push_back(mass_of(run.err, "arc-" + tail(c.q, c.r, n)));
    std::string line;
    for (const std::string& cell : row) line += cell + "\t";
    expected_tsv += line + "\n";
    cells.push_back(row);
    for (const auto& file : dir.contents())
      if (file.first != "work.txt") files.insert(file);
  }

  // The TSV: the run's description, then the rows with their seconds.
  const std::string tsv = census_dir.read("census.tsv");
  const std::size_t table_at = tsv.find("\nn\t");
  ASSERT_NE(table_at, std::string::npos) << tsv;
  const std::string preamble = tsv.substr(0, table_at + 1);
  EXPECT_NE(preamble.find("# program\tarcs "), std::string::npos);
  EXPECT_NE(preamble.find("# q\t" + std::to_string(c.q) + "\n# r\t" + std::to_string(c.r) + "\n"),
            std::string::npos);
  EXPECT_NE(preamble.find("# listing\t" + std::to_string(c.listing) + "\n"), std::string::npos);
  EXPECT_NE(preamble.find("# threads\t2\n"), std::string::npos);
  std::string rows;
  for (const std::string& line : split(tsv.substr(table_at + 1), '\n'))
    rows += line.substr(0, line.rfind('\t') + 1) + "\n";
  EXPECT_EQ(rows, expected_tsv);
  EXPECT_TRUE(tsv.find("\tarcs\twall_seconds\n") != std::string::npos);

  // The aligned table: the same cells, "-" for the counts not made, and
  // the seconds.
  std::vector<std::string> heads = {"n", "PGL classes", "PGL complete"};
  if (proper) heads.insert(heads.end(), {"P\u0393L classes", "P\u0393L complete"});
  heads.push_back("arcs");
  auto chars = [](const std::string& s) {
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](char ch) { return (ch & 0xC0) != 0x80; }));
  };
  std::vector<std::size_t> widths;
  for (const std::string& h : heads) widths.push_back(chars(h));
  for (auto& row : cells)
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (row[i].empty()) row[i] = "-";
      widths[i] = std::max(widths[i], chars(row[i]));
    }
  auto line = [&](const std::vector<std::string>& row) {
    std::string text;
    for (std::size_t i = 0; i < row.size(); ++i)
      text += std::string(i ? 2 : 0, ' ') + std::string(widths[i] - chars(row[i]), ' ') + row[i];
    return text + "\n";
  };
  std::string expected_table = line(heads);
  for (const auto& row : cells) expected_table += line(row);
  EXPECT_EQ(without_seconds(census.out), expected_table);

  // Every list and table of every n, as its own run writes it.
  std::set<std::pair<std::string, std::string>> census_files;
  for (const auto& file : census_dir.contents())
    if (file.first != "work.txt" && file.first != "census.tsv") census_files.insert(file);
  EXPECT_EQ(census_files, files);
}

const census_case census_cases[] = {
    {1, 8, 2, true}, {2, 7, 2, false}, {2, 9, 1, true}, {1, 5, 3, true}};
INSTANTIATE_TEST_SUITE_P(SmallFields, Census, ::testing::ValuesIn(census_cases));

// A census names each n's invariants in that n's manifest: resuming leaves
// the intact tables as they are, saying so, and writes a damaged one again.
TEST(Census, ResumingLeavesIntactInvariantsAndWritesADamagedOneAgain) {
  const std::vector<std::string> args = {"--census", "-q", "8", "-r", "2", "--invariants"};
  run_dir whole;
  ASSERT_EQ(run_program(whole, args, "").status, 0);
  EXPECT_NE(whole.read("manifest-8-2-7.txt").find("\nextra inv-8-2-7.txt "), std::string::npos);
  run_dir dir;
  for (const auto& [name, text] : whole.contents())
    write_file(dir.path() / name, name == "inv-8-2-7.txt" ? text + "damage\n" : text);
  std::vector<std::string> resume = args;
  resume.push_back("--resume");
  const run_result resumed = run_program(dir, resume, "");
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_EQ(dir.contents(), whole.contents());
  for (int n = 5; n <= 10; ++n) {
    const std::string line = "arcs: resuming in .: inv-8-2-" + std::to_string(n) +
                             ".txt is left as it is, as its manifest names it\n";
    EXPECT_EQ(resumed.err.find(line) != std::string::npos, n != 7) << n << "\n" << resumed.err;
  }
}

TEST(Census, ArgumentErrorsAreOneLine) {
  struct error_case {
    std::vector<std::string> args;
    std::string err;
  };
  const error_case cases[] = {
      {{"--census", "-q", "8", "-r", "2", "-n", "6"},
       "arcs: --census runs every n; it takes no -n (see arcs --help)\n"},
      {{"--census", "-q", "8"}, "arcs: --census needs -q and -r (see arcs --help)\n"},
      {{"--census", "-q", "3", "-r", "3"}, "arcs: no n from r + 3 = 6 to q + 2 = 5\n"},
      {{"--census", "-q", "6", "-r", "2"},
       "arcs: q = 6 is not accepted (accepted: a field order: 2, 3, 4, 5, 7, 8, 9, 11, 13, 16, "
       "17, 19, 23, 25, 27, 29, 31 or 32)\n"},
  };
  for (const error_case& e : cases) {
    run_dir dir;
    const run_result run = run_program(dir, e.args, "");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, e.err);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(dir.files().empty());
  }
}

}  // namespace
