/*
 * Chooses the generator of the B-list and tabulates its powers in both directions, label to code
 * and back.
 */
#include "field/tables.h"

namespace arcs {

int prim_elem(int order) noexcept {
  switch (order) {
    case 7: case 17: case 31: case 9: case 27: return 3;
    case 23: case 25: return 5;
    default: return 2;
  }
}

void b_list_labels(int order, int g, int* label_elem, int* elem_label) noexcept {
  for (int i = 0; i < order; ++i) label_elem[i] = elem_label[i] = i;
  // For order 5 and g = 2, labels 2, 3, 4 get codes 2, 4, 3.
  for (int i = 2; i < order; ++i) label_elem[i] = gf_mul(order, g, label_elem[i - 1]);
  for (int i = 2; i < order; ++i) elem_label[label_elem[i]] = i;
}

}  // namespace arcs
