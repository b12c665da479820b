/*
 * Decides whether an arc is complete by a depth-first search for one more column that would extend
 * it. The arc's minors are tabulated first, and at each row they give the set of values the new
 * entry may not take. One full column proves the arc incomplete; an exhausted search proves it
 * complete, and the record is kept.
 */
#include "passes/complete_pass.h"

#include "passes/stage_jobs.h"

namespace arcs {
namespace {

// The search for a new column m below entry `level`, its entries so far in
// column m of a, in value order.
bool search_from(const field_context& f, const record_minors& minors, arc_matrix& a, int k,
                 int m, int level) noexcept {
  if (level == k) return true;
  const unsigned forbidden = minors.forbidden_in_column(f, a, m, level);
  // Labels 0 and 1 are left out: 0 is itself a singular minor, and 1 repeats the ones of row 0 and
  // column 0, giving 1*1 - 1*1 = 0.
  for (int v = 2; v < f.order; ++v) {
    if (forbidden & (1u << v)) continue;
    a[level][m] = v;
    if (search_from(f, minors, a, k, m, level + 1)) return true;
  }
  return false;
}

}  // namespace

bool extension_search(record_minors& minors, const field_context& f, arc_matrix& a, int k,
                      int m) noexcept {
  minors.build_columns(f, a, k, m);
  // Starts at row 1, so the caller must have set a[0][m] to 1.
  return search_from(f, minors, a, k, m, 1);
}

bool is_complete(record_minors& minors, const field_context& f, const arc_matrix& record, int k,
                 int m) noexcept {
  // The search writes into column m, hence the copy.
  arc_matrix a = record;
  a[0][m] = 1;
  return !extension_search(minors, f, a, k, m);
}

bool is_complete(const field_context& f, const arc_matrix& record, int k, int m) {
  record_minors minors;
  return is_complete(minors, f, record, k, m);
}

void complete_records(const field_context& f, thread_window& window, record_source& in,
                      record_sink& out) {
  const int k = in.header().rows, m = in.header().columns();
  // The arc's minors, in storage each worker keeps for the arcs it tests.
  per_worker<record_minors>& minors = window.workspaces<record_minors>();
  filter_records(window, in, out, [&](const arc_matrix& record) {
    return is_complete(minors.here(), f, record, k, m);
  });
}

record_counter complete_pass(const pass_context& run, final_list input, int r, int n) {
  const int q = run.field.order;
  const bool archo = input == final_list::archo;
  return list_to_list(
      run, list_name(archo ? list_kind::archo : list_kind::arc, q, r, n),
      [=](const list_header& h) {
        // The output is named by the point count in the input's header.
        return list_name(archo ? list_kind::completo : list_kind::complete, q, r, h.points);
      },
      list_end::plain, stage_job::complete);
}

}  // namespace arcs
