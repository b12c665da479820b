#include "identify/identify.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "field/gf.h"
#include "identify/arc_input.h"
#include "identify/stabiliser_group.h"
#include "normal_form/linear.h"

namespace arcs {
namespace {

void throw_if_stopped(const std::atomic<int>* stop) {
  if (stop)
    if (const int signal_number = stop->load()) throw stage_stopped(signal_number);
}

// Writes `text` to `fd`, waiting (a pipe that is not read) in polls that
// see the stop; each write at most PIPE_BUF bytes, which a pipe with room
// takes without blocking.
void write_answer(int fd, const std::string& text, const std::atomic<int>* stop) {
  std::size_t at = 0;
  while (at < text.size()) {
    throw_if_stopped(stop);
    pollfd ready{fd, POLLOUT, 0};
    const int polled = ::poll(&ready, 1, 100);
    if (polled == 0 || (polled < 0 && errno == EINTR)) continue;
    const std::size_t chunk = std::min<std::size_t>(text.size() - at, PIPE_BUF);
    const ssize_t put = ::write(fd, text.data() + at, chunk);
    if (put < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      throw list_error(std::string("cannot write the answers: ") + std::strerror(errno));
    }
    at += static_cast<std::size_t>(put);
  }
}

// The input named by the request, open for reading: a FIFO without a writer
// is opened at once (its reads then wait in polls), a directory is refused.
struct input_file {
  explicit input_file(const std::string& input)
      : fd(input == "-" ? STDIN_FILENO : ::open(input.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)),
        shown(input == "-" ? "standard input" : input),
        owned(input != "-") {
    if (fd < 0) throw list_error(input + ": " + std::strerror(errno));
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
      if (owned) ::close(fd);
      throw list_error(shown + ": a directory, not a file of matrices");
    }
  }
  ~input_file() {
    if (owned) ::close(fd);
  }
  input_file(const input_file&) = delete;
  input_file& operator=(const input_file&) = delete;

  const int fd;
  const std::string shown;
  const bool owned;
};

// The directory of -C, which must be there: a link that leads nowhere is named.
void check_directory(const std::string& directory) {
  if (directory.empty()) return;
  struct stat info {};
  if (::stat(directory.c_str(), &info) == 0) {
    if (!S_ISDIR(info.st_mode)) throw list_error(directory + ": not a directory");
    return;
  }
  const int problem = errno;
  char target[PATH_MAX];
  const ssize_t length = ::readlink(directory.c_str(), target, sizeof target - 1);
  if (length >= 0)
    throw list_error(directory + ": a symbolic link to " +
                     std::string(target, static_cast<std::size_t>(length)) +
                     ", which leads to no directory");
  throw list_error(directory + ": " + std::strerror(problem));
}

class identifier {
 public:
  identifier(const identify_request& request, std::FILE* out)
      : request_(request),
        out_(out),
        field_(make_field(request.q, request.listing)),
        lists_(request.q, request.directory, request.voucher) {
    for (int c = 0; c < max_field_order; ++c) identity_[c] = c;
  }

  int run() {
    doing_ = "before the first input";
    try {
      check_directory(request_.directory);
      const input_file input(request_.input);
      matrix_reader reader(input.fd, input.shown, request_.stop);
      std::fflush(out_);
      const int out_fd = ::fileno(out_);
      bool every_arc = true;
      // The header row comes with the first answer, or at the end: an input
      // refused before any answer leaves the output empty.
      std::string header = std::string(identify_header) + '\n';
      input_matrix matrix;
      for (;;) {
        doing_ = "while reading " + input.shown;
        if (!reader.next(matrix)) break;
        doing_ = "at input " + std::to_string(matrix.number) + " (line " +
                 std::to_string(matrix.line) + ")";
        const std::string line = answer(matrix);
        if (line.empty()) {
          every_arc = false;
          continue;
        }
        doing_ = "while writing the answer to input " + std::to_string(matrix.number);
        write_answer(out_fd, header + line, request_.stop);
        header.clear();
        ++answered_;
      }
      doing_ = "while writing the answers";
      write_answer(out_fd, header, request_.stop);
      return every_arc ? EXIT_SUCCESS : EXIT_FAILURE;
    } catch (const error& e) {
      if (e.kind() != error_kind::stopped) throw;
      throw stage_stopped(e.signal_number(), std::string("stopped by ") +
                                                 signal_text(e.signal_number()) + " " + doing_ +
                                                 ", after " + std::to_string(answered_) +
                                                 (answered_ == 1 ? " answer" : " answers"));
    }
  }

 private:
  static std::string signal_text(int signal_number) {
    switch (signal_number) {
      case SIGTERM: return "SIGTERM";
      case SIGINT: return "SIGINT";
      case SIGUSR1: return "SIGUSR1";
      default: return "signal " + std::to_string(signal_number);
    }
  }

  // One input: its line, or an empty string after its problem on standard error.
  std::string answer(const input_matrix& matrix) {
    arc_points arc;
    std::string problem = arc_of_matrix(field_, matrix, arc);
    int dependent[max_rows];
    const bool dependence = problem.empty() && (request_.stop ? arc_dependence(field_, arc, dependent, *request_.stop)
                                                              : arc_dependence(field_, arc, dependent));
    if (dependence) {
      problem = "not an arc: columns";
      for (int i = 0; i < arc.k; ++i) {
        problem += i ? ", " : " ";
        problem += std::to_string(dependent[i]);
      }
      problem += " (from 0) are linearly dependent";
    }
    if (!problem.empty()) {
      std::fprintf(stderr, "arcs: input %d (line %d): %s\n", matrix.number, matrix.line,
                   problem.c_str());
      return {};
    }
    const arc_identity identity = identify_arc(field_, arc, lists_, request_.stop);
    for (const std::string& note : lists_.take_notes()) std::fprintf(stderr, "arcs: %s\n", note.c_str());
    const canonical_form& c = identity.form;
    const int* record_rows[max_rows];
    for (int i = 0; i < c.k; ++i) record_rows[i] = c.record[i];
    std::string line = std::to_string(matrix.number) + '\t' + std::to_string(c.k) + '\t' +
                       std::to_string(c.k + c.m) + '\t' +
                       matrix_text(record_rows, c.k, c.m, identity_) + '\t' +
                       number_text(identity.arc_class) + '\t' +
                       number_text(identity.archo_class) + '\t' +
                       std::to_string(identity.orders.pgl) + '\t' +
                       std::to_string(identity.orders.pgammal) + '\t' + map_text(c);
    line += '\t' + (identity.archo ? map_text(*identity.archo) : "-\t-\t-") + '\n';
    return line;
  }

  // The columns matrix, permutation and frobenius of a map onto a record.
  std::string map_text(const canonical_form& c) const {
    const int* matrix_rows[max_rows];
    for (int i = 0; i < c.k; ++i) matrix_rows[i] = c.matrix[i];
    std::string text = matrix_text(matrix_rows, c.k, c.k, field_.a_code) + '\t';
    for (int j = 0; j < c.k + c.m; ++j) {
      if (j) text += ',';
      text += std::to_string(c.permutation[j]);
    }
    return text + '\t' + std::to_string(c.frobenius);
  }

  static std::string number_text(long long number) {
    return number > 0 ? std::to_string(number) : number == 0 ? "none" : "-";
  }

  const identify_request& request_;
  std::FILE* out_;
  const field_context field_;
  int identity_[max_field_order];
  class_lists lists_;
  std::string doing_;  // what the run is doing, for the line of a stop
  long long answered_ = 0;
};

}  // namespace

std::optional<class_index> class_lists::load(const std::string& name, const list_header& header) {
  const std::string path = directory_.empty() ? name : directory_ + "/" + name;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  const std::string why = !S_ISREG(info.st_mode) ? "not a regular file"
                          : voucher_             ? voucher_(name, path)
                                                 : "no list is vouched for here";
  if (!why.empty()) {
    notes_.push_back(path + ": " + why + "; the classes in it are not given");
    return std::nullopt;
  }
  return class_index::load(path, header);
}

const class_lists::shape& class_lists::of(int k, int n) {
  const auto key = std::make_pair(k, n);
  auto found = shapes_.find(key);
  if (found != shapes_.end()) return found->second;
  shape lists;
  const list_header header{q_, n, k};
  lists.arc = load(list_name(list_kind::arc, q_, k - 1, n), header);
  if (is_proper_prime_power(q_)) lists.archo = load(list_name(list_kind::archo, q_, k - 1, n), header);
  return shapes_.emplace(key, std::move(lists)).first->second;
}

arc_identity identify_arc(const field_context& f, const arc_points& arc, class_lists& lists,
                          const std::atomic<int>* stop) {
  arc_identity identity;
  canonical_forms forms = canonical_forms_of(f, arc, stop);
  identity.form = forms.pgl;
  const canonical_form& c = identity.form;
  identity.orders = stabiliser_orders_of(f, c.record, c.k, c.m, stop);
  const class_lists::shape& shape = lists.of(c.k, c.k + c.m);
  if (shape.arc) identity.arc_class = shape.arc->number_of(c.record);
  if (f.proper_prime_power()) {
    identity.archo = forms.pgammal;
    if (shape.archo) identity.archo_class = shape.archo->number_of(identity.archo->record);
  }
  return identity;
}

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
    std::fprintf(stderr, "arcs: %s\n", e.what());
    return e.exit_status();
  }
}

}  // namespace arcs
