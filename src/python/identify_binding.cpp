// arcs.identify: what --identify answers for each generator matrix, as
// objects: the canonical record of its class, its numbers in the lists of a
// directory, its stabiliser orders and a map that takes it onto the record.

#include <pybind11/stl.h>

#include <string>

#include "driver/dialogue.h"
#include "field/gf.h"
#include "driver/identify_lists.h"
#include "identify/identify.h"
#include "python/arc_object.h"

namespace arcs::python {
namespace {

struct identity_object {
  // Over PGL(k, q): the class's record as an Arc (numbered in the arc list)
  // and its number there; the map onto it.
  py::object arc;
  py::object arc_class;     // None without a list vouched for, 0 when the list lacks it
  py::object matrix;        // M (A-list codes): x -> M sigma^t(x) takes the input to the record
  py::list permutation;     // column j of [I | record] is the image of input column permutation[j]
  int frobenius = 0;
  // Over PGammaL(k, q), for a proper prime power (None otherwise).
  py::object archo = py::none();
  py::object archo_class = py::none();
  py::object archo_matrix = py::none();
  py::object archo_permutation = py::none();
  py::object archo_frobenius = py::none();
  long long stab_pgl = 0;
  long long stab_pgammal = 0;
};

py::object class_or_none(long long number) {
  return number < 0 ? py::object(py::none()) : py::object(py::int_(number));
}

// The map of a canonical form: M in A-list codes, the permutation.
std::pair<py::object, py::list> map_of(const field_context& f, const canonical_form& c) {
  const int* rows[max_rows];
  for (int i = 0; i < c.k; ++i) rows[i] = c.matrix[i];
  py::list permutation;
  for (int j = 0; j < c.k + c.m; ++j) permutation.append(c.permutation[j]);
  return {code_array(f, rows, c.k, c.k), permutation};
}

identity_object identify_one(const std::shared_ptr<run_state>& run, class_lists& lists,
                             const py::object& matrix) {
  const field_context& f = *run->field;
  const arc_points arc = arc_of_array(f, matrix);
  arc_identity found;
  {
    py::gil_scoped_release unlocked;
    found = identify_arc(f, arc, lists);
  }
  py::object warn = py::module_::import("warnings").attr("warn");
  for (const std::string& note : lists.take_notes()) warn(note);
  const canonical_form& c = found.form;
  const int r = c.k - 1, n = c.k + c.m;
  auto class_run = make_run(run->listing, f.order, r, n, run->directory);
  const auto arc_of = [&](const canonical_form& form, long long number, list_kind kind) {
    return py::cast(make_arc(class_run, form.k, form.m, form.record, std::max(0LL, number),
                             number > 0 ? list_name(kind, f.order, r, n) : ""));
  };
  identity_object id;
  id.arc = arc_of(c, found.arc_class, list_kind::arc);
  id.arc_class = class_or_none(found.arc_class);
  std::tie(id.matrix, id.permutation) = map_of(f, c);
  id.frobenius = c.frobenius;
  if (found.archo) {
    id.archo = arc_of(*found.archo, found.archo_class, list_kind::archo);
    id.archo_class = class_or_none(found.archo_class);
    auto [m, permutation] = map_of(f, *found.archo);
    id.archo_matrix = m;
    id.archo_permutation = permutation;
    id.archo_frobenius = py::int_(found.archo->frobenius);
  }
  id.stab_pgl = found.orders.pgl;
  id.stab_pgammal = found.orders.pgammal;
  return id;
}

}  // namespace

void bind_identify(py::module_& m) {
  py::class_<identity_object>(m, "Identity", R"doc(
The class of one arc given as a generator matrix, as --identify answers it.

Over PGL(k, q): ``arc``, an Arc holding the record of the class (numbered in
the directory's arc list when that holds it), ``arc_class`` (its number in
arc-q-r-n.txt: None where no list vouched for by a manifest is there, 0
where the list lacks it), and the map x -> M sigma^t(x) (``matrix`` M in
A-list codes, ``frobenius`` t = 0) that takes column ``permutation[j]`` of
the input to a multiple of column j of [I | record].

Over PΓL(k, q), for a proper prime power (None otherwise): ``archo``,
``archo_class`` (in archo-q-r-n.txt), ``archo_matrix``,
``archo_permutation`` and ``archo_frobenius``, the same for the record of
the class up to field automorphisms. ``stab_pgl`` and ``stab_pgammal`` are
the orders of the arc's stabilisers.
)doc")
      .def_readonly("arc", &identity_object::arc,
                    "The record of the class up to PGL, as an Arc.")
      .def_readonly("arc_class", &identity_object::arc_class,
                    "Its number in arc-q-r-n.txt (None: no list vouched for; 0: not in it).")
      .def_readonly("matrix", &identity_object::matrix,
                    "M (A-list codes) of the map onto the record.")
      .def_readonly("permutation", &identity_object::permutation,
                    "Column j of [I | record] is the image of input column permutation[j].")
      .def_readonly("frobenius", &identity_object::frobenius,
                    "t of the map onto the PGL record: 0.")
      .def_readonly("archo", &identity_object::archo,
                    "The record of the class up to PGammaL (None for a prime q).")
      .def_readonly("archo_class", &identity_object::archo_class,
                    "Its number in archo-q-r-n.txt.")
      .def_readonly("archo_matrix", &identity_object::archo_matrix,
                    "M of the map onto the PGammaL record.")
      .def_readonly("archo_permutation", &identity_object::archo_permutation,
                    "Its permutation of the columns.")
      .def_readonly("archo_frobenius", &identity_object::archo_frobenius,
                    "Its t.")
      .def_readonly("stab_pgl", &identity_object::stab_pgl,
                    "|Stab| of the arc in PGL(k, q).")
      .def_readonly("stab_pgammal", &identity_object::stab_pgammal,
                    "|Stab| in PGammaL(k, q).")
      .def("__repr__", [](const identity_object& id) {
        std::string text = "<arcs.Identity class " + py::repr(id.arc_class).cast<std::string>();
        if (!id.archo.is_none())
          text += " (P\u0393L class " + py::repr(id.archo_class).cast<std::string>() + ")";
        return text + ", stabiliser " + std::to_string(id.stab_pgl) + " in PGL, " +
               std::to_string(id.stab_pgammal) + " in P\u0393L, " +
               py::repr(id.arc).cast<std::string>() + ">";
      });

  m.def(
      "_identify",
      [](py::object matrices, int q, int listing, py::object directory, bool many) {
        if (listing < 1 || listing > 2)
          throw py::value_error(rejected("listing", listing, accepted_listing));
        if (!is_supported_order(q)) throw py::value_error(rejected("q", q, accepted_q));
        const std::string dir =
            directory.is_none()
                ? std::string()
                : std::string(py::str(py::module_::import("os").attr("fspath")(directory)));
        auto run = make_run(listing, q, 0, 0, dir);
        // The lists --identify takes its numbers from: those a manifest vouches for.
        class_lists lists(q, dir, manifest_voucher(dir, listing));
        if (!many) return py::cast(identify_one(run, lists, matrices));
        py::list out;
        for (py::handle matrix : matrices)
          out.append(identify_one(run, lists, py::reinterpret_borrow<py::object>(matrix)));
        return py::object(out);
      },
      py::arg("matrices"), py::arg("q"), py::arg("listing"), py::arg("directory"),
      py::arg("many"));
}

}  // namespace arcs::python
