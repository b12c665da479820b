#include "passes/pgamma_pass.h"

#include "normal_form/canonicity.h"
#include "normal_form/frobenius.h"
#include "normal_form/frame_search.h"
#include "passes/stage_jobs.h"

namespace arcs {

bool frobenius_sequence_keeps(const field_context& f, const arc_matrix& s, int k, int m) noexcept {
  arc_matrix image;
  copy_rows(image, s, k);
  for (int t = 1; t < f.degree; ++t) {
    frobenius_power_step(f, image, k, m);
    // The image's own frame choice, then every other one.
    perm_search(s, image, k, m);
    if (keep_flag == 0) return false;
    if (!frame_sequence_keeps(f, s, image, k, m)) return false;
  }
  return true;
}

void is_canonical_frobenius(const field_context& f, const arc_matrix& s, int k, int m) noexcept {
  keep_flag = frobenius_sequence_keeps(f, s, k, m) ? 1 : 0;
}

void pgamma_records(const field_context& f, thread_window& window, record_source& in,
                    record_sink& out) {
  const int k = in.header().rows, m = in.header().columns();
  per_worker<frame_workspace> work(window);
  filter_after_first(window, in, out, [&](const arc_matrix& record) {
    return frobenius_keeps(work.here(), f, record, k, m);
  });
}

record_counter pgamma_pass(const pass_context& run, int r, int n) {
  if (!run.field.proper_prime_power()) return {};
  const int q = run.field.order;
  return list_to_list(
      run, arc_list_name("arc-", q, r, n),
      [q, r](const list_header& h) { return arc_list_name("archo-", q, r, h.points); },
      list_end::archo, stage_job::pgamma);
}

}  // namespace arcs
