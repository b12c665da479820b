#pragma once
// The Python module's C++ side: each Python call is one call of the
// libraries the command line uses. This header holds what the binding files
// share: the run an object belongs to, and the raising of the program's
// errors as the Python classes of arcs.Error.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <memory>
#include <string>

#include "base/error.h"
#include "field/field.h"

namespace arcs::python {

namespace py = pybind11;

// The field of a run in its listing, made once for the run and shared by
// every object of it.
std::shared_ptr<const field_context> shared_field(int q, int listing);

// The answers and directory of a run whose lists the objects read.
struct run_place {
  int listing = 1;
  int q = 0;
  int r = 0;
  int n = 0;
  std::string directory;  // empty for the current one
  std::shared_ptr<const field_context> field;

  // The path of a file of the directory.
  std::string path(const std::string& name) const {
    return directory.empty() ? name : directory + "/" + name;
  }
};

// Raises the program's error as the arcs.Error subclass of its kind.
[[noreturn]] void raise_error(const error& e);

// The Python exception class of arcs (arcs._errors) named `name`.
py::object error_class(const char* name);

// A field element given from Python: an integer in 0 .. q - 1, else a ValueError.
int element_of(const field_context& f, long long value, const char* what);

// A k x columns matrix of labels as a NumPy array of A-list codes (uint8).
py::array_t<std::uint8_t> code_array(const field_context& f, const int* const* rows, int k,
                                     int columns);

void bind_field(py::module_& m);
void bind_lists(py::module_& m);
void bind_run(py::module_& m);
void bind_identify(py::module_& m);

}  // namespace arcs::python
