#pragma once
// The final classes for other programs: "arcs-q-r-n.g", GAP code that binds
// the record ArcsResult, and "arcs-q-r-n.json", one JSON object, each with a
// header naming the program, the parameters, the labelling, the field's
// polynomial and primitive element and the group, and one entry per record
// of the final list with its generator matrix [I | A].

#include <memory>
#include <string>

#include "driver/results.h"

namespace arcs {

enum class export_format { gap, json };

// The file an export writes, e.g. "arcs-8-2-6.g".
std::string export_file_name(export_format format, int q, int r, int n);

// The polynomial in x, e.g. "x^3+x+1" or "x^2+x+2".
std::string polynomial_text(int q);

std::unique_ptr<results_writer> export_writer(export_format format, const pass_context& run,
                                              const results_context& context,
                                              const std::string& version);

}  // namespace arcs
