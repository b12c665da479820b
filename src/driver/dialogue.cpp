#include "driver/dialogue.h"

#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>

#include "arclist/arclist.h"
#include "base/clock.h"
#include "base/error.h"
#include "driver/signals.h"
#include "driver/summary.h"
#include "field/gf.h"

namespace arcs {
namespace {


std::string accepted_n(const run_answers& a) {
  return "r + 3 .. q + 2, here " + std::to_string(a.r + 3) + " .. " + std::to_string(a.q + 2);
}

void final_prompt() {
  std::fputs("Press `Enter' to finish", stdout);
  check_output(stdout);
  std::getchar();
  std::getchar();
}

}  // namespace


std::string rejected(const char* name, int value, const std::string& accepted) {
  return std::string(name) + " = " + std::to_string(value) + " is not accepted (accepted: " +
         accepted + ")";
}

std::optional<std::string> check_answers(const run_answers& a) {
  if (a.listing < 1 || a.listing > 2) return rejected("listing", a.listing, accepted_listing);
  if (!is_supported_order(a.q)) return rejected("q", a.q, accepted_q);
  if (a.r < 1 || a.r > 7) return rejected("r", a.r, accepted_r);
  if (a.r + 3 > a.q + 2)
    return "no arc size n is possible for q = " + std::to_string(a.q) + " and r = " +
           std::to_string(a.r) + ": n must lie in r + 3 .. q + 2, here " + std::to_string(a.r + 3) +
           " .. " + std::to_string(a.q + 2);
  if (a.n < a.r + 3 || a.n > a.q + 2) return rejected("n", a.n, accepted_n(a));
  return std::nullopt;
}

void print_file_size(std::FILE* out, const record_counter& counter) {
  std::fprintf(out, "file size = %s records\n", format_count(counter).c_str());
  check_output(out);
}

void check_output(std::FILE* out) {
  if (std::fflush(out) != 0 || std::ferror(out))
    throw run_error(std::string("cannot write the console output: ") + std::strerror(errno));
}


namespace {

enum class answer { read, not_an_integer, out_of_range, end_of_input };

// Reads one answer as "%d" reads it: white space, a sign and digits. Text
// that is no integer stays in the input, so the later answers fail too;
// an integer beyond the range of an int is taken but rejected, never wrapped.
// `follower` is the character right after the digits when it is neither
// white space nor the end ("11.0": '.'), else 0.
answer read_answer(const char* prompt, int& value, int& follower) {
  follower = 0;
  std::fputs(prompt, stdout);
  check_output(stdout);
  int c = std::getchar();
  while (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f') c = std::getchar();
  if (c == EOF) return answer::end_of_input;
  const bool negative = c == '-';
  if (c == '-' || c == '+') c = std::getchar();
  if (c < '0' || c > '9') {
    if (c != EOF) std::ungetc(c, stdin);
    return c == EOF ? answer::end_of_input : answer::not_an_integer;
  }
  long long v = 0;
  bool too_large = false;
  for (; c >= '0' && c <= '9'; c = std::getchar()) {
    v = v * 10 + (c - '0');
    if (v > static_cast<long long>(INT_MAX) + 1) too_large = true, v = static_cast<long long>(INT_MAX) + 1;
  }
  if (c != EOF) std::ungetc(c, stdin);
  if (c != EOF && c != ' ' && !(c >= '\t' && c <= '\r')) follower = c;
  if (negative) v = -v;
  if (too_large || v > INT_MAX || v < INT_MIN) return answer::out_of_range;
  value = static_cast<int>(v);
  return answer::read;
}


// One tab-separated line per final list: its name, its records and, with
// stabilisers, its mass.
void print_final_lists(const run_report& report) {
  for (const run_report::final_list& list : report.lists) {
    std::string line = list.name + '\t' + std::to_string(list.records);
    if (!list.arcs.empty()) line += '\t' + list.arcs;
    std::printf("%s\n", line.c_str());
  }
  check_output(stdout);
}


}  // namespace

int run_checked(const run_answers& a, run_options options) {
  const stopwatch clock;
  // A batch run's handlers are in place from its start; the dialogue's from
  // its answers on, so that its questions can still be broken off.
  std::optional<stop_signals> signals;
  if (!options.stop) options.stop = &signals.emplace().requested();
  // Quiet: the stage lines go nowhere, and the final lists are told at the end.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> discard(
      options.quiet ? std::fopen("/dev/null", "w") : nullptr, &std::fclose);
  if (options.quiet && !discard) {
    std::fprintf(stderr, "arcs: cannot open /dev/null for the stage lines\n");
    return EXIT_FAILURE;
  }
  try {
    const run_report report = run_stages(a, options, options.quiet ? discard.get() : stdout);
    if (options.quiet) print_final_lists(report);
  } catch (const error& e) {
    std::fflush(stdout);
    if (!e.reported()) std::fprintf(stderr, "arcs: %s\n", e.what());
    return e.exit_status();
  }
  if (options.report_total) {
    const double seconds = clock.seconds();
    std::fprintf(stderr, "arcs: finished in %.2f s, peak memory %.1f MiB\n", seconds,
                 static_cast<double>(peak_memory_kib()) / 1024.0);
  }
  return EXIT_SUCCESS;
}


int run_dialogue(const run_options& options) {
  run_answers a;
  struct question {
    const char* prompt;
    const char* name;
    const char* accepted;
    int* value;
  };
  const question questions[] = {
      {"listing = ? (1 for A-list - 2 for B-list) ", "listing", accepted_listing, &a.listing},
      {"q = ? ", "q", accepted_q, &a.q},
      {"r (PG dimension)= ? ", "r", accepted_r, &a.r},
      {"n (length) = ? ", "n", "r + 3 .. q + 2", &a.n}};
  std::optional<std::string> problem;
  try {
    for (const question& item : questions) {
      int follower = 0;
      const answer got = read_answer(item.prompt, *item.value, follower);
      if (problem) continue;
      const std::string accepted = std::string(" (accepted: ") + item.accepted + ")";
      if (got == answer::read) {
        // "11.0" is read as 11, and ".0" stays for the next answer: the
        // answer is said to be the one that is no integer.
        if (follower)
          problem = std::string("the answer for ") + item.name + " is not an integer: " +
                    std::to_string(*item.value) + " is followed by '" +
                    static_cast<char>(follower) + "'" + accepted;
        continue;
      }
      if (got == answer::end_of_input)
        problem = std::string("end of input before the answer for ") + item.name;
      else if (got == answer::out_of_range)
        problem = std::string("the answer for ") + item.name + " is outside the range of an int" + accepted;
      else
        problem = std::string("the answer for ") + item.name + " is not an integer" + accepted;
    }
    if (!problem) problem = check_answers(a);
    if (problem) {
      std::fprintf(stderr, "arcs: %s\n", problem->c_str());
      final_prompt();
      return EXIT_FAILURE;
    }
    const int status = run_checked(a, options);
    if (status == EXIT_SUCCESS) final_prompt();
    return status;
  } catch (const error& e) {
    if (e.kind() != error_kind::run) throw;
    std::fprintf(stderr, "arcs: %s\n", e.what());
    return EXIT_FAILURE;
  }
}

}  // namespace arcs
