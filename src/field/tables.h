#pragma once
// The arithmetic tables that every pass fills for itself before its first
// record and then only reads: all field arithmetic inside the passes is a
// lookup here, in the labelling of the run (A-list codes or B-list labels).

#include "field/gf.h"

namespace arcs {

inline int mul_tab[max_field_order][max_field_order];  // mul_tab[a][b] = a·b
inline int add_tab[max_field_order][max_field_order];  // add_tab[a][b] = a + b
inline int inv_tab[max_field_order];    // inv_tab[a] = 1/a, and 0 for a = 0 where filled
inline int unary_tab[max_field_order];  // -a or 1 - a, as the pass chose

enum class unary_fill { none, negation, one_minus };

// Which tables a pass fills: the products and sums for all pairs or not at
// all, the inverses from inv_from (0 or 1) to q - 1 or not at all (-1).
struct table_set {
  bool mul;
  bool add;
  int inv_from;
  unary_fill unary;
};

inline constexpr table_set seed_tables{true, false, 1, unary_fill::none};
inline constexpr table_set extend_tables{true, true, 1, unary_fill::negation};
inline constexpr table_set reject_tables{true, false, 0, unary_fill::one_minus};
inline constexpr table_set complete_tables{true, true, -1, unary_fill::negation};

// The primitive element g (an A-list code) whose powers give the B-list:
// label 0 is zero and label k >= 1 is g^(k-1).
int prim_elem(int order) noexcept;

// Fills the tables of `set` with A-list values. A set with products and
// one-minus also gives the logarithms of log_tables.h.
void build_tables(const table_set& set) noexcept;
// Rewrites the same tables so that they act on B-list labels built from g.
void relabel_b_list(const table_set& set, int g) noexcept;
// build_tables, then relabel_b_list with prim_elem(q) when listing is 2.
void fill_tables(const table_set& set) noexcept;

// The B-list permutation of the current q for the primitive element g:
// label_elem[label] = A-list code, elem_label[code] = label.
void b_list_labels(int g, int* label_elem, int* elem_label) noexcept;

}  // namespace arcs
