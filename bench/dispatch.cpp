// Rank 0's dispatch rate: the records of a list through the MPI engine with
// a job that does nothing (every record kept as it is), so that the time is
// rank 0 reading, sending, receiving and writing alone. Run under mpirun:
//
//   mpirun -np P arcs_dispatch LIST [THREADS]
//
// prints the records per second, and the same list through one process's
// thread window for comparison. The copy is written to LIST.copy and removed.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "arclist/arclist.h"
#include "passes/stage_jobs.h"
#include "mpi/mpi_engine.h"
#include "engine/stream.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Copies the list through `engine` (none: the window alone); returns seconds and records.
std::pair<double, long long> copy_list(const std::string& path, const arcs::field_context& f,
                                       arcs::thread_window& window, arcs::record_engine* engine) {
  arcs::list_reader in(path);
  const arcs::list_header header = in.read_list_header();
  arcs::list_writer out(path + ".copy");
  out.write_list_header(header);
  arcs::list_source source(in);
  arcs::list_sink sink(out);
  const auto start = std::chrono::steady_clock::now();
  if (engine)
    engine->run(arcs::stage_job::copy, header, source, sink);
  else
    arcs::run_stage_job(arcs::stage_job::copy, f, window, source, sink);
  out.write_list_end();
  const double seconds = seconds_since(start);
  return {seconds, out.counter().value()};
}

}  // namespace

int main(int argc, char** argv) {
  arcs::mpi_world world(argc, argv, arcs::run_stage_job, arcs::stage_job_split_values);
  if (world.rank() > 0) {
    world.serve();
    return 0;
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: mpirun -np P arcs_dispatch LIST [THREADS]\n");
    return 2;
  }
  const std::string path = argv[1];
  const int threads = argc > 2 ? std::atoi(argv[2]) : 1;
  try {
    arcs::list_reader probe(path);
    const arcs::list_header header = probe.read_list_header();
    const arcs::field_context f = arcs::make_field(header.order, 1);
    arcs::thread_window window(threads);
    const auto [alone_seconds, records] = copy_list(path, f, window, nullptr);
    std::printf("one process, %d threads: %lld records in %.3f s, %.0f records/s\n", threads,
                records, alone_seconds, records / alone_seconds);
    if (world.size() > 1) {
      auto engine = world.engine(f, window, threads);
      const auto [seconds, copied] = copy_list(path, f, window, engine.get());
      std::printf("%d ranks x %d threads: %lld records in %.3f s, %.0f records/s\n",
                  world.size(), threads, copied, seconds, copied / seconds);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "arcs_dispatch: %s\n", e.what());
    return 1;
  }
  return 0;
}
