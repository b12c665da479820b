#pragma once
// The stages of one classification in the order it runs them, from one
// table: what each reads and writes, the header of its list, its console
// text, its group and the pass that does its work. The run, resuming, the
// checkpoint note and the report all read this plan.

#include <string>
#include <vector>

#include "arclist/arclist.h"
#include "driver/driver.h"
#include "engine/pass_context.h"
#include "passes/fused_pass.h"

namespace arcs {

// Dimension d: the extension (phase 1, the seeds for d = 1) into the work
// file, then the rejection (phase 2) into the arc list of d; without the
// work file both as one stream.
struct dimension_stage {
  int dimension = 0;
  int points = 0;            // n' = n - r + d
  std::string input;         // the list of d - 1; empty for the seeds
  std::string list;          // arc-q-d-n'.txt
  list_header header;
  std::string phase1_text;   // "dimD, phase1 - wait!..."
  std::string phase2_text;   // "dimD, phase2 - wait!..."
  void (*phase1)(const pass_context& run, int d, int points);
  fused_counts (*fused)(const pass_context& run, int d, int points);
};

// A stage from a final list to another: the reduction by field
// automorphisms and the complete arcs.
struct final_stage {
  const char* name;   // the stage of the summary: "pgamma", "complete", "completo"
  const char* group;  // "PGL" or "P\u0393L"
  std::string text;   // "dimR, <what> wait!..."
  std::string input;  // the list it reads
  std::string list;   // the list it writes
  list_header header;
  list_end end;
  record_counter (*pass)(const pass_context& run, int r, int n);
};

// One list of the run with the header it must have.
struct planned_list {
  std::string name;
  list_header header;
  list_end end;  // how the list ends (the archo list's end row differs)
};

struct stage_plan {
  std::vector<dimension_stage> dimensions;  // 1 .. r (1 .. r - 1 for a part)
  std::vector<final_stage> finals;          // those that apply, in order
  // Every list of the run in the order written.
  std::vector<planned_list> lists() const;
  // The final lists (the arc list of dimension r, then the finals' lists).
  std::vector<std::string> final_lists() const;
};

// The plan of the classification `a`; `part`: only the dimensions before
// the final one (the common input of the parts of an array job).
stage_plan plan_stages(const run_answers& a, bool proper_prime_power, bool part);

}  // namespace arcs
