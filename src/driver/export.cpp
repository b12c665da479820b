#include "driver/export.h"

namespace arcs {
namespace {

std::string number(long long v) { return std::to_string(v); }

// Row i of the generator matrix [I | A] in A-list codes, as "[c,c,...]".
std::string matrix_row(const field_context& f, const arc_matrix& a, int k, int m, int i) {
  std::string row = "[";
  for (int j = 0; j < k; ++j) row += (j ? "," : "") + std::string(i == j ? "1" : "0");
  for (int j = 0; j < m; ++j) row += "," + number(f.a_code[a[i][j]]);
  return row + "]";
}

std::string matrix_text(const field_context& f, const arc_matrix& a, int k, int m) {
  std::string text = "[";
  for (int i = 0; i < k; ++i) text += (i ? "," : "") + matrix_row(f, a, k, m, i);
  return text + "]";
}

const char* truth(bool v) { return v ? "true" : "false"; }

// A k x k matrix in A-list codes as "[[c,..],..]".
std::string square_text(const field_context& f, const int (&m)[max_rows][max_rows], int k) {
  std::string text = "[";
  for (int i = 0; i < k; ++i) {
    text += i ? ",[" : "[";
    for (int j = 0; j < k; ++j) text += (j ? "," : "") + number(f.a_code[m[i][j]]);
    text += "]";
  }
  return text + "]";
}

// The orbits as "[[p,..],..]", the points numbered from `base`.
std::string orbits_list(const stabiliser_group& group, int base) {
  std::string text = "[";
  for (std::size_t o = 0; o < group.point_orbits.size(); ++o) {
    text += o ? ",[" : "[";
    for (std::size_t i = 0; i < group.point_orbits[o].size(); ++i)
      text += (i ? "," : "") + number(group.point_orbits[o][i] + base);
    text += "]";
  }
  return text + "]";
}

std::string group_text(const char* group, int q, int r) {
  return std::string(group) + "(" + number(r + 1) + "," + number(q) + ")";
}

// What both headers say, in words.
struct field_words {
  std::string listing;
  std::string coding;
};

field_words describe(const field_context& f) {
  const int q = f.order, p = f.characteristic, h = f.degree;
  field_words w;
  w.listing = f.listing == 1 ? "A-list" : "B-list";
  if (h == 1) {
    w.coding = "GF(" + number(q) + ") = Z/" + number(q) + "Z; the code of an element is its residue 0 .. " +
               number(q - 1);
  } else {
    std::string code = "c_0", element = "c_0";
    for (int i = 1, place = p; i < h; ++i, place *= p) {
      code += " + c_" + number(i) + "*" + number(place);
      element += " + c_" + number(i) + "*x" + (i > 1 ? "^" + number(i) : "");
    }
    w.coding = "GF(" + number(q) + ") = GF(" + number(p) + ")[x]/(" + polynomial_text(q) +
               "); the code " + code + " (digits c_i in 0 .. " + number(p - 1) +
               ") is the element " + element;
  }
  return w;
}

class gap_export final : public results_writer {
 public:
  gap_export(const pass_context& run, const results_context& c, const std::string& version)
      : f_(c.field),
        k_(c.r + 1),
        m_(c.n - c.r - 1),
        stabilisers_(c.stabilisers),
        out_(run.path(export_file_name(export_format::gap, c.field.order, c.r, c.n))) {
    const int q = f_.order, p = f_.characteristic, h = f_.degree;
    const field_words words = describe(f_);
    std::string t;
    t += "# " + export_file_name(export_format::gap, q, c.r, c.n) + ": the arcs of " + number(c.n) +
         " points in PG(" + number(c.r) + ", " + number(q) + ") up to " +
         group_text("PGL", q, c.r) + ",\n";
    t += "# written by arcs " + version + ", one entry per record of " +
         list_name(list_kind::arc, q, c.r, c.n) + " in its order.\n";
    t += "# Read(\"" + export_file_name(export_format::gap, q, c.r, c.n) +
         "\"); binds the global ArcsResult.\n";
    t += "# The run's field: " + words.coding + ".\n";
    t += "# The run's labelling was the " + words.listing +
         (f_.listing == 2 ? " (label 0 is zero, label i > 0 is g^(i-1))" : "") +
         "; the matrices below are written in codes whatever the labelling.\n";
    t += "# The primitive element g of the B-list has code " + number(f_.primitive) + ".\n";
    if (h == 1) {
      t += "# GAP's GF(" + number(q) + ") is the same field: the code c is c * One(F).\n";
    } else {
      t += "# GAP's GF(" + number(q) + ") is built on its own polynomial (Z(" + number(q) +
           ") is a root of a Conway polynomial), so the codes are mapped through an explicit\n"
           "# isomorphism: x goes to root, the first element of AsSortedList(GF(" +
           number(q) + ")) at which " + polynomial_text(q) +
           " vanishes,\n# and each code to the same combination of powers of root.\n";
    }
    t += "# Each entry: matrix (the " + number(k_) + " x " + number(c.n) +
         " generator matrix [I | A] over GF(" + number(q) + "))";
    if (stabilisers_)
      t += ", stabPGL and stabPGammaL (the orders of the stabilisers of the arc),\n"
           "# stabGenerators (generators of the stabiliser in PGammaL, each x -> matrix * x^(p^frobenius)\n"
           "# on column vectors, the ones with frobenius = 0 generating the stabiliser in PGL), pointOrbits\n"
           "# (the orbits of that stabiliser on the columns of matrix, numbered from 1)";
    t += ",\n# complete (no point extends the arc) and inArcho (the record is in " +
         list_name(list_kind::archo, q, c.r, c.n) + ", the list up to " + group_text("P\u0393L", q, c.r) +
         "; true for a prime q).\n";
    t += "ArcsResult := CallFuncList(function()\n";
    t += "  local F, root, element, classes;\n";
    t += "  F := GF(" + number(q) + ");\n";
    if (h == 1) {
      t += "  element := List([0 .. " + number(q - 1) + "], c -> c * One(F));\n";
    } else {
      t += "  root := First(AsSortedList(F), z -> IsZero(" + polynomial_expression() + "));\n";
      t += "  element := List([0 .. " + number(q - 1) + "], c -> Sum([0 .. " + number(h - 1) +
           "], i -> (QuoInt(c, " + number(p) + "^i) mod " + number(p) + ") * root^i));\n";
    }
    t += "  classes := [\n";
    header_.swap(t);
    version_ = version;
    c_r_ = c.r;
    c_n_ = c.n;
    out_.write_text(header_);
  }

  void entry(const class_entry& e) override {
    std::string line = first_ ? "    [" : ",\n    [";
    first_ = false;
    line += matrix_text(f_, *e.record, k_, m_);
    if (stabilisers_) line += ", " + number(e.orders.pgl) + ", " + number(e.orders.pgammal);
    line += std::string(", ") + truth(e.complete) + ", " +
            truth(e.in_archo || !f_.proper_prime_power());
    if (stabilisers_) {
      line += ", [";
      for (std::size_t g = 0; g < e.group->generators.size(); ++g) {
        const stabiliser_element& element = e.group->generators[g];
        line += (g ? ", [" : "[") + square_text(f_, element.matrix, k_) + ", " +
                number(element.frobenius) + "]";
      }
      line += "], " + orbits_list(*e.group, 1);
    }
    line += "]";
    out_.write_text(line);
  }

  void commit() override {
    const int q = f_.order;
    std::string t = first_ ? "  ];\n" : "\n  ];\n";
    t += "  return rec(\n";
    t += "    program := \"arcs\", version := \"" + version_ + "\",\n";
    t += "    q := " + number(q) + ", r := " + number(c_r_) + ", n := " + number(c_n_) + ",\n";
    t += "    listing := \"" + describe(f_).listing + "\",\n";
    t += "    polynomial := \"" + polynomial_text(q) + "\",\n";
    t += "    primitive := element[" + number(f_.primitive + 1) + "],\n";
    t += "    group := \"" + group_text("PGL", q, c_r_) + "\",\n";
    t += "    classes := List(classes, c -> rec(\n";
    t += "      matrix := List(c[1], row -> List(row, v -> element[v + 1])),\n";
    if (stabilisers_)
      t += "      stabPGL := c[2], stabPGammaL := c[3], complete := c[4], inArcho := c[5],\n"
           "      stabGenerators := List(c[6], g -> rec(\n"
           "        matrix := List(g[1], row -> List(row, v -> element[v + 1])), frobenius := g[2])),\n"
           "      pointOrbits := c[7])));\n";
    else
      t += "      complete := c[2], inArcho := c[3])));\n";
    t += "end, []);\n";
    out_.write_text(t);
    out_.commit();
  }

 private:
  // The polynomial as a GAP expression in z over F.
  std::string polynomial_expression() const {
    int coefficients[6];
    defining_polynomial(f_.order, coefficients);
    std::string e;
    for (int i = f_.degree; i >= 0; --i) {
      if (coefficients[i] == 0) continue;
      if (!e.empty()) e += " + ";
      e += number(coefficients[i]) + "*" + (i == 0 ? std::string("One(F)") : "z^" + number(i));
    }
    return e;
  }

  const field_context& f_;
  int k_, m_;
  bool stabilisers_;
  list_writer out_;
  std::string header_, version_;
  int c_r_ = 0, c_n_ = 0;
  bool first_ = true;
};

class json_export final : public results_writer {
 public:
  json_export(const pass_context& run, const results_context& c, const std::string& version)
      : f_(c.field),
        k_(c.r + 1),
        m_(c.n - c.r - 1),
        stabilisers_(c.stabilisers),
        out_(run.path(export_file_name(export_format::json, c.field.order, c.r, c.n))) {
    const int q = f_.order;
    const field_words words = describe(f_);
    int coefficients[6];
    defining_polynomial(q, coefficients);
    std::string list = "[";
    for (int i = 0; i <= f_.degree; ++i) list += (i ? ", " : "") + number(coefficients[i]);
    list += "]";
    std::string t = "{\n";
    t += "  \"program\": \"arcs\",\n";
    t += "  \"version\": \"" + version + "\",\n";
    t += "  \"q\": " + number(q) + ",\n";
    t += "  \"r\": " + number(c.r) + ",\n";
    t += "  \"n\": " + number(c.n) + ",\n";
    t += "  \"listing\": \"" + words.listing + "\",\n";
    t += "  \"characteristic\": " + number(f_.characteristic) + ",\n";
    t += "  \"degree\": " + number(f_.degree) + ",\n";
    t += "  \"polynomial\": \"" + polynomial_text(q) + "\",\n";
    t += "  \"polynomial_coefficients\": " + list + ",\n";
    t += "  \"primitive\": " + number(f_.primitive) + ",\n";
    t += "  \"coding\": \"" + words.coding +
         "; matrices are written in these codes whatever the listing; primitive is the code of "
         "the primitive element g of the B-list (label i > 0 is g^(i-1))\",\n";
    t += "  \"group\": \"" + group_text("PGL", q, c.r) + "\",\n";
    t += "  \"classes\": [\n";
    out_.write_text(t);
  }

  void entry(const class_entry& e) override {
    std::string line = first_ ? "    {" : ",\n    {";
    first_ = false;
    line += "\"matrix\": " + matrix_text(f_, *e.record, k_, m_);
    if (stabilisers_)
    {
      line += ", \"stab_pgl\": " + number(e.orders.pgl) +
              ", \"stab_pgammal\": " + number(e.orders.pgammal) + ", \"stab_generators\": [";
      for (std::size_t g = 0; g < e.group->generators.size(); ++g) {
        const stabiliser_element& element = e.group->generators[g];
        line += (g ? ", {\"matrix\": " : "{\"matrix\": ") + square_text(f_, element.matrix, k_) +
                ", \"frobenius\": " + number(element.frobenius) + "}";
      }
      line += "], \"point_orbits\": " + orbits_list(*e.group, 0);
    }
    line += std::string(", \"complete\": ") + truth(e.complete) +
            ", \"in_archo\": " + truth(e.in_archo || !f_.proper_prime_power()) + "}";
    out_.write_text(line);
  }

  void commit() override {
    out_.write_text(first_ ? "  ]\n}\n" : "\n  ]\n}\n");
    out_.commit();
  }

 private:
  const field_context& f_;
  int k_, m_;
  bool stabilisers_;
  list_writer out_;
  bool first_ = true;
};

}  // namespace

std::string export_file_name(export_format format, int q, int r, int n) {
  return "arcs-" + number(q) + "-" + number(r) + "-" + number(n) +
         (format == export_format::gap ? ".g" : ".json");
}

std::string polynomial_text(int q) {
  int coefficients[6];
  defining_polynomial(q, coefficients);
  const int h = field_degree(q);
  std::string t;
  for (int i = h; i >= 0; --i) {
    const int c = coefficients[i];
    if (c == 0) continue;
    if (!t.empty()) t += "+";
    if (i == 0) {
      t += number(c);
      continue;
    }
    if (c != 1) t += number(c) + "*";
    t += i == 1 ? "x" : "x^" + number(i);
  }
  return t;
}

std::unique_ptr<results_writer> export_writer(export_format format, const pass_context& run,
                                              const results_context& context,
                                              const std::string& version) {
  if (format == export_format::gap) return std::make_unique<gap_export>(run, context, version);
  return std::make_unique<json_export>(run, context, version);
}

}  // namespace arcs
