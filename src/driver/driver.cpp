#include "driver/driver.h"

#include <cstdlib>
#include <cstring>

#include "arclist/arclist.h"
#include "field/gf.h"
#include "field/run.h"
#include "passes/complete_pass.h"
#include "passes/extend_pass.h"
#include "passes/parallel.h"
#include "passes/pgamma_pass.h"
#include "passes/reject_pass.h"
#include "passes/seed_pass.h"

namespace arcs {
namespace {

constexpr const char* accepted_listing = "1 for the A-list, 2 for the B-list";
constexpr const char* accepted_q =
    "a field order: 2, 3, 4, 5, 7, 8, 9, 11, 13, 16, 17, 19, 23, 25, 27, 29, 31 or 32";
constexpr const char* accepted_r = "1 .. 7";

std::string accepted_n(const run_answers& a) {
  return "r + 3 .. q + 2, here " + std::to_string(a.r + 3) + " .. " + std::to_string(a.q + 2);
}

std::string rejected(const char* name, int value, const std::string& accepted) {
  return std::string(name) + " = " + std::to_string(value) + " is not accepted (accepted: " +
         accepted + ")";
}

void progress(std::FILE* out, const char* text) {
  std::fputs(text, out);
  std::fflush(out);
}

void progress_dim(std::FILE* out, const char* format, int d) {
  std::fprintf(out, format, d);
  std::fflush(out);
}

void final_prompt() {
  std::fputs("Press `Enter' to finish", stdout);
  std::fflush(stdout);
  std::getchar();
  std::getchar();
}

}  // namespace

std::optional<std::string> check_answers(const run_answers& a) {
  if (a.listing < 1 || a.listing > 2) return rejected("listing", a.listing, accepted_listing);
  if (!is_supported_order(a.q)) return rejected("q", a.q, accepted_q);
  if (a.r < 1 || a.r > 7) return rejected("r", a.r, accepted_r);
  if (a.n < a.r + 3 || a.n > a.q + 2) return rejected("n", a.n, accepted_n(a));
  return std::nullopt;
}

void print_file_size(std::FILE* out) {
  std::fprintf(out, "file size = %s records\n", format_count(count_billions, count_units).c_str());
  std::fflush(out);
}

void run_stages(const run_answers& a, std::FILE* out) {
  listing = a.listing;
  q = a.q;
  r = a.r;
  n = a.n;
  dim = 1;
  arc_size = n - r + 1;

  progress(out, "dim1, phase1 - wait!...");
  seed_pass();
  progress(out, "done\n");
  progress(out, "dim1, phase2 - wait!...");
  reject_pass();
  print_file_size(out);

  for (dim = 2; dim <= r; ++dim) {
    progress_dim(out, "dim%d, phase1 - wait!...", dim);
    extend_pass();
    progress(out, "done\n");
    ++arc_size;
    progress_dim(out, "dim%d, phase2 - wait!...", dim);
    reject_pass();
    print_file_size(out);
  }
  dim = r;

  const bool proper_power = is_proper_prime_power(q);
  if (proper_power) {
    progress_dim(out, "dim%d, pgamma - wait!...", r);
    pgamma_pass();
    print_file_size(out);
  }
  if (r > 1) {
    std::strcpy(list_prefix, "arc-");
    progress_dim(out, "dim%d, complete wait!...", r);
    complete_pass(list_prefix);
    print_file_size(out);
    if (proper_power) {
      std::strcpy(list_prefix, "archo-");
      progress_dim(out, "dim%d, completo wait!...", r);
      complete_pass(list_prefix);
      print_file_size(out);
    }
  }
}

namespace {

// Reads one answer with "%d"; false when the input holds no integer there.
bool read_answer(const char* prompt, int& value) {
  std::fputs(prompt, stdout);
  std::fflush(stdout);
  return std::scanf("%d", &value) == 1;
}

int run_dialogue() {
  run_answers a;
  const char* unreadable = nullptr;
  const char* accepted = nullptr;
  if (!read_answer("listing = ? (1 for A-list - 2 for B-list) ", a.listing) && !unreadable)
    unreadable = "listing", accepted = accepted_listing;
  if (!read_answer("q = ? ", a.q) && !unreadable) unreadable = "q", accepted = accepted_q;
  if (!read_answer("r (PG dimension)= ? ", a.r) && !unreadable)
    unreadable = "r", accepted = accepted_r;
  if (!read_answer("n (length) = ? ", a.n) && !unreadable)
    unreadable = "n", accepted = "r + 3 .. q + 2";

  std::optional<std::string> problem;
  if (unreadable)
    problem = std::string("the answer for ") + unreadable + " is not an integer (accepted: " +
              accepted + ")";
  else
    problem = check_answers(a);
  if (problem) {
    std::fprintf(stderr, "arcs: %s\n", problem->c_str());
    final_prompt();
    return EXIT_FAILURE;
  }
  try {
    run_stages(a, stdout);
  } catch (const list_error& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "arcs: %s\n", e.what());
    return EXIT_FAILURE;
  }
  final_prompt();
  return EXIT_SUCCESS;
}

}  // namespace

int run_program(int argc, char** argv) {
  thread_count = available_processors();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-j" && i + 1 < argc) {
      char* end = nullptr;
      const long count = std::strtol(argv[++i], &end, 10);
      if (*argv[i] == '\0' || *end != '\0' || count < 1 || count > 1024) {
        std::fprintf(stderr, "arcs: -j needs a thread count from 1 to 1024, not '%s'\n", argv[i]);
        return 2;
      }
      thread_count = static_cast<int>(count);
    } else {
      std::fprintf(stderr, "arcs: unknown argument '%s'\n", argv[i]);
      return 2;
    }
  }
  return run_dialogue();
}

}  // namespace arcs
