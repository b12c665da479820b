#include "driver/driver.h"

#include <getopt.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "driver/census.h"
#include "driver/dialogue.h"
#include "driver/parts.h"
#include "driver/signals.h"
#include "engine/parallel.h"
#include "field/gf.h"
#include "identify/identify.h"
#ifdef ARCS_MPI
#include "mpi/mpi_engine.h"
#endif
#include "passes/stage_jobs.h"

#ifndef ARCS_VERSION
#define ARCS_VERSION "unknown"
#endif

namespace arcs {
namespace {

constexpr const char* usage_text =
    "Usage: arcs [OPTION]...\n"
    "Classify the arcs of n points in PG(r, q), equivalently the MDS codes of length n\n"
    "and dimension r + 1 over GF(q), up to projective equivalence, dimension by dimension;\n"
    "for q = 4, 8, 9, 16, 25, 27, 32 also up to field automorphisms; and list the complete arcs.\n"
    "\n"
    "Without -l, -q, -r and -n the program asks for the four values on the console and waits\n"
    "for Enter at the end; with all four it runs without questions. Under mpirun -np P\n"
    "(a build with MPI) rank 0 runs the program and every rank runs the stages' jobs on\n"
    "its threads; the files are the same, and the four values must be given.\n"
    "\n"
    "  -l, --listing L     element labels: 1 = A-list (natural coding), 2 = B-list (powers\n"
    "                      of a primitive element)\n"
    "  -q, --order Q       field order: 2, 3, 4, 5, 7, 8, 9, 11, 13, 16, 17, 19, 23, 25, 27, 29,\n"
    "                      31 or 32\n"
    "  -r, --dimension R   projective dimension, 1 .. 7\n"
    "  -n, --points N      points per arc (code length), r + 3 .. q + 2\n"
    "  -j, --threads N     threads for the passes (default: every processor available);\n"
    "                      the files are the same for every N\n"
    "  -C, --directory DIR run in DIR instead of the current directory (made when\n"
    "                      missing); one run at a time holds a directory\n"
    "      --summary FILE  write a tab-separated table of the stages (records, seconds,\n"
    "                      peak memory, bytes) to FILE (relative to the current directory)\n"
    "      --no-work-file  run the extension and the rejection of each dimension as one\n"
    "                      stream: no work.txt is written, the lists and lines are the same\n"
    "      --resume        keep the lists of earlier runs in the directory that are\n"
    "                      complete and exactly as a manifest there describes them (size\n"
    "                      and SHA-256), and run again from the first one that is not; a\n"
    "                      directory holds the lists of one listing; a stage stopped by\n"
    "                      SIGTERM, SIGINT or SIGUSR1, or killed, goes on from its\n"
    "                      checkpoint when that still fits its input and output\n"
    "      --part I/M      array jobs without MPI: the stages before dimension R (made,\n"
    "                      or kept as --resume keeps them), then only the I-th of M\n"
    "                      slices of dimension R's input, into\n"
    "                      arc-Q-R-N.part-I-of-M.txt and its .record; parts share the\n"
    "                      directory\n"
    "      --merge M       join the M parts into arc-Q-R-N.txt, checking each, and run\n"
    "                      the later stages\n"
    "      --keep-unverified\n"
    "                      with --resume, also keep complete lists that no manifest in\n"
    "                      the directory names (of a version before manifests); they are\n"
    "                      not verified, and are entered in the new manifest as found\n"
    "      --stabilisers   write stab-Q-R-N.txt, the orders of the stabilisers of the final\n"
    "                      arcs in PGL(R+1, Q) and PGammaL(R+1, Q), their generators and\n"
    "                      their orbits on the points (also in the exports), and check the\n"
    "                      mass: the number of N-arcs from each final list, on standard error\n"
    "      --census        with -q and -r (and -l, default 1): run every n from R + 3 to\n"
    "                      Q + 2 and print the table of classes, complete classes, arcs\n"
    "                      (with --stabilisers) and seconds per n; --summary writes it as TSV\n"
    "      --export FORMAT write the final classes for other programs: gap (arcs-Q-R-N.g,\n"
    "                      GAP code binding ArcsResult) or json (arcs-Q-R-N.json); repeatable\n"
    "      --invariants    write inv-Q-R-N.txt: for each final class the points extending\n"
    "                      it and their orbits under its stabiliser in PGL, whether it lies\n"
    "                      on a normal rational curve, the secant distribution of the points\n"
    "                      off it (the plane) and, where arc-Q-R-(N+1).txt is there (in a\n"
    "                      census: every n), the classes of N + 1 points that contain it\n"
    "      --quiet         a batch run prints no stage lines, and at its end one\n"
    "                      tab-separated line per final list: its name, its records and,\n"
    "                      with --stabilisers, its mass (the number of arcs); the dialogue\n"
    "                      and --census print as without it\n"
    "  -h, --help          show this help and exit\n"
    "  -V, --version       show the version and exit\n"
    "\n"
    "Files written in the run's directory (d = 1 .. r, n' = n - r + d points):\n"
    "  work.txt              candidates of the current dimension (not with --no-work-file)\n"
    "  arc-Q-d-n'.txt        the classified arcs of dimension d\n"
    "  archo-Q-R-N.txt       the final arcs up to field automorphisms (proper prime powers)\n"
    "  complete-Q-R-N.txt    the complete arcs of the final arc list (r > 1)\n"
    "  completo-Q-R-N.txt    the complete arcs of the archo list (r > 1, proper prime powers)\n"
    "  manifest-Q-R-N.txt    version, listing, q, r, n and the size and SHA-256 of every list\n"
    "  .arcs.lock            held locked while a run works in the directory\n"
    "  stab-Q-R-N.txt        with --stabilisers: one row per final record (tab-separated)\n"
    "  inv-Q-R-N.txt         with --invariants: one row per final record (tab-separated)\n"
    "  arcs-Q-R-N.g, .json   with --export: the final classes with their generator matrices\n"
    "  LIST.tmp              a list being written\n"
    "  LIST.checkpoint       how far the stage writing LIST is, for --resume\n"
    "Each list holds q, n' and k = d + 1, then one k x (n' - k) matrix A of a generator\n"
    "matrix [I | A] per class, an end row of zeros and the number of records.\n";

// The long options without a short form that the results beside the lists add.
enum results_option { stabilisers_option = 0x200, export_option, census_option, identify_option,
                      quiet_option, invariants_option, keep_unverified_option, part_option,
                      merge_option };

// An option's value as an integer: a number in the range of an int, or
// why it is none.
struct integer_option {
  std::optional<int> value;
  const char* problem = "needs an integer";
};

integer_option integer_value(const char* text) {
  if (!text || !*text) return {};
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text, &end, 10);
  if (*end != '\0') return {};
  if (errno == ERANGE || v < INT_MIN || v > INT_MAX)
    return {std::nullopt, "is outside the range of an int"};
  return {static_cast<int>(v)};
}

// A census takes -q and -r, -l (default 1), and every n of them.
int census_checked(run_answers a, const bool* given, const run_options& options) {
  if (given[3]) {
    std::fprintf(stderr, "arcs: --census runs every n; it takes no -n (see arcs --help)\n");
    return 2;
  }
  if (!given[1] || !given[2]) {
    std::fprintf(stderr, "arcs: --census needs -q and -r (see arcs --help)\n");
    return 2;
  }
  if (!given[0]) a.listing = 1;
  a.n = a.r + 3;
  if (const std::optional<std::string> problem = check_answers(a)) {
    if (a.listing >= 1 && a.listing <= 2 && is_supported_order(a.q) && a.r >= 1 && a.r <= 7)
      std::fprintf(stderr, "arcs: no n from r + 3 = %d to q + 2 = %d\n", a.r + 3, a.q + 2);
    else
      std::fprintf(stderr, "arcs: %s\n", problem->c_str());
    return 2;
  }
  return run_census(a, options);
}

// A stop asked for before anything began.
int stopped_at_start(int signal_number) {
  std::fprintf(stderr, "arcs: stopped by %s before the run began\n", signal_name(signal_number));
  return 128 + signal_number;
}

// --identify takes -q, -l (default 1) and -C; each matrix gives its own k and n.
int identify_checked(const std::string& input, const run_answers& a, const bool* given,
                     bool census, const run_options& options) {
  if (census || given[2] || given[3]) {
    std::fprintf(stderr,
                 "arcs: --identify takes k and n from each matrix: no -r, -n or --census "
                 "(see arcs --help)\n");
    return 2;
  }
  if (!given[1]) {
    std::fprintf(stderr, "arcs: --identify needs -q (see arcs --help)\n");
    return 2;
  }
  const int listing = given[0] ? a.listing : 1;
  if (listing < 1 || listing > 2) {
    std::fprintf(stderr, "arcs: %s\n", rejected("listing", listing, accepted_listing).c_str());
    return 2;
  }
  if (!is_supported_order(a.q)) {
    std::fprintf(stderr, "arcs: %s\n", rejected("q", a.q, accepted_q).c_str());
    return 2;
  }
  return run_identify({input, a.q, listing, options.directory}, stdout);
}

// The longest time between two checkpoints of a stage: 30 s, or the
// seconds that ARCS_CHECKPOINT_SECONDS gives (for tests).
double checkpoint_interval() {
  const char* text = std::getenv("ARCS_CHECKPOINT_SECONDS");
  if (!text || !*text) return 30;
  char* end = nullptr;
  const double seconds = std::strtod(text, &end);
  return *end == '\0' && seconds >= 0 ? seconds : 30;
}

}  // namespace


int run_program(int argc, char** argv) {
  // Before the first file (and MPI) is opened: a stop asked for at any time
  // from here on ends the run with its line.
  std::optional<stop_signals> signals(std::in_place);
#ifdef ARCS_MPI
  // Under an MPI launcher every rank but 0 serves rank 0's stages; rank 0
  // is the program.
  std::optional<mpi_world> world;
  if (started_by_mpi_launcher()) {
    world.emplace(argc, argv, run_stage_job);
    if (world->rank() > 0) {
      // The ranks that serve end when rank 0 ends or a signal ends them.
      signals.reset();
      world->serve();
      return EXIT_SUCCESS;
    }
  }
  const int processes = world ? world->size() : 1;
#else
  const int processes = 1;
#endif
  bool threads_given = false;
  run_options options;
  options.threads = available_processors();
  options.checkpoint_seconds = checkpoint_interval();
  run_answers a;
  bool given[4] = {false, false, false, false};
  bool census = false;
  std::optional<std::string> identify_input;
  static const option long_options[] = {
      {"listing", required_argument, nullptr, 'l'},
      {"order", required_argument, nullptr, 'q'},
      {"dimension", required_argument, nullptr, 'r'},
      {"points", required_argument, nullptr, 'n'},
      {"threads", required_argument, nullptr, 'j'},
      {"summary", required_argument, nullptr, 's'},
      {"directory", required_argument, nullptr, 'C'},
      {"resume", no_argument, nullptr, 'R'},
      {"no-work-file", no_argument, nullptr, 'W'},
      {"stabilisers", no_argument, nullptr, stabilisers_option},
      {"export", required_argument, nullptr, export_option},
      {"census", no_argument, nullptr, census_option},
      {"keep-unverified", no_argument, nullptr, keep_unverified_option},
      {"part", required_argument, nullptr, part_option},
      {"merge", required_argument, nullptr, merge_option},
      {"identify", required_argument, nullptr, identify_option},
      {"quiet", no_argument, nullptr, quiet_option},
      {"invariants", no_argument, nullptr, invariants_option},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0}};
  opterr = 0;
  optind = 1;
  int option_index = 0;
  for (int c; (c = getopt_long(argc, argv, ":l:q:r:n:j:C:hV", long_options, &option_index)) != -1;) {
    const char* names[] = {"listing", "q", "r", "n"};
    int* values[] = {&a.listing, &a.q, &a.r, &a.n};
    int slot = -1;
    switch (c) {
      case 'l': slot = 0; break;
      case 'q': slot = 1; break;
      case 'r': slot = 2; break;
      case 'n': slot = 3; break;
      case 'j': {
        const std::optional<int> count = integer_value(optarg).value;
        if (!count || *count < 1 || *count > 1024) {
          std::fprintf(stderr, "arcs: -j needs a thread count from 1 to 1024, not '%s'\n", optarg);
          return 2;
        }
        options.threads = *count;
        threads_given = true;
        break;
      }
      case 's':
        if (!*optarg) {
          std::fprintf(stderr, "arcs: --summary needs a file name\n");
          return 2;
        }
        options.summary_path = optarg;
        break;
      case 'R': options.resume = true; break;
      case 'W': options.no_work_file = true; break;
      case 'C':
        if (!*optarg) {
          std::fprintf(stderr, "arcs: -C needs a directory name\n");
          return 2;
        }
        options.directory = optarg;
        break;
      case stabilisers_option: options.stabilisers = true; break;
      case census_option: census = true; break;
      case keep_unverified_option: options.keep_unverified = true; break;
      case part_option:
        if (!parse_part(optarg, options.part, options.parts)) {
          std::fprintf(stderr, "arcs: --part takes I/M with 1 <= I <= M <= 100000, not '%s'\n",
                       optarg);
          return 2;
        }
        break;
      case merge_option: {
        const std::optional<int> count = integer_value(optarg).value;
        if (!count || *count < 1 || *count > 100000) {
          std::fprintf(stderr, "arcs: --merge takes the number of parts, 1 .. 100000, not '%s'\n",
                       optarg);
          return 2;
        }
        options.merge = *count;
        break;
      }
      case quiet_option: options.quiet = true; break;
      case invariants_option: options.invariants = true; break;
      case identify_option:
        if (!*optarg) {
          std::fprintf(stderr, "arcs: --identify needs a file name (- for standard input)\n");
          return 2;
        }
        identify_input = optarg;
        break;
      case export_option:
        if (std::strcmp(optarg, "gap") == 0)
          options.export_gap = true;
        else if (std::strcmp(optarg, "json") == 0)
          options.export_json = true;
        else {
          std::fprintf(stderr, "arcs: --export takes gap or json, not '%s'\n", optarg);
          return 2;
        }
        break;
      case 'h': std::fputs(usage_text, stdout); return EXIT_SUCCESS;
      case 'V': std::printf("arcs %s\n", ARCS_VERSION); return EXIT_SUCCESS;
      case ':':
        std::fprintf(stderr, "arcs: option '%s' needs a value (see arcs --help)\n",
                     argv[optind - 1]);
        return 2;
      default:
        if (optopt != 0)
          std::fprintf(stderr, "arcs: unknown option '-%c' (see arcs --help)\n", optopt);
        else
          std::fprintf(stderr, "arcs: unknown option '%s' (see arcs --help)\n", argv[optind - 1]);
        return 2;
    }
    if (slot >= 0) {
      const integer_option v = integer_value(optarg);
      if (!v.value) {
        std::fprintf(stderr, "arcs: %s %s, not '%s'\n", names[slot], v.problem, optarg);
        return 2;
      }
      *values[slot] = *v.value;
      given[slot] = true;
    }
  }
  if (optind < argc) {
    std::fprintf(stderr, "arcs: unexpected argument '%s' (see arcs --help)\n", argv[optind]);
    return 2;
  }
  if (identify_input) return identify_checked(*identify_input, a, given, census, options);
  if (options.part > 0 || options.merge > 0) {
    // Parts are for array jobs of the final dimension of one batch run.
    const char* problem =
        options.part > 0 && options.merge > 0 ? "--part and --merge are runs of their own"
        : census                               ? "--part and --merge are not for a census"
        : given[0] + given[1] + given[2] + given[3] < 4
            ? "--part and --merge need -l, -q, -r and -n"
        : a.r < 2 ? "--part and --merge split the extension of a final dimension 2 .. 7"
        : options.part > 0 && processes > 1 ? "--part runs without MPI (one process per part)"
        : options.part > 0 && (options.stabilisers || options.export_gap || options.export_json ||
                               options.invariants)
            ? "--part writes no final results: give those options to --merge"
            : nullptr;
    if (problem) {
      std::fprintf(stderr, "arcs: %s (see arcs --help)\n", problem);
      return 2;
    }
    // Both keep the lists before the final dimension that are already made.
    options.resume = true;
  }
  if (census) {
    options.stop = &signals->requested();
    return census_checked(a, given, options);
  }
  const int count_given = given[0] + given[1] + given[2] + given[3];
  if (count_given == 0) {
    if (processes > 1) {
      std::fprintf(stderr,
                   "arcs: a run of %d MPI processes asks no questions: give -l, -q, -r and -n\n",
                   processes);
      return 2;
    }
    // The dialogue keeps its lines.
    options.quiet = false;
    // The questions can be broken off as any console program's.
    if (const int signal_number = signals->requested().load()) return stopped_at_start(signal_number);
    signals.reset();
    return run_dialogue(options);
  }
  if (count_given < 4) {
    const char* flags[] = {"-l (listing)", "-q", "-r", "-n"};
    for (int i = 0; i < 4; ++i)
      if (!given[i]) {
        std::fprintf(stderr, "arcs: a run without questions needs %s too (see arcs --help)\n",
                     flags[i]);
        return 2;
      }
  }
  if (const std::optional<std::string> problem = check_answers(a)) {
    std::fprintf(stderr, "arcs: %s\n", problem->c_str());
    return 2;
  }
  options.report_total = true;
  options.stop = &signals->requested();
#ifdef ARCS_MPI
  if (processes > 1)
    options.engine = [&world, threads = threads_given ? options.threads : 0](
                         const field_context& f, thread_window& window) {
      return world->engine(f, window, threads);
    };
#else
  (void)threads_given;
#endif
  return run_checked(a, options);
}

}  // namespace arcs

