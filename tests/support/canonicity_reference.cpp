#include "support/keep_flag.h"
#include "support/canonicity_reference.h"

#include "support/log_matrix.h"

#include <cassert>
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
      // The regular chains of type j - i = -1, with the last one replaced.
      {{3, 2},
       {"C1 R1 U C2 R2 U R3 |", "U C1 R1 U C2 R2 U R3 |", "R1 U C1 R2 U C2 R3 | U |",
        "R1 U C1 R2 U C2 R1 U R3 |", "R1 U C1 U R2 U C2 U R3 | U | R1 |"}},
      {{4, 2}, {"R1 U C1 U R2 U C2 U R3 U R4 |"}},
  };
  if (auto it = irregular.find({i, j}); it != irregular.end()) return it->second;
  return regular_chains(i, j);
}

std::vector<chain_step> parse_chain(const std::string& text) {
  std::vector<chain_step> steps;
  std::istringstream in(text);
  std::string token;
  while (in >> token)
    steps.push_back({token[0], token.size() > 1 ? std::stoi(token.substr(1)) : 0});
  return steps;
}

// A group's test points over a tree of step prefixes. Node 0 is the fresh
// copy of the source; every other node is its parent's matrix after one
// step. A node's matrix depends only on the tuple indices its path names, so
// it is computed once and reused by every later chain and tuple that reach
// it with the same indices. The test points still run in the chains' order.
struct prefix_node {
  char kind;
  int index;
  int parent;
  int level;  // deepest tuple loop level the path names (columns 1 .. j, rows j+1 .. j+i), 0 for none
  int slot;   // where its matrix is kept
};

struct compiled_group {
  int rows;
  int columns;
  std::vector<prefix_node> nodes;
  std::vector<int> tests;  // the node of every test point, chain after chain
};

std::vector<compiled_group> compile_groups(const std::vector<frame_group>& groups) {
  std::vector<compiled_group> compiled;
  for (const frame_group& g : groups) {
    compiled_group c{g.rows, g.columns, {{'0', 0, -1, 0, 0}}, {}};
    for (const std::vector<chain_step>& chain : g.chains) {
      int at = 0;
      for (const chain_step& step : chain) {
        if (step.kind == '|') {
          c.tests.push_back(at);
          continue;
        }
        int child = -1;
        for (int i = 1; i < static_cast<int>(c.nodes.size()); ++i)
          if (c.nodes[i].parent == at && c.nodes[i].kind == step.kind &&
              c.nodes[i].index == step.index)
            child = i;
        if (child < 0) {
          const int own = step.kind == 'C' ? step.index : step.kind == 'R' ? g.columns + step.index : 0;
          const int level = own > c.nodes[at].level ? own : c.nodes[at].level;
          c.nodes.push_back({step.kind, step.index, at, level, 0});
          child = static_cast<int>(c.nodes.size()) - 1;
        }
        at = child;
      }
    }
    compiled.push_back(std::move(c));
  }
  // Slot 0 holds the source. A node that names no tuple index (a U from
  // the source) is the same matrix in every group, so such a node has one
  // slot for all groups, keyed by its path; every other node has a slot of
  // its own group, so that no stamp can match across groups.
  std::map<std::string, int> index_free;
  int next = 1;
  for (compiled_group& c : compiled)
    for (std::size_t i = 1; i < c.nodes.size(); ++i) {
      prefix_node& node = c.nodes[i];
      if (node.level > 0) {
        node.slot = next++;
        continue;
      }
      std::string path;
      for (int at = static_cast<int>(i); at > 0; at = c.nodes[static_cast<std::size_t>(at)].parent)
        path += c.nodes[static_cast<std::size_t>(at)].kind;
      const auto [it, added] = index_free.emplace(path, next);
      if (added) ++next;
      node.slot = it->second;
    }
  return compiled;
}

const std::vector<compiled_group>& compiled_groups() {
  static const std::vector<compiled_group> groups = compile_groups(frame_groups());
  return groups;
}

std::size_t slots_of_all_groups() {
  static const std::size_t size = [] {
    int largest = 0;
    for (const compiled_group& g : compiled_groups())
      for (const prefix_node& node : g.nodes) largest = node.slot > largest ? node.slot : largest;
    return static_cast<std::size_t>(largest) + 1;
  }();
  return size;
}

// The matrices and stamps of one thread's prefix nodes, kept between calls
// so that their memory is not taken again for every record; state[0] is the
// source in exponent form (see compile_groups for the other slots).
// A stamp is a clock value taken when a loop level changed, so a slot left
// by an earlier call, or by an earlier tuple whose indices differ on the
// node's levels, never matches.
struct prefix_store {
  std::vector<log_matrix> state;
  std::vector<unsigned long long> stamp;
  unsigned long long clock = 0;
};

thread_local prefix_store store;

// A group's tuples name at most 11 column and 9 row indices (index 0
// unused), and its loop levels are the columns then the rows.
constexpr int max_tuple_indices = 16;
constexpr int max_loop_levels = 24;

// Walks every tuple of distinct column indices c1 .. cj from 1 .. m-1 and then
// distinct row indices r1 .. ri from 1 .. k-1 (c1 slowest, ri fastest) and
// runs the group's test points on each.
struct group_runner {
  const log_tables& t;
  const arc_matrix& s;
  int k;
  int m;
  const compiled_group& group;
  int col[max_tuple_indices];
  int row[max_tuple_indices];
  unsigned long long version[max_loop_levels];  // when the index of each loop level last changed

  const log_matrix& ensure(int node) noexcept {
    if (node == 0) return store.state[0];
    const prefix_node& p = group.nodes[node];
    const std::size_t slot = static_cast<std::size_t>(p.slot);
    log_matrix& w = store.state[slot];
    if (store.stamp[slot] == version[p.level]) return w;
    const log_matrix& from = ensure(p.parent);
    switch (p.kind) {
      case 'U': log_map_one_minus(t, w, from, k, m); break;
      case 'C': log_normalize_rows_by_column(t, w, from, k, col[p.index]); break;
      default: log_normalize_columns_by_row(t, w, from, k, row[p.index]); break;
    }
    store.stamp[slot] = version[p.level];
    return w;
  }

  bool tests_keep() noexcept {
    for (const int node : group.tests)
      if (log_perm_search(t, s, ensure(node), k, m)) return false;
    return true;
  }

  bool rows_keep(int t, unsigned used) noexcept {
    if (t > group.rows) return tests_keep();
    for (int v = 1; v < k; ++v) {
      if (used & (1u << v)) continue;
      row[t] = v;
      version[group.columns + t] = ++store.clock;
      if (!rows_keep(t + 1, used | (1u << v))) return false;
    }
    return true;
  }

  bool columns_keep(int t, unsigned used) noexcept {
    assert(group.columns < max_tuple_indices && group.rows < max_tuple_indices &&
           group.columns + group.rows < max_loop_levels);
    if (t > group.columns) return rows_keep(1, 0);
    for (int v = 1; v < m; ++v) {
      if (used & (1u << v)) continue;
      col[t] = v;
      version[t] = ++store.clock;
      if (!columns_keep(t + 1, used | (1u << v))) return false;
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

bool frame_sequence_keeps(const field_context& f, const arc_matrix& s, const arc_matrix& source,
                          int k, int m) noexcept {
  if (store.state.size() < slots_of_all_groups()) {
    store.state.resize(slots_of_all_groups());
    store.stamp.assign(slots_of_all_groups(), 0);
  }
  // A new source: no node matrix of an earlier call is valid any more.
  const unsigned long long fresh = ++store.clock;
  log_from_codes(f.log, store.state[0], source, k, m);
  for (const compiled_group& group : compiled_groups()) {
    if (group.rows >= 2 && k <= group.rows) continue;
    group_runner runner{f.log, s, k, m, group, {}, {}, {}};
    runner.version[0] = fresh;
    if (!runner.columns_keep(1, 0)) return false;
  }
  return true;
}

void is_canonical(const field_context& f, const arc_matrix& s, int k, int m) noexcept {
  keep_flag = frame_sequence_keeps(f, s, s, k, m) ? 1 : 0;
}

}  // namespace arcs
