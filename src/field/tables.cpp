#include "field/tables.h"

#include "field/log_tables.h"
#include "field/run.h"

namespace arcs {

int prim_elem(int order) noexcept {
  switch (order) {
    case 7: case 17: case 31: case 9: case 27: return 3;
    case 23: case 25: return 5;
    default: return 2;
  }
}

namespace {

int unary_value(unary_fill kind, int a) noexcept {
  return kind == unary_fill::negation ? gf_neg(a) : gf_one_minus(a);
}

}  // namespace

void build_tables(const table_set& set) noexcept {
  for (int a = 0; a < q; ++a)
    for (int b = 0; b < q; ++b) {
      if (set.mul) mul_tab[a][b] = gf_mul(a, b);
      if (set.add) add_tab[a][b] = gf_add(a, b);
    }
  if (set.inv_from >= 0)
    for (int a = set.inv_from; a < q; ++a) inv_tab[a] = gf_inv(a);
  if (set.unary != unary_fill::none)
    for (int a = 0; a < q; ++a) unary_tab[a] = unary_value(set.unary, a);
  if (set.mul && set.unary == unary_fill::one_minus) build_log_tables();
}

void b_list_labels(int g, int* label_elem, int* elem_label) noexcept {
  for (int i = 0; i < q; ++i) label_elem[i] = elem_label[i] = i;
  for (int i = 2; i < q; ++i) label_elem[i] = gf_mul(g, label_elem[i - 1]);
  for (int i = 2; i < q; ++i) elem_label[label_elem[i]] = i;
}

void relabel_b_list(const table_set& set, int g) noexcept {
  int label_elem[max_field_order];
  int elem_label[max_field_order];
  b_list_labels(g, label_elem, elem_label);
  for (int a = 0; a < q; ++a)
    for (int b = 0; b < q; ++b) {
      if (set.mul) mul_tab[a][b] = elem_label[gf_mul(label_elem[a], label_elem[b])];
      if (set.add) add_tab[a][b] = elem_label[gf_add(label_elem[a], label_elem[b])];
    }
  if (set.inv_from >= 0)
    for (int a = set.inv_from; a < q; ++a) inv_tab[a] = elem_label[gf_inv(label_elem[a])];
  if (set.unary != unary_fill::none)
    for (int a = 0; a < q; ++a)
      unary_tab[a] = elem_label[unary_value(set.unary, label_elem[a])];
  if (set.mul && set.unary == unary_fill::one_minus) build_log_tables();
}

void fill_tables(const table_set& set) noexcept {
  build_tables(set);
  if (listing == 2) relabel_b_list(set, prim_elem(q));
}

}  // namespace arcs
