// The module arcs._arcs, which the package arcs re-exports.

#include "python/bindings.h"


namespace arcs::python {

std::shared_ptr<const field_context> shared_field(int q, int listing) {
  return std::make_shared<const field_context>(make_field(q, listing));
}

py::object error_class(const char* name) {
  return py::module_::import("arcs._errors").attr(name);
}

void raise_error(const error& e) {
  const char* name = "Error";
  switch (e.kind()) {
    case error_kind::list: name = "ListError"; break;
    case error_kind::run: name = "RunError"; break;
    case error_kind::check: name = "CheckError"; break;
    case error_kind::stopped: name = "StoppedError"; break;
    case error_kind::lost: name = "LostError"; break;
  }
  py::object instance = error_class(name)(e.what());
  if (e.kind() == error_kind::stopped) instance.attr("signal") = e.signal_number();
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(instance.ptr())), instance.ptr());
  throw py::error_already_set();
}

int element_of(const field_context& f, long long value, const char* what) {
  if (value < 0 || value >= f.order)
    throw py::value_error(std::string(what) + " " + std::to_string(value) + " is no element of GF(" +
                          std::to_string(f.order) + "): the labels are 0 .. " +
                          std::to_string(f.order - 1));
  return static_cast<int>(value);
}

py::array_t<std::uint8_t> code_array(const field_context& f, const int* const* rows, int k,
                                     int columns) {
  py::array_t<std::uint8_t> a({k, columns});
  auto out = a.mutable_unchecked<2>();
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < columns; ++j) out(i, j) = static_cast<std::uint8_t>(f.a_code[rows[i][j]]);
  return a;
}

}  // namespace arcs::python

PYBIND11_MODULE(_arcs, m) {
  using namespace arcs::python;
  m.doc() = "The C++ core of arcs: fields, classifications, lists and arcs.";
  // Every error of the program becomes the arcs.Error subclass of its kind.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const arcs::error& e) {
      try {
        raise_error(e);
      } catch (py::error_already_set& raised) {
        raised.restore();
      }
    }
  });
  bind_field(m);
  bind_lists(m);
  bind_run(m);
  bind_identify(m);
}
