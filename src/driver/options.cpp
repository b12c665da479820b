#include "driver/options.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

namespace arcs {
namespace {

using enum value_completion;

const program_option option_table[] = {
    {'l', "listing", 'l', "L", words, "1 2",
     "element labels: 1 = A-list (natural coding), 2 = B-list (powers\n"
     "of a primitive element)"},
    {'q', "order", 'q', "Q", words, "2 3 4 5 7 8 9 11 13 16 17 19 23 25 27 29 31 32",
     "field order: 2, 3, 4, 5, 7, 8, 9, 11, 13, 16, 17, 19, 23, 25, 27, 29,\n"
     "31 or 32"},
    {'r', "dimension", 'r', "R", words, "1 2 3 4 5 6 7", "projective dimension, 1 .. 7"},
    {'n', "points", 'n', "N", none, nullptr, "points per arc (code length), r + 3 .. q + 2"},
    {'j', "threads", 'j', "N", none, nullptr,
     "threads for the passes (default: every processor available);\n"
     "the files are the same for every N"},
    {'C', "directory", 'C', "DIR", directories, nullptr,
     "run in DIR instead of the current directory (made when\n"
     "missing); one run at a time holds a directory"},
    {'\0', "summary", summary_option, "FILE", files, nullptr,
     "write a tab-separated table of the stages (records, seconds,\n"
     "peak memory, bytes) to FILE (relative to the current directory)"},
    {'\0', "no-work-file", no_work_file_option, nullptr, none, nullptr,
     "run the extension and the rejection of each dimension as one\n"
     "stream: no work.txt is written, the lists and lines are the same"},
    {'\0', "resume", resume_option, nullptr, none, nullptr,
     "keep the lists of earlier runs in the directory that are\n"
     "complete and exactly as a manifest there describes them (size\n"
     "and SHA-256), and run again from the first one that is not; a\n"
     "directory holds the lists of one listing; a stage stopped by\n"
     "SIGTERM, SIGINT or SIGUSR1, or killed, goes on from its\n"
     "checkpoint when that still fits its input and output"},
    {'\0', "restart", restart_option, nullptr, none, nullptr,
     "discard the checkpoint of a stopped run in the directory and\n"
     "start again (without it, or --resume, such a run is refused)"},
    {'\0', "part", part_option, "I/M", none, nullptr,
     "array jobs without MPI: the stages before dimension R (made,\n"
     "or kept as --resume keeps them), then only the records of\n"
     "dimension R's input dealt to part I (in turn, forwards and\n"
     "backwards, so that the parts' work is about equal), into\n"
     "arc-Q-R-N.part-I-of-M.txt and its .record; parts share the\n"
     "directory"},
    {'\0', "merge", merge_option, "M", none, nullptr,
     "join the M parts into arc-Q-R-N.txt, checking each, and run\n"
     "the later stages"},
    {'\0', "keep-unverified", keep_unverified_option, nullptr, none, nullptr,
     "with --resume, also keep complete lists that no manifest in\n"
     "the directory names (of a version before manifests); they are\n"
     "not verified, and are entered in the new manifest as found"},
    {'\0', "stabilisers", stabilisers_option, nullptr, none, nullptr,
     "write stab-Q-R-N.txt, the orders of the stabilisers of the final\n"
     "arcs in PGL(R+1, Q) and PGammaL(R+1, Q), their generators and\n"
     "their orbits on the points (also in the exports), and check the\n"
     "mass: the number of N-arcs from each final list, on standard\n"
     "error; --stabilizers is the same option"},
    {'\0', "census", census_option, nullptr, none, nullptr,
     "with -q and -r (and -l, default 1): run every n from R + 3 to\n"
     "Q + 2 and print the table of classes, complete classes, arcs\n"
     "(with --stabilisers) and seconds per n; --summary writes it as TSV"},
    {'\0', "export", export_option, "FORMAT", words, "gap json",
     "write the final classes for other programs: gap (arcs-Q-R-N.g,\n"
     "GAP code binding ArcsResult) or json (arcs-Q-R-N.json); repeatable"},
    {'\0', "identify", identify_option, "FILE", files, nullptr,
     "with -q (and -l, -C): for each arc of FILE (- for standard\n"
     "input), given as a matrix whose columns are its points, its\n"
     "record under PGL and under PGammaL with a map onto each, their\n"
     "classes in the lists of DIR that a manifest vouches for, and\n"
     "its stabiliser orders; no -r or -n"},
    {'\0', "invariants", invariants_option, nullptr, none, nullptr,
     "write inv-Q-R-N.txt: for each final class the points extending\n"
     "it and their orbits under its stabiliser in PGL, whether it lies\n"
     "on a normal rational curve, the secant distribution of the points\n"
     "off it (the plane) and, where arc-Q-R-(N+1).txt is there (in a\n"
     "census: every n), the classes of N + 1 points that contain it"},
    {'\0', "quiet", quiet_option, nullptr, none, nullptr,
     "a batch run prints no stage lines, and at its end one\n"
     "tab-separated line per final list: its name, its records and,\n"
     "with --stabilisers, its mass (the number of arcs); the dialogue\n"
     "and --census print as without it"},
    {'\0', "estimate", estimate_option, nullptr, none, nullptr,
     "run the stages that are cheap, then time a sample of the input\n"
     "records of the others (a fixed seed, at most a minute) and print\n"
     "on standard error, per stage, its input records, candidates,\n"
     "classes, CPU and wall time, the bytes of the work file and of its\n"
     "list, and the memory; with --quiet one tab-separated line per stage"},
    {'h', "help", 'h', nullptr, none, nullptr, "show this help and exit"},
    {'V', "version", 'V', nullptr, none, nullptr, "show the version and exit"},
};

constexpr const char* help_header =
    "Usage: arcs [OPTION]...\n"
    "Classify the arcs of n points in PG(r, q), equivalently the MDS codes of length n\n"
    "and dimension r + 1 over GF(q), up to projective equivalence, dimension by dimension;\n"
    "for q = 4, 8, 9, 16, 25, 27, 32 also up to field automorphisms; and list the complete arcs.\n"
    "\n"
    "Without -l, -q, -r and -n the program asks for the four values on the console and waits\n"
    "for Enter at the end; with all four it runs without questions. Under mpirun -np P\n"
    "(a build with MPI) rank 0 runs the program and every rank runs the stages' jobs on\n"
    "its threads; the files are the same, and the four values must be given.\n"
    "\n";

constexpr const char* help_environment =
    "\n"
    "Environment:\n"
    "  ARCS_CHECKPOINT_SECONDS\n"
    "                        the longest time between two checkpoints of a stage,\n"
    "                        in seconds (default 30)\n"
    "  ARCS_RANK_TIMEOUT     under MPI, the seconds after which rank 0 takes a rank\n"
    "                        that holds work and does not answer for lost\n"
    "                        (default 120)\n"
    "  ARCS_ESTIMATE_SECONDS\n"
    "                        --estimate: the longest time its samples take together,\n"
    "                        in seconds (default 60)\n"
    "  ARCS_ESTIMATE_CHEAP_SECONDS\n"
    "                        --estimate: a stage predicted to take at most this many\n"
    "                        seconds runs whole (default 20)\n"
    "  OMPI_COMM_WORLD_SIZE, PMIX_RANK, PMI_RANK, PMI_SIZE\n"
    "                        set by an MPI launcher (mpirun, srun): the program\n"
    "                        starts MPI\n"
    "  OMPI_COMM_WORLD_RANK, PMIX_RANK, PMI_RANK, SLURM_PROCID\n"
    "                        the launcher's rank of the process, before MPI starts:\n"
    "                        rank 0 forks a witness that names a rank lost\n";

constexpr const char* help_examples =
    "\n"
    "Examples:\n"
    "  The 6-arcs of PG(2, 8), up to PGL and PGammaL, and the complete ones:\n"
    "\n"
    "  $ arcs -l 1 -q 8 -r 2 -n 6\n"
    "\n"
    "  Every n for the plane over GF(8), with the number of arcs of each:\n"
    "\n"
    "  $ arcs --census -q 8 -r 2 --stabilisers\n"
    "\n"
    "  A long run in a directory of its own, without the work file, and the same\n"
    "  run again after a stop, to go on from the checkpoint:\n"
    "\n"
    "  $ arcs -C runs/q23 -l 1 -q 23 -r 2 -n 9 --no-work-file\n"
    "  $ arcs -C runs/q23 -l 1 -q 23 -r 2 -n 9 --no-work-file --resume\n"
    "\n"
    "  The final dimension as four array jobs (I = 1 .. 4), then their join:\n"
    "\n"
    "  $ arcs -l 1 -q 23 -r 2 -n 9 --part I/4\n"
    "  $ arcs -l 1 -q 23 -r 2 -n 9 --merge 4\n"
    "\n"
    "  One run on 4 MPI processes of 3 threads each:\n"
    "\n"
    "  $ mpirun -np 4 arcs -l 1 -q 23 -r 2 -n 9 -j 3\n"
    "\n"
    "  The classes of the arcs given as matrices in arcs.txt:\n"
    "\n"
    "  $ arcs --identify arcs.txt -q 7\n";

constexpr const char* help_files =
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

// The column where --help's descriptions start. An option whose name and
// value leave fewer than two spaces before it gets a line of its own:
// help2man takes two spaces for the end of an option's name.
constexpr std::size_t help_column = 22;

// "-l, --listing L" as --help and the man page show an option, indented.
std::string option_label(const program_option& o) {
  std::string label = o.short_name ? std::string("  -") + o.short_name + ", --" : "      --";
  label += o.long_name;
  if (o.value_name) label += std::string(" ") + o.value_name;
  return label;
}

// "-l|--listing", the pattern of a case arm of the completion.
std::string option_pattern(const program_option& o) {
  std::string pattern = o.short_name ? std::string("-") + o.short_name + "|" : "";
  return pattern + "--" + o.long_name;
}

}  // namespace

std::span<const program_option> program_options() { return option_table; }

getopt_tables make_getopt_tables() {
  getopt_tables tables;
  tables.short_options = ":";
  for (const program_option& o : option_table) {
    tables.long_options.push_back(
        {o.long_name, o.value_name ? required_argument : no_argument, nullptr, o.code});
    if (o.short_name) {
      tables.short_options += o.short_name;
      if (o.value_name) tables.short_options += ':';
    }
  }
  // The spelling of the other side of the Atlantic.
  tables.long_options.push_back({"stabilizers", no_argument, nullptr, stabilisers_option});
  tables.long_options.push_back({nullptr, 0, nullptr, 0});
  return tables;
}

std::string help_text() {
  std::string text = help_header;
  const std::string indent(help_column, ' ');
  for (const program_option& o : option_table) {
    if (!o.help) continue;
    const std::string label = option_label(o);
    text += label;
    if (label.size() + 2 <= help_column)
      text += std::string(help_column - label.size(), ' ');
    else
      text += "\n" + indent;
    for (const char* c = o.help; *c; ++c) {
      text += *c;
      if (*c == '\n') text += indent;
    }
    text += '\n';
  }
  return text + help_files + help_environment + help_examples;
}

const program_option* nearest_option(std::string_view name) {
  // The edit distance with exchanges of neighbours (optimal string alignment).
  const auto distance = [](std::string_view a, std::string_view b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
      for (std::size_t j = 1; j <= b.size(); ++j) {
        d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                            d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
          d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    return d[a.size()][b.size()];
  };
  const program_option* best = nullptr;
  std::size_t best_distance = 0;
  for (const program_option& o : option_table) {
    const std::string_view long_name = o.long_name;
    // A name cut short or run on ("--stab", "--resumes") is that option.
    std::size_t d = distance(name, long_name);
    if (name.size() >= 3 && (long_name.starts_with(name) || name.starts_with(long_name))) d = 1;
    if (!best || d < best_distance) best = &o, best_distance = d;
  }
  // A third of the name wrong at most: beyond that it is another word.
  return best && best_distance * 3 <= std::max<std::size_t>(name.size(), 3) ? best : nullptr;
}

std::string bash_completion_text() {
  std::string text =
      "# bash completion for arcs, made from the program's table of options\n"
      "_arcs() {\n"
      "  local cur prev\n"
      "  cur=\"${COMP_WORDS[COMP_CWORD]}\"\n"
      "  prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
      "  # --option=value: bash splits the words at '='.\n"
      "  if [[ $cur == = ]]; then\n"
      "    cur=\n"
      "  elif [[ $prev == = && $COMP_CWORD -ge 2 ]]; then\n"
      "    prev=\"${COMP_WORDS[COMP_CWORD-2]}\"\n"
      "  fi\n"
      "  case \"$prev\" in\n";
  for (const program_option& o : option_table) {
    if (!o.value_name) continue;
    text += "    " + option_pattern(o) + ") ";
    switch (o.completion) {
      case none: break;
      case words:
        text += std::string("COMPREPLY=($(compgen -W \"") + o.values + "\" -- \"$cur\")); ";
        break;
      case files: text += "compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -f -- \"$cur\")); "; break;
      case directories:
        text += "compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -d -- \"$cur\")); ";
        break;
    }
    text += "return ;;\n";
  }
  text += "  esac\n  COMPREPLY=($(compgen -W \"";
  const char* separator = "";
  for (const program_option& o : option_table) {
    if (o.short_name) text += separator + std::string("-") + o.short_name, separator = " ";
    text += separator + std::string("--") + o.long_name;
    separator = " ";
  }
  return text + "\" -- \"$cur\"))\n}\ncomplete -F _arcs arcs\n";
}

}  // namespace arcs
