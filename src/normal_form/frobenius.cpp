/*
 * Steps one copy of the record through its successive Frobenius images, stopping at the first with
 * a smaller frame choice.
 */
#include "normal_form/frobenius.h"

namespace arcs {

void frobenius_power_step(const field_context& f, arc_matrix& image, int k, int m) noexcept {
  // Row 0 and column 0 stay out: the frame search takes them as ones, which x^p fixes.
  for (int i = 1; i < k; ++i)
    for (int j = 1; j < m; ++j) image[i][j] = f.frobenius_tab[image[i][j]];
}

bool frobenius_keeps(frame_workspace& work, const field_context& f, const arc_matrix& s, int k,
                     int m) noexcept {
  arc_matrix image;
  copy_rows(image, s, k);
  // Over a prime field (degree 1) nothing runs and the record is kept.
  for (int t = 1; t < f.degree; ++t) {
    frobenius_power_step(f, image, k, m);
    // Every frame choice of the image, its own included.
    if (!frames_keep(work, f, s, image, k, m, true)) return false;
  }
  return true;
}

}  // namespace arcs
