/*
 * Derives from a run's parameters the stages, file names and standard output to expect, and holds
 * a real run against them. The stage sequence is the common source: the file names, the expected
 * text and the list checks all walk it in the same order, and the counts printed by the run are
 * matched to the stages that write a list. Checks return the first problem as text, with an empty
 * string for success, so that a test can compare the result with "" and show the reason.
 */
#include "whole_run.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include <gtest/gtest.h>

#include "support/arc_model.h"
#include "support/field_model.h"

namespace arcs::test {
namespace {

// The index moves on only for stages with a list, which keeps it in step with the printed counts.
// A count that is lacking becomes -1, so nothing is read past the end of the vector.
std::string stage_line(const stage& s, const std::vector<long long>& counts, std::size_t& used) {
  if (s.list.empty()) return s.progress + "done\n";
  const long long count = used < counts.size() ? counts[used] : -1;
  ++used;
  return s.progress + "file size = " + std::to_string(count) + " records\n";
}

std::string dim_text(const char* format, int d) {
  char text[64];
  std::snprintf(text, sizeof text, format, d);
  return text;
}

// The first problem with the records of one list, or "".
std::string check_records(const field_model& f, const std::string& name, const arc_list& list) {
  // Entries are stored row by row, entry (i, j) at i * m + j. Each must lie in 1..q-1, zero being
  // refused, and the first row and first column must be all ones.
  const int k = list.rows, m = list.columns();
  for (std::size_t index = 0; index < list.records.size(); ++index) {
    const record& values = list.records[index];
    const std::string which = name + " record " + std::to_string(index + 1);
    for (int i = 0; i < k; ++i)
      for (int j = 0; j < m; ++j) {
        const int v = values[static_cast<std::size_t>(i * m + j)];
        if (v < 1 || v >= list.q) return which + " holds the value " + std::to_string(v);
        if ((i == 0 || j == 0) && v != 1) return which + " is not in normal form";
      }
    if (!is_arc(f, values, k, m)) return which + " is not an arc";
  }
  return "";
}

}  // namespace

std::string describe(const run_case& c) {
  return "listing " + std::to_string(c.listing) + ", q = " + std::to_string(c.q) +
         ", r = " + std::to_string(c.r) + ", n = " + std::to_string(c.n);
}

// Turns a description into letters, digits and single underscores, the form GoogleTest accepts in
// parameterised test names. "q = 7, r = 2" becomes "q_is_7_r_is_2": each run of other characters
// gives one underscore, and trailing ones are removed.
std::string test_name(const std::string& what) {
  std::string name;
  // Sets a word off with underscores, adding the leading one only if the name does not already end
  // in one.
  auto word = [&](const char* w) {
    if (!name.empty() && name.back() != '_') name += '_';
    name += w;
    name += '_';
  };
  for (std::size_t i = 0; i < what.size(); ++i) {
    const char ch = what[i];
    if (std::isalnum(static_cast<unsigned char>(ch)))
      name += ch;
    else if (ch == '=')
      word("is");
    else if (ch == '+')
      word("plus");
    else if (ch == '-' && i + 1 < what.size() && std::isdigit(static_cast<unsigned char>(what[i + 1])))
      word("minus");
    else if (!name.empty() && name.back() != '_')
      name += '_';
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

void PrintTo(const run_case& c, std::ostream* os) { *os << describe(c); }

std::string list_name(const char* prefix, int q, int d, int points) {
  return std::string(prefix) + std::to_string(q) + "-" + std::to_string(d) + "-" +
         std::to_string(points) + ".txt";
}

std::vector<stage> stages_of(const run_case& c) {
  std::vector<stage> all;
  // Each dimension up adds one point, ending at n. With q = 8, r = 2, n = 6 the lists are
  // arc-8-1-5.txt and then arc-8-2-6.txt. Phase 1 has an empty list name because its line ends in
  // "done" and shows no count.
  for (int d = 1; d <= c.r; ++d) {
    const int points = c.n - c.r + d;
    all.push_back({dim_text("dim%d, phase1 - wait!...", d), "", d});
    all.push_back({dim_text("dim%d, phase2 - wait!...", d), list_name("arc-", c.q, d, points), d});
  }
  const bool proper = is_proper_prime_power(c.q);
  // This must directly follow the last arc list, since finals_of() finds the archo count by that
  // position.
  if (proper) all.push_back({dim_text("dim%d, pgamma - wait!...", c.r), list_name("archo-", c.q, c.r, c.n), c.r});
  if (c.r > 1) {
    all.push_back({dim_text("dim%d, complete wait!...", c.r), list_name("complete-", c.q, c.r, c.n), c.r});
    if (proper)
      all.push_back({dim_text("dim%d, completo wait!...", c.r), list_name("completo-", c.q, c.r, c.n), c.r});
  }
  return all;
}

std::string manifest_of(const run_case& c) {
  return "manifest-" + std::to_string(c.q) + "-" + std::to_string(c.r) + "-" + std::to_string(c.n) +
         ".txt";
}

std::vector<std::string> files_of(const run_case& c) {
  std::vector<std::string> names{"work.txt", manifest_of(c)};
  for (const stage& s : stages_of(c))
    if (!s.list.empty()) names.push_back(s.list);
  // Sorted because the names are compared as a whole vector with the directory's files, where
  // order matters.
  std::sort(names.begin(), names.end());
  return names;
}

// The counts usually come from the very output under test, so a match proves the wording and the
// sequence of stages, not the numbers. Those are compared with the lists themselves in
// check_accepted_run().
std::string expected_output(const run_case& c, const std::vector<long long>& counts) {
  std::string out = prompts;
  std::size_t used = 0;
  for (const stage& s : stages_of(c)) out += stage_line(s, counts, used);
  return out + final_prompt;
}

std::vector<long long> counts_of_run(const run_case& c) {
  run_dir dir;
  const run_result result = run_program(dir, {}, answers(c.listing, c.q, c.r, c.n));
  // A failed expectation does not stop the function, so the caller still gets whatever counts were
  // printed.
  EXPECT_EQ(check_accepted_run(c, dir, result), "") << describe(c);
  return count_lines(result.out);
}

void PrintTo(const final_counts& f, std::ostream* os) {
  *os << "arc " << f.arc << ", archo " << f.archo;
}

final_counts finals_of(const run_case& c, const std::vector<long long>& counts) {
  final_counts f;
  // There is one arc list per dimension, so the final one is at index r - 1 and the archo list at
  // index r: for r = 2, counts[1] and counts[2]. Too few counts leave the defaults.
  if (counts.size() < static_cast<std::size_t>(c.r)) return f;
  f.arc = counts[static_cast<std::size_t>(c.r - 1)];
  // For other field orders index r, if present, holds the count of complete arcs, which must not
  // be taken for archo.
  if (is_proper_prime_power(c.q) && counts.size() > static_cast<std::size_t>(c.r))
    f.archo = counts[static_cast<std::size_t>(c.r)];
  return f;
}

// Swaps the r + 1 rows of a record with its n - r - 1 columns. For n = 7, r = 2 becomes 3, and
// applying it again gives 2 back.
run_case dual_of(const run_case& c) { return {c.listing, c.q, c.n - c.r - 2, c.n}; }

std::optional<arc_list> list_in(const run_dir& dir, const std::string& name) {
  return parse_list(dir.read(name));
}

// The order of the checks matters: the later ones dereference parsed lists without testing them,
// relying on the earlier proof that exactly the expected files exist and that each list parses.
std::string check_accepted_run(const run_case& c, const run_dir& dir, const run_result& result,
                               long long search_limit) {
  if (result.status != 0) return "exit status " + std::to_string(result.status);
  // A dialogue says nothing on standard error; a batch run its closing line.
  const bool dialogue = result.out.rfind(prompts, 0) == 0;
  if (!result.err.empty() && (dialogue || !is_closing_line(result.err)))
    return "standard error: " + result.err;
  const std::vector<long long> counts = count_lines(result.out);
  if (result.out != expected_output(c, counts)) return "standard output:\n" + result.out;
  const std::vector<std::string> files = dir.files();
  if (files != files_of(c)) {
    std::string listing;
    for (const std::string& name : files) listing += " " + name;
    return "files left:" + listing;
  }

  // Every file: whole, exact, with the header of its stage.
  const field_model f(c.q, c.listing);
  std::vector<arc_list> lists;
  for (const std::string& name : files) {
    if (name == manifest_of(c)) continue;  // not a list; its own tests check it
    const std::string text = dir.read(name);
    const std::optional<arc_list> list = parse_list(text);
    if (!list) return name + " is not a whole list";
    // Writing the parsed list back must reproduce the file byte for byte, so a difference in
    // layout that parsing lets pass is still caught.
    if (format_list(*list, style_of(name, c.r)) != text) return name + " is not in the exact format";
    if (list->q != c.q) return name + " names the field order " + std::to_string(list->q);
    const std::string problem = check_records(f, name, *list);
    if (!problem.empty()) return problem;
  }
  std::size_t used = 0;
  for (const stage& s : stages_of(c)) {
    if (s.list.empty()) continue;
    const arc_list list = *list_in(dir, s.list);
    // The stage of dimension d has d + 1 rows and n - r + d points, the same sizes its file name
    // is built from.
    if (list.rows != s.d + 1 || list.points != c.n - c.r + s.d)
      return s.list + " has the header sizes " + std::to_string(list.points) + ", " +
             std::to_string(list.rows);
    if (counts[used++] != static_cast<long long>(list.records.size()))
      return "the stage line of " + s.list + " shows " + std::to_string(counts[used - 1]) +
             " records, the list holds " + std::to_string(list.records.size());
  }

  // Which lists are drawn from which.
  const arc_list work = *list_in(dir, "work.txt");
  const arc_list final_list = *list_in(dir, list_name("arc-", c.q, c.r, c.n));
  if (work.points != c.n || work.rows != c.r + 1) return "work.txt is not the last work file";
  // The selection must keep the order and the first record: from A, B, C the list A, C passes, but
  // B, C or an empty list does not.
  if (!is_subsequence(final_list.records, work.records) ||
      (!work.records.empty() && (final_list.records.empty() || final_list.records[0] != work.records[0])))
    return "the final list is not drawn from the last work file";
  const bool proper = is_proper_prime_power(c.q);
  arc_list archo;
  if (proper) {
    archo = *list_in(dir, list_name("archo-", c.q, c.r, c.n));
    if (!is_subsequence(archo.records, final_list.records) ||
        (!final_list.records.empty() && (archo.records.empty() || archo.records[0] != final_list.records[0])))
      return "the archo- list is not drawn from the final list";
  }
  // The extension search grows with the records and the points of the space. Above the limit the
  // contents of the complete lists go unsearched, though their format, sizes and counts have been
  // checked already.
  const long long search_size =
      static_cast<long long>(final_list.records.size()) * projective_points(c.q, c.r + 1);
  if (c.r > 1 && search_size <= search_limit) {
    struct pair {
      const arc_list* from;
      const char* prefix;
    };
    // Each complete list is judged against its own input, the final arc list or the archo list.
    std::vector<pair> pairs{{&final_list, "complete-"}};
    if (proper) pairs.push_back({&archo, "completo-"});
    for (const pair& p : pairs) {
      std::vector<record> complete;
      // A record is complete when no point extends it. The survivors stay in input order and are
      // compared as whole vectors, so a missing, extra or misplaced record fails.
      for (const record& values : p.from->records)
        if (!has_extension(f, values, c.r + 1, c.n - c.r - 1)) complete.push_back(values);
      const std::string name = list_name(p.prefix, c.q, c.r, c.n);
      if (list_in(dir, name)->records != complete)
        return name + " does not hold exactly the complete arcs of its input";
    }
  }
  return "";
}

}  // namespace arcs::test
