// arcs.classify, arcs.open, arcs.census and the Classification they give:
// run_stages and census_rows, the functions the command line calls, run on
// a thread of their own while the calling thread, holding the GIL only
// between waits, passes Ctrl-C on as the stop that SIGINT asks for and
// reports the progress of the stage in progress.

#include <pybind11/stl.h>

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "driver/census.h"
#include "driver/dialogue.h"
#include "driver/driver.h"
#include "driver/kept_lists.h"
#include "driver/results.h"
#include "driver/stage_plan.h"
#include "engine/parallel.h"
#include "field/gf.h"
#include "python/arc_object.h"

namespace arcs::python {
namespace {

// The directory argument: "" for None (the current directory), else the path.
std::string directory_of(const py::object& directory) {
  if (directory.is_none()) return {};
  return py::str(py::module_::import("os").attr("fspath")(directory));
}

std::string absolute(const std::string& directory) {
  return py::str(py::module_::import("os").attr("path").attr("abspath")(
      directory.empty() ? std::string(".") : directory));
}

run_answers checked_answers(int listing, int q, int r, int n) {
  const run_answers a{listing, q, r, n};
  if (const std::optional<std::string> problem = check_answers(a)) throw py::value_error(*problem);
  return a;
}

// The options of a run from the keyword arguments, as the command line
// would set them.
run_options options_of(const py::object& threads, const std::string& directory, bool stabilisers,
                       bool invariants, bool work_file, bool resume) {
  run_options o;
  o.threads = threads.is_none() ? available_processors() : threads.cast<int>();
  if (o.threads < 1 || o.threads > 1024)
    throw py::value_error("threads must be 1 .. 1024, not " + std::to_string(o.threads));
  o.directory = directory;
  o.stabilisers = stabilisers;
  o.invariants = invariants;
  o.no_work_file = !work_file;
  o.resume = resume;
  o.live_progress = false;
  o.report_mass = false;
  o.checkpoint_seconds = checkpoint_interval();
  return o;
}

// Runs `body` (which takes the options) on a thread of its own and waits,
// without the GIL; between waits of a tenth of a second it takes Python's
// signals (Ctrl-C becomes a stop of the run, as SIGINT on the command
// line: the stage saves its checkpoint) and calls `progress(stage, done,
// total)`. A KeyboardInterrupt (or an error of `progress`) is raised once
// the run has stopped; the run's own error otherwise.
template <class Result, class Body>
Result run_watched(run_options& options, const py::object& progress, Body body) {
  std::atomic<int> stop{0};
  options.stop = &stop;
  struct watched {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::string title;
    const stage_stats* stats = nullptr;
  } state;
  options.watch = [&state](const std::string& title, const stage_stats* stats) {
    const std::lock_guard<std::mutex> lock(state.mutex);
    state.title = title;
    state.stats = stats;
  };
  std::optional<Result> result;
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      result.emplace(body(options));
    } catch (...) {
      failure = std::current_exception();
    }
    const std::lock_guard<std::mutex> lock(state.mutex);
    state.done = true;
    state.ended.notify_all();
  });
  std::optional<py::error_already_set> raised;
  auto last_report = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  for (;;) {
    {
      py::gil_scoped_release unlocked;
      std::unique_lock<std::mutex> lock(state.mutex);
      if (state.ended.wait_for(lock, std::chrono::milliseconds(100), [&] { return state.done; }))
        break;
    }
    if (raised) continue;
    if (PyErr_CheckSignals() != 0) {
      raised.emplace();
      stop.store(SIGINT);
      continue;
    }
    const auto now = std::chrono::steady_clock::now();
    if (progress.is_none() || now - last_report < std::chrono::milliseconds(100)) continue;
    std::string title;
    long long done = 0, total = 0;
    {
      const std::lock_guard<std::mutex> lock(state.mutex);
      if (!state.stats) continue;
      title = state.title;
      done = state.stats->records_read.load(std::memory_order_relaxed);
      total = state.stats->input_records.load(std::memory_order_relaxed);
    }
    last_report = now;
    try {
      progress(title, done, total > 0 ? py::object(py::int_(total)) : py::object(py::none()));
    } catch (py::error_already_set& e) {
      raised.emplace(std::move(e));
      stop.store(SIGINT);
    }
  }
  {
    py::gil_scoped_release unlocked;
    worker.join();
  }
  if (raised) throw *raised;
  if (failure) std::rethrow_exception(failure);
  return std::move(*result);
}

struct classification_object {
  std::shared_ptr<run_state> run;
  bool proper = false;
  std::optional<run_report> report;  // of classify; none for open
  double seconds = -1;
  bool stabilisers = false;          // the report holds the masses
  std::optional<py::dict> masses;    // once known
};

std::string final_name(const classification_object& c, list_kind kind) {
  return list_name(kind, c.run->q, c.run->r, c.run->n);
}

py::object final_list(const classification_object& c, list_kind kind) {
  const bool has = kind == list_kind::arc ||
                   (kind == list_kind::archo && c.proper) ||
                   (kind == list_kind::complete && c.run->r > 1) ||
                   (kind == list_kind::completo && c.proper && c.run->r > 1);
  if (!has) return py::none();
  return list_of(c.run, final_name(c, kind), c.run->n, c.run->r + 1);
}

// The mass check's numbers of each final list, from the run when it had
// stabilisers, else by the walk that --stabilisers makes.
py::dict masses_of(classification_object& c) {
  if (c.masses) return *c.masses;
  py::dict d;
  if (c.report && c.stabilisers) {
    for (const run_report::final_list& l : c.report->lists)
      d[py::str(l.name)] = py::int_(py::str(l.arcs));
  } else {
    results_summary summary;
    {
      py::gil_scoped_release unlocked;
      thread_window window(available_processors());
      const pass_context run{*c.run->field, window, c.run->directory};
      const results_context context{*c.run->field, c.run->r, c.run->n, true, {}};
      summary = walk_final_lists(run, context, {});
    }
    for (const list_mass& mass : summary.masses) d[py::str(mass.list)] = py::int_(py::str(mass.arcs.get_str()));
  }
  c.masses = d;
  return d;
}

py::object census_row_type() { return py::module_::import("arcs._census").attr("CensusRow"); }

py::object count_or_none(long long v) { return v < 0 ? py::object(py::none()) : py::object(py::int_(v)); }

py::object row_of(const census_row& row) {
  return census_row_type()(row.n, count_or_none(row.classes), count_or_none(row.complete),
                           count_or_none(row.classes_pgammal), count_or_none(row.complete_pgammal),
                           row.arcs.empty() ? py::object(py::none()) : py::object(py::int_(py::str(row.arcs))),
                           row.seconds);
}

py::object classification_row(classification_object& c) {
  census_row row;
  row.n = c.run->n;
  const auto records = [&](list_kind kind) -> long long {
    py::object l = final_list(c, kind);
    return l.is_none() ? -1 : static_cast<long long>(py::len(l));
  };
  row.classes = records(list_kind::arc);
  row.complete = records(list_kind::complete);
  row.classes_pgammal = records(list_kind::archo);
  row.complete_pgammal = records(list_kind::completo);
  py::object out = census_row_type()(
      row.n, count_or_none(row.classes), count_or_none(row.complete),
      count_or_none(row.classes_pgammal), count_or_none(row.complete_pgammal),
      (c.stabilisers || c.masses)
          ? masses_of(c)[py::str(final_name(c, list_kind::arc))]
          : py::object(py::none()),
      c.seconds < 0 ? py::object(py::none()) : py::object(py::float_(c.seconds)));
  return out;
}

std::string answers_text(const run_place& p) {
  return "-l " + std::to_string(p.listing) + " -q " + std::to_string(p.q) + " -r " +
         std::to_string(p.r) + " -n " + std::to_string(p.n);
}

// The lists of an earlier run, kept only as --resume keeps them: every
// list of the run, from the first, complete and exactly as a manifest of
// the directory describes it (its size and SHA-256).
classification_object open_run(const py::object& directory, int q, int r, int n, int listing) {
  const run_answers a = checked_answers(listing, q, r, n);
  const std::string dir = directory_of(directory);
  const std::string shown = dir.empty() ? "." : dir;
  const stage_plan plan = plan_stages(a, is_proper_prime_power(q), false);
  const std::vector<planned_list> lists = plan.lists();
  const auto path = [&dir](const std::string& name) { return dir.empty() ? name : dir + "/" + name; };
  std::size_t kept_count = 0;
  {
    py::gil_scoped_release unlocked;
    kept_lists kept;
    kept.read_manifests(dir, shown, a, "");
    kept.find(lists, path, {"opening " + shown, false, {}}, false, false,
              [](std::size_t) { return std::string(); });
    kept_count = kept.size();
  }
  if (kept_count < lists.size()) {
    const std::string name = lists[kept_count].name;
    struct stat info {};
    const bool there = ::stat(path(name).c_str(), &info) == 0;
    throw run_error("cannot open the run " + answers_text({listing, q, r, n, dir, nullptr}) +
                    " in " + shown + ": " + name +
                    (there ? " is not complete and exactly as a manifest there describes it"
                           : " is not there"));
  }
  classification_object c;
  c.run = make_run(listing, q, r, n, absolute(dir));
  c.proper = is_proper_prime_power(q);
  return c;
}

}  // namespace

void bind_run(py::module_& m) {
  py::class_<classification_object>(m, "Classification", R"doc(
The final lists of one classification (of a run just made, or opened): the
classes up to PGL (``arcs``), up to PΓL (``archo``, for a proper prime
power), and the complete ones among each (``complete``, ``completo``, for
r > 1); None for a list the run does not make.
)doc")
      .def_property_readonly("q", [](const classification_object& c) { return c.run->q; }, "q.")
      .def_property_readonly("r", [](const classification_object& c) { return c.run->r; }, "r.")
      .def_property_readonly("n", [](const classification_object& c) { return c.run->n; }, "n.")
      .def_property_readonly("listing", [](const classification_object& c) { return c.run->listing; },
                             "The listing of the lists.")
      .def_property_readonly("directory",
                             [](const classification_object& c) { return c.run->directory; },
                             "The run's directory, as an absolute path.")
      .def_property_readonly("arcs", [](const classification_object& c) { return final_list(c, list_kind::arc); },
                             "arc-q-r-n.txt: the classes up to PGL(r+1, q).")
      .def_property_readonly("archo", [](const classification_object& c) { return final_list(c, list_kind::archo); },
                             "archo-q-r-n.txt: the classes up to PGammaL(r+1, q), for a proper prime power; else None.")
      .def_property_readonly("complete", [](const classification_object& c) { return final_list(c, list_kind::complete); },
                             "complete-q-r-n.txt: the complete arcs of arcs, for r > 1; else None.")
      .def_property_readonly("completo", [](const classification_object& c) { return final_list(c, list_kind::completo); },
                             "completo-q-r-n.txt: the complete arcs of archo; else None.")
      .def_property_readonly(
          "lists",
          [](const classification_object& c) {
            py::dict d;
            for (list_kind kind : {list_kind::arc, list_kind::archo, list_kind::complete, list_kind::completo}) {
              py::object l = final_list(c, kind);
              if (!l.is_none()) d[py::str(final_name(c, kind))] = l;
            }
            return d;
          },
          "Every final list by its file name.")
      .def_property_readonly("mass", &masses_of,
                             "The mass check: for each final list the number of n-arcs (complete "
                             "n-arcs) of PG(r, q) as point sets, the sum of |G| / |Stab| over its "
                             "records (computed once when the run had no stabilisers).")
      .def_property_readonly(
          "seconds",
          [](const classification_object& c) -> py::object {
            return c.seconds < 0 ? py::object(py::none()) : py::object(py::float_(c.seconds));
          },
          "The wall seconds of the run; None for a run opened.")
      .def("census_row", &classification_row,
           "The row of the census table for this n (arcs: the mass, when known).")
      .def("__repr__", [](const classification_object& c) {
        return "<arcs.Classification " + answers_text(*c.run) + " in " + c.run->directory + ">";
      });

  m.def(
      "_classify",
      [](int q, int r, int n, int listing, py::object threads, py::object directory,
         bool stabilisers, bool invariants, bool work_file, bool resume, py::object progress) {
        const run_answers a = checked_answers(listing, q, r, n);
        const std::string dir = directory_of(directory);
        run_options options = options_of(threads, dir, stabilisers, invariants, work_file, resume);
        const auto start = std::chrono::steady_clock::now();
        run_report report = run_watched<run_report>(options, progress, [&a](const run_options& o) {
          std::unique_ptr<std::FILE, int (*)(std::FILE*)> lines(std::fopen("/dev/null", "w"), &std::fclose);
          if (!lines) throw run_error("cannot open /dev/null for the stage lines");
          return run_stages(a, o, lines.get());
        });
        classification_object c;
        c.run = make_run(listing, q, r, n, absolute(dir));
        c.proper = is_proper_prime_power(q);
        c.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        c.stabilisers = stabilisers;
        c.report = std::move(report);
        return c;
      },
      py::arg("q"), py::arg("r"), py::arg("n"), py::arg("listing"), py::arg("threads"),
      py::arg("directory"), py::arg("stabilisers"), py::arg("invariants"), py::arg("work_file"),
      py::arg("resume"), py::arg("progress"));

  m.def("_open", &open_run, py::arg("directory"), py::arg("q"), py::arg("r"), py::arg("n"),
        py::arg("listing"));

  m.def(
      "_census",
      [](int q, int r, int listing, py::object threads, py::object directory, bool stabilisers,
         bool invariants, bool work_file, bool resume, py::object progress) {
        run_answers a = checked_answers(listing, q, r, r + 3);
        const std::string dir = directory_of(directory);
        run_options options = options_of(threads, dir, stabilisers, invariants, work_file, resume);
        const std::vector<census_row> rows = run_watched<std::vector<census_row>>(
            options, progress, [&a](const run_options& o) { return census_rows(a, o); });
        py::list out;
        for (const census_row& row : rows) out.append(row_of(row));
        return out;
      },
      py::arg("q"), py::arg("r"), py::arg("listing"), py::arg("threads"), py::arg("directory"),
      py::arg("stabilisers"), py::arg("invariants"), py::arg("work_file"), py::arg("resume"),
      py::arg("progress"));
}

}  // namespace arcs::python
