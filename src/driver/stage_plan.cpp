#include "driver/stage_plan.h"

#include "passes/complete_pass.h"
#include "passes/extend_pass.h"
#include "passes/pgamma_pass.h"
#include "passes/seed_pass.h"

namespace arcs {
namespace {

// The stages after the last dimension, in the order they run; each reads a
// final list of PG(r, q) and writes another.
struct final_stage_row {
  const char* name;
  const char* group;
  const char* text;  // after "dimR"
  list_kind input;
  list_kind output;
  list_end end;
  bool proper_prime_power_only;  // the reductions by field automorphisms
  bool plane_or_higher;          // complete arcs: none on the line (r = 1)
  record_counter (*pass)(const pass_context& run, int r, int n);
};

// Each row: the stage, its group, its text, the lists it reads and writes,
// the end of the list it writes, where it applies and its pass.
const final_stage_row final_stage_table[] = {
    {"pgamma", "P\u0393L", ", pgamma - wait!...",  //
     list_kind::arc, list_kind::archo, list_end::archo, true, false,
     [](const pass_context& run, int r, int n) { return pgamma_pass(run, r, n); }},
    {"complete", "PGL", ", complete wait!...",  //
     list_kind::arc, list_kind::complete, list_end::plain, false, true,
     [](const pass_context& run, int r, int n) {
       return complete_pass(run, final_list::arc, r, n);
     }},
    {"completo", "P\u0393L", ", completo wait!...",  //
     list_kind::archo, list_kind::completo, list_end::plain, true, true,
     [](const pass_context& run, int r, int n) {
       return complete_pass(run, final_list::archo, r, n);
     }},
};

}  // namespace

stage_plan plan_stages(const run_answers& a, bool proper_prime_power, bool part) {
  stage_plan plan;
  const int q = a.q, r = a.r, n = a.n;
  const int last = part ? r - 1 : r;
  for (int d = 1; d <= last; ++d) {
    dimension_stage s;
    s.dimension = d;
    s.points = n - r + d;
    if (d > 1) s.input = list_name(list_kind::arc, q, d - 1, s.points - 1);
    s.list = list_name(list_kind::arc, q, d, s.points);
    s.header = {q, s.points, d + 1};
    s.phase1_text = "dim" + std::to_string(d) + ", phase1 - wait!...";
    s.phase2_text = "dim" + std::to_string(d) + ", phase2 - wait!...";
    // The seeds make arcs of the line; each later dimension extends the
    // arcs of the one before by a point.
    if (d == 1) {
      s.phase1 = [](const pass_context& run, int, int points) { seed_pass(run, points); };
      s.fused = [](const pass_context& run, int, int points) {
        return seed_reject_pass(run, points);
      };
    } else {
      s.phase1 = [](const pass_context& run, int d, int points) { extend_pass(run, d, points - 1); };
      s.fused = [](const pass_context& run, int d, int points) {
        return extend_reject_pass(run, d, points - 1);
      };
    }
    plan.dimensions.push_back(s);
  }
  if (part) return plan;
  for (const final_stage_row& row : final_stage_table) {
    if (row.proper_prime_power_only && !proper_prime_power) continue;
    if (row.plane_or_higher && r < 2) continue;
    plan.finals.push_back({row.name, row.group, "dim" + std::to_string(r) + row.text,
                           list_name(row.input, q, r, n), list_name(row.output, q, r, n),
                           {q, n, r + 1}, row.end, row.pass});
  }
  return plan;
}

std::vector<planned_list> stage_plan::lists() const {
  std::vector<planned_list> all;
  for (const dimension_stage& s : dimensions) all.push_back({s.list, s.header, list_end::plain});
  for (const final_stage& s : finals) all.push_back({s.list, s.header, s.end});
  return all;
}

std::vector<std::string> stage_plan::final_lists() const {
  std::vector<std::string> names;
  if (!dimensions.empty()) names.push_back(dimensions.back().list);
  for (const final_stage& s : finals) names.push_back(s.list);
  return names;
}

}  // namespace arcs
