#include "passes/pgamma_pass.h"

#include "arclist/arclist.h"
#include "field/run.h"
#include "field/tables.h"
#include "passes/canonicity.h"
#include "passes/parallel.h"

namespace arcs {

void frobenius_power_step(arc_matrix& image, int k, int m) noexcept {
  for (int i = 1; i < k; ++i)
    for (int j = 1; j < m; ++j) {
      const int x = image[i][j];
      const int y = mul_tab[x][x];
      switch (frob_char) {
        case 2: image[i][j] = y; break;
        case 3: image[i][j] = mul_tab[x][y]; break;
        default: image[i][j] = mul_tab[x][mul_tab[y][y]]; break;
      }
    }
}

namespace {

bool frobenius_keeps(const arc_matrix& s, int k, int m) noexcept {
  arc_matrix image;
  copy_rows(image, s, k);
  for (int t = 1; t < frob_degree; ++t) {
    frobenius_power_step(image, k, m);
    // The image's own frame choice, then every other one.
    perm_search(s, image, k, m);
    if (keep_flag == 0) return false;
    if (!frame_sequence_keeps(s, image, k, m)) return false;
  }
  keep_flag = 1;
  return true;
}

}  // namespace

void is_canonical_frobenius(const arc_matrix& s, int k, int m) noexcept { frobenius_keeps(s, k, m); }

void pgamma_pass() {
  if (!is_proper_prime_power(q)) return;
  list_reader in(arc_list_name("arc-", q, r, arc_size));
  int points = 0, k = 0;
  in.read_list_header(points, k);
  const int m = points - k;
  list_writer out(arc_list_name("archo-", q, r, points));
  set_perm_bounds(k);
  out.write_list_header(q, points, k);
  build_tables(reject_tables);
  reset_record_counter();
  arc_matrix record;
  if (in.read_record(k, m, record)) {
    count_record();
    out.write_record(k, m, record);
    frob_degree = field_degree(q);
    frob_char = field_characteristic(q);
    if (listing == 2) relabel_b_list(reject_tables, frob_char);
    filter_records(in, out, k, m, frobenius_keeps);
  }
  out.write_list_end(m, list_end::archo);
  out.commit();
}

}  // namespace arcs
