#pragma once
// What a run adds beside its lists once the classification is done: one
// walk over the final list "arc-q-r-n.txt" in its order, with each record's
// membership of "archo-", "complete-" and "completo-" (each a subsequence of
// the list it was filtered from), optionally its stabiliser orders, handed
// to the writers of the stabiliser table and the exports; and the mass
// check, the number of n-arcs of PG(r, q) as point sets counted from the
// stabiliser orders of each final list.

#include <gmpxx.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/pass_context.h"
#include "identify/stabiliser_group.h"
#include "normal_form/stabiliser.h"

namespace arcs {

// One class of the final list as the writers see it.
struct class_entry {
  long long number = 0;  // 1, 2, ... in the order of the list
  const arc_matrix* record = nullptr;
  bool complete = false;
  bool in_archo = false;  // always false for a prime q
  bool has_orders = false;
  stabiliser_orders orders;
  const stabiliser_group* group = nullptr;  // with the orders: generators and point orbits
};

// The generators of a stabiliser as text: "M:t" for each, M in A-list codes
// (entries separated by spaces, rows by '/'), separated by ';'; "-" for the
// trivial group. The orbits: points from 0 separated by ',', orbits by ';'.
std::string generators_text(const field_context& f, int k, const stabiliser_group& group);
std::string orbits_text(const stabiliser_group& group);

// What every writer is told about the run before the first entry.
struct results_context {
  const field_context& field;
  int r = 0;
  int n = 0;
  bool stabilisers = false;  // entries carry their orders
  std::vector<std::string> unverified;  // the final lists kept with --keep-unverified
};

// A file written from the walk, under a temporary name until commit.
class results_writer {
 public:
  virtual ~results_writer() = default;
  virtual void entry(const class_entry& e) = 0;
  // Writes the end of the file and puts it in place.
  virtual void commit() = 0;
};

// The stabiliser table "stab-q-r-n.txt".
std::unique_ptr<results_writer> stabiliser_table(const pass_context& run,
                                                 const results_context& context);

// The mass check: for each final list its number of records and the sum of
// |G| / |Stab_G| over them, G = PGL(r + 1, q) for "arc-" and "complete-",
// PGammaL(r + 1, q) for "archo-" and "completo-".
struct list_mass {
  std::string list;  // the list's file name
  const char* group;
  bool complete_arcs;
  long long records = 0;
  mpz_class arcs;
  bool unverified = false;  // kept with --keep-unverified: what it holds is the user's word
};

struct results_summary {
  long long records = 0;  // records of the final list
  std::vector<list_mass> masses;  // empty without stabilisers
};

// The lines that open a summary table and say what run it describes:
// "# key<TAB>value" for the program and version, the date (UTC, ISO 8601),
// the listing, q, r, n (omitted when n < 0) and the threads.
std::string summary_preamble(const std::string& version, int listing, int q, int r, int n,
                             int threads);

// Checks, before a run spends any time, that a file can later be written
// at `path`: a list_error when its directory takes no new file or the path
// is a directory.
void check_output_path(const std::string& path);

// The stderr line of one list's mass, without its newline.
std::string mass_line(const list_mass& mass, int q, int r, int n);

// Walks the final lists, computing the stabiliser orders when
// context.stabilisers, hands every class to each writer, checks the mass
// (a list_error when two lists count different numbers of arcs, or, on the
// line, not C(q + 1, n)), and only then commits the writers.
results_summary walk_final_lists(const pass_context& run, const results_context& context,
                                 const std::vector<results_writer*>& writers);

}  // namespace arcs
