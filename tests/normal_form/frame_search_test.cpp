// The search over frame choices against the literal sequence of chains and
// against the brute force over every frame choice: on records of random arcs
// (the class minimum, records tying it on row 1, the records just above it,
// random frames with columns in or out of order), and on every record of the
// work files of whole classifications, for k = 2 .. 8 and both listings; the
// same for the automorphism verdict over the Frobenius images.

#include "normal_form/frame_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/pass_support.h"
#include "support/canonicity_reference.h"
#include "support/frobenius_reference.h"
#include "support/reference.h"

namespace {

struct tally {
  int kept = 0;
  int rejected = 0;
  int row_one_ties = 0;  // records other than the class minimum with its row 1
};

std::string record_text(const arcs::arc_matrix& a, int k, int m) {
  std::string text;
  for (int i = 1; i < k; ++i) {
    for (int j = 1; j < m; ++j) text += std::to_string(a[i][j]) + " ";
    text += "/ ";
  }
  return text;
}

// One workspace for every search of this file, kept from record to record
// and shape to shape as a worker keeps its own.
arcs::frame_workspace& workspace() {
  static arcs::frame_workspace work;
  return work;
}

// The search, the sequence and (with `brute`) the brute force give one verdict.
void check_record(const arcs::test::field_model& rf, const arcs::field_context& f, const arcs::arc_matrix& s,
                  int k, int m, bool brute, tally& count) {
  const bool sequence = arcs::frame_sequence_keeps(f, s, s, k, m);
  const bool search = arcs::frames_keep(workspace(), f, s, s, k, m, false);
  EXPECT_EQ(search, sequence) << "record " << record_text(s, k, m);
  if (brute) {
    EXPECT_EQ(search, arcs::test::canonical_reference(rf, s, k, m)) << "record " << record_text(s, k, m);
  }
  if (f.proper_prime_power()) {
    const bool frobenius = arcs::frobenius_keeps(workspace(), f, s, k, m);
    EXPECT_EQ(frobenius, arcs::frobenius_sequence_keeps(f, s, k, m)) << "record " << record_text(s, k, m);
    if (brute) {
      EXPECT_EQ(frobenius, arcs::test::frobenius_reference(rf, s, k, m)) << "record " << record_text(s, k, m);
    }
  }
  (sequence ? count.kept : count.rejected) += 1;
}

struct shape {
  int q;
  int k;
  int m;
  int arcs;
  bool curve = false;  // points of the normal rational curve (many equal normal forms)
};

// Per arc: four records of random frames (columns sorted or not), the class
// minimum in other orders of its later rows; the class minimum and, with every normal form
// of the arc at hand (k <= 5), every other normal form with its row 1 and the
// three just above them.
void sweep(const shape& c, int listing, unsigned seed, tally& count) {
  SCOPED_TRACE(testing::Message() << "listing " << listing << " q " << c.q << " k " << c.k << " m " << c.m);
  const arcs::test::field_model rf = arcs::test::field_model(c.q, listing);
  const arcs::field_context f = arcs::make_field(c.q, listing);
  std::mt19937 rng(seed);
  for (int t = 0; t < c.arcs; ++t) {
    const arcs::test::arc pts = c.curve ? arcs::test::curve_arc(rf, c.k, c.k + c.m, rng) : arcs::test::random_arc_points(rf, c.k, c.k + c.m, rng);
    for (int r = 0; r < 4; ++r)
      check_record(rf, f, arcs::test::random_record(rf, pts, c.k, c.m, rng, r % 2 == 0), c.k, c.m, true, count);
    const std::vector<arcs::arc_matrix> all =
        c.k > 5 ? std::vector<arcs::arc_matrix>{arcs::test::smallest_candidate(rf, pts, c.k, c.m)}
                : arcs::test::sorted_candidates(rf, pts, c.k, c.m);
    // The minimum with its rows after the first in other orders: beaten by
    // its own frame choice, which the rejection does not examine, and by
    // few others.
    int order[arcs::test::max_k];
    for (int i = 1; i < c.k; ++i) order[i] = i;
    for (int r = 0; r < 2 && c.k > 3; ++r) {
      std::shuffle(order + 2, order + c.k, rng);
      check_record(rf, f, arcs::test::reorder_rows(all[0], c.k, c.m, order), c.k, c.m, true, count);
    }
    std::size_t at = 0;
    for (; at < all.size(); ++at) {
      bool same_row_one = true;
      for (int j = 1; j < c.m; ++j) same_row_one = same_row_one && all[at][1][j] == all[0][1][j];
      if (!same_row_one) break;
      check_record(rf, f, all[at], c.k, c.m, true, count);
      if (at > 0) ++count.row_one_ties;
    }
    for (std::size_t above = at; above < at + 3 && above < all.size(); ++above)
      check_record(rf, f, all[above], c.k, c.m, true, count);
  }
}

void expect_both_verdicts(const tally& count) {
  EXPECT_GT(count.kept, 10);
  EXPECT_GT(count.rejected, 10);
}

// Every record of the work file of every dimension of a classification, and
// every record of its last arc list for the automorphism verdict.
class frame_search_runs : public arcs::test::pass_directory {
 protected:
  struct run_case {
    int listing;
    int q;
    int r;
    int points;
  };

  void check_work_files(const run_case& c, tally& count) {
    SCOPED_TRACE(testing::Message() << "run " << c.listing << "-" << c.q << "-" << c.r << "-" << c.points);
    const arcs::pass_context stage = run(c.listing, c.q);
    int arc_points = c.points - c.r + 1;
    for (int d = 1; d <= c.r; ++d) {
      if (d == 1)
        arcs::seed_pass(stage, arc_points);
      else
        arcs::extend_pass(stage, d, arc_points++);
      check_list(stage.field, path(arcs::work_file_name), false, count);
      arcs::reject_pass(stage, d);
    }
    if (stage.field.proper_prime_power())
      check_list(stage.field, path(arcs::list_name(arcs::list_kind::arc, c.q, c.r, c.points)), true, count);
  }

 private:
  void check_list(const arcs::field_context& f, const std::string& name, bool frobenius, tally& count) {
    arcs::list_reader in(name);
    const arcs::list_header header = in.read_list_header();
    const int k = header.rows, m = header.columns();
    arcs::arc_matrix a{};
    while (in.read_record(a)) {
      if (frobenius) {
        const bool keep = arcs::frobenius_keeps(workspace(), f, a, k, m);
        EXPECT_EQ(keep, arcs::frobenius_sequence_keeps(f, a, k, m)) << name << ": " << record_text(a, k, m);
        (keep ? count.kept : count.rejected) += 1;
      } else {
        const bool keep = arcs::frames_keep(workspace(), f, a, a, k, m, false);
        EXPECT_EQ(keep, arcs::frame_sequence_keeps(f, a, a, k, m)) << name << ": " << record_text(a, k, m);
        (keep ? count.kept : count.rejected) += 1;
      }
    }
  }
};

#ifndef ARCS_SLOW_TESTS

TEST(frame_search, agrees_with_the_sequence_and_the_brute_force_on_random_arcs) {
  const shape shapes[] = {
      {5, 2, 2, 3},  {7, 2, 4, 4},  {8, 2, 5, 3},  {11, 2, 6, 3}, {16, 2, 5, 3}, {25, 2, 4, 3},
      {5, 3, 2, 3},  {7, 3, 3, 4},  {8, 3, 4, 4},  {9, 3, 5, 3},  {11, 3, 4, 3}, {13, 3, 5, 2},
      {27, 3, 3, 2}, {7, 4, 2, 3},  {8, 4, 3, 3},  {11, 4, 4, 2}, {9, 5, 2, 3},  {11, 5, 3, 2},
      {13, 6, 2, 2}, {11, 7, 2, 1, true},  {13, 8, 2, 1, true},
      // Fields large enough for arcs without symmetries, whose minimum in
      // another order of its later rows only its own frame choice beats.
      {13, 4, 4, 3}, {17, 4, 4, 2}, {16, 5, 4, 1},
  };
  tally count;
  unsigned seed = 1;
  for (int listing : {1, 2})
    for (const shape& c : shapes) sweep(c, listing, seed++, count);
  expect_both_verdicts(count);
  EXPECT_GT(count.row_one_ties, 20);
}

// Conics: every frame choice gives the same set of normal forms, so many
// frame choices tie the record on row 1 and on every later row.
TEST(frame_search, agrees_on_conics) {
  const shape shapes[] = {{7, 3, 3, 3, true}, {8, 3, 4, 3, true}, {9, 3, 5, 2, true}, {11, 3, 5, 2, true}};
  tally count;
  unsigned seed = 50;
  for (int listing : {1, 2})
    for (const shape& c : shapes) sweep(c, listing, seed++, count);
  expect_both_verdicts(count);
}

// A record whose row 1 is out of order ties no candidate on row 1; one whose
// row 1 starts below every candidate's is kept however its later rows look.
TEST(frame_search, row_one_out_of_order_compares_as_the_sequence_does) {
  const arcs::test::field_model rf = arcs::test::field_model(11, 1);
  const arcs::field_context f = arcs::make_field(11, 1);
  std::mt19937 rng(5);
  tally count;
  for (int t = 0; t < 20; ++t) {
    const arcs::test::arc pts = arcs::test::random_arc_points(rf, 3, 8, rng);
    arcs::arc_matrix s = arcs::test::smallest_candidate(rf, pts, 3, 5);
    std::swap(s[1][3], s[1][4]);
    std::swap(s[2][3], s[2][4]);
    check_record(rf, f, s, 3, 5, true, count);
    std::swap(s[1][1], s[1][2]);
    std::swap(s[2][1], s[2][2]);
    check_record(rf, f, s, 3, 5, true, count);
  }
  EXPECT_GT(count.kept + count.rejected, 0);
}

// The runs of the golden files, and runs of six and seven dimensions.
TEST_F(frame_search_runs, agrees_with_the_sequence_on_every_record_of_the_golden_runs) {
  const run_case cases[] = {{1, 11, 3, 8}, {1, 13, 3, 8}, {1, 16, 2, 7}, {1, 25, 1, 6},
                            {1, 27, 2, 6}, {1, 5, 3, 7},  {1, 7, 4, 8},  {1, 8, 3, 8},
                            {1, 9, 3, 8},  {2, 16, 2, 6}, {2, 8, 2, 6},  {2, 9, 2, 6},
                            {1, 11, 6, 9}, {1, 9, 7, 10}, {2, 11, 7, 10}, {2, 7, 4, 8}};
  tally count;
  for (const run_case& c : cases) check_work_files(c, count);
  expect_both_verdicts(count);
}

#else  // the long sweeps

// Larger classifications: more records, larger fields, up to six rows.
TEST_F(frame_search_runs, agrees_with_the_sequence_on_every_record_of_larger_classifications) {
  const run_case cases[] = {{2, 13, 5, 9}, {1, 8, 5, 8},  {2, 25, 1, 7}, {2, 32, 1, 6},
                            {1, 13, 2, 7}, {2, 13, 4, 8}, {1, 16, 3, 8}, {2, 17, 2, 8},
                            {1, 19, 4, 8}, {2, 27, 2, 6}};
  tally count;
  for (const run_case& c : cases) check_work_files(c, count);
  expect_both_verdicts(count);
}

TEST(frame_search_sweep, more_random_arcs_agree_with_the_sequence_and_the_brute_force) {
  const shape shapes[] = {{13, 2, 8, 4}, {17, 2, 9, 3},  {32, 2, 6, 3}, {16, 3, 6, 3},
                          {19, 3, 7, 2}, {25, 3, 5, 3},  {13, 4, 5, 3}, {16, 4, 4, 3},
                          {13, 5, 4, 2}, {16, 5, 3, 3},  {11, 6, 3, 2, true}, {13, 6, 4, 1, true},
                          {11, 7, 3, 1, true}, {13, 7, 3, 1, true}, {11, 8, 3, 1, true}, {16, 8, 2, 2, true}};
  tally count;
  unsigned seed = 300;
  for (int listing : {1, 2})
    for (const shape& c : shapes) sweep(c, listing, seed++, count);
  expect_both_verdicts(count);
}

#endif

}  // namespace
