// The plan of a classification's stages: which stages a run has, in which
// order, and the lists, headers and ends each writes.

#include "driver/stage_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct plan_case {
  arcs::run_answers answers;
  bool proper_prime_power;
  bool part;
  std::vector<std::string> lists;  // every list, in the order written
  std::vector<std::string> finals;
};

const plan_case cases[] = {
    // The line: its seeds are the final list; no complete arcs.
    {{1, 7, 1, 6}, false, false, {"arc-7-1-6.txt"}, {"arc-7-1-6.txt"}},
    {{1, 8, 1, 5}, true, false, {"arc-8-1-5.txt", "archo-8-1-5.txt"},
     {"arc-8-1-5.txt", "archo-8-1-5.txt"}},
    {{2, 7, 2, 6}, false, false, {"arc-7-1-5.txt", "arc-7-2-6.txt", "complete-7-2-6.txt"},
     {"arc-7-2-6.txt", "complete-7-2-6.txt"}},
    {{1, 9, 3, 8},
     true,
     false,
     {"arc-9-1-6.txt", "arc-9-2-7.txt", "arc-9-3-8.txt", "archo-9-3-8.txt", "complete-9-3-8.txt",
      "completo-9-3-8.txt"},
     {"arc-9-3-8.txt", "archo-9-3-8.txt", "complete-9-3-8.txt", "completo-9-3-8.txt"}},
    // A part of an array job makes only the lists before the final dimension.
    {{1, 9, 3, 8}, true, true, {"arc-9-1-6.txt", "arc-9-2-7.txt"}, {"arc-9-2-7.txt"}},
};

TEST(stage_plan, has_the_stages_of_the_run_in_order) {
  for (const plan_case& c : cases) {
    const arcs::run_answers& a = c.answers;
    SCOPED_TRACE(testing::Message() << "q " << a.q << " r " << a.r << " n " << a.n
                                    << (c.part ? " part" : ""));
    const arcs::stage_plan plan = arcs::plan_stages(a, c.proper_prime_power, c.part);
    std::vector<std::string> names;
    for (const arcs::planned_list& list : plan.lists()) names.push_back(list.name);
    EXPECT_EQ(names, c.lists);
    EXPECT_EQ(plan.final_lists(), c.finals);
    // Dimension d has n - r + d points, k = d + 1 rows and reads the list of d - 1.
    for (const arcs::dimension_stage& s : plan.dimensions) {
      EXPECT_EQ(s.points, a.n - a.r + s.dimension);
      EXPECT_EQ(s.header, (arcs::list_header{a.q, s.points, s.dimension + 1}));
      EXPECT_EQ(s.input.empty(), s.dimension == 1);
      EXPECT_EQ(s.phase2_text, "dim" + std::to_string(s.dimension) + ", phase2 - wait!...");
    }
    for (const arcs::final_stage& s : plan.finals) {
      EXPECT_EQ(s.header, (arcs::list_header{a.q, a.n, a.r + 1}));
      // The complete arcs up to PGammaL come from the archo list, the rest from the arc list.
      EXPECT_EQ(s.input, std::string(s.name) == "completo"
                             ? arcs::list_name(arcs::list_kind::archo, a.q, a.r, a.n)
                             : arcs::list_name(arcs::list_kind::arc, a.q, a.r, a.n));
    }
    for (const arcs::planned_list& list : plan.lists())
      EXPECT_EQ(list.end == arcs::list_end::archo, list.name.rfind("archo-", 0) == 0) << list.name;
  }
}

}  // namespace
