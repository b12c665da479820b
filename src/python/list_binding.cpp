// arcs.Arc and arcs.ArcList: the records of a list read as they are
// iterated (one reader, one record in memory), each with what the program
// computes of its arc: stabiliser, invariants, completeness, dual.

#include <pybind11/stl.h>

#include <string>
#include <vector>

#include "identify/arc_input.h"
#include "driver/identify_lists.h"
#include "identify/class_index.h"
#include "identify/identify.h"
#include "normal_form/canonical_form.h"
#include "normal_form/linear.h"
#include "passes/complete_pass.h"
#include "python/arc_object.h"

namespace arcs::python {

std::shared_ptr<const projective_space> run_state::space(int k) {
  const std::lock_guard<std::mutex> lock(mutex);
  auto& slot = spaces[k];
  if (!slot) slot = std::make_shared<const projective_space>(*field, k);
  return slot;
}

std::shared_ptr<run_state> make_run(int listing, int q, int r, int n, std::string directory) {
  auto run = std::make_shared<run_state>();
  run->listing = listing;
  run->q = q;
  run->r = r;
  run->n = n;
  run->directory = std::move(directory);
  run->field = shared_field(q, listing);
  return run;
}

arc_object make_arc(std::shared_ptr<run_state> run, int k, int m, const arc_matrix& record,
                    long long number, std::string list) {
  arc_object a;
  a.run = std::move(run);
  a.k = k;
  a.m = m;
  a.record = record;
  a.number = number;
  a.list = std::move(list);
  return a;
}

arc_points arc_of_array(const field_context& f, const py::object& matrix) {
  const auto a = py::array_t<long long, py::array::forcecast>::ensure(matrix);
  if (!a || a.ndim() != 2)
    throw py::value_error("a generator matrix is a two-dimensional array of field labels");
  input_matrix input;
  input.number = 1;
  input.line = 1;
  const auto view = a.unchecked<2>();
  // At most one row more than a record has, so that arc_of_matrix names the size.
  const py::ssize_t rows = std::min<py::ssize_t>(view.shape(0), max_rows + 1);
  for (py::ssize_t i = 0; i < rows; ++i) {
    std::vector<long> row;
    for (py::ssize_t j = 0; j < std::min<py::ssize_t>(view.shape(1), max_matrix_points + 1); ++j)
      row.push_back(static_cast<long>(view(i, j)));
    input.rows.push_back(std::move(row));
  }
  if (input.rows.empty()) throw py::value_error("a generator matrix has at least two rows");
  arc_points arc;
  std::string problem = arc_of_matrix(f, input, arc);
  int dependent[max_rows];
  if (problem.empty() && arc_dependence(f, arc, dependent)) {
    problem = "not an arc: columns";
    for (int i = 0; i < arc.k; ++i) problem += (i ? ", " : " ") + std::to_string(dependent[i]);
    problem += " (from 0) are linearly dependent";
  }
  if (!problem.empty()) throw py::value_error(problem);
  return arc;
}

std::optional<long long> class_number(const run_place& run, int k, int m,
                                      const arc_matrix& record) {
  class_lists lists(run.q, run.directory, manifest_voucher(run.directory, run.listing));
  const class_lists::shape& shape = lists.of(k, k + m);
  py::object warn = py::module_::import("warnings").attr("warn");
  for (const std::string& note : lists.take_notes()) warn(note);
  if (!shape.arc) return std::nullopt;
  return shape.arc->number_of(record);
}

namespace {

py::array_t<std::uint8_t> record_array(const arc_object& a) {
  py::array_t<std::uint8_t> out({a.k, a.m});
  auto view = out.mutable_unchecked<2>();
  for (int i = 0; i < a.k; ++i)
    for (int j = 0; j < a.m; ++j) view(i, j) = static_cast<std::uint8_t>(a.record[i][j]);
  return out;
}

// [I | A] in labels (with_codes false) or in A-list codes.
py::array_t<std::uint8_t> generator_array(const arc_object& a, bool with_codes) {
  const field_context& f = *a.run->field;
  py::array_t<std::uint8_t> out({a.k, a.k + a.m});
  auto view = out.mutable_unchecked<2>();
  for (int i = 0; i < a.k; ++i) {
    for (int j = 0; j < a.k; ++j) view(i, j) = i == j ? 1 : 0;
    for (int j = 0; j < a.m; ++j)
      view(i, a.k + j) = static_cast<std::uint8_t>(with_codes ? f.a_code[a.record[i][j]]
                                                              : a.record[i][j]);
  }
  return out;
}

struct stabiliser_object {
  long long pgl_order = 0;
  long long pgammal_order = 0;
  py::list generators;    // (matrix in A-list codes, frobenius)
  py::list permutations;  // the image of each point under each generator
  py::list point_orbits;
};

const stabiliser_group& stabiliser_of(arc_object& a) {
  if (!a.stabiliser) {
    py::gil_scoped_release unlocked;
    a.stabiliser = std::make_shared<const stabiliser_group>(
        stabiliser_group_of(*a.run->field, a.record, a.k, a.m));
  }
  return *a.stabiliser;
}

stabiliser_object stabiliser_value(arc_object& a) {
  const stabiliser_group& g = stabiliser_of(a);
  const field_context& f = *a.run->field;
  stabiliser_object s;
  s.pgl_order = g.pgl_order;
  s.pgammal_order = g.pgammal_order;
  for (const stabiliser_element& e : g.generators) {
    const int* rows[max_rows];
    for (int i = 0; i < a.k; ++i) rows[i] = e.matrix[i];
    s.generators.append(py::make_tuple(code_array(f, rows, a.k, a.k), e.frobenius));
    py::list image;
    for (int j = 0; j < a.k + a.m; ++j) image.append(e.image[j]);
    s.permutations.append(image);
  }
  for (const std::vector<int>& orbit : g.point_orbits) s.point_orbits.append(py::cast(orbit));
  return s;
}

std::string arc_repr(const arc_object& a) {
  std::string text = "<arcs.Arc of " + std::to_string(a.k + a.m) + " points in PG(" +
                     std::to_string(a.k - 1) + ", " + std::to_string(a.run->q) + ")";
  if (a.number > 0) text += ", record " + std::to_string(a.number) + " of " + a.list;
  text += ", rows";
  for (int i = 1; i < a.k; ++i) {
    text += " [";
    for (int j = 0; j < a.m; ++j) text += (j ? " " : "") + std::to_string(a.record[i][j]);
    text += "]";
  }
  return text + ">";
}

// The lazy sequence over one list.
class list_object {
 public:
  list_object(std::shared_ptr<run_state> run, std::string name, int points, int rows)
      : run_(std::move(run)), name_(std::move(name)), header_{run_->q, points, rows} {}

  const std::string& name() const { return name_; }
  std::string path() const { return run_->path(name_); }
  const list_header& header() const { return header_; }

  long long size() {
    if (length_ < 0) {
      py::gil_scoped_release unlocked;
      length_ = complete_list_records(path(), header_);
      if (length_ == not_complete)
        throw list_error(path() + ": not a complete list of " + std::to_string(header_.points) +
                         "-arcs of PG(" + std::to_string(header_.rows - 1) + ", " +
                         std::to_string(header_.order) + ")");
    }
    return length_;
  }

  // A reader of the list past its header, which must be this list's.
  std::unique_ptr<list_reader> open() const {
    auto reader = std::make_unique<list_reader>(path());
    const list_header& h = reader->read_list_header();
    if (!(h == header_))
      throw list_error(path() + ": its header is q = " + std::to_string(h.order) + ", " +
                       std::to_string(h.points) + " points, " + std::to_string(h.rows) +
                       " rows, not q = " + std::to_string(header_.order) + ", " +
                       std::to_string(header_.points) + " points, " +
                       std::to_string(header_.rows) + " rows");
    return reader;
  }

  // Record i (from 0): read forward from the last one asked for, or from the start.
  arc_object at(long long i) {
    if (i < 0) i += size();
    if (i < 0) throw py::index_error("list index out of range");
    if (!cursor_ || position_ > i) {
      cursor_ = open();
      position_ = 0;
    }
    arc_matrix record;
    bool read = false;
    {
      py::gil_scoped_release unlocked;
      // A record past the end stops the skipping at the end row.
      while (position_ < i && cursor_->read_record(record)) ++position_;
      if (position_ == i) read = cursor_->read_record(record);
    }
    if (!read) {
      cursor_.reset();
      throw py::index_error("list index out of range");
    }
    ++position_;
    return make_arc(run_, header_.rows, header_.columns(), record, i + 1, name_);
  }

  std::shared_ptr<run_state> run() const { return run_; }

 private:
  std::shared_ptr<run_state> run_;
  std::string name_;
  list_header header_;
  long long length_ = -1;
  std::unique_ptr<list_reader> cursor_;
  long long position_ = 0;  // the record the cursor reads next
};

class list_iterator {
 public:
  explicit list_iterator(const list_object& list)
      : run_(list.run()), name_(list.name()), header_(list.header()), reader_(list.open()) {}
  arc_object next() {
    arc_matrix record;
    if (!reader_ || !reader_->read_record(record)) {
      if (reader_) reader_->read_list_end();
      reader_.reset();
      throw py::stop_iteration();
    }
    return make_arc(run_, header_.rows, header_.columns(), record, reader_->records(), name_);
  }

 private:
  std::shared_ptr<run_state> run_;
  std::string name_;
  list_header header_;
  std::unique_ptr<list_reader> reader_;
};

}  // namespace

py::object list_of(std::shared_ptr<run_state> run, const std::string& name, int points, int rows) {
  return py::cast(list_object(std::move(run), name, points, rows));
}

void bind_lists(py::module_& m) {
  py::class_<stabiliser_object>(m, "Stabiliser", R"doc(
The stabiliser of an arc in PΓL(k, q), as the stabiliser table gives it:
its orders in PGL and PΓL, generators (M, t), each the map
x -> M sigma^t(x) on column vectors with M in A-list codes (those with
t = 0 generate the stabiliser in PGL), the permutation of the arc's points
(numbered as Arc.points()) that each generator makes, and the orbits of
the group on the points.
)doc")
      .def_readonly("pgl_order", &stabiliser_object::pgl_order, "|Stab| in PGL(k, q).")
      .def_readonly("pgammal_order", &stabiliser_object::pgammal_order, "|Stab| in PGammaL(k, q).")
      .def_readonly("generators", &stabiliser_object::generators, "(M, t) pairs in A-list codes: x -> M sigma^t(x).")
      .def_readonly("permutations", &stabiliser_object::permutations, "For each generator, the image of each point 0 .. n-1.")
      .def_readonly("point_orbits", &stabiliser_object::point_orbits, "The orbits of the group in PGammaL on the points, by their least points.")
      .def("__repr__", [](const stabiliser_object& s) {
        return "<arcs.Stabiliser of order " + std::to_string(s.pgl_order) + " in PGL, " +
               std::to_string(s.pgammal_order) + " in P\u0393L, " +
               std::to_string(py::len(s.generators)) + " generators, point orbits " +
               py::repr(s.point_orbits).cast<std::string>() + ">";
      });

  py::class_<arc_object>(m, "Arc", R"doc(
One class of arcs: the arc of n points in PG(k-1, q) given by [I | A], A
the record in the listing's labels.
)doc")
      .def_property_readonly("q", [](const arc_object& a) { return a.run->q; }, "The field order.")
      .def_property_readonly("k", [](const arc_object& a) { return a.k; }, "Rows: r + 1.")
      .def_property_readonly("n", [](const arc_object& a) { return a.k + a.m; }, "Points.")
      .def_property_readonly("r", [](const arc_object& a) { return a.k - 1; },
                             "The projective dimension.")
      .def_property_readonly("listing", [](const arc_object& a) { return a.run->listing; },
                             "1 (A-list) or 2 (B-list): the labels of the record.")
      .def_property_readonly(
          "field",
          [](const arc_object& a) {
            return py::module_::import("arcs").attr("Field")(a.run->q, a.run->listing);
          },
          "The Field of its labels.")
      .def_property_readonly(
          "number", [](const arc_object& a) -> py::object {
            if (a.number == 0) return py::none();
            return py::int_(a.number);
          },
          "Its number (from 1) in its list, or None.")
      .def_property_readonly(
          "directory", [](const arc_object& a) -> py::object {
            if (a.run->directory.empty()) return py::none();
            return py::str(a.run->directory);
          },
          "The directory of its run's lists, or None.")
      .def_property_readonly(
          "list", [](const arc_object& a) -> py::object {
            if (a.list.empty()) return py::none();
            return py::str(a.list);
          },
          "The file name of its list, or None.")
      .def_property_readonly("record", &record_array,
                             "The k x m record A (uint8), in the labels of the listing, as the list writes it.")
      .def_property_readonly(
          "matrix", [](const arc_object& a) { return generator_array(a, true); },
          "The generator matrix [I | A] (uint8) in A-list codes.")
      .def_property_readonly(
          "labels", [](const arc_object& a) { return generator_array(a, false); },
          "The generator matrix [I | A] (uint8) in the labels of the listing.")
      .def(
          "points",
          [](const arc_object& a) {
            py::array_t<std::uint8_t> g = generator_array(a, true);
            return g.attr("T").attr("copy")();
          },
          "The n points as rows of k A-list codes: the columns of [I | A], each with first "
          "non-zero coordinate 1 (row 0 of A is all ones).")
      .def_property_readonly("stabiliser", &stabiliser_value,
                             "Its stabiliser (computed once, as --stabilisers computes it).")
      .def_property_readonly(
          "invariants",
          [](arc_object& a) {
            const auto space = a.run->space(a.k);
            arc_invariants v;
            {
              py::gil_scoped_release unlocked;
              v = invariants_of(*a.run->field, *space, a.record, a.k, a.m);
            }
            py::dict d;
            d["extending_points"] = v.extending_points;
            d["extending_orbits"] = v.orbit_lengths;
            py::list least;
            for (const std::vector<int>& p : v.orbit_points) least.append(py::cast(p));
            d["orbit_points"] = least;
            d["on_nrc"] = v.on_nrc;
            d["secant_index"] = v.secant_index;
            return d;
          },
          "What --invariants writes of the arc: the points extending it, the lengths of their "
          "orbits under the stabiliser in PGL and each orbit's least point (labels), whether it "
          "lies on a normal rational curve, and in the plane its secant distribution.")
      .def(
          "is_complete",
          [](const arc_object& a) {
            py::gil_scoped_release unlocked;
            return is_complete(*a.run->field, a.record, a.k, a.m);
          },
          "True when no point of PG(k-1, q) extends the arc.")
      .def(
          "dual",
          [](const arc_object& a, py::object directory) {
            const field_context& f = *a.run->field;
            const int n = a.k + a.m;
            if (a.m > max_rows)
              throw py::value_error("the dual of an arc of " + std::to_string(n) + " points in PG(" +
                                    std::to_string(a.k - 1) + ", " + std::to_string(f.order) +
                                    ") has " + std::to_string(a.m) + " rows, more than " +
                                    std::to_string(max_rows));
            // [-A^T | I_m] in labels.
            arc_points arc;
            arc.k = a.m;
            arc.n = n;
            for (int j = 0; j < a.k; ++j)
              for (int i = 0; i < a.m; ++i) arc.point[j][i] = f.neg_tab[a.record[j][i]];
            for (int j = 0; j < a.m; ++j)
              for (int i = 0; i < a.m; ++i) arc.point[a.k + j][i] = i == j ? 1 : 0;
            canonical_form c;
            {
              py::gil_scoped_release unlocked;
              c = canonical_form_of(f, arc, false);
            }
            std::string dir = a.run->directory;
            if (!directory.is_none())
              dir = py::str(py::module_::import("os").attr("fspath")(directory));
            auto run = make_run(a.run->listing, a.run->q, a.m - 1, n, dir);
            const std::string name = list_name(list_kind::arc, f.order, a.m - 1, n);
            long long number = 0;
            if (!directory.is_none())
              number = class_number(*run, c.k, c.m, c.record).value_or(0);
            return make_arc(run, c.k, c.m, c.record, number, number > 0 ? name : "");
          },
          py::arg("directory") = py::none(),
          "The dual arc, of the code's dual [-A^T | I]: its class as a record, numbered in the "
          "list arc-q-(m-1)-n.txt of `directory` when that is given and holds it.")
      .def("__eq__",
           [](const arc_object& a, const arc_object& b) {
             if (a.run->q != b.run->q || a.run->listing != b.run->listing || a.k != b.k ||
                 a.m != b.m)
               return false;
             for (int i = 0; i < a.k; ++i)
               for (int j = 0; j < a.m; ++j)
                 if (a.record[i][j] != b.record[i][j]) return false;
             return true;
           })
      .def("__hash__",
           [](const arc_object& a) {
             std::size_t h = static_cast<std::size_t>(a.run->q * 3 + a.run->listing);
             for (int i = 0; i < a.k; ++i)
               for (int j = 0; j < a.m; ++j) h = h * 1000003u + static_cast<std::size_t>(a.record[i][j]);
             return h;
           })
      .def("__repr__", &arc_repr);

  py::class_<list_object>(m, "ArcList", R"doc(
The records of one list as a sequence of Arc, read from the file as they
are asked for: iteration reads one record at a time, and indexing reads
forward from the record last asked for (from the start to go back), so a
list of millions of records is never held in memory. len() reads the list
once, checking it whole.
)doc")
      .def_property_readonly("name", &list_object::name, "The file name.")
      .def_property_readonly("path", &list_object::path, "The path of the file.")
      .def_property_readonly(
          "points", [](const list_object& l) { return l.header().points; }, "Points per arc.")
      .def_property_readonly(
          "k", [](const list_object& l) { return l.header().rows; }, "Rows of its records.")
      .def("__len__", &list_object::size, "The records, counted once by reading the list whole.")
      .def("__getitem__", &list_object::at,
           "Record i (from 0; negative from the end), read forward from the last one asked for.")
      .def("__getitem__",
           [](list_object& l, const py::slice& s) {
             py::ssize_t start = 0, stop = 0, step = 0, count = 0;
             if (!s.compute(static_cast<py::ssize_t>(l.size()), &start, &stop, &step, &count))
               throw py::error_already_set();
             py::list out;
             for (py::ssize_t i = 0; i < count; ++i) out.append(l.at(start + i * step));
             return out;
           })
      .def("__iter__", [](const list_object& l) { return list_iterator(l); },
           "The records in order, one at a time, from a reader of its own.")
      .def("__repr__", [](list_object& l) {
        return "<arcs.ArcList " + l.name() + ": " + std::to_string(l.header().points) +
               "-arcs of PG(" + std::to_string(l.header().rows - 1) + ", " +
               std::to_string(l.header().order) + ")>";
      });

  py::class_<list_iterator>(m, "ArcListIterator")
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", &list_iterator::next);
}

}  // namespace arcs::python
