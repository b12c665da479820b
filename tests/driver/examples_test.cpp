// Small whole runs worked out by hand, compared byte for byte: the standard
// output and the lists (and work files) whose records are known. Every other
// property of these runs is checked by check_accepted_run as well.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_program.h"
#include "whole_run.h"

namespace arcs::test {
namespace {

struct expected_file {
  std::string name;
  std::string text;
};

struct example {
  const char* what;
  run_case run;
  std::vector<std::string> args;
  std::string out;  // "" where only the lists are known
  std::vector<expected_file> files;
};

void PrintTo(const example& e, std::ostream* os) { *os << e.what; }

expected_file list_file(const std::string& name, list_style style, int q, int points, int rows,
                        std::vector<record> records) {
  return {name, format_list({q, points, rows, std::move(records), 0}, style)};
}

// Records of three rows under the rows (1 1 1) and (1 2 3).
record plane(int a, int b) { return make_record({{1, 1, 1}, {1, 2, 3}, {1, a, b}}); }
// Records of two rows: the line's points 0, infinity, 1 and the given ones.
record line(std::initializer_list<int> second_row) { return make_record({{1, 1, 1}, second_row}); }

// The one list of PG(1, 7) with five points and the seeds it comes from,
// exactly as written.
const char* const arc_7_1_5 =
    "7\n5\n2\n\n"
    "  1  1  1\n  1  2  3\n\n"
    "  0  0  0\n\n1\n";
const char* const seeds_7_5 =
    "7\n5\n2\n\n"
    "  1   1   1 \n  1   2   3 \n\n"
    "  1   1   1 \n  1   2   4 \n\n"
    "  1   1   1 \n  1   2   5 \n\n"
    "  0   0   0 \n\n3\n";

const std::string stage_1 = "dim1, phase1 - wait!...done\ndim1, phase2 - wait!...file size = ";

const example examples[] = {
    {"q 7 on the line with five points", {1, 7, 1, 5}, {},
     prompts + stage_1 + "1 records\n" + final_prompt,
     {{"work.txt", seeds_7_5}, {"arc-7-1-5.txt", arc_7_1_5}}},

    {"q 7 on the line with four points", {1, 7, 1, 4}, {},
     prompts + stage_1 + "2 records\n" + final_prompt,
     {list_file("work.txt", list_style::seed_work, 7, 4, 2,
                {make_record({{1, 1}, {1, 2}}), make_record({{1, 1}, {1, 3}}),
                 make_record({{1, 1}, {1, 6}})}),
      list_file("arc-7-1-4.txt", list_style::counted, 7, 4, 2,
                {make_record({{1, 1}, {1, 2}}), make_record({{1, 1}, {1, 3}})})}},

    // In labels: 2, 3, 4 are the elements 3, 2, 6; 2 and 3 stand for the
    // equianharmonic and the harmonic class.
    {"q 7 on the line with four points in the B-list", {2, 7, 1, 4}, {},
     prompts + stage_1 + "2 records\n" + final_prompt,
     {list_file("work.txt", list_style::seed_work, 7, 4, 2,
                {make_record({{1, 1}, {1, 2}}), make_record({{1, 1}, {1, 3}}),
                 make_record({{1, 1}, {1, 4}})}),
      list_file("arc-7-1-4.txt", list_style::counted, 7, 4, 2,
                {make_record({{1, 1}, {1, 2}}), make_record({{1, 1}, {1, 3}})})}},

    {"q 7 in the plane", {1, 7, 2, 6}, {},
     prompts + stage_1 +
         "1 records\n"
         "dim2, phase1 - wait!...done\n"
         "dim2, phase2 - wait!...file size = 3 records\n"
         "dim2, complete wait!...file size = 2 records\n" +
         final_prompt,
     {{"arc-7-1-5.txt", arc_7_1_5},
      list_file("work.txt", list_style::work, 7, 6, 3,
                {plane(3, 2), plane(3, 4), plane(3, 6), plane(4, 2), plane(5, 6)}),
      list_file("arc-7-2-6.txt", list_style::counted, 7, 6, 3, {plane(3, 2), plane(3, 4), plane(3, 6)}),
      list_file("complete-7-2-6.txt", list_style::counted, 7, 6, 3, {plane(3, 4), plane(3, 6)})}},

    {"q 7 in the plane on more threads than records", {1, 7, 2, 6}, {"-j", "32"},
     prompts + stage_1 +
         "1 records\n"
         "dim2, phase1 - wait!...done\n"
         "dim2, phase2 - wait!...file size = 3 records\n"
         "dim2, complete wait!...file size = 2 records\n" +
         final_prompt,
     {list_file("arc-7-2-6.txt", list_style::counted, 7, 6, 3, {plane(3, 2), plane(3, 4), plane(3, 6)}),
      list_file("complete-7-2-6.txt", list_style::counted, 7, 6, 3, {plane(3, 4), plane(3, 6)})}},

    {"q 7 in the plane in the B-list", {2, 7, 2, 6}, {},
     prompts + stage_1 +
         "1 records\n"
         "dim2, phase1 - wait!...done\n"
         "dim2, phase2 - wait!...file size = 3 records\n"
         "dim2, complete wait!...file size = 2 records\n" +
         final_prompt,
     {{"arc-7-1-5.txt", arc_7_1_5},
      list_file("work.txt", list_style::work, 7, 6, 3,
                {plane(3, 2), plane(3, 5), plane(4, 2), plane(4, 6), plane(5, 2)})}},

    {"q 7 in space", {1, 7, 3, 7}, {},
     prompts + stage_1 +
         "1 records\n"
         "dim2, phase1 - wait!...done\n"
         "dim2, phase2 - wait!...file size = 3 records\n"
         "dim3, phase1 - wait!...done\n"
         "dim3, phase2 - wait!...file size = 1 records\n"
         "dim3, complete wait!...file size = 0 records\n" +
         final_prompt,
     {{"arc-7-1-5.txt", arc_7_1_5},
      list_file("arc-7-2-6.txt", list_style::counted, 7, 6, 3, {plane(3, 2), plane(3, 4), plane(3, 6)}),
      list_file("work.txt", list_style::work, 7, 7, 4,
                {make_record({{1, 1, 1}, {1, 2, 3}, {1, 3, 2}, {1, 5, 6}})}),
      list_file("arc-7-3-7.txt", list_style::counted, 7, 7, 4,
                {make_record({{1, 1, 1}, {1, 2, 3}, {1, 3, 2}, {1, 5, 6}})}),
      list_file("complete-7-3-7.txt", list_style::counted, 7, 7, 4, {})}},

    {"q 4 hyperoval", {1, 4, 2, 6}, {},
     prompts + stage_1 +
         "1 records\n"
         "dim2, phase1 - wait!...done\n"
         "dim2, phase2 - wait!...file size = 1 records\n"
         "dim2, pgamma - wait!...file size = 1 records\n"
         "dim2, complete wait!...file size = 1 records\n"
         "dim2, completo wait!...file size = 1 records\n" +
         final_prompt,
     {list_file("arc-4-1-5.txt", list_style::counted, 4, 5, 2, {line({1, 2, 3})}),
      list_file("arc-4-2-6.txt", list_style::counted, 4, 6, 3, {plane(3, 2)}),
      list_file("archo-4-2-6.txt", list_style::archo, 4, 6, 3, {plane(3, 2)}),
      list_file("complete-4-2-6.txt", list_style::counted, 4, 6, 3, {plane(3, 2)}),
      list_file("completo-4-2-6.txt", list_style::counted, 4, 6, 3, {plane(3, 2)})}},

    {"q 8 in the plane", {1, 8, 2, 6}, {},
     prompts + stage_1 +
         "1 records\n"
         "dim2, phase1 - wait!...done\n"
         "dim2, phase2 - wait!...file size = 5 records\n"
         "dim2, pgamma - wait!...file size = 3 records\n"
         "dim2, complete wait!...file size = 3 records\n"
         "dim2, completo wait!...file size = 1 records\n" +
         final_prompt,
     {list_file("arc-8-1-5.txt", list_style::counted, 8, 5, 2, {line({1, 2, 3})}),
      list_file("work.txt", list_style::work, 8, 6, 3,
                {plane(3, 2), plane(3, 5), plane(3, 6), plane(4, 2), plane(4, 5), plane(5, 4),
                 plane(5, 7), plane(6, 4), plane(7, 2), plane(7, 4), plane(7, 6)}),
      list_file("arc-8-2-6.txt", list_style::counted, 8, 6, 3,
                {plane(3, 2), plane(3, 5), plane(3, 6), plane(5, 4), plane(7, 6)}),
      list_file("archo-8-2-6.txt", list_style::archo, 8, 6, 3, {plane(3, 2), plane(3, 5), plane(3, 6)}),
      list_file("complete-8-2-6.txt", list_style::counted, 8, 6, 3, {plane(3, 2), plane(5, 4), plane(7, 6)}),
      list_file("completo-8-2-6.txt", list_style::counted, 8, 6, 3, {plane(3, 2)})}},

    // The complete and completo counts are those of the B-list golden run of
    // the same answers: the number of classes does not depend on the labels.
    {"q 9 in the plane", {1, 9, 2, 6}, {},
     prompts + stage_1 +
         "2 records\n"
         "dim2, phase1 - wait!...done\n"
         "dim2, phase2 - wait!...file size = 7 records\n"
         "dim2, pgamma - wait!...file size = 6 records\n"
         "dim2, complete wait!...file size = 1 records\n"
         "dim2, completo wait!...file size = 1 records\n" +
         final_prompt,
     {list_file("arc-9-1-5.txt", list_style::counted, 9, 5, 2, {line({1, 2, 3}), line({1, 3, 4})}),
      list_file("arc-9-2-6.txt", list_style::counted, 9, 6, 3,
                {plane(3, 2), plane(3, 6), plane(3, 7), plane(4, 6), plane(4, 7), plane(8, 4),
                 make_record({{1, 1, 1}, {1, 3, 4}, {1, 4, 5}})}),
      list_file("archo-9-2-6.txt", list_style::archo, 9, 6, 3,
                {plane(3, 2), plane(3, 6), plane(4, 6), plane(4, 7), plane(8, 4),
                 make_record({{1, 1, 1}, {1, 3, 4}, {1, 4, 5}})})}},

    {"q 9 on the line with five points", {1, 9, 1, 5}, {}, "",
     {list_file("work.txt", list_style::seed_work, 9, 5, 2,
                {line({1, 2, 3}), line({1, 2, 5}), line({1, 3, 4}), line({1, 3, 5}), line({1, 5, 8})}),
      list_file("arc-9-1-5.txt", list_style::counted, 9, 5, 2, {line({1, 2, 3}), line({1, 3, 4})})}},

    {"q 8 on the line", {1, 8, 1, 5}, {},
     prompts + stage_1 +
         "1 records\n"
         "dim1, pgamma - wait!...file size = 1 records\n" +
         final_prompt,
     {list_file("work.txt", list_style::seed_work, 8, 5, 2,
                {line({1, 2, 3}), line({1, 2, 4}), line({1, 2, 6}), line({1, 3, 7})}),
      list_file("arc-8-1-5.txt", list_style::counted, 8, 5, 2, {line({1, 2, 3})}),
      list_file("archo-8-1-5.txt", list_style::archo, 8, 5, 2, {line({1, 2, 3})})}},
};

class worked_example : public testing::TestWithParam<example> {};

TEST_P(worked_example, runs_byte_for_byte) {
  const example& e = GetParam();
  run_dir dir;
  const run_result result = run_program(dir, e.args, answers(e.run.listing, e.run.q, e.run.r, e.run.n));
  EXPECT_EQ(check_accepted_run(e.run, dir, result), "");
  if (!e.out.empty()) {
    EXPECT_EQ(result.out, e.out);
  }
  for (const expected_file& file : e.files) EXPECT_EQ(dir.read(file.name), file.text) << file.name;
}

INSTANTIATE_TEST_SUITE_P(examples, worked_example, testing::ValuesIn(examples),
                         [](const auto& info) { return test_name(info.param.what); });

}  // namespace
}  // namespace arcs::test
