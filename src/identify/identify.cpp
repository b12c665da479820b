#include "identify/identify.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <utility>

#include "identify/arc_input.h"
#include "identify/class_index.h"
#include "normal_form/linear.h"
#include "identify/stabiliser_group.h"

namespace arcs {
namespace {

// The lists of one shape (k, n), loaded when an arc of that shape first comes.
struct shape_lists {
  std::optional<class_index> arc;
  std::optional<class_index> archo;
};

class identifier {
 public:
  identifier(const identify_request& request, std::FILE* out)
      : request_(request), out_(out), field_(make_field(request.q, request.listing)) {
    for (int c = 0; c < max_field_order; ++c) identity_[c] = c;
  }

  int run() {
    const std::string text = read_input();
    std::fprintf(out_, "%s\n", identify_header);
    bool every_arc = true;
    for (const input_matrix& matrix : split_matrices(text)) every_arc &= answer(matrix);
    std::fflush(out_);
    if (std::ferror(out_)) throw list_error(std::string("cannot write the output: ") + std::strerror(errno));
    return every_arc ? EXIT_SUCCESS : EXIT_FAILURE;
  }

 private:
  std::string read_input() const {
    if (request_.input == "-") {
      std::ostringstream all;
      all << std::cin.rdbuf();
      return all.str();
    }
    std::ifstream in(request_.input, std::ios::binary);
    if (!in) throw list_error(request_.input + ": " + std::strerror(errno));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw list_error(request_.input + ": cannot be read");
    return text;
  }

  // One input: its line, or its problem on standard error (false).
  bool answer(const input_matrix& matrix) {
    arc_points arc;
    std::string problem = arc_of_matrix(field_, matrix, arc);
    int dependent[max_rows];
    if (problem.empty() && arc_dependence(field_, arc, dependent)) {
      problem = "not an arc: columns";
      for (int i = 0; i < arc.k; ++i) {
        problem += i ? ", " : " ";
        problem += std::to_string(dependent[i]);
      }
      problem += " (from 0) are linearly dependent";
    }
    if (!problem.empty()) {
      std::fflush(out_);
      std::fprintf(stderr, "arcs: input %d (line %d): %s\n", matrix.number, matrix.line,
                   problem.c_str());
      return false;
    }
    const canonical_form c = canonical_form_of(field_, arc, field_.proper_prime_power());
    const shape_lists& lists = lists_of(c.k, c.k + c.m);
    const stabiliser_orders orders = stabiliser_orders_of(field_, c.record, c.k, c.m);

    const int* record_rows[max_rows];
    const int* matrix_rows[max_rows];
    for (int i = 0; i < c.k; ++i) record_rows[i] = c.record[i], matrix_rows[i] = c.matrix[i];
    std::string line = std::to_string(matrix.number) + '\t' + std::to_string(c.k) + '\t' +
                       std::to_string(c.k + c.m) + '\t' +
                       matrix_text(record_rows, c.k, c.m, identity_) + '\t' +
                       number_text(lists.arc, c.record) + '\t' +
                       number_text(lists.archo, c.record) + '\t' + std::to_string(orders.pgl) +
                       '\t' + std::to_string(orders.pgammal) + '\t' +
                       matrix_text(matrix_rows, c.k, c.k, field_.a_code) + '\t';
    for (int j = 0; j < c.k + c.m; ++j) {
      if (j) line += ',';
      line += std::to_string(c.permutation[j]);
    }
    line += '\t' + std::to_string(c.frobenius) + '\n';
    std::fputs(line.c_str(), out_);
    return true;
  }

  static std::string number_text(const std::optional<class_index>& index, const arc_matrix& record) {
    if (!index) return "-";
    const long long number = index->number_of(record);
    return number > 0 ? std::to_string(number) : "-";
  }

  const shape_lists& lists_of(int k, int n) {
    const auto key = std::make_pair(k, n);
    auto found = lists_.find(key);
    if (found != lists_.end()) return found->second;
    shape_lists lists;
    const list_header header{request_.q, n, k};
    lists.arc = class_index::load(path(list_name(list_kind::arc, request_.q, k - 1, n)), header);
    if (field_.proper_prime_power())
      lists.archo = class_index::load(path(list_name(list_kind::archo, request_.q, k - 1, n)), header);
    return lists_.emplace(key, std::move(lists)).first->second;
  }

  std::string path(const std::string& name) const {
    return request_.directory.empty() ? name : request_.directory + "/" + name;
  }

  const identify_request& request_;
  std::FILE* out_;
  const field_context field_;
  int identity_[max_field_order];
  std::map<std::pair<int, int>, shape_lists> lists_;
};

}  // namespace

std::string matrix_text(const int* const* rows, int k, int columns, const int* codes) {
  std::string text;
  for (int i = 0; i < k; ++i) {
    if (i) text += '/';
    for (int j = 0; j < columns; ++j) {
      if (j) text += ' ';
      text += std::to_string(codes[rows[i][j]]);
    }
  }
  return text;
}

int run_identify(const identify_request& request, std::FILE* out) {
  try {
    // The field context is large: on the heap.
    auto run = std::make_unique<identifier>(request, out);
    return run->run();
  } catch (const error& e) {
    if (e.kind() != error_kind::list) throw;
    std::fflush(out);
    std::fprintf(stderr, "arcs: %s\n", e.what());
    return EXIT_FAILURE;
  }
}

}  // namespace arcs
