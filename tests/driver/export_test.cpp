// --export gap and --export json: GAP reads the GAP file back and checks its
// matrices and stabilisers with its own algorithms (when GAP is installed);
// the JSON file is parsed here and gives the matrices of the final list.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/field_model.h"
#include "support/list_text.h"
#include "run_program.h"

namespace {

using namespace arcs::test;

struct run_case {
  int listing, q, r, n;
};

std::string tail(const run_case& c, const char* suffix) {
  return std::to_string(c.q) + "-" + std::to_string(c.r) + "-" + std::to_string(c.n) + suffix;
}

run_result run_exporting(const run_dir& dir, const run_case& c, std::vector<std::string> extra) {
  std::vector<std::string> args = {"-l", std::to_string(c.listing), "-q", std::to_string(c.q),
                                   "-r", std::to_string(c.r), "-n", std::to_string(c.n)};
  args.insert(args.end(), extra.begin(), extra.end());
  return run_program(dir, args, "");
}

bool gap_on_path() { return std::system("command -v gap >/dev/null 2>&1") == 0; }

// For each file: the record count, whether every k x k minor of every
// matrix is non-zero, and, for the plane, whether GAP's stabilisers of each
// arc as a set of points, in PGL(3, q) acting on the normed vectors and in
// its closure with the Frobenius map, have the orders written.
const char* gap_check = R"(SizeScreen([4096, 24]);
check := function(file, plane)
  local R, F, k, mds, V, G, GG, frob, stabilisers, c, S;
  Read(file);
  R := ValueGlobal("ArcsResult");
  F := GF(R.q);
  k := R.r + 1;
  mds := ForAll(R.classes, c -> ForAll(Combinations([1 .. R.n], k),
    cols -> not IsZero(DeterminantMat(c.matrix{[1 .. k]}{cols}))));
  stabilisers := "-";
  if plane then
    V := NormedRowVectors(F^k);
    G := Action(GL(k, F), V, OnLines);
    frob := PermList(List(V, v -> Position(V, List(v, x -> x^Characteristic(F)))));
    GG := ClosureGroup(G, frob);
    stabilisers := true;
    for c in R.classes do
      S := Set(TransposedMat(c.matrix), v -> Position(V, NormedRowVector(v)));
      if Size(Stabilizer(G, S, OnSets)) <> c.stabPGL or
         Size(Stabilizer(GG, S, OnSets)) <> c.stabPGammaL then
        stabilisers := false;
      fi;
    od;
  fi;
  Print(file, " records ", Length(R.classes), " mds ", mds, " stabilisers ", stabilisers,
        " primitive ", Order(R.primitive) = R.q - 1, "\n");
end;
)";

TEST(GapExport, GapReadsMdsMatricesAndTheStabiliserOrders) {
  if (!gap_on_path()) GTEST_SKIP() << "gap is not on PATH: the GAP export is not read by GAP here";
  // Prime and proper prime power fields, both listings, the plane (with the
  // stabilisers checked by GAP), the line and PG(3, q); and GF(2), whose
  // list is empty but whose field and primitive element are still named.
  const run_case cases[] = {{1, 7, 2, 6}, {2, 8, 2, 6}, {2, 8, 2, 10}, {1, 9, 2, 7},
                            {2, 7, 3, 7}, {1, 16, 1, 6}, {1, 2, 1, 4}};
  std::vector<std::unique_ptr<run_dir>> dirs;
  std::string script = gap_check, expected;
  for (const run_case& c : cases) {
    dirs.push_back(std::make_unique<run_dir>());
    const run_dir& dir = *dirs.back();
    const run_result run = run_exporting(dir, c, {"--stabilisers", "--export", "gap"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto list = parse_list(dir.read("arc-" + tail(c, ".txt")));
    ASSERT_TRUE(list);
    const std::string file = (dir.path() / ("arcs-" + tail(c, ".g"))).string();
    const bool plane = c.r == 2;
    script += "check(\"" + file + "\", " + (plane ? "true" : "false") + ");\n";
    expected += file + " records " + std::to_string(list->records.size()) + " mds true stabilisers " +
                (plane ? "true" : "-") + " primitive true\n";
  }
  script += "QUIT;\n";
  const std::filesystem::path script_file = dirs.front()->path() / "check.g";
  const std::filesystem::path output = dirs.front()->path() / "gap.out";
  std::ofstream(script_file) << script;
  const std::string command =
      "gap -q " + script_file.string() + " >" + output.string() + " 2>&1 </dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(read_file(output), expected);
}

// A small JSON reader: objects, arrays, strings without escapes but \",
// integers, true, false and null.
struct json {
  enum kind_t { null, boolean, integer, string, array, object } kind = null;
  bool truth = false;
  long long value = 0;
  std::string text;
  std::vector<json> items;
  std::map<std::string, json> members;

  const json& operator[](const std::string& key) const {
    static const json none;
    const auto it = members.find(key);
    return it == members.end() ? none : it->second;
  }
};

class json_reader {
 public:
  explicit json_reader(const std::string& text) : t_(text) {}

  json document() {
    json v = value();
    space();
    if (at_ != t_.size()) fail("text after the value");
    return v;
  }

 private:
  void fail(const char* what) const {
    throw std::runtime_error(std::string("JSON: ") + what + " at " + std::to_string(at_));
  }
  void space() {
    while (at_ < t_.size() && std::isspace(static_cast<unsigned char>(t_[at_]))) ++at_;
  }
  bool take(char c) {
    space();
    if (at_ < t_.size() && t_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  void expect(char c) {
    if (!take(c)) fail("unexpected character");
  }
  bool word(const char* w) {
    const std::string s(w);
    if (t_.compare(at_, s.size(), s) != 0) return false;
    at_ += s.size();
    return true;
  }
  std::string string_value() {
    expect('"');
    std::string s;
    while (at_ < t_.size() && t_[at_] != '"') {
      if (t_[at_] == '\\') ++at_;
      s += t_[at_++];
    }
    expect('"');
    return s;
  }
  json value() {
    space();
    json v;
    if (at_ >= t_.size()) fail("end of text");
    const char c = t_[at_];
    if (c == '{') {
      v.kind = json::object;
      ++at_;
      if (take('}')) return v;
      do {
        space();
        const std::string key = string_value();
        expect(':');
        v.members[key] = value();
      } while (take(','));
      expect('}');
    } else if (c == '[') {
      v.kind = json::array;
      ++at_;
      if (take(']')) return v;
      do v.items.push_back(value());
      while (take(','));
      expect(']');
    } else if (c == '"') {
      v.kind = json::string;
      v.text = string_value();
    } else if (word("true") || word("false")) {
      v.kind = json::boolean;
      v.truth = t_[at_ - 1] == 'e' && t_[at_ - 2] == 'u';
    } else if (word("null")) {
    } else {
      v.kind = json::integer;
      std::size_t used = 0;
      v.value = std::stoll(t_.substr(at_), &used);
      at_ += used;
    }
    return v;
  }

  const std::string& t_;
  std::size_t at_ = 0;
};

// The polynomials of the program's fields, written out here: x^h minus the
// relation by which the A-list reduces x^h, constant term first.
std::vector<long long> polynomial_of(int q) {
  switch (q) {
    case 4: return {1, 1, 1};
    case 8: return {1, 1, 0, 1};
    case 9: return {2, 1, 1};
    case 16: return {1, 1, 0, 0, 1};
    case 25: return {2, 1, 1};
    case 27: return {1, 2, 0, 1};
    case 32: return {1, 0, 1, 0, 0, 1};
    default: return {0, 1};
  }
}

class JsonExport : public ::testing::TestWithParam<run_case> {};

// The header names the run; every class is the record of the final list in
// its order, as [I | A] in A-list codes, with the flags of the complete and
// archo lists and the orders of the stabiliser table.
TEST_P(JsonExport, GivesTheMatricesOfTheFinalList) {
  const run_case c = GetParam();
  run_dir dir;
  const run_result run = run_exporting(dir, c, {"--export", "json", "--stabilisers"});
  ASSERT_EQ(run.status, 0) << run.err;
  const json doc = json_reader(dir.read("arcs-" + tail(c, ".json"))).document();
  EXPECT_EQ(doc["program"].text, "arcs");
  EXPECT_EQ(doc["q"].value, c.q);
  EXPECT_EQ(doc["r"].value, c.r);
  EXPECT_EQ(doc["n"].value, c.n);
  EXPECT_EQ(doc["listing"].text, c.listing == 1 ? "A-list" : "B-list");
  EXPECT_EQ(doc["group"].text, "PGL(" + std::to_string(c.r + 1) + "," + std::to_string(c.q) + ")");
  std::vector<long long> coefficients;
  for (const json& x : doc["polynomial_coefficients"].items) coefficients.push_back(x.value);
  EXPECT_EQ(coefficients, polynomial_of(c.q));

  // Labels to A-list codes: label i > 0 is g^(i-1) for the primitive
  // element g the header names; the map must carry the B-list product to
  // the A-list product.
  const field_model a_list(c.q, 1);
  const labelled_field own(c.q, c.listing);
  std::vector<int> code(c.q, 0);
  const int g = static_cast<int>(doc["primitive"].value);
  for (int i = 1, power = 1; i < c.q; ++i, power = a_list.mul(power, g))
    code[i] = c.listing == 1 ? i : power;
  for (int x = 0; x < c.q; ++x)
    for (int y = 0; y < c.q; ++y) ASSERT_EQ(code[own.mul(x, y)], a_list.mul(code[x], code[y]));

  const auto list = parse_list(dir.read("arc-" + tail(c, ".txt")));
  const auto complete = parse_list(dir.read("complete-" + tail(c, ".txt")));
  const auto archo = parse_list(dir.read("archo-" + tail(c, ".txt")));
  ASSERT_TRUE(list);
  const json& classes = doc["classes"];
  ASSERT_EQ(classes.items.size(), list->records.size());
  std::istringstream table(dir.read("stab-" + tail(c, ".txt")));
  std::string row;
  std::getline(table, row);
  const int k = list->rows, m = list->columns();
  for (std::size_t i = 0; i < list->records.size(); ++i) {
    const record& a = list->records[i];
    std::vector<std::vector<long long>> expected(k);
    for (int r = 0; r < k; ++r) {
      for (int j = 0; j < k; ++j) expected[r].push_back(r == j ? 1 : 0);
      for (int j = 0; j < m; ++j) expected[r].push_back(code[a[r * m + j]]);
    }
    std::vector<std::vector<long long>> got;
    for (const json& matrix_row : classes.items[i]["matrix"].items) {
      got.emplace_back();
      for (const json& x : matrix_row.items) got.back().push_back(x.value);
    }
    EXPECT_EQ(got, expected) << "class " << i + 1;
    const json& e = classes.items[i];
    if (complete) {
      EXPECT_EQ(e["complete"].truth,
                std::find(complete->records.begin(), complete->records.end(), a) !=
                    complete->records.end());
    }
    const bool in_archo =
        !archo || std::find(archo->records.begin(), archo->records.end(), a) != archo->records.end();
    EXPECT_EQ(e["in_archo"].truth, in_archo) << "class " << i + 1;
    ASSERT_TRUE(std::getline(table, row));
    std::istringstream fields(row);
    long long number = 0, pgl = 0, pgammal = 0;
    fields >> number >> pgl >> pgammal;
    EXPECT_EQ(e["stab_pgl"].value, pgl);
    EXPECT_EQ(e["stab_pgammal"].value, pgammal);
  }
}

const run_case json_cases[] = {{1, 5, 2, 6}, {2, 8, 2, 6}, {2, 9, 2, 7}, {1, 27, 1, 5},
                               {2, 25, 1, 5}, {1, 7, 3, 7}, {2, 16, 2, 7}};
INSTANTIATE_TEST_SUITE_P(Runs, JsonExport, ::testing::ValuesIn(json_cases));

// Without --stabilisers the entries have no orders; both formats at once;
// the files byte for byte for one run.
TEST(Export, BothFormatsWithoutStabilisersExactly) {
  run_dir dir;
  const run_result run = run_exporting(dir, {1, 5, 2, 6}, {"--export", "json", "--export", "gap"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(is_closing_line(run.err)) << run.err;
  EXPECT_EQ(dir.read("arcs-5-2-6.json"),
            "{\n"
            "  \"program\": \"arcs\",\n"
            "  \"version\": \"1.0.0\",\n"
            "  \"q\": 5,\n"
            "  \"r\": 2,\n"
            "  \"n\": 6,\n"
            "  \"listing\": \"A-list\",\n"
            "  \"characteristic\": 5,\n"
            "  \"degree\": 1,\n"
            "  \"polynomial\": \"x\",\n"
            "  \"polynomial_coefficients\": [0, 1],\n"
            "  \"primitive\": 2,\n"
            "  \"coding\": \"GF(5) = Z/5Z; the code of an element is its residue 0 .. 4; matrices "
            "are written in these codes whatever the listing; primitive is the code of the "
            "primitive element g of the B-list (label i > 0 is g^(i-1))\",\n"
            "  \"group\": \"PGL(3,5)\",\n"
            "  \"classes\": [\n"
            "    {\"matrix\": [[1,0,0,1,1,1],[0,1,0,1,2,3],[0,0,1,1,3,4]], \"complete\": true, "
            "\"in_archo\": true}\n"
            "  ]\n"
            "}\n");
  const std::string gap = dir.read("arcs-5-2-6.g");
  EXPECT_NE(gap.find("    [[[1,0,0,1,1,1],[0,1,0,1,2,3],[0,0,1,1,3,4]], true, true]\n  ];\n"),
            std::string::npos);
  EXPECT_NE(gap.find("      complete := c[2], inArcho := c[3])));\nend, []);\n"), std::string::npos);
}

TEST(Export, AnUnknownFormatIsAnError) {
  run_dir dir;
  const run_result run = run_exporting(dir, {1, 5, 2, 6}, {"--export", "magma"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "arcs: --export takes gap or json, not 'magma'\n");
  EXPECT_TRUE(dir.files().empty());
}

}  // namespace
