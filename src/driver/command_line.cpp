#include "driver/driver.h"

#include <getopt.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "driver/census.h"
#include "driver/dialogue.h"
#include "driver/identify_lists.h"
#include "driver/options.h"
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
                     bool census, const run_options& options, const std::atomic<int>& stop) {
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
  return run_identify(
      {input, a.q, listing, options.directory, manifest_voucher(options.directory, listing), &stop},
      stdout);
}

// The settings of the environment that the program reads, each a number of
// seconds: the longest time between two checkpoints of a stage, the silence
// after which rank 0 takes an MPI rank for lost, the time the estimate's
// samples may take, and the predicted time above which it samples a stage
// (0: every stage).
struct seconds_setting_row {
  char name[32];  // held in the row, so that the table needs no relocation
  bool zero_allowed;
};
constexpr seconds_setting_row seconds_settings[] = {{"ARCS_CHECKPOINT_SECONDS", false},
                                                    {"ARCS_RANK_TIMEOUT", false},
                                                    {"ARCS_ESTIMATE_SECONDS", false},
                                                    {"ARCS_ESTIMATE_CHEAP_SECONDS", true}};

bool zero_allowed(const char* name) {
  for (const seconds_setting_row& row : seconds_settings)
    if (std::strcmp(row.name, name) == 0) return row.zero_allowed;
  return false;
}

// The seconds that the setting `name` gives, or `fallback` where it is
// unset or empty; nothing when it is not a number of seconds it takes.
std::optional<double> seconds_setting(const char* name, double fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  char* end = nullptr;
  errno = 0;
  const double seconds = std::strtod(text, &end);
  if (*end != '\0' || errno == ERANGE || !std::isfinite(seconds) ||
      !(seconds > 0 || (seconds == 0 && zero_allowed(name))))
    return std::nullopt;
  return seconds;
}

// The first setting that is not a positive number of seconds, as the line
// that refuses it; nothing when all are.
std::optional<std::string> settings_problem() {
  for (const seconds_setting_row& row : seconds_settings)
    if (!seconds_setting(row.name, 1))
      return std::string(row.name) + " must be a " +
             (row.zero_allowed ? "number of seconds, 0 or more" : "positive number of seconds") +
             ", not '" + std::getenv(row.name) + "'";
  return std::nullopt;
}

// One start of the program from its command line: `parse` reads the
// options, `run` checks that they go together and runs what they ask for.
class command_line {
 public:
  explicit command_line(int processes) : processes_(processes) {
    options_.threads = available_processors();
    options_.checkpoint_seconds = seconds_setting("ARCS_CHECKPOINT_SECONDS", 30).value_or(30);
    options_.estimate_seconds = seconds_setting("ARCS_ESTIMATE_SECONDS", 60).value_or(60);
    options_.estimate_cheap_seconds =
        seconds_setting("ARCS_ESTIMATE_CHEAP_SECONDS", 20).value_or(20);
  }

  // Reads the options: the exit status when the program ends here
  // (--help, --version, an option or value not accepted), else nothing.
  std::optional<int> parse(int argc, char** argv) {
    const getopt_tables tables = make_getopt_tables();
    opterr = 0;
    optind = 1;
    int option_index = 0;
    for (int c; (c = getopt_long(argc, argv, tables.short_options.c_str(),
                                  tables.long_options.data(), &option_index)) != -1;)
      if (const std::optional<int> status = take(c, argv)) return status;
    if (optind < argc) {
      std::fprintf(stderr, "arcs: unexpected argument '%s' (see arcs --help)\n", argv[optind]);
      return 2;
    }
    return std::nullopt;
  }

  // Runs what the options ask for: an identification, parts, a census, the
  // dialogue or a batch run; `engine` gives the run its other processes
  // (none: this process alone).
  int run(std::optional<stop_signals>& signals, const decltype(run_options::engine)& engine) {
    if (const std::optional<std::string> problem = settings_problem()) {
      std::fprintf(stderr, "arcs: %s\n", problem->c_str());
      return 2;
    }
    if (const char* problem = estimate_problem()) {
      std::fprintf(stderr, "arcs: %s (see arcs --help)\n", problem);
      return 2;
    }
    // The estimate keeps what an earlier run left, as resuming does, so that
    // it changes no list or checkpoint of a real run.
    if (options_.estimate) options_.resume = true;
    if (identify_input_)
      return identify_checked(*identify_input_, answers_, given_, census_, options_,
                              signals->requested());
    if (options_.resume && options_.restart) {
      std::fprintf(stderr,
                   "arcs: --resume goes on from a stopped run and --restart discards it: give "
                   "one of them (see arcs --help)\n");
      return 2;
    }
    if (options_.part > 0 || options_.merge > 0) {
      if (const char* problem = parts_problem()) {
        std::fprintf(stderr, "arcs: %s (see arcs --help)\n", problem);
        return 2;
      }
      // Both keep the lists before the final dimension that are already made.
      options_.resume = true;
    }
    if (census_) {
      options_.stop = &signals->requested();
      return census_checked(answers_, given_, options_);
    }
    const int count_given = given_[0] + given_[1] + given_[2] + given_[3];
    if (count_given == 0) {
      if (processes_ > 1) {
        std::fprintf(stderr,
                     "arcs: a run of %d MPI processes asks no questions: give -l, -q, -r and -n\n",
                     processes_);
        return 2;
      }
      // The dialogue keeps its lines.
      options_.quiet = false;
      // The questions can be broken off as any console program's.
      if (const int signal_number = signals->requested().load())
        return stopped_at_start(signal_number);
      signals.reset();
      return run_dialogue(options_);
    }
    if (count_given < 4) {
      const char* flags[] = {"-l (listing)", "-q", "-r", "-n"};
      for (int i = 0; i < 4; ++i)
        if (!given_[i]) {
          std::fprintf(stderr, "arcs: a run without questions needs %s too (see arcs --help)\n",
                       flags[i]);
          return 2;
        }
    }
    if (const std::optional<std::string> problem = check_answers(answers_)) {
      std::fprintf(stderr, "arcs: %s\n", problem->c_str());
      return 2;
    }
    options_.report_total = true;
    options_.stop = &signals->requested();
    if (processes_ > 1) options_.engine = engine;
    options_.ranks = processes_;
    return run_checked(answers_, options_);
  }

  // The threads of each process that -j gives; 0: every processor of each.
  int threads_given() const noexcept { return threads_given_ ? options_.threads : 0; }

 private:
  // Takes the option that getopt_long returned as `c`: the exit status
  // when the program ends on it.
  std::optional<int> take(int c, char** argv) {
    run_options& options = options_;
    const char* names[] = {"listing", "q", "r", "n"};
    int* values[] = {&answers_.listing, &answers_.q, &answers_.r, &answers_.n};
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
        threads_given_ = true;
        break;
      }
      case summary_option:
        if (!*optarg) {
          std::fprintf(stderr, "arcs: --summary needs a file name\n");
          return 2;
        }
        options.summary_path = optarg;
        break;
      case resume_option: options.resume = true; break;
      case restart_option: options.restart = true; break;
      case no_work_file_option: options.no_work_file = true; break;
      case 'C':
        if (!*optarg) {
          std::fprintf(stderr, "arcs: -C needs a directory name\n");
          return 2;
        }
        options.directory = optarg;
        break;
      case stabilisers_option: options.stabilisers = true; break;
      case census_option: census_ = true; break;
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
      case estimate_option: options.estimate = true; break;
      case invariants_option: options.invariants = true; break;
      case identify_option:
        if (!*optarg) {
          std::fprintf(stderr, "arcs: --identify needs a file name (- for standard input)\n");
          return 2;
        }
        identify_input_ = optarg;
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
      case 'h': std::fputs(help_text().c_str(), stdout); return EXIT_SUCCESS;
      case 'V': std::printf("arcs %s\n", ARCS_VERSION); return EXIT_SUCCESS;
      case ':':
        std::fprintf(stderr, "arcs: option '%s' needs a value (see arcs --help)\n",
                     argv[optind - 1]);
        return 2;
      default: {
        // A long flag given a value ("--resume=x") comes back with the
        // flag's code in optopt: it is named as written, not by its code.
        const char* word = argv[optind - 1];
        if (std::strncmp(word, "--", 2) == 0) {
          const std::string name(word + 2, std::strcspn(word + 2, "="));
          for (const program_option& o : program_options())
            if (word[2 + name.size()] == '=' && name == o.long_name && !o.value_name) {
              std::fprintf(stderr, "arcs: option '--%s' takes no value (see arcs --help)\n",
                           o.long_name);
              return 2;
            }
          if (const program_option* near = nearest_option(name))
            std::fprintf(stderr, "arcs: unknown option '%s'; did you mean --%s? (see arcs --help)\n",
                         word, near->long_name);
          else
            std::fprintf(stderr, "arcs: unknown option '%s' (see arcs --help)\n", word);
        } else if (optopt != 0) {
          std::fprintf(stderr, "arcs: unknown option '-%c' (see arcs --help)\n", optopt);
        } else {
          std::fprintf(stderr, "arcs: unknown option '%s' (see arcs --help)\n", word);
        }
        return 2;
      }
    }
    if (slot >= 0) {
      const integer_option v = integer_value(optarg);
      if (!v.value) {
        std::fprintf(stderr, "arcs: %s %s, not '%s'\n", names[slot], v.problem, optarg);
        return 2;
      }
      *values[slot] = *v.value;
      given_[slot] = true;
    }
    return std::nullopt;
  }

  // Why --part or --merge does not go with the rest, or nothing: parts are
  // for array jobs of the final dimension of one batch run.
  const char* parts_problem() const {
    const run_options& o = options_;
    return o.part > 0 && o.merge > 0 ? "--part and --merge are runs of their own"
           : census_                 ? "--part and --merge are not for a census"
           : given_[0] + given_[1] + given_[2] + given_[3] < 4
               ? "--part and --merge need -l, -q, -r and -n"
           : answers_.r < 2 ? "--part and --merge split the extension of a final dimension 2 .. 7"
           : o.part > 0 && processes_ > 1 ? "--part runs without MPI (one process per part)"
           : o.part > 0 && (o.stabilisers || o.export_gap || o.export_json || o.invariants)
               ? "--part writes no final results: give those options to --merge"
               : nullptr;
  }

  // Why --estimate does not go with the rest, or nothing: it foresees one
  // batch run of a classification, and writes none of its final results.
  const char* estimate_problem() const {
    const run_options& o = options_;
    if (!o.estimate) return nullptr;
    return identify_input_ ? "--estimate foresees a classification, not --identify"
           : census_       ? "--estimate foresees one classification, not a census"
           : o.part > 0 || o.merge > 0 ? "--estimate foresees a whole run, not --part or --merge"
           : given_[0] + given_[1] + given_[2] + given_[3] < 4
               ? "--estimate needs -l, -q, -r and -n"
           : o.stabilisers || o.export_gap || o.export_json || o.invariants
               ? "--estimate writes no final results: not with --stabilisers, --export or "
                 "--invariants"
               : nullptr;
  }

  const int processes_;
  run_options options_;
  run_answers answers_;
  bool given_[4] = {false, false, false, false};  // -l, -q, -r, -n
  bool census_ = false;
  bool threads_given_ = false;
  std::optional<std::string> identify_input_;
};

}  // namespace

double checkpoint_interval() {
  const char* text = std::getenv("ARCS_CHECKPOINT_SECONDS");
  if (!text || !*text) return 30;
  char* end = nullptr;
  const double seconds = std::strtod(text, &end);
  return *end == '\0' && seconds >= 0 ? seconds : 30;
}

int run_program(int argc, char** argv) {
  // Before the first file (and MPI) is opened: a stop asked for at any time
  // from here on ends the run with its line.
  std::optional<stop_signals> signals(std::in_place);
  decltype(run_options::engine) engine;
#ifdef ARCS_MPI
  // Under an MPI launcher every rank but 0 serves rank 0's stages; rank 0
  // is the program.
  std::optional<mpi_world> world;
  if (started_by_mpi_launcher()) {
    world.emplace(argc, argv, run_stage_job, stage_job_split_values);
    if (world->rank() > 0) {
      // The ranks that serve end when rank 0 ends or a signal ends them.
      signals.reset();
      world->serve();
      return EXIT_SUCCESS;
    }
  }
  command_line line(world ? world->size() : 1);
#else
  command_line line(1);
#endif
  if (const std::optional<int> status = line.parse(argc, argv)) return *status;
#ifdef ARCS_MPI
  if (world)
    engine = [&world, threads = line.threads_given()](const field_context& f,
                                                      thread_window& window) {
      return world->engine(f, window, threads);
    };
#endif
  return line.run(signals, engine);
}

}  // namespace arcs
