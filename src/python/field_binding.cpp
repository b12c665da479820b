// arcs.Field: GF(q) in the labels of one listing, its parameters and its
// arithmetic on NumPy arrays, all read from the field context that the
// passes use.

#include <string>

#include "driver/dialogue.h"
#include "driver/export.h"
#include "field/gf.h"
#include "python/bindings.h"

namespace arcs::python {
namespace {

struct field_object {
  std::shared_ptr<const field_context> f;
};

// Applies `op` elementwise to the arguments, with NumPy's broadcasting: a
// scalar for scalars, an int64 array otherwise.
template <class Op>
py::object elementwise(Op op, py::args arguments) {
  return py::cpp_function(py::vectorize(op))(*arguments);
}

const char* listing_word(int listing) { return listing == 1 ? "A-list" : "B-list"; }

}  // namespace

void bind_field(py::module_& m) {
  py::class_<field_object>(m, "Field", R"doc(
GF(q) as the program codes it, in the labels of one listing.

Listing 1 (the A-list) labels an element by its code: the residue for a
prime q, the base-p digits of a polynomial in x modulo ``polynomial`` for
q = p^h. Listing 2 (the B-list) labels 0 as zero and i > 0 as g^(i-1) for
the primitive element g (``primitive``, an A-list code). The arithmetic
takes and gives labels of the field's listing; NumPy arrays (or anything
array-like) are taken elementwise with broadcasting.
)doc")
      .def(py::init([](int q, int listing) {
             if (listing < 1 || listing > 2)
               throw py::value_error(rejected("listing", listing, accepted_listing));
             if (!is_supported_order(q)) throw py::value_error(rejected("q", q, accepted_q));
             return field_object{shared_field(q, listing)};
           }),
           py::arg("q"), py::arg("listing") = 1)
      .def_property_readonly("order", [](const field_object& o) { return o.f->order; },
                             "q, the number of elements.")
      .def_property_readonly("characteristic",
                             [](const field_object& o) { return o.f->characteristic; }, "p.")
      .def_property_readonly("degree", [](const field_object& o) { return o.f->degree; },
                             "h, with q = p^h.")
      .def_property_readonly("listing", [](const field_object& o) { return o.f->listing; },
                             "1 (A-list codes) or 2 (B-list labels).")
      .def_property_readonly(
          "polynomial", [](const field_object& o) { return polynomial_text(o.f->order); },
          "The defining polynomial of the A-list codes, e.g. 'x^3+x+1' ('x' for a prime q).")
      .def_property_readonly(
          "polynomial_coefficients",
          [](const field_object& o) {
            int coefficients[8] = {};
            defining_polynomial(o.f->order, coefficients);
            py::list list;
            for (int i = 0; i <= o.f->degree; ++i) list.append(coefficients[i]);
            return list;
          },
          "Its coefficients mod p, constant term first.")
      .def_property_readonly("primitive", [](const field_object& o) { return o.f->primitive; },
                             "The primitive element g of the B-list, as an A-list code.")
      .def_property_readonly(
          "elements",
          [](const field_object& o) {
            py::array_t<std::int64_t> a(o.f->order);
            for (int x = 0; x < o.f->order; ++x) a.mutable_at(x) = x;
            return a;
          },
          "The labels 0 .. q-1.")
      .def(
          "code",
          [](const field_object& o, py::args x) {
            auto f = o.f;
            return elementwise([f](long long v) { return f->a_code[element_of(*f, v, "label")]; },
                               x);
          },
          "The A-list codes of labels of this listing.")
      .def(
          "label",
          [](const field_object& o, py::args c) {
            auto f = o.f;
            return elementwise([f](long long v) { return f->label_of[element_of(*f, v, "code")]; },
                               c);
          },
          "The labels in this listing of A-list codes.")
      .def(
          "add",
          [](const field_object& o, py::args ab) {
            auto f = o.f;
            return elementwise(
                [f](long long a, long long b) {
                  return f->add_tab[element_of(*f, a, "label")][element_of(*f, b, "label")];
                },
                ab);
          },
          "a + b.")
      .def(
          "sub",
          [](const field_object& o, py::args ab) {
            auto f = o.f;
            return elementwise(
                [f](long long a, long long b) {
                  return f->add_tab[element_of(*f, a, "label")]
                                   [f->neg_tab[element_of(*f, b, "label")]];
                },
                ab);
          },
          "a - b.")
      .def(
          "neg",
          [](const field_object& o, py::args a) {
            auto f = o.f;
            return elementwise([f](long long x) { return f->neg_tab[element_of(*f, x, "label")]; },
                               a);
          },
          "-a.")
      .def(
          "mul",
          [](const field_object& o, py::args ab) {
            auto f = o.f;
            return elementwise(
                [f](long long a, long long b) {
                  return f->mul_tab[element_of(*f, a, "label")][element_of(*f, b, "label")];
                },
                ab);
          },
          "a * b.")
      .def(
          "inv",
          [](const field_object& o, py::args a) {
            auto f = o.f;
            return elementwise(
                [f](long long x) {
                  if (element_of(*f, x, "label") == 0)
                    throw py::value_error("0 has no inverse in GF(" + std::to_string(f->order) + ")");
                  return f->inv_tab[x];
                },
                a);
          },
          "1 / a; a ValueError for 0.")
      .def(
          "div",
          [](const field_object& o, py::args ab) {
            auto f = o.f;
            return elementwise(
                [f](long long a, long long b) {
                  if (element_of(*f, b, "label") == 0)
                    throw py::value_error("division by 0 in GF(" + std::to_string(f->order) + ")");
                  return f->mul_tab[element_of(*f, a, "label")][f->inv_tab[b]];
                },
                ab);
          },
          "a / b; a ValueError for b = 0.")
      .def(
          "pow",
          [](const field_object& o, py::args ae) {
            auto f = o.f;
            return elementwise(
                [f](long long a, long long e) {
                  const int x = element_of(*f, a, "label");
                  if (x == 0) {
                    if (e < 0) throw py::value_error("0 has no negative powers");
                    return e == 0 ? 1 : 0;
                  }
                  // By the discrete logarithm of the field's tables: x = g^l.
                  const long long order = f->log.order_minus_one;
                  const long long l = f->log.log_of[x];
                  return static_cast<int>(f->log.code_of[((l * (e % order)) % order + order) % order]);
                },
                ae);
          },
          "a ** e for an integer e (negative for a != 0).")
      .def(
          "frobenius",
          [](const field_object& o, py::object a, int t) {
            auto f = o.f;
            return py::cpp_function(py::vectorize([f, t](long long x) {
              int y = element_of(*f, x, "label");
              for (int i = 0; i < ((t % f->degree) + f->degree) % f->degree; ++i)
                y = f->frobenius_tab[y];
              return y;
            }))(a);
          },
          py::arg("a"), py::arg("t") = 1, "a^(p^t), the field automorphism sigma^t.")
      .def("__eq__",
           [](const field_object& a, const field_object& b) {
             return a.f->order == b.f->order && a.f->listing == b.f->listing;
           })
      .def("__hash__", [](const field_object& o) { return o.f->order * 3 + o.f->listing; })
      .def("__repr__", [](const field_object& o) {
        const int q = o.f->order;
        const std::string field =
            o.f->degree == 1 ? "GF(" + std::to_string(q) + ")"
                             : "GF(" + std::to_string(q) + ") = GF(" +
                                   std::to_string(o.f->characteristic) + ")[x]/(" +
                                   polynomial_text(q) + ")";
        return "<arcs.Field " + field + ", listing " + std::to_string(o.f->listing) + " (" +
               listing_word(o.f->listing) + ")>";
      });
}

}  // namespace arcs::python
