#pragma once
// The objects of the lists: an arc (one record of a list, or the canonical
// record of an arc given otherwise), a lazy sequence over one list, and the
// making of an arc's class from a generator matrix.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "arclist/arclist.h"
#include "identify/invariants.h"
#include "identify/stabiliser_group.h"
#include "python/bindings.h"

namespace arcs::python {

// A run's place with what its arcs compute once: the points of PG(r, q).
struct run_state : run_place {
  std::mutex mutex;
  std::map<int, std::shared_ptr<const projective_space>> spaces;  // by k
  std::shared_ptr<const projective_space> space(int k);
};

struct arc_object {
  std::shared_ptr<run_state> run;
  int k = 0;
  int m = 0;
  arc_matrix record{};    // rows 0 .. k-1, columns 0 .. m-1, in the labels of the listing
  long long number = 0;   // in `list`, from 1; 0 when it is in none
  std::string list;       // the file name of its list; empty for none
  std::shared_ptr<const stabiliser_group> stabiliser;  // once asked for
};

// An arc from the canonical record `record` of a k x m class.
arc_object make_arc(std::shared_ptr<run_state> run, int k, int m, const arc_matrix& record,
                    long long number = 0, std::string list = {});

// The points of a generator matrix of labels (a k x n array-like) for the
// search of its class; a ValueError naming the problem (the size, an
// entry, dependent columns) when it is no arc.
arc_points arc_of_array(const field_context& f, const py::object& matrix);

// The number of `record` in the arc list of its k and n in the run's
// directory, when that list is there and a manifest vouches for it (as for
// --identify; a list not vouched for is a warning): 0 when it lacks the
// record, nothing without the list.
std::optional<long long> class_number(const run_place& run, int k, int m,
                                      const arc_matrix& record);

// A new run state for the field q in `listing`, over `directory`.
std::shared_ptr<run_state> make_run(int listing, int q, int r, int n, std::string directory);

// A lazy sequence over the list `name` of the run, whose arcs have `points`
// points and `rows` rows.
py::object list_of(std::shared_ptr<run_state> run, const std::string& name, int points, int rows);

}  // namespace arcs::python
