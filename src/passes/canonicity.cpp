/*
 * Tests a matrix against renormalised copies of a source matrix and stops at the first copy that
 * rejects it. The renormalisations come from a table of frame groups, built once from short texts
 * that are parsed into steps. For each group a runner picks distinct columns, then distinct rows,
 * and plays the group's chains on a work copy, calling perm_search at each "|". The verdict
 * travels through the shared keep_flag as well as the return values.
 */
#include "passes/canonicity.h"

#include <map>
#include <sstream>
#include <string>
#include <utility>

namespace arcs {
namespace {

std::string repeat(const char* a, const char* b, const char* c, int count) {
  // [a(t) b(t) c(t)] for t = 1 .. count; "U" takes no index.
  std::string out;
  auto step = [&](const char* s, int t) {
    out += s;
    if (s[0] != 'U') out += std::to_string(t);
    out += ' ';
  };
  for (int t = 1; t <= count; ++t) {
    step(a, t);
    step(b, t);
    step(c, t);
  }
  return out;
}

// cur(2) gives "C1 U R1 C2 U R2 "; the trailing space lets callers append the next step directly,
// and a count of 0 gives an empty text.
std::string cur(int count) { return repeat("C", "U", "R", count); }
std::string cru(int count) { return repeat("C", "R", "U", count); }
std::string ruc(int count) { return repeat("R", "U", "C", count); }
std::string num(int v) { return std::to_string(v); }

// The chains of a group of i >= 3 rows by its type j - i, and the groups
// (0, 2), (1, 3), (2, 3) and (2, 4) that follow the same rules.
std::vector<std::string> regular_chains(int i, int j) {
  const std::string I = num(i);
  switch (j - i) {
    case 2:
      // For (0, 2) the repeated part is empty and the chain is "C1 U C2 |"; for (1, 3) it is "C1 U
      // R1 C2 U C3 |".
      return {cur(i) + "C" + num(i + 1) + " U C" + num(i + 2) + " |"};
    case 1:
      return {"U " + cru(i) + "C" + num(i + 1) + " | R1 | U |",
              cru(i) + "C" + num(i + 1) + " | R1 | U |",
              cur(i) + "C" + num(i + 1) + " | U |"};
    case 0:
      return {"U " + cru(i - 1) + "C" + I + " R1 U R" + I + " | U |",
              cru(i - 1) + "C" + I + " R" + I + " | U | R1 |",
              cru(i - 1) + "C" + I + " R1 U R" + I + " |",
              cur(i) + "|",
              ruc(i) + "| R1 | U | R2 |",
              ruc(i) + "R2 | U | R1 |",
              "U " + cru(i - 1) + "C" + I + " R" + I + " | U |"};
    case -1:
      return {cru(i - 1) + "R" + I + " |",
              "U " + cru(i - 1) + "R" + I + " |",
              ruc(i - 1) + "R" + I + " | U |",
              ruc(i - 1) + "R1 U R" + I + " |",
              ruc(i - 1) + "R2 U R" + I + " | U | R1 |"};
    default:  // j = i - 2
      return {ruc(i - 2) + "R2 U R" + num(i - 1) + " U R" + I + " |"};
  }
}

std::vector<std::string> chains_of(int i, int j) {
  static const std::map<std::pair<int, int>, std::vector<std::string>> irregular = {
      {{0, 0}, {"U |"}},
      {{0, 1}, {"C1 | U |", "U C1 | U |"}},
      {{1, 0}, {"R1 | U |", "U R1 | U |"}},
      {{1, 1},
       {"C1 R1 | U |", "C1 U R1 | U |", "R1 U C1 | R1 | U |", "U C1 R1 | U |",
        "U C1 U R1 | U |", "R1 U C1 U | R1 | U |"}},
      {{1, 2}, {"C1 R1 U C2 | R1 | U |", "C1 U R1 C2 | U |", "U C1 R1 U C2 | R1 | U |"}},
      {{2, 0}, {"R1 U R2 |"}},
      {{2, 1},
       {"R1 U C1 R2 | U | R1 |", "R1 U C1 U R2 | U |", "C1 R1 U R2 |", "U C1 R1 U R2 |",
        "U R1 U C1 U R2 |"}},
      {{2, 2},
       {"R1 U C1 R2 U C2 | R1 | U | R2 |", "R1 U C1 U R2 U C2 | U | R1 |",
        "C1 R1 U C2 R2 | U | R1 |", "C1 U R1 U C2 U R2 |", "C1 U R1 C2 U R2 |",
        "U C1 R1 U C2 R2 | U |", "U C1 U R1 U C2 U R2 | U |"}},
      {{3, 1}, {"R1 U C1 R2 U R3 |"}},
      {{4, 2}, {"R1 U C1 U R2 U C2 U R3 U R4 |"}},
  };
  // The irregular table is consulted first, so regular_chains never sees the small groups whose
  // chains break the pattern.
  if (auto it = irregular.find({i, j}); it != irregular.end()) return it->second;
  std::vector<std::string> chains = regular_chains(i, j);
  // Group (3, 2) follows the j = i - 1 rules except for their last chain, which is replaced here;
  // this relies on that chain staying last in the list.
  if (i == 3 && j == 2) {
    chains.pop_back();
    chains.push_back("R1 U C1 U R2 U C2 U R3 | U | R1 |");
  }
  return chains;
}

// The first character is the kind and the rest its index: "C12" becomes {'C', 12}, while "U" and
// "|" get index 0. Tokens must be separated by spaces.
std::vector<chain_step> parse_chain(const std::string& text) {
  std::vector<chain_step> steps;
  std::istringstream in(text);
  std::string token;
  while (in >> token)
    steps.push_back({token[0], token.size() > 1 ? std::stoi(token.substr(1)) : 0});
  return steps;
}

// Walks every tuple of distinct column indices c1 .. cj from 1 .. m-1 and then
// distinct row indices r1 .. ri from 1 .. k-1 (c1 slowest, ri fastest) and
// runs the group's chains on each.
struct group_runner {
  const arc_matrix& s;
  const arc_matrix& source;
  int k;
  int m;
  const frame_group& group;
  // Both arrays are filled from index 1, matching the numbers in the chains. The largest group has
  // 9 rows and 11 columns, so 16 entries suffice.
  int col[16];
  int row[16];
  arc_matrix w;

  bool chains_keep() noexcept {
    for (const std::vector<chain_step>& chain : group.chains) {
      // Each chain restarts from the source, but within a chain the steps accumulate: in "R1 | U
      // |" the second comparison sees the matrix after both R1 and U.
      copy_rows(w, source, k);
      for (const chain_step& step : chain) {
        switch (step.kind) {
          case 'U': map_entries_unary(w, k, m); break;
          case 'C': normalize_rows_by_column(w, k, m, col[step.index]); break;
          case 'R': normalize_columns_by_row(w, k, m, row[step.index]); break;
          // This is "|", the comparison of the work copy with s. A zero keep_flag ends the whole
          // walk, since every caller up the recursion passes the false on.
          default:
            perm_search(s, w, k, m);
            if (keep_flag == 0) return false;
        }
      }
    }
    return true;
  }

  // Bit v of `used` marks an index already taken. If the group wants more indices than exist, no
  // tuple is completed, no chain runs and the result is true.
  bool rows_keep(int level, unsigned used) noexcept {
    if (level > group.rows) return chains_keep();
    for (int v = 1; v < k; ++v) {
      if (used & (1u << v)) continue;
      row[level] = v;
      if (!rows_keep(level + 1, used | (1u << v))) return false;
    }
    return true;
  }

  bool columns_keep(int level, unsigned used) noexcept {
    if (level > group.columns) return rows_keep(1, 0);
    for (int v = 1; v < m; ++v) {
      if (used & (1u << v)) continue;
      col[level] = v;
      if (!columns_keep(level + 1, used | (1u << v))) return false;
    }
    return true;
  }
};

}  // namespace

const std::vector<frame_group>& frame_groups() {
  static const std::vector<frame_group> groups = [] {
    std::vector<frame_group> all;
    for (int i = 0; i <= 9; ++i)
      for (int j = (i > 2 ? i - 2 : 0); j <= i + 2; ++j) {
        frame_group g{i, j, {}};
        for (const std::string& text : chains_of(i, j)) g.chains.push_back(parse_chain(text));
        all.push_back(std::move(g));
      }
    return all;
  }();
  return groups;
}

bool frame_sequence_keeps(const arc_matrix& s, const arc_matrix& source, int k, int m) noexcept {
  for (const frame_group& group : frame_groups()) {
    // Only k - 1 row indices exist, so with k = 3 a group of 3 rows has no complete tuple;
    // skipping it saves a walk over all its column tuples.
    if (group.rows >= 2 && k <= group.rows) continue;
    group_runner runner{s, source, k, m, group, {}, {}, {}};
    if (!runner.columns_keep(1, 0)) return false;
  }
  // Set again on success so that callers who read the flag see the same answer as the return
  // value.
  keep_flag = 1;
  return true;
}

// The matrix is its own source here. The returned bool is dropped, so the answer is read from
// keep_flag.
void is_canonical(const arc_matrix& s, int k, int m) noexcept { frame_sequence_keeps(s, s, k, m); }

}  // namespace arcs
