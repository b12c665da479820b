#include "support/keep_flag.h"
#include "support/frobenius_reference.h"

#include "normal_form/frobenius.h"
#include "support/canonicity_reference.h"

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

}  // namespace arcs
