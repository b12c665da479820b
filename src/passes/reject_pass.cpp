#include "passes/reject_pass.h"

#include "arclist/arclist.h"
#include "field/run.h"
#include "field/tables.h"
#include "passes/parallel.h"

namespace arcs {
namespace {

bool canonical(const arc_matrix& record, int k, int m) {
  return frame_sequence_keeps(record, record, k, m);
}

}  // namespace

void reject_pass() {
  if (!is_supported_order(q)) return;
  list_reader in("work.txt");
  int points = 0, k = 0;
  in.read_list_header(points, k);
  const int m = points - k;
  list_writer out(arc_list_name("arc-", q, dim, points));
  set_perm_bounds(k);
  reset_record_counter();
  out.write_list_header(q, points, k);
  arc_matrix record;
  if (in.read_record(k, m, record)) {
    count_record();
    out.write_record(k, m, record);
    fill_tables(reject_tables);
    filter_records(in, out, k, m, canonical);
  }
  out.write_list_end(m, list_end::counted);
  out.commit();
}

}  // namespace arcs
