// arcs.identify: what --identify answers for each generator matrix, as
// objects: the canonical record of its class, its numbers in the lists of a
// directory, its stabiliser orders and a map that takes it onto the record.

#include <pybind11/stl.h>

#include <string>

#include "driver/dialogue.h"
#include "field/gf.h"
#include "identify/stabiliser_group.h"
#include "normal_form/canonical_form.h"
#include "python/arc_object.h"

namespace arcs::python {
namespace {

struct identity_object {
  py::object arc;           // the Arc of the class (its record, numbered in the arc- list)
  py::object arc_class;     // its number in arc-q-r-n.txt, None without the list, 0 if not in it
  py::object archo_class;   // the same in archo-q-r-n.txt
  long long stab_pgl = 0;
  long long stab_pgammal = 0;
  py::object matrix;        // M (A-list codes): x -> M sigma^t(x) takes the input to the record
  py::list permutation;     // column j of [I | record] is the image of input column permutation[j]
  int frobenius = 0;
};

identity_object identify_one(const std::shared_ptr<run_state>& run, const py::object& matrix) {
  const field_context& f = *run->field;
  const arc_points arc = arc_of_array(f, matrix);
  canonical_form c;
  stabiliser_orders orders;
  {
    py::gil_scoped_release unlocked;
    c = canonical_form_of(f, arc, f.proper_prime_power());
    orders = stabiliser_orders_of(f, c.record, c.k, c.m);
  }
  const int r = c.k - 1, n = c.k + c.m;
  const auto number = [&](list_kind kind) -> py::object {
    const std::optional<long long> found =
        class_number(*run, list_name(kind, f.order, r, n), c.k, c.m, c.record);
    return found ? py::object(py::int_(*found)) : py::object(py::none());
  };
  identity_object id;
  id.arc_class = number(list_kind::arc);
  if (f.proper_prime_power()) id.archo_class = number(list_kind::archo);
  else id.archo_class = id.arc_class;
  const long long in_arc = id.arc_class.is_none() ? 0 : id.arc_class.cast<long long>();
  auto class_run = make_run(run->listing, f.order, r, n, run->directory);
  id.arc = py::cast(make_arc(class_run, c.k, c.m, c.record, in_arc,
                             in_arc > 0 ? list_name(list_kind::arc, f.order, r, n) : ""));
  id.stab_pgl = orders.pgl;
  id.stab_pgammal = orders.pgammal;
  const int* rows[max_rows];
  for (int i = 0; i < c.k; ++i) rows[i] = c.matrix[i];
  id.matrix = code_array(f, rows, c.k, c.k);
  for (int j = 0; j < n; ++j) id.permutation.append(c.permutation[j]);
  id.frobenius = c.frobenius;
  return id;
}

}  // namespace

void bind_identify(py::module_& m) {
  py::class_<identity_object>(m, "Identity", R"doc(
The class of one arc given as a generator matrix, as --identify answers it:
``arc`` (an Arc holding the canonical record, numbered in the directory's
arc list when that holds it), ``arc_class`` and ``archo_class`` (its numbers
in arc-q-r-n.txt and archo-q-r-n.txt: None where the list is not there, 0
where it lacks the record), the stabiliser orders, and the map
x -> M sigma^t(x) (``matrix`` M in A-list codes, ``frobenius`` t) that takes
column ``permutation[j]`` of the input to a multiple of column j of
[I | record].
)doc")
      .def_readonly("arc", &identity_object::arc)
      .def_readonly("arc_class", &identity_object::arc_class)
      .def_readonly("archo_class", &identity_object::archo_class)
      .def_readonly("stab_pgl", &identity_object::stab_pgl)
      .def_readonly("stab_pgammal", &identity_object::stab_pgammal)
      .def_readonly("matrix", &identity_object::matrix)
      .def_readonly("permutation", &identity_object::permutation)
      .def_readonly("frobenius", &identity_object::frobenius)
      .def("__repr__", [](const identity_object& id) {
        return "<arcs.Identity class " + py::str(id.arc_class).cast<std::string>() + " (P\u0393L " +
               py::str(id.archo_class).cast<std::string>() + "), stabiliser " +
               std::to_string(id.stab_pgl) + " in PGL, " + std::to_string(id.stab_pgammal) +
               " in P\u0393L, " + py::repr(id.arc).cast<std::string>() + ">";
      });

  m.def(
      "_identify",
      [](py::object matrices, int q, int listing, py::object directory, bool many) {
        if (listing < 1 || listing > 2)
          throw py::value_error(rejected("listing", listing, accepted_listing));
        if (!is_supported_order(q)) throw py::value_error(rejected("q", q, accepted_q));
        const std::string dir =
            directory.is_none() ? std::string()
                                : std::string(py::str(py::module_::import("os").attr("fspath")(directory)));
        auto run = make_run(listing, q, 0, 0, dir);
        if (!many) return py::cast(identify_one(run, matrices));
        py::list out;
        for (py::handle matrix : matrices) out.append(identify_one(run, py::reinterpret_borrow<py::object>(matrix)));
        return py::object(out);
      },
      py::arg("matrices"), py::arg("q"), py::arg("listing"), py::arg("directory"),
      py::arg("many"));
}

}  // namespace arcs::python
