// Arc list files: the exact bytes of the header, records, end row and the
// two end forms with the writer's own count; reading back whatever the white
// space, the header returned as a value; the two-part record counter; the
// stage figures; damaged lists reported by name; and a writer that puts a
// list in place only once it is complete. Every test runs in a fresh
// temporary directory.

#include "arclist/arclist.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/errors.h"

namespace arcs {
namespace {

namespace fs = std::filesystem;

using rows_of = std::vector<std::vector<int>>;

arc_matrix matrix_of(const rows_of& rows) {
  arc_matrix a{};
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (std::size_t j = 0; j < rows[i].size(); ++j) a[i][j] = rows[i][j];
  return a;
}

rows_of rows_from(const arc_matrix& a, int k, int m) {
  rows_of rows(k, std::vector<int>(m));
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < m; ++j) rows[i][j] = a[i][j];
  return rows;
}

class ListFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::current_path();
    directory_ = std::make_unique<test::temporary_directory>("arclist_test");
    dir_ = directory_->path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(home_);
    directory_.reset();
  }

  static std::string contents(const std::string& name) { return test::read_file(name); }
  static void put_file(const std::string& name, const std::string& text) { test::write_file(name, text); }
  // The names in the directory, sorted.
  std::vector<std::string> entries() const { return test::directory_entries(dir_); }
  // Reads the records of a whole list with the shape of its header, which
  // it leaves in `header`; the reader's count agrees with what it returned.
  static std::vector<rows_of> read_list(const std::string& name, list_header& header) {
    list_reader in(name);
    header = in.read_list_header();
    EXPECT_EQ(in.header(), header);
    std::vector<rows_of> records;
    arc_matrix a{};
    while (in.read_record(a)) records.push_back(rows_from(a, header.rows, header.columns()));
    EXPECT_EQ(in.records(), static_cast<long long>(records.size()));
    return records;
  }

  fs::path home_;
  std::unique_ptr<test::temporary_directory> directory_;
  fs::path dir_;
};

const rows_of seeds[] = {
    {{1, 1, 1}, {1, 2, 3}},
    {{1, 1, 1}, {1, 2, 4}},
    {{1, 1, 1}, {1, 2, 5}},
};

const char seed_work_file[] =
    "7\n5\n2\n\n"
    "  1   1   1 \n  1   2   3 \n\n"
    "  1   1   1 \n  1   2   4 \n\n"
    "  1   1   1 \n  1   2   5 \n\n"
    "  0   0   0 \n\n3\n";

const char arc_7_1_5[] =
    "7\n5\n2\n\n"
    "  1  1  1\n  1  2  3\n\n"
    "  0  0  0\n\n1\n";

TEST_F(ListFiles, SeedWorkFileOfGf7ByteForByte) {
  list_writer out("work.txt", value_format::seed);
  out.write_list_header({7, 5, 2});
  for (const rows_of& s : seeds) out.write_record(matrix_of(s));
  EXPECT_EQ(out.counter().value(), 3);
  out.write_list_end();
  out.commit();
  EXPECT_EQ(contents("work.txt"), seed_work_file);
}

TEST_F(ListFiles, CountedListOfGf7ByteForByte) {
  EXPECT_EQ(list_name(list_kind::arc, 7, 1, 5), "arc-7-1-5.txt");
  list_writer out(list_name(list_kind::arc, 7, 1, 5));
  out.write_list_header({7, 5, 2});
  EXPECT_EQ(out.header(), (list_header{7, 5, 2}));
  out.write_record(matrix_of(seeds[0]));
  out.write_list_end(list_end::plain);
  out.commit();
  EXPECT_EQ(contents("arc-7-1-5.txt"), arc_7_1_5);
}

TEST_F(ListFiles, BothExamplesReadBack) {
  put_file("work.txt", seed_work_file);
  put_file("arc-7-1-5.txt", arc_7_1_5);
  list_header header;
  EXPECT_EQ(read_list("work.txt", header), std::vector<rows_of>(std::begin(seeds), std::end(seeds)));
  EXPECT_EQ(header, (list_header{7, 5, 2}));
  EXPECT_EQ(header.columns(), 3);
  header = {};
  EXPECT_EQ(read_list("arc-7-1-5.txt", header), std::vector<rows_of>{seeds[0]});
  EXPECT_EQ(header, (list_header{7, 5, 2}));
}

TEST(ListNames, AreThePrefixAndThreeNumbers) {
  EXPECT_EQ(list_name(list_kind::arc, 7, 2, 6), "arc-7-2-6.txt");
  EXPECT_EQ(list_name(list_kind::archo, 32, 7, 34), "archo-32-7-34.txt");
  EXPECT_EQ(list_name(list_kind::complete, 11, 3, 12), "complete-11-3-12.txt");
  EXPECT_EQ(list_name(list_kind::completo, 9, 2, 10), "completo-9-2-10.txt");
}

// The count line is the writer's own count, here of records handed on
// already formatted (none of whose text is written).
TEST_F(ListFiles, EndFormsAfterTheEndRow) {
  struct case_ {
    list_end end;
    long long count;
    const char* tail;
  };
  const case_ cases[] = {
      {list_end::plain, 0, "\n\n0\n"},
      {list_end::plain, 17, "\n\n17\n"},
      {list_end::plain, 12345, "\n\n12345\n"},
      {list_end::plain, 1000000000, "\n\n1000000000\n"},
      {list_end::plain, 2999999999LL, "\n\n2999999999\n"},
      {list_end::plain, 3000000123LL, "\n\n3000000123\n"},
      {list_end::plain, 5000000000LL, "\n\n5000000000\n"},
      {list_end::archo, 0, "\n\n\n0\n"},
      {list_end::archo, 4, "\n\n\n4\n"},
      {list_end::archo, 1000000005, "\n\n\n1000000005\n"},
  };
  for (const case_& c : cases) {
    {
      list_writer out("list.txt");
      out.write_list_header({5, 4, 2});
      out.write_formatted("", 0, c.count);
      EXPECT_EQ(out.counter().value(), c.count);
      out.write_list_end(c.end);
      out.commit();
    }
    EXPECT_EQ(contents("list.txt"), std::string("5\n4\n2\n\n  0  0") + c.tail) << c.tail;
  }
}

// Two writers open at once each count only their own records, whether
// written one by one or handed on formatted.
TEST_F(ListFiles, EachWriterCountsItsOwnRecords) {
  {
    list_writer first("first.txt");
    list_writer second("second.txt", value_format::seed);
    first.write_list_header({7, 5, 2});
    second.write_list_header({7, 5, 2});
    for (const rows_of& s : seeds) first.write_record(matrix_of(s));
    char text[record_text_size];
    const std::size_t size =
        format_record(2, 3, matrix_of(seeds[2]), value_format::seed, text);
    second.write_record(matrix_of(seeds[0]));
    second.write_record(matrix_of(seeds[1]));
    second.write_formatted(text, size, 1);
    first.write_record(matrix_of(seeds[0]));
    EXPECT_EQ(first.counter().value(), 4);
    EXPECT_EQ(second.counter().value(), 3);
    first.write_list_end();
    second.write_list_end();
    first.commit();
    second.commit();
  }
  EXPECT_EQ(contents("second.txt"), seed_work_file);
  list_header header;
  EXPECT_EQ(read_list("first.txt", header).size(), 4u);
  list_reader in("first.txt");
  in.read_list_header();
  arc_matrix a{};
  while (in.read_record(a)) {
  }
  EXPECT_EQ(in.read_list_end(), 4);
}

// A stage's figures gain the records and bytes of the lists given them.
TEST_F(ListFiles, StageFiguresGainWhatTheListsReadAndWrite) {
  stage_stats stats;
  {
    list_writer out("work.txt", value_format::seed, &stats);
    out.write_list_header({7, 5, 2});
    out.write_record(matrix_of(seeds[0]));
    char text[2 * record_text_size];
    std::size_t size = format_record(2, 3, matrix_of(seeds[1]), value_format::seed, text);
    size += format_record(2, 3, matrix_of(seeds[2]), value_format::seed, text + size);
    out.write_formatted(text, size, 2);
    out.write_list_end();
    out.commit();
  }
  const long long bytes = static_cast<long long>(std::string(seed_work_file).size());
  EXPECT_EQ(contents("work.txt"), seed_work_file);
  EXPECT_EQ(stats.records_written.load(), 3);
  EXPECT_EQ(stats.bytes_written.load(), bytes);
  EXPECT_EQ(stats.records_read.load(), 0);
  {
    list_reader in("work.txt", &stats);
    in.read_list_header();
    arc_matrix a{};
    while (in.read_record(a)) {
    }
    in.read_list_end();
  }
  EXPECT_EQ(stats.records_read.load(), 3);
  EXPECT_EQ(stats.bytes_read.load(), bytes);
  EXPECT_EQ(stats.records_written.load(), 3);
}

TEST_F(ListFiles, EmptyListIsHeaderEndRowAndCountZero) {
  {
    list_writer out("arc-5-1-4.txt");
    out.write_list_header({5, 4, 2});
    out.write_list_end();
    out.commit();
  }
  EXPECT_EQ(contents("arc-5-1-4.txt"), "5\n4\n2\n\n  0  0\n\n0\n");
  list_header header;
  EXPECT_TRUE(read_list("arc-5-1-4.txt", header).empty());
  EXPECT_EQ(header.order, 5);
}

// Lists of every shape the format allows, in both value formats.
TEST_F(ListFiles, RandomRecordsRoundTrip) {
  struct case_ {
    int order;
    int k;
    int m;
  };
  const case_ cases[] = {{2, 2, 2}, {7, 2, 3}, {7, 3, 3}, {32, 10, 31}, {31, 8, 24},
                         {9, 4, 6},  {25, 2, 31}, {11, 10, 2}};
  std::mt19937 rng(3);
  for (const case_& c : cases)
    for (value_format format : {value_format::plain, value_format::seed}) {
      std::uniform_int_distribution<int> element(1, c.order - 1);
      std::vector<rows_of> records(5, rows_of(c.k, std::vector<int>(c.m)));
      for (rows_of& r : records)
        for (auto& row : r)
          for (int& v : row) v = element(rng);
      {
        list_writer out("list.txt", format);
        out.write_list_header({c.order, c.k + c.m, c.k});
        for (const rows_of& r : records) out.write_record(matrix_of(r));
        out.write_list_end();
        out.commit();
      }
      // Every value takes three characters, four in the seed format.
      std::istringstream lines(contents("list.txt"));
      std::string line;
      for (int i = 0; i < 4; ++i) std::getline(lines, line);
      std::getline(lines, line);
      EXPECT_EQ(line.size(), static_cast<std::size_t>(c.m * (format == value_format::seed ? 4 : 3)));
      list_header header;
      EXPECT_EQ(read_list("list.txt", header), records) << "q = " << c.order << ", k = " << c.k;
      EXPECT_EQ(header, (list_header{c.order, c.k + c.m, c.k}));
    }
}

// Only the order of the numbers matters.
TEST_F(ListFiles, RecordsParseWhateverTheWhiteSpace) {
  const char* texts[] = {
      "5\n4\n2\n\n  1  1\n  1  3\n\n  2  4\n  3  2\n\n  0  0\n\n2\n",
      "5 4 2 1 1 1 3 2 4 3 2 0 0 2",
      "5\r\n4\r\n2\r\n\r\n  1  1\r\n  1  3\r\n\r\n  2  4\r\n  3  2\r\n\r\n  0  0\r\n\r\n2\r\n",
      "\t5\t4\n\n\n2 1\t1\n1\n3\f2\v4 3     2\n0",
      "  5\n4\n2\n\n  1   1 \n  1   3 \n\n  2   4 \n  3   2 \n\n  0   0 \n\n2\n",
  };
  const std::vector<rows_of> expected = {{{1, 1}, {1, 3}}, {{2, 4}, {3, 2}}};
  for (const char* text : texts) {
    put_file("list.txt", text);
    list_header header;
    EXPECT_EQ(read_list("list.txt", header), expected) << text;
    EXPECT_EQ(header, (list_header{5, 4, 2}));
  }
}

// Text laid out as the writer writes it is read by a fast path, any other
// layout by the general parser: the same records and, for the same damage,
// the same error, wherever the reader's buffer of 64 KiB ends.
TEST_F(ListFiles, RecordsAsWrittenReadAsInAnyOtherLayout) {
  const int q = 13, k = 3, m = 5;
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> element(1, q - 1);
  std::vector<rows_of> records(4000, rows_of(k, std::vector<int>(m)));
  for (rows_of& r : records)
    for (auto& row : r)
      for (int& v : row) v = element(rng);
  {
    list_writer out("list.txt");
    out.write_list_header({q, k + m, k});
    for (const rows_of& r : records) out.write_record(matrix_of(r));
    out.write_list_end();
    out.commit();
  }
  const std::string written = contents("list.txt");
  const std::size_t header_size = written.find("\n\n") + 2;
  const std::size_t row_size = 3 * m + 1, record_size = k * row_size + 1;
  // The outcome of reading `text`: its records, or the reader's message.
  auto outcome = [&](const std::string& text) {
    put_file("list.txt", text);
    try {
      list_header header;
      std::string values;
      for (const rows_of& r : read_list("list.txt", header))
        for (const auto& row : r)
          for (const int v : row) values += std::to_string(v) + ' ';
      return values;
    } catch (const error& e) {
      if (e.kind() != error_kind::list) throw;
      return std::string(e.what());
    }
  };
  struct damage {
    const char* what;
    const char* value;  // three characters in place of one entry
    std::size_t record, row, column;
  };
  const damage damages[] = {
      {"none", nullptr, 0, 0, 0},
      {"0 inside a record", "  0", 2500, 1, 3},
      {"q inside a record", " 13", 1200, 2, 4},
      {"q inside the record across the buffer's end", " 13", 1337, 2, 4},
      {"99 as a record's first entry", " 99", 3999, 0, 0},
      {"a letter", "  x", 1500, 2, 0},
      {"a sign", " -1", 2, 1, 1},
      {"the end row early", "  0", 3000, 0, 0},
  };
  for (const damage& d : damages) {
    SCOPED_TRACE(d.what);
    std::string text = written;
    if (d.value)
      text.replace(header_size + d.record * record_size + d.row * row_size + 3 * d.column, 3,
                   d.value);
    // The same numbers with a space before every line feed.
    std::string spaced;
    for (const char c : text) {
      if (c == '\n') spaced += ' ';
      spaced += c;
    }
    const std::string expected = outcome(spaced);
    EXPECT_EQ(outcome(text), expected);
    if (!d.value) {
      list_header header;
      put_file("list.txt", text);
      EXPECT_EQ(read_list("list.txt", header), records);
    }
  }
}

// The reader stops at the end row's first 0: the rest is never read.
TEST_F(ListFiles, NothingAfterTheFirstZeroOfTheEndRowIsRead) {
  for (const char* text : {"7 5 2\n  0 garbage", "7 5 2\n 1 1 1 1 2 3\n 0", "7 5 2 0 0 0 \n\n x"}) {
    put_file("list.txt", text);
    list_header header;
    EXPECT_NO_THROW(read_list("list.txt", header)) << text;
  }
}

TEST_F(ListFiles, HeaderAtTheLimitsIsAccepted) {
  struct case_ {
    const char* text;
    int order;
    int points;
    int k;
  };
  const case_ cases[] = {
      {"7 4 2 0 0", 7, 4, 2},
      {"32 41 10 0 0", 32, 41, 10},
      {"32 33 2 0", 32, 33, 2},
      {"2 12 10 0", 2, 12, 10},
  };
  // The widest record the buffers hold.
  put_file("wide.txt", "32 " + std::to_string(max_columns + 2) + " 2 0");
  list_header wide;
  EXPECT_NO_THROW(wide = list_reader("wide.txt").read_list_header());
  EXPECT_EQ(wide.columns(), max_columns);
  for (const case_& c : cases) {
    put_file("list.txt", c.text);
    list_reader in("list.txt");
    list_header header;
    EXPECT_NO_THROW(header = in.read_list_header()) << c.text;
    EXPECT_EQ(header, (list_header{c.order, c.points, c.k})) << c.text;
  }
}

// Headers of a list whose records could not be held, or of a field that is
// not supported: the header itself is refused, whatever follows it.
TEST_F(ListFiles, HeaderOutsideTheLimitsIsRefused) {
  struct case_ {
    const char* what;
    int order;
    int points;
    int k;
  };
  const case_ cases[] = {
      {"k = 1", 7, 3, 1},
      {"k = 0", 7, 3, 0},
      {"k = -1", 7, 3, -1},
      {"k = 11", 31, 13, 11},
      {"m = 1", 7, 3, 2},
      {"m = 0", 7, 2, 2},
      {"fewer points than rows", 7, 2, 3},
      {"m one above the widest record", 32, 2 + max_columns + 1, 2},
      {"q = 6", 6, 5, 2},
      {"q = 0", 0, 5, 2},
      {"q = 1", 1, 5, 2},
      {"q = 33", 33, 5, 2},
      {"q = -7", -7, 5, 2},
      {"q = 30", 30, 5, 2},
  };
  const std::string name = "arc-7-1-5.txt";
  for (const case_& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = std::to_string(c.order) + "\n" + std::to_string(c.points) + "\n" +
                       std::to_string(c.k) + "\n\n";
    for (int j = 0; j < std::max(c.points - c.k, 1); ++j) text += "  0";
    text += "\n\n0\n";
    put_file(name, text);
    list_reader in(name);
    try {
      in.read_list_header();
      ADD_FAILURE() << "header accepted";
    } catch (const error& e) {
      if (e.kind() != error_kind::list) throw;
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
    }
  }
}

// Damaged lists: a list_error whose message names the file.
TEST_F(ListFiles, DamagedListsAreReportedByName) {
  struct case_ {
    const char* what;
    const char* text;  // nullptr: no such file
  };
  const case_ cases[] = {
      {"missing file", nullptr},
      {"empty file", ""},
      {"0 inside a record", "7\n5\n2\n\n  1  1  1\n  1  0  3\n\n  0  0  0\n\n1\n"},
      {"q inside a record", "7\n5\n2\n\n  1  1  1\n  1  2  7\n\n  0  0  0\n\n1\n"},
      {"q as first entry", "7\n5\n2\n\n  7  1  1\n  1  2  3\n\n  0  0  0\n\n1\n"},
      {"above q as first entry", "7\n5\n2\n\n  8  1  1\n  1  2  3\n\n  0  0  0\n\n1\n"},
      {"negative entry", "7\n5\n2\n\n  1  1  1\n  1 -2  3\n\n  0  0  0\n\n1\n"},
      {"huge entry", "7\n5\n2\n\n  1  1  1\n  1  2  99999999999999999999\n\n  0  0  0\n\n1\n"},
      {"second record out of range", "7\n5\n2\n\n  1  1  1\n  1  2  3\n\n  1  1  1\n  1  2 12\n\n  0  0  0\n\n2\n"},
      {"header cut short", "7\n5\n"},
      {"no records and no end row", "7\n5\n2\n\n"},
      {"record cut short", "7\n5\n2\n\n  1  1  1\n  1  2"},
      {"no end row", "7\n5\n2\n\n  1  1  1\n  1  2  3\n\n"},
      {"text in the header", "7\nfive\n2\n\n"},
      {"text for q", "seven\n5\n2\n\n"},
      {"text in a record", "7\n5\n2\n\n  1  1  1\n  1  a  3\n\n  0  0  0\n\n1\n"},
      {"text as first entry", "7\n5\n2\n\n  #  1  1\n  1  2  3\n\n  0  0  0\n\n1\n"},
  };
  const std::string name = "arc-7-1-5.txt";
  for (const case_& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(name);
    if (c.text) put_file(name, c.text);
    try {
      list_header header;
      read_list(name, header);
      ADD_FAILURE() << "no list_error";
    } catch (const error& e) {
      if (e.kind() != error_kind::list) throw;
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
    }
  }
}

// The end of a list read back: the rest of the end row and the count line.
TEST_F(ListFiles, EndRowAndCountLineReadBack) {
  struct case_ {
    const char* what;
    std::string text;
    long long count;  // -1: a list_error
  };
  const std::string header = "7\n5\n2\n\n  1  1  1\n  1  2  3\n\n";
  const case_ cases[] = {
      {"seed work file", seed_work_file, 3},
      {"counted list", arc_7_1_5, 1},
      {"archo list", header + "  0  0  0\n\n\n1\n", 1},
      {"count above 10^9", header + "  0  0  0\n\n1000000123\n", 1000000123},
      {"no line end after the count", header + "  0  0  0\n\n1", 1},
      {"white space after the count", header + "  0  0  0\n\n1\n\n  \n", 1},
      {"end row with a nonzero entry", header + "  0  3  0\n\n1\n", -1},
      {"end row cut short", header + "  0  0", -1},
      {"no count line", header + "  0  0  0\n\n", -1},
      {"text for the count", header + "  0  0  0\n\nmany\n", -1},
      {"text after the count", header + "  0  0  0\n\n1\nmore\n", -1},
  };
  for (const case_& c : cases) {
    SCOPED_TRACE(c.what);
    put_file("list.txt", c.text);
    list_reader in("list.txt");
    in.read_list_header();
    arc_matrix a{};
    while (in.read_record(a)) {
    }
    if (c.count >= 0) {
      EXPECT_EQ(in.read_list_end(), c.count);
    } else {
      EXPECT_ERROR(in.read_list_end(), arcs::error_kind::list);
    }
  }
}

// A list left by an earlier run counts as done only when it is whole and
// matches the expected header.
TEST_F(ListFiles, CompleteListRecords) {
  struct case_ {
    const char* what;
    const char* text;  // nullptr: no such file
    long long expected;
  };
  const case_ cases[] = {
      {"whole list", arc_7_1_5, 1},
      {"whole work file", seed_work_file, 3},
      {"empty list", "7\n5\n2\n\n  0  0  0\n\n0\n", 0},
      {"no such file", nullptr, not_complete},
      {"count line disagrees", "7\n5\n2\n\n  1  1  1\n  1  2  3\n\n  0  0  0\n\n2\n", not_complete},
      {"cut short in a record", "7\n5\n2\n\n  1  1  1\n  1  2", not_complete},
      {"cut short before the count", "7\n5\n2\n\n  1  1  1\n  1  2  3\n\n  0  0  0\n", not_complete},
      {"damaged header", "7\nfive\n2\n", not_complete},
  };
  for (const case_& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove("list.txt");
    if (c.text) put_file("list.txt", c.text);
    EXPECT_EQ(complete_list_records("list.txt", {7, 5, 2}), c.expected);
  }
  put_file("list.txt", arc_7_1_5);
  EXPECT_EQ(complete_list_records("list.txt", {5, 5, 2}), not_complete) << "other field";
  EXPECT_EQ(complete_list_records("list.txt", {7, 6, 2}), not_complete) << "other arc size";
  EXPECT_EQ(complete_list_records("list.txt", {7, 5, 3}), not_complete) << "other row count";
}

TEST(RecordCounter, CountsUnitsThenBillions) {
  struct case_ {
    int billions, units;
    int billions_after, units_after;
  };
  const case_ cases[] = {
      {0, 0, 0, 1},         {0, 5, 0, 6},         {0, 999999998, 0, 999999999},
      {0, 999999999, 1, 0}, {1, 999999999, 2, 0}, {7, 0, 7, 1},
  };
  for (const case_& c : cases) {
    record_counter counter{c.billions, c.units};
    counter.count_record();
    EXPECT_EQ(counter.count_billions, c.billions_after);
    EXPECT_EQ(counter.count_units, c.units_after);
  }
  const record_counter fresh;
  EXPECT_EQ(fresh.count_billions, 0);
  EXPECT_EQ(fresh.count_units, 0);
}

// of(n) splits n at 10^9 and value() joins the parts again.
TEST(RecordCounter, OfAndValueAreInverse) {
  struct case_ {
    long long count;
    int billions, units;
  };
  const case_ cases[] = {
      {0, 0, 0},          {17, 0, 17},         {999999999, 0, 999999999},
      {1000000000, 1, 0}, {1000000001, 1, 1},  {2999999999LL, 2, 999999999},
      {5012345678LL, 5, 12345678},
  };
  for (const case_& c : cases) {
    const record_counter counter = record_counter::of(c.count);
    EXPECT_EQ(counter.count_billions, c.billions) << c.count;
    EXPECT_EQ(counter.count_units, c.units) << c.count;
    EXPECT_EQ(counter.value(), c.count);
  }
}

TEST(RecordCounter, FormatPadsTheUnitsToNineDigitsOnceThereAreBillions) {
  struct case_ {
    int billions, units;
    const char* text;
  };
  const case_ cases[] = {
      {0, 0, "0"},           {0, 5, "5"},           {0, 999999999, "999999999"},
      {1, 0, "1000000000"},  {1, 123, "1000000123"}, {2, 999999999, "2999999999"},
      {1, 10, "1000000010"}, {5, 12345678, "5012345678"}, {2147483647, 1, "2147483647000000001"},
  };
  for (const case_& c : cases) EXPECT_EQ(format_count(record_counter{c.billions, c.units}), c.text);
}

// ---- the writer: a list appears under its name only once it is complete ----

TEST_F(ListFiles, ListAppearsOnlyOnCommit) {
  {
    list_writer out("arc-7-1-5.txt");
    out.write_list_header({7, 5, 2});
    out.write_record(matrix_of(seeds[0]));
    out.write_list_end();
    const std::vector<std::string> before = entries();
    ASSERT_EQ(before.size(), 1u);
    EXPECT_NE(before[0], "arc-7-1-5.txt");  // written under a temporary name
    out.commit();
    EXPECT_EQ(entries(), std::vector<std::string>{"arc-7-1-5.txt"});
  }
  EXPECT_EQ(entries(), std::vector<std::string>{"arc-7-1-5.txt"});
  EXPECT_EQ(contents("arc-7-1-5.txt"), arc_7_1_5);
}

TEST_F(ListFiles, CommitReplacesAnOlderList) {
  put_file("arc-7-1-5.txt", "old contents\n");
  {
    list_writer out("arc-7-1-5.txt");
    out.write_list_header({7, 5, 2});
    out.write_record(matrix_of(seeds[0]));
    out.write_list_end();
    EXPECT_EQ(contents("arc-7-1-5.txt"), "old contents\n");
    out.commit();
  }
  EXPECT_EQ(contents("arc-7-1-5.txt"), arc_7_1_5);
  EXPECT_EQ(entries(), std::vector<std::string>{"arc-7-1-5.txt"});
}

TEST_F(ListFiles, WriterWithoutCommitLeavesNoFile) {
  {
    list_writer out("work.txt", value_format::seed);
    out.write_list_header({7, 5, 2});
    out.write_record(matrix_of(seeds[0]));
  }
  EXPECT_TRUE(entries().empty());
  {
    list_writer out("work.txt");  // nothing written at all
  }
  EXPECT_TRUE(entries().empty());
}

TEST_F(ListFiles, WriterWithoutCommitKeepsTheExistingList) {
  put_file("work.txt", seed_work_file);
  {
    list_writer out("work.txt");
    out.write_list_header({7, 5, 2});
    out.write_record(matrix_of(seeds[1]));
    out.write_list_end();
  }
  EXPECT_EQ(entries(), std::vector<std::string>{"work.txt"});
  EXPECT_EQ(contents("work.txt"), seed_work_file);
}

// The temporary file cannot be created: a directory stands in its way.
TEST_F(ListFiles, WriterThatCannotCreateItsFileReportsItByName) {
  put_file("work.txt", seed_work_file);
  fs::create_directory("work.txt.tmp");
  try {
    list_writer out("work.txt");
    out.write_list_header({7, 5, 2});
    out.write_list_end();
    out.commit();
    ADD_FAILURE() << "no list_error";
  } catch (const error& e) {
    if (e.kind() != error_kind::list) throw;
    EXPECT_NE(std::string(e.what()).find("work.txt"), std::string::npos) << e.what();
  }
  EXPECT_EQ(contents("work.txt"), seed_work_file);
  fs::remove("work.txt.tmp");
  EXPECT_EQ(entries(), std::vector<std::string>{"work.txt"});
}

// Writes that fail (a file size limit of 100 bytes stands for a full disk):
// reported by name, whether they fail on a record or at the final flush, and
// the older list stays as it was.
TEST_F(ListFiles, WriteFailureIsReportedAndKeepsTheExistingList) {
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto ignored_signal = std::signal(SIGXFSZ, SIG_IGN);
  for (int records : {1, 5000}) {
    SCOPED_TRACE(records);
    put_file("arc-7-1-5.txt", arc_7_1_5);
    rlimit small = before;
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const arc_matrix big = matrix_of(rows_of(10, std::vector<int>(31, 6)));
    try {
      list_writer out("arc-7-1-5.txt");
      out.write_list_header({7, 41, 10});
      for (int i = 0; i < records; ++i) out.write_record(big);
      out.write_list_end();
      out.commit();
      ADD_FAILURE() << "no list_error";
    } catch (const error& e) {
      if (e.kind() != error_kind::list) throw;
      EXPECT_NE(std::string(e.what()).find("arc-7-1-5.txt"), std::string::npos) << e.what();
    }
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
    EXPECT_EQ(contents("arc-7-1-5.txt"), arc_7_1_5);
    EXPECT_EQ(entries(), std::vector<std::string>{"arc-7-1-5.txt"});
  }
  std::signal(SIGXFSZ, ignored_signal);
}

// A writer that hashes its text (one a checkpoint counts) checks at the end
// that the records its text holds are those it counts: a list written on
// from a mark that counts one record too many is refused, not put in place.
TEST_F(ListFiles, AHashedListWhoseTextDisagreesWithItsCountIsNotPutInPlace) {
  const arc_matrix a = matrix_of(rows_of{{1, 1, 1}, {1, 2, 3}});
  {
    list_writer out("arc-7-1-5.txt");
    out.hash_text(sha256());
    out.write_list_header({7, 5, 2});
    out.write_record(a);
    out.write_list_end();
    out.commit();
  }
  EXPECT_EQ(contents("arc-7-1-5.txt"), arc_7_1_5);
  list_writer out("arc-7-2-6.txt");
  out.hash_text(sha256(), 1);  // as if a record the writer does not count came before
  out.write_list_header({7, 5, 2});
  out.write_record(a);
  try {
    out.write_list_end();
    ADD_FAILURE() << "no list_error";
  } catch (const error& e) {
    if (e.kind() != error_kind::list) throw;
    EXPECT_NE(std::string(e.what()).find("arc-7-2-6.txt: its text holds 2 records, not the 1 it counts"),
              std::string::npos)
        << e.what();
  }
}

// The empty lines of text cut into any pieces are those of the text whole,
// counted a character at a time: a pair of line feeds is one, a third in a
// row starts the next pair. Random text of few letters, many line feeds and
// runs of them, cut at random places (pairs and runs across the cuts).
TEST(LineFeedPairs, AreThoseOfTheTextWholeWhereverItIsCut) {
  std::mt19937 random(27);
  for (int round = 0; round < 400; ++round) {
    std::string text(std::uniform_int_distribution<int>(0, 2000)(random), 'x');
    const int feeds = std::uniform_int_distribution<int>(1, 9)(random);
    for (char& c : text)
      if (std::uniform_int_distribution<int>(0, 9)(random) < feeds) c = '\n';
    long long expected = 0;
    bool open = false;
    for (char c : text) {
      const bool pair = c == '\n' && open;
      expected += pair;
      open = c == '\n' && !pair;
    }
    line_feed_pairs pieces;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t size = std::min<std::size_t>(
          text.size() - at, std::uniform_int_distribution<int>(0, round % 2 ? 3 : 700)(random));
      pieces.add(text.data() + at, size);
      at += size;
    }
    ASSERT_EQ(pieces.pairs(), expected) << "round " << round;
  }
}

// A digest of text given in pieces of any size, across its blocks and
// asked for in between, is the SHA-256 and the empty lines of the whole.
TEST(TextDigest, IsTheHashAndTheEmptyLinesOfAllTheTextAdded) {
  std::mt19937 random(5);
  std::string text;
  for (int i = 0; text.size() < (std::size_t{9} << 20); ++i)
    text += i % 3 ? "1 2 3\n4 5 6\n\n" : "x\n";
  text_digest digest(sha256(), 1);
  std::size_t at = 0;
  for (int piece = 0; at < text.size(); ++piece) {
    const std::size_t size = std::min<std::size_t>(
        text.size() - at, std::uniform_int_distribution<std::size_t>(0, piece % 2 ? 100 : 3 << 20)(random));
    digest.add(text.data() + at, size);
    at += size;
    if (piece % 5 == 0) {
      const std::string so_far = text.substr(0, at);
      ASSERT_EQ(digest.hex_so_far(), sha256_hex(so_far)) << at;
      line_feed_pairs pairs(1);
      pairs.add(so_far.data(), so_far.size());
      ASSERT_EQ(digest.empty_lines(), pairs.pairs()) << at;
    }
  }
  EXPECT_EQ(digest.hex_so_far(), sha256_hex(text));
}

}  // namespace
}  // namespace arcs
