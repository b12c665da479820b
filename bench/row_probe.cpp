// The new-row search of single records, on one thread: for the records of an
// arc list (every one, or every STEP-th of the first COUNT), the rows the
// extension by one row makes (with the pre-filter and, as a classifying
// stage has it, the record's stabiliser), the partial rows the search
// visited and the seconds it took, one line per record and a total:
//
//   arcs_row_probe LIST [COUNT [STEP]]
//
// The measure of the search's pruning and of its cost per partial row.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "arclist/arclist.h"
#include "extension/row_search.h"
#include "field/field.h"
#include "passes/extend_pass.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: arcs_row_probe LIST [COUNT [STEP]]\n");
    return 2;
  }
  const long long count = argc > 2 ? std::atoll(argv[2]) : -1;
  const long long step = argc > 3 ? std::atoll(argv[3]) : 1;
  try {
    arcs::list_reader in(argv[1]);
    const arcs::list_header header = in.read_list_header();
    const arcs::field_context f = arcs::make_field(header.order, 1);
    const int d = header.rows, k = d + 1, m = header.columns();
    arcs::new_row_tables tables;
    arcs::arc_matrix a{};
    double total_seconds = 0;
    unsigned long long total_nodes = 0, total_rows = 0;
    long long searched = 0;
    for (long long i = 0; (count < 0 || i < count * step) && in.read_record(a); ++i) {
      if (i % step) continue;
      a[k - 1][0] = 1;
      long long rows = 0;
      const auto start = std::chrono::steady_clock::now();
      tables.prepare(f, a, k, m, true);
      arcs::search_new_rows(
          tables, f, a, k, m, arcs::row_range{},
          [&](const arcs::arc_matrix& b) { return arcs::prefilter_keeps(f, b, k, m); },
          [&](const arcs::arc_matrix&) { ++rows; });
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::printf("%lld\t%lld\t%llu\t%.4f\n", i, rows, tables.nodes(), seconds);
      std::fflush(stdout);
      total_seconds += seconds;
      total_nodes += tables.nodes();
      total_rows += static_cast<unsigned long long>(rows);
      ++searched;
    }
    std::printf("records %lld rows %llu nodes %llu seconds %.3f\n", searched, total_rows,
                total_nodes, total_seconds);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "arcs_row_probe: %s\n", e.what());
    return 1;
  }
  return 0;
}
