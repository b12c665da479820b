#pragma once
// What every pass of a run reads: the field, the thread window, the run's
// directory (every file is named relative to it) and the figures of the
// stage in progress. One value per run, made by the driver or by a caller
// that uses the passes as a library.

#include <functional>
#include <string>

#include "arclist/arclist.h"
#include "field/field.h"
#include "passes/parallel.h"

namespace arcs {

struct pass_context {
  const field_context& field;
  thread_window& window;
  std::string directory;         // empty: the current directory
  stage_stats* stats = nullptr;  // the stage's figures, when someone reads them

  // The path of the run's file `name`.
  std::string path(const std::string& name) const {
    return directory.empty() ? name : directory + "/" + name;
  }
};

class record_source;
class record_sink;

// A pass from one list of the run to another with the same header: opens
// `input`, writes the header to the list `output(header)` names, runs
// `body` from the one to the other, ends the list and puts it in place.
// Returns the count of the list written.
record_counter list_to_list(const pass_context& run, const std::string& input,
                            const std::function<std::string(const list_header&)>& output,
                            list_end end,
                            const std::function<void(record_source&, record_sink&)>& body);

// The name of the work file of every dimension.
inline constexpr const char* work_file_name = "work.txt";

}  // namespace arcs
