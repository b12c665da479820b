// Whole runs with --stabilisers: the mass check against independent counts
// of the n-arcs of PG(r, q) as point sets, the table and the standard error
// lines byte for byte, the dialogue, and a mass that does not add up.

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <filesystem>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "support/field_model.h"
#include "run_program.h"
#include "whole_run.h"

namespace {

using namespace arcs::test;

std::string list_tail(int q, int r, int n) {
  return std::to_string(q) + "-" + std::to_string(r) + "-" + std::to_string(n) + ".txt";
}

std::vector<std::string> batch(int listing, int q, int r, int n) {
  return {"-l", std::to_string(listing), "-q", std::to_string(q), "-r", std::to_string(r),
          "-n", std::to_string(n)};
}

std::vector<std::string> with_args(std::vector<std::string> args,
                                   std::initializer_list<std::string> more) {
  args.insert(args.end(), more);
  return args;
}

// The points of PG(k-1, q), each with first non-zero coordinate 1, and the
// hyperplanes, each as the points it holds; hyperplane h is the kernel of
// the form whose coefficients are the coordinates of point h.
struct space {
  field_model f;
  int k;
  std::vector<std::vector<int>> points;
  std::map<std::vector<int>, int> index;
  std::vector<std::vector<int>> hyperplane_points;

  space(int q, int dimension) : f(q, 1), k(dimension + 1) {
    std::vector<int> v(k, 0);
    for (int lead = 0; lead < k; ++lead) {
      // Coordinates after the leading 1 run over every value.
      const int free = k - 1 - lead;
      long long total = 1;
      for (int i = 0; i < free; ++i) total *= q;
      for (long long code = 0; code < total; ++code) {
        std::fill(v.begin(), v.end(), 0);
        v[lead] = 1;
        long long c = code;
        for (int i = lead + 1; i < k; ++i, c /= q) v[i] = static_cast<int>(c % q);
        index[v] = static_cast<int>(points.size());
        points.push_back(v);
      }
    }
    const int count = static_cast<int>(points.size());
    hyperplane_points.resize(count);
    for (int h = 0; h < count; ++h)
      for (int y = 0; y < count; ++y)
        if (dot(points[h], points[y]) == 0) hyperplane_points[h].push_back(y);
  }

  int dot(const std::vector<int>& a, const std::vector<int>& b) const {
    int s = 0;
    for (int i = 0; i < k; ++i) s = f.add(s, f.mul(a[i], b[i]));
    return s;
  }

  // The hyperplane spanned by k - 1 independent points: the kernel of their
  // coordinate rows, found by elimination.
  int hyperplane_of(const std::vector<int>& spanning) const {
    std::vector<std::vector<int>> a;
    for (int p : spanning) a.push_back(points[p]);
    const int rows = k - 1;
    std::vector<int> pivot_of_row(rows, -1);
    int r = 0;
    for (int c = 0; c < k && r < rows; ++c) {
      int p = r;
      while (p < rows && a[p][c] == 0) ++p;
      if (p == rows) continue;
      std::swap(a[p], a[r]);
      const int z = f.inv(a[r][c]);
      for (int& x : a[r]) x = f.mul(x, z);
      for (int o = 0; o < rows; ++o)
        if (o != r && a[o][c] != 0) {
          const int factor = a[o][c];
          for (int j = 0; j < k; ++j) a[o][j] = f.sub(a[o][j], f.mul(factor, a[r][j]));
        }
      pivot_of_row[r++] = c;
    }
    EXPECT_EQ(r, rows) << "dependent points span no hyperplane";
    std::vector<bool> pivot(k, false);
    for (int c : pivot_of_row) pivot[c] = true;
    const int free = static_cast<int>(std::find(pivot.begin(), pivot.end(), false) - pivot.begin());
    std::vector<int> h(k, 0);
    h[free] = 1;
    for (int i = 0; i < rows; ++i) h[pivot_of_row[i]] = f.neg(a[i][free]);
    const int lead = f.inv(*std::find_if(h.begin(), h.end(), [](int x) { return x != 0; }));
    for (int& x : h) x = f.mul(x, lead);
    return index.at(h);
  }
};

// Counts the n-arcs (and the complete ones) that contain `start`, itself an
// arc of at least k - 1 points, by adding points of larger index than every
// added one. A point is blocked while it lies in a hyperplane spanned by
// k - 1 points of the arc; a point outside the arc that is not blocked
// extends it. With k = 3 and an empty start this counts every n-arc of the
// plane, each once.
struct arc_count {
  mpz_class arcs = 0;
  mpz_class complete = 0;
};

class arc_counter {
 public:
  arc_counter(const space& s, int n) : s_(s), n_(n), blocked_(s.points.size(), 0) {}

  arc_count count(const std::vector<int>& start) {
    for (int p : start) add(p);
    extend(0);
    return result_;
  }

 private:
  // Blocks the hyperplanes through p and k - 2 points of the arc; returns them.
  std::vector<int> add(int p) {
    std::vector<int> planes;
    std::vector<int> pick;
    auto choose = [&](auto&& self, int from) -> void {
      if (static_cast<int>(pick.size()) == s_.k - 2) {
        std::vector<int> spanning = pick;
        spanning.push_back(p);
        planes.push_back(s_.hyperplane_of(spanning));
        return;
      }
      for (int i = from; i < static_cast<int>(arc_.size()); ++i) {
        pick.push_back(arc_[i]);
        self(self, i + 1);
        pick.pop_back();
      }
    };
    choose(choose, 0);
    for (int h : planes)
      for (int y : s_.hyperplane_points[h]) ++blocked_[y];
    arc_.push_back(p);
    return planes;
  }

  void remove(const std::vector<int>& planes) {
    for (int h : planes)
      for (int y : s_.hyperplane_points[h]) --blocked_[y];
    arc_.pop_back();
  }

  void extend(int from) {
    if (static_cast<int>(arc_.size()) == n_) {
      ++result_.arcs;
      bool complete = true;
      for (int y = 0; y < static_cast<int>(s_.points.size()) && complete; ++y)
        complete = blocked_[y] > 0 || std::find(arc_.begin(), arc_.end(), y) != arc_.end();
      if (complete) ++result_.complete;
      return;
    }
    for (int y = from; y < static_cast<int>(s_.points.size()); ++y) {
      if (blocked_[y] > 0 || std::find(arc_.begin(), arc_.end(), y) != arc_.end()) continue;
      const std::vector<int> planes = add(y);
      extend(y + 1);
      remove(planes);
    }
  }

  const space& s_;
  int n_;
  std::vector<int> blocked_;
  std::vector<int> arc_;
  arc_count result_;
};

mpz_class pgl_order(int q, int k) {
  mpz_class order = 1;
  for (int i = 0; i < k * (k - 1) / 2; ++i) order *= q;
  for (int i = 2; i <= k; ++i) {
    mpz_class power = 1;
    for (int j = 0; j < i; ++j) power *= q;
    order *= power - 1;
  }
  return order;
}

// Every n-arc of PG(r, q) by brute force in the plane from no point at all.
arc_count direct_count(int q, int n) {
  const space s(q, 2);
  return arc_counter(s, n).count({});
}

// Every n-arc through the counting of ordered frames: an n-arc has
// n! / (n-k-1)! ordered frames, and PG(r, q) has |PGL(k, q)| of them, one
// image of the standard frame (e_0, ..., e_(k-1), (1, ..., 1)) each; so the
// n-arcs number |PGL(k, q)| (n-k-1)! / n! times the arcs through the points
// of the standard frame, which are counted by brute force.
arc_count frame_count(int q, int r, int n) {
  const space s(q, r);
  const int k = r + 1;
  std::vector<int> frame;
  for (int i = 0; i < k; ++i) {
    std::vector<int> e(k, 0);
    e[i] = 1;
    frame.push_back(s.index.at(e));
  }
  frame.push_back(s.index.at(std::vector<int>(k, 1)));
  arc_count through = arc_counter(s, n).count(frame);
  mpz_class scale = pgl_order(q, k);
  mpz_class frames = 1;
  for (int i = n - k; i <= n; ++i) frames *= i;
  arc_count all;
  all.arcs = through.arcs * scale;
  all.complete = through.complete * scale;
  EXPECT_TRUE(mpz_divisible_p(all.arcs.get_mpz_t(), frames.get_mpz_t()));
  all.arcs /= frames;
  all.complete /= frames;
  return all;
}

struct mass_case {
  int q, r, n;
  bool direct;  // counted from no point (the plane only), else through the frame
};

void PrintTo(const mass_case& c, std::ostream* os) {
  *os << "q = " << c.q << ", r = " << c.r << ", n = " << c.n << (c.direct ? ", direct" : "");
}

class MassCheck : public ::testing::TestWithParam<mass_case> {};

// The masses of all final lists, in both listings, equal the count of the
// brute force; complete and completo count the complete arcs.
TEST_P(MassCheck, EqualsABruteForceCountOfArcs) {
  const mass_case c = GetParam();
  const arc_count expected = c.direct ? direct_count(c.q, c.n) : frame_count(c.q, c.r, c.n);
  const bool proper = is_proper_prime_power(c.q);
  for (int listing = 1; listing <= 2; ++listing) {
    run_dir dir;
    std::vector<std::string> args = batch(listing, c.q, c.r, c.n);
    args.push_back("--stabilisers");
    const run_result run = run_program(dir, args, "");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string tail = list_tail(c.q, c.r, c.n);
    EXPECT_EQ(mass_of(run.err, "arc-" + tail), expected.arcs.get_str()) << "listing " << listing;
    EXPECT_EQ(mass_of(run.err, "complete-" + tail), expected.complete.get_str());
    if (proper) {
      EXPECT_EQ(mass_of(run.err, "archo-" + tail), expected.arcs.get_str());
      EXPECT_EQ(mass_of(run.err, "completo-" + tail), expected.complete.get_str());
    }
  }
}

const mass_case quick_cases[] = {
    {4, 2, 5, true}, {4, 2, 6, true}, {5, 2, 6, true}, {5, 2, 7, true}, {3, 2, 5, true},
    {4, 2, 6, false}, {5, 2, 6, false}, {7, 2, 7, false}, {8, 2, 8, false}, {9, 2, 8, false},
    {5, 3, 6, false}, {5, 3, 7, false}, {7, 3, 7, false}, {8, 3, 7, false},
};
INSTANTIATE_TEST_SUITE_P(SmallSpaces, MassCheck, ::testing::ValuesIn(quick_cases));

// On the line every n points form an arc: the mass is C(q + 1, n).
TEST(MassCheck, OnTheLineIsTheNumberOfPointSets) {
  for (const int q : field_orders) {
    // The middle sizes of the larger lines take the classification long.
    std::vector<int> sizes = {4, 5, q + 1, q + 2};
    if (q <= 16) sizes.push_back(q / 2 + 2);
    for (const int n : sizes) {
      if (n < 4 || n > q + 2) continue;
      mpz_class binomial;
      mpz_bin_uiui(binomial.get_mpz_t(), q + 1, n);
      run_dir dir;
      std::vector<std::string> args = batch(q % 2 + 1, q, 1, n);
      args.push_back("--stabilisers");
      const run_result run = run_program(dir, args, "");
      ASSERT_EQ(run.status, 0) << "q = " << q << ", n = " << n << ": " << run.err;
      EXPECT_EQ(mass_of(run.err, "arc-" + list_tail(q, 1, n)), binomial.get_str())
          << "q = " << q << ", n = " << n;
      if (is_proper_prime_power(q)) {
        EXPECT_EQ(mass_of(run.err, "archo-" + list_tail(q, 1, n)), binomial.get_str());
      }
    }
  }
}

// The 6-arcs of PG(2, 8): five classes under PGL, three under PGammaL. The
// generators are those of the greedy choice in the order of the frame
// search (checked as groups in tests/identify/stabiliser_group_test.cpp).
const std::string stab_8_2_6 =
    "record\tstab_pgl\tstab_pgammal\tcomplete\tin_archo\tgenerators\tpoint_orbits\n"
    "1\t24\t24\tyes\tyes\t0 1 1/0 0 1/1 0 1:0;0 1 1/0 3 2/1 2 3:0\t0,1,2,3,4,5\n"
    "2\t4\t12\tno\tyes\t0 0 2/0 6 0/1 0 0:0;1 0 1/3 2 1/5 0 1:0;0 0 1/0 1 1/1 0 1:1\t0,2,3,5;1;4\n"
    "3\t6\t18\tno\tyes\t0 3 4/0 5 0/3 1 0:0;1 0 1/3 0 1/6 7 1:0;0 5 6/0 1 1/6 4 2:1\t0,1,2,3,4,5\n"
    "4\t24\t24\tyes\tno\t0 6 7/0 0 2/4 0 1:0;0 5 1/0 1 1/6 7 1:0\t0,1,2,3,4,5\n"
    "5\t24\t24\tyes\tno\t0 5 4/0 0 3/7 0 1:0;0 6 1/0 1 1/3 2 1:0\t0,1,2,3,4,5\n";

const std::string mass_8_2_6 =
    "mass check: arc-8-2-6.txt: 8928192 arcs of 6 points in PG(2, 8) (sum of |PGL(3, 8)| / "
    "|Stab|)\n"
    "mass check: archo-8-2-6.txt: 8928192 arcs of 6 points in PG(2, 8) (sum of |P\u0393L(3, 8)| "
    "/ |Stab|)\n"
    "mass check: complete-8-2-6.txt: 2060352 complete arcs of 6 points in PG(2, 8) (sum of "
    "|PGL(3, 8)| / |Stab|)\n"
    "mass check: completo-8-2-6.txt: 2060352 complete arcs of 6 points in PG(2, 8) (sum of "
    "|P\u0393L(3, 8)| / |Stab|)\n";

// The lists and standard output are those of a run without the option, for
// every thread count; the table and the mass lines are exact.
TEST(StabiliserRun, AddsOnlyTheTableAndTheMassLines) {
  run_dir plain;
  const run_result reference = run_program(plain, batch(1, 8, 2, 6), "");
  ASSERT_EQ(reference.status, 0);
  for (const char* threads : {"1", "4"}) {
    run_dir dir;
    std::vector<std::string> args = batch(1, 8, 2, 6);
    args.insert(args.end(), {"-j", threads, "--stabilisers"});
    const run_result run = run_program(dir, args, "");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, reference.out);
    // The mass lines, then the run's closing line.
    ASSERT_EQ(run.err.substr(0, mass_8_2_6.size()), mass_8_2_6);
    EXPECT_TRUE(is_closing_line(run.err.substr(mass_8_2_6.size()))) << run.err;
    auto expected = plain.contents();
    expected.push_back({"stab-8-2-6.txt", stab_8_2_6});
    // The manifest names the table with its SHA-256 and the option that made it.
    for (auto& [name, text] : expected)
      if (name == "manifest-8-2-6.txt")
        text += "extra stab-8-2-6.txt 445 sha256 "
                "a2fc640292d0d5a60a16bc6d40390fb7d1692969db927898e49f7e93ca524d79 --stabilisers\n";
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dir.contents(), expected) << threads << " threads";
  }
}

TEST(StabiliserRun, TheSummaryRecordsTheMassesAndTheStage) {
  run_dir dir;
  std::vector<std::string> args = batch(1, 8, 2, 6);
  args.insert(args.end(), {"--stabilisers", "--summary", "summary.tsv"});
  ASSERT_EQ(run_program(dir, args, "").status, 0);
  const std::string summary = dir.read("summary.tsv");
  EXPECT_NE(summary.find("# threads\t"), std::string::npos);
  EXPECT_NE(summary.find("\n# mass arc-8-2-6.txt\t8928192\n# mass archo-8-2-6.txt\t8928192\n"
                         "# mass complete-8-2-6.txt\t2060352\n# mass completo-8-2-6.txt\t2060352\n"
                         "stage\t"),
            std::string::npos)
      << summary;
  // The stabiliser stage reads the final list and writes one row per record.
  EXPECT_NE(summary.find("\nstabilisers\t2\t6\tP\u0393L\t5\t5\t"), std::string::npos) << summary;
}

TEST(StabiliserRun, TheDialogueTakesTheOptionToo) {
  run_dir plain, dir;
  const run_result reference = run_program(plain, {}, answers(1, 8, 2, 6));
  const run_result run = run_program(dir, {"--stabilisers"}, answers(1, 8, 2, 6));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, reference.out);
  EXPECT_EQ(run.err, mass_8_2_6);
  EXPECT_EQ(dir.read("stab-8-2-6.txt"), stab_8_2_6);
}

// An "archo-" list that lacks a class (complete, so resuming keeps it)
// counts fewer arcs than the "arc-" list: the run fails with one line and
// leaves no table.
TEST(StabiliserRun, MassesThatDisagreeFailTheRun) {
  run_dir dir;
  ASSERT_EQ(run_program(dir, batch(1, 8, 2, 6), "").status, 0);
  std::string archo = dir.read("archo-8-2-6.txt");
  // Drop the last of the three records (3 rows of 3 values and an empty line).
  const std::size_t end = archo.find("  0  0  0");
  const std::size_t last = archo.rfind("\n\n", end - 3);
  ASSERT_NE(last, std::string::npos);
  archo = archo.substr(0, last + 2) + archo.substr(end);
  archo.replace(archo.rfind('3'), 1, "2");
  {
    std::FILE* file = std::fopen((dir.path() / "archo-8-2-6.txt").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs(archo.c_str(), file);
    std::fclose(file);
  }
  // Without the manifest, which would have the changed list computed
  // again, resuming with --keep-unverified keeps the list as it stands.
  std::filesystem::remove(dir.path() / "manifest-8-2-6.txt");
  const run_result run = run_program(dir, {"-l", "1", "-q", "8", "-r", "2", "-n", "6",
                                           "--resume", "--keep-unverified", "--stabilisers"}, "");
  EXPECT_NE(run.status, 0);
  // The note of what resuming kept, then the one line of the failure.
  const std::string failure = run.err.substr(run.err.find('\n') + 1);
  EXPECT_EQ(failure.rfind("arcs: mass check failed: arc-8-2-6.txt counts 8928192 arcs, "
                          "archo-8-2-6.txt counts ", 0), 0u) << run.err;
  EXPECT_EQ(std::count(failure.begin(), failure.end(), '\n'), 1) << run.err;
  const auto files = dir.files();
  EXPECT_EQ(std::count(files.begin(), files.end(), "stab-8-2-6.txt"), 0);
}

// Both spellings name the one option.
TEST(StabiliserRun, StabilizersIsTheSameOption) {
  run_dir british, american;
  const run_result s = run_program(british, with_args(batch(1, 7, 2, 6), {"--stabilisers"}), "");
  const run_result z = run_program(american, with_args(batch(1, 7, 2, 6), {"--stabilizers"}), "");
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(z.status, 0) << z.err;
  EXPECT_EQ(z.out, s.out);
  EXPECT_EQ(american.files(), british.files());
  EXPECT_EQ(american.read("stab-7-2-6.txt"), british.read("stab-7-2-6.txt"));
}

// A list kept on the user's word that holds a record that is not an arc
// (two equal points) is named so, as the list kept unverified.
TEST(StabiliserRun, AListKeptUnverifiedThatHoldsANonArcIsNamedSo) {
  run_dir dir;
  ASSERT_EQ(run_program(dir, batch(1, 7, 2, 6), "").status, 0);
  std::string list = dir.read("arc-7-2-6.txt");
  const std::size_t row = list.find("  1  2  3\n");
  ASSERT_NE(row, std::string::npos);
  list.replace(row, 10, "  1  2  2\n");
  {
    std::FILE* file = std::fopen((dir.path() / "arc-7-2-6.txt").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs(list.c_str(), file);
    std::fclose(file);
  }
  std::filesystem::remove(dir.path() / "manifest-7-2-6.txt");
  const run_result run = run_program(
      dir, with_args(batch(1, 7, 2, 6), {"--resume", "--keep-unverified", "--stabilisers"}), "");
  EXPECT_EQ(run.status, 1);
  const std::string failure = run.err.substr(run.err.find('\n') + 1);
  EXPECT_EQ(failure,
            "arcs: arc-7-2-6.txt: record 1 is not an arc; the list was kept unverified "
            "(--keep-unverified): remove it, and a run makes it again\n")
      << run.err;
}

}  // namespace
