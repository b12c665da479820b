// The completeness pass: the exact "complete-" and "completo-" lists of the
// examples, the empty list, the extension found for an incomplete arc, and
// lists of random arcs against a direct test of every point of PG(r, q);
// the same list with one thread or several.

#include "passes/complete_pass.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "field/field.h"
#include "support/pass_support.h"
#include "support/reference.h"
#include "support/errors.h"

namespace {

using arcs::test::list_style;
using arcs::test::list_text;
using arcs::test::record_rows;
using arcs::test::under_123;

struct space_case {
  int q;
  int r;
  int points;
  bool with_minima = false;  // add every class of arcs of this size to the list
  bool curve = false;        // random arcs on the normal rational curve
};

class complete_pass_test : public arcs::test::pass_directory {
 protected:
  // Lists of random arcs in normal form: the complete list holds exactly
  // those to which no point of PG(r, q) can be added, in input order; for the
  // others the search's candidate column extends the arc.
  void check_random_lists(const std::vector<space_case>& cases, unsigned seed, int& complete_total,
                          int& incomplete_total) {
    for (int listing : {1, 2})
      for (const space_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "listing " << listing << " q " << c.q << " r " << c.r << " n " << c.points);
        const int k = c.r + 1, m = c.points - k;
        const arcs::test::field_model f(c.q, listing);
        std::mt19937 rng(seed++);
        std::vector<record_rows> input, expected;
        std::vector<arcs::arc_matrix> records;
        for (int t = 0; t < 6; ++t) {
          const arcs::test::arc pts = c.curve ? arcs::test::curve_arc(f, k, c.points, rng) : arcs::test::random_arc_points(f, k, c.points, rng);
          const arcs::arc_matrix a = arcs::test::random_record(f, pts, k, m, rng, t % 2 == 0);
          records.push_back(a);
          input.push_back(arcs::test::to_rows(a, k, m));
          if (arcs::test::complete_reference(f, a, k, m)) {
            expected.push_back(input.back());
            ++complete_total;
          } else {
            ++incomplete_total;
          }
        }
        // The class minima too, where they are quick to find: every class once.
        const std::vector<arcs::arc_matrix> minima =
            c.with_minima ? arcs::test::class_minima(f, k, m, false) : std::vector<arcs::arc_matrix>{};
        for (const arcs::arc_matrix& a : minima) {
          records.push_back(a);
          input.push_back(arcs::test::to_rows(a, k, m));
          if (arcs::test::complete_reference(f, a, k, m)) expected.push_back(input.back());
        }
        const std::string name = arcs::list_name(arcs::list_kind::arc, c.q, c.r, c.points);
        write(name, list_text(c.q, c.points, k, input, list_style::counted));
        const arcs::pass_context stage = run(listing, c.q);
        const arcs::record_counter count = arcs::complete_pass(stage, arcs::final_list::arc, c.r, c.points);
        EXPECT_EQ(read(arcs::list_name(arcs::list_kind::complete, c.q, c.r, c.points)),
                  list_text(c.q, c.points, k, expected, list_style::counted));
        EXPECT_EQ(count.value(), static_cast<long long>(expected.size()));

        // The column the search stops at is a point that extends the arc.
        arcs::record_minors minors;
        for (arcs::arc_matrix a : records) {
          const bool complete = arcs::test::complete_reference(f, a, k, m);
          EXPECT_EQ(arcs::is_complete(minors, stage.field, a, k, m), complete);
          EXPECT_EQ(arcs::is_complete(stage.field, a, k, m), complete);
          a[0][m] = 1;
          if (!arcs::extension_search(minors, stage.field, a, k, m)) continue;
          arcs::test::point extra{};
          for (int i = 0; i < k; ++i) extra[i] = f.code(a[i][m]);
          EXPECT_TRUE(arcs::test::extends(f, k, arcs::test::points_of(f, a, k, m), extra));
        }
      }
  }
};

#ifndef ARCS_SLOW_TESTS

struct completeness_case {
  const char* what;
  int q;
  int r;
  int points;
  arcs::final_list input_list;
  list_style input_kind;
  std::vector<record_rows> input;
  std::vector<int> complete;  // positions in the input
  const char* output;
};

TEST_F(complete_pass_test, the_examples_list_exactly_their_complete_arcs) {
  const std::vector<record_rows> plane8 =
      under_123({{1, 3, 2}, {1, 3, 5}, {1, 3, 6}, {1, 5, 4}, {1, 7, 6}});
  const std::vector<record_rows> hyperoval4 = {{{1, 1, 1}, {1, 2, 3}, {1, 3, 2}}};
  const completeness_case cases[] = {
      {"q 7 plane", 7, 2, 6, arcs::final_list::arc, list_style::counted, under_123({{1, 3, 2}, {1, 3, 4}, {1, 3, 6}}),
       {1, 2}, "complete-7-2-6.txt"},
      {"q 7 space", 7, 3, 7, arcs::final_list::arc, list_style::counted,
       {{{1, 1, 1}, {1, 2, 3}, {1, 3, 2}, {1, 5, 6}}}, {}, "complete-7-3-7.txt"},
      {"q 8 plane", 8, 2, 6, arcs::final_list::arc, list_style::counted, plane8, {0, 3, 4}, "complete-8-2-6.txt"},
      {"q 8 plane, archo", 8, 2, 6, arcs::final_list::archo, list_style::archo,
       {plane8[0], plane8[1], plane8[2]}, {0}, "completo-8-2-6.txt"},
      {"q 4 hyperoval", 4, 2, 6, arcs::final_list::arc, list_style::counted, hyperoval4, {0}, "complete-4-2-6.txt"},
      {"q 4 hyperoval, archo", 4, 2, 6, arcs::final_list::archo, list_style::archo, hyperoval4, {0},
       "completo-4-2-6.txt"},
      {"empty", 9, 2, 6, arcs::final_list::arc, list_style::counted, {}, {}, "complete-9-2-6.txt"},
      {"empty archo", 9, 2, 6, arcs::final_list::archo, list_style::archo, {}, {}, "completo-9-2-6.txt"},
  };
  for (const completeness_case& c : cases) {
    SCOPED_TRACE(c.what);
    const int k = c.r + 1;
    const char* prefix = c.input_list == arcs::final_list::archo ? "archo-" : "arc-";
    const std::string input = std::string(prefix) + std::to_string(c.q) + "-" +
                              std::to_string(c.r) + "-" + std::to_string(c.points) + ".txt";
    write(input, list_text(c.q, c.points, k, c.input, c.input_kind));
    const arcs::record_counter count = arcs::complete_pass(run(1, c.q), c.input_list, c.r, c.points);
    std::vector<record_rows> complete;
    for (int at : c.complete) complete.push_back(c.input[static_cast<std::size_t>(at)]);
    EXPECT_EQ(read(c.output), list_text(c.q, c.points, k, complete, list_style::counted));
    EXPECT_EQ(count.value(), static_cast<long long>(complete.size()));
  }
}

TEST_F(complete_pass_test, the_output_name_follows_the_input_prefix) {
  // The "arc-" list gives the "complete-" list, the "archo-" list the "completo-" list.
  const std::vector<record_rows> list = under_123({{1, 3, 2}});
  write("arc-11-2-6.txt", list_text(11, 6, 3, list, list_style::counted));
  write("archo-11-2-6.txt", list_text(11, 6, 3, list, list_style::archo));
  const arcs::pass_context stage = run(1, 11);
  arcs::complete_pass(stage, arcs::final_list::arc, 2, 6);
  EXPECT_TRUE(exists("complete-11-2-6.txt"));
  EXPECT_FALSE(exists("completo-11-2-6.txt"));
  arcs::complete_pass(stage, arcs::final_list::archo, 2, 6);
  EXPECT_TRUE(exists("completo-11-2-6.txt"));
}

TEST_F(complete_pass_test, an_order_without_a_field_touches_no_file) {
  // The final list names an order without a field.
  const std::string list = "14\n6\n3\n\n  1  1  1\n  1  2  3\n  1  3  2\n\n  0  0  0\n\n1\n";
  write("arc-7-2-6.txt", list);
  EXPECT_ERROR(arcs::complete_pass(run(1, 7), arcs::final_list::arc, 2, 6), arcs::error_kind::list);
  EXPECT_EQ(files(), std::vector<std::string>{"arc-7-2-6.txt"});
  EXPECT_EQ(read("arc-7-2-6.txt"), list);
}

TEST(extension_search, the_gf7_oval_piece_extends_by_1_5_6) {
  const arcs::field_context field = arcs::make_field(7, 1);
  arcs::record_minors minors;
  arcs::arc_matrix a = arcs::test::to_matrix({{1, 1, 1, 1}, {1, 2, 3, 0}, {1, 3, 2, 0}});
  EXPECT_TRUE(arcs::extension_search(minors, field, a, 3, 3));
  // The first candidate column in the order of the search.
  EXPECT_EQ(a[1][3], 5);
  EXPECT_EQ(a[2][3], 6);
  arcs::arc_matrix b = arcs::test::to_matrix({{1, 1, 1, 1}, {1, 2, 3, 0}, {1, 3, 4, 0}});
  EXPECT_FALSE(arcs::extension_search(minors, field, b, 3, 3));
}

// A conic of PG(2, q), q even, and its nucleus: the q + 2 points of a
// regular hyperoval, complete; the conic alone is extended by the nucleus.
// For q = 32 the hyperoval has 31 columns and the candidate column is the 32nd.
TEST_F(complete_pass_test, hyperovals_are_complete_and_their_conics_are_not) {
  for (int listing : {1, 2})
    for (int order : {4, 8, 16, 32}) {
      SCOPED_TRACE(testing::Message() << "listing " << listing << " q " << order);
      const arcs::test::field_model f(order, listing);
      // The conic y^2 = xz: (1, t, t^2) for every t and (0, 0, 1).
      arcs::test::arc hyperoval = {{1, 0, 0}, {0, 0, 1}, {1, 1, 1}};
      for (int t = 2; t < order; ++t) hyperoval.push_back({1, t, f.mul(t, t)});
      hyperoval.push_back({0, 1, 0});  // the nucleus of y^2 = xz
      const arcs::test::arc conic(hyperoval.begin(), hyperoval.end() - 1);
      std::vector<record_rows> input;
      for (const arcs::test::arc* pts : {static_cast<const arcs::test::arc*>(&hyperoval), &conic}) {
        const int m = static_cast<int>(pts->size()) - 3;
        const arcs::test::frame fr{0, 2, {1, 3}};
        arcs::arc_matrix a{};
        arcs::test::normal_form(f, *pts, 3, fr, a);
        ASSERT_EQ(arcs::test::complete_reference(f, a, 3, m), pts == &hyperoval);
        input.push_back(arcs::test::to_rows(a, 3, m));
      }
      for (int which = 0; which < 2; ++which) {
        const int points = order + 2 - which;
        write(arcs::list_name(arcs::list_kind::arc, order, 2, points),
                   list_text(order, points, 3, {input[static_cast<std::size_t>(which)]}, list_style::counted));
        arcs::complete_pass(run(listing, order), arcs::final_list::arc, 2, points);
        const std::vector<record_rows> expected =
            which == 0 ? std::vector<record_rows>{input[0]} : std::vector<record_rows>{};
        EXPECT_EQ(read(arcs::list_name(arcs::list_kind::complete, order, 2, points)),
                  list_text(order, points, 3, expected, list_style::counted));
      }
    }
}

// Classical results: the (q + 1)-arcs of PG(2, q) and PG(3, q), q odd, are
// conics and twisted cubics (Segre); PG(2, 8) has one hyperoval and PG(2, 16)
// two (Hall); PG(3, 8) has no 10-arc. The largest arcs cannot grow.
TEST_F(complete_pass_test, the_classical_largest_arcs_are_found_and_complete) {
  struct classical_case {
    int q;
    int r;
    int points;
    int classes;             // arc list, projective classes
    int semilinear_classes;  // archo list; -1 for a prime field
  };
  const classical_case cases[] = {{9, 2, 10, 1, 1},  {11, 2, 12, 1, -1}, {13, 2, 14, 1, -1},
                                  {8, 2, 10, 1, 1},  {16, 2, 18, 2, 2},  {9, 3, 10, 1, 1},
                                  {11, 3, 12, 1, -1}, {8, 3, 10, 0, 0},  {7, 3, 9, 0, -1}};
  for (const classical_case& c : cases) {
    SCOPED_TRACE(testing::Message() << "q " << c.q << " r " << c.r << " n " << c.points);
    const arcs::pass_context stage = run(1, c.q);
    EXPECT_EQ(arcs::test::classify(stage, c.r, c.points).value(), c.classes);
    EXPECT_EQ(arcs::complete_pass(stage, arcs::final_list::arc, c.r, c.points).value(), c.classes);
    EXPECT_EQ(read(arcs::list_name(arcs::list_kind::complete, c.q, c.r, c.points)),
              read(arcs::list_name(arcs::list_kind::arc, c.q, c.r, c.points)));
    if (c.semilinear_classes < 0) continue;
    EXPECT_EQ(arcs::pgamma_pass(stage, c.r, c.points).value(), c.semilinear_classes);
    EXPECT_EQ(arcs::complete_pass(stage, arcs::final_list::archo, c.r, c.points).value(),
              c.semilinear_classes);
  }
}

TEST_F(complete_pass_test, random_lists_agree_with_trying_every_point) {
  int complete_total = 0, incomplete_total = 0;
  check_random_lists({{5, 2, 5, true},   {5, 2, 6, true},  {7, 2, 6, true},  {7, 2, 7, true},
                      {8, 2, 6, true},   {8, 2, 7, true},  {8, 2, 9, true},  {9, 2, 6, true},
                      {9, 2, 7, true},   {11, 2, 7},       {11, 2, 8},       {9, 2, 8, true},
                      {4, 2, 5, true},   {4, 2, 6, true},  {11, 3, 8},       {5, 3, 6, true},
                      {7, 3, 7, true},   {7, 3, 8, true},  {8, 3, 7, true},  {9, 3, 8, true},
                      {7, 4, 8, true},   {8, 4, 8, true}},
                     5, complete_total, incomplete_total);
  EXPECT_GT(complete_total, 5);
  EXPECT_GT(incomplete_total, 5);
}

TEST_F(complete_pass_test, the_complete_list_is_the_same_with_one_two_or_eight_threads) {
  arcs::test::classify(run(1, 13), 2, 8);
  ASSERT_GT(arcs::test::parse_records(read("arc-13-2-8.txt")).size(), 64u);
  std::string first;
  for (int threads : {1, 2, 8}) {
    arcs::complete_pass(run(1, 13, threads), arcs::final_list::arc, 2, 8);
    const std::string list = read("complete-13-2-8.txt");
    if (threads == 1)
      first = list;
    else
      EXPECT_EQ(list, first) << threads << " threads";
  }
}

#else  // the long sweeps

TEST_F(complete_pass_test, larger_random_lists_agree_with_trying_every_point) {
  int complete_total = 0, incomplete_total = 0;
  check_random_lists({{13, 2, 8},  {16, 2, 9},  {17, 2, 9},   {16, 2, 17, false, true},
                      {11, 3, 9},  {13, 3, 8},  {11, 3, 12, false, true}, {9, 4, 8, true},
                      {11, 4, 9},  {8, 5, 9, true}, {9, 5, 10, false, true}, {13, 2, 14, false, true},
                      {25, 2, 8}, {27, 2, 8}, {32, 2, 8}, {16, 3, 9}},
                     50, complete_total, incomplete_total);
  EXPECT_GT(complete_total, 5);
  EXPECT_GT(incomplete_total, 5);
}

#endif

}  // namespace
