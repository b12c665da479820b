/*
 * Builds the arithmetic tables of GF(q) in the run's labelling. make_field first settles the two
 * maps between labels and A-list codes, then fills the operation tables through them, and last
 * derives the Frobenius and logarithm tables from those, so this order must be kept.
 */
#include "field/field.h"

#include "field/tables.h"

namespace arcs {
namespace {

void fill_log_tables(field_context& f) noexcept {
  log_tables& t = f.log;
  const int q = f.order;
  t.order_minus_one = q - 1;
  // The first label whose powers reach every non-zero element is a generator.
  for (int g = 1; g < q; ++g) {
    int x = 1, e = 0;
    do {
      // A label that fails leaves its powers behind, but the generator that ends the search
      // overwrites all q - 1 slots.
      t.code_of[e] = static_cast<std::uint8_t>(x);
      x = f.mul_tab[g][x];
      ++e;
    } while (x != 1 && e < q - 1);
    if (x == 1 && e == q - 1) break;
  }
  for (int e = 0; e < q - 1; ++e) t.log_of[t.code_of[e]] = static_cast<std::uint8_t>(e);
  for (int e = 1; e < q - 1; ++e) t.one_minus[e] = t.log_of[f.one_minus_tab[t.code_of[e]]];
}

}  // namespace

field_context make_field(int order, int listing) noexcept {
  field_context f;
  const int q = order;
  f.order = q;
  f.characteristic = field_characteristic(q);
  f.degree = field_degree(q);
  f.listing = listing;
  f.primitive = prim_elem(q);
  // A-list: every label is its own code; B-list: the powers of g.
  if (listing == 2)
    b_list_labels(q, f.primitive, f.a_code, f.label_of);
  else
    for (int a = 0; a < q; ++a) f.a_code[a] = f.label_of[a] = a;
  // The gf_ functions take and return A-list codes. For q = 5 in the B-list (g = 2), labels 3 and
  // 4 are codes 4 and 3; their product 2 has label 2.
  auto label = [&](int code) { return f.label_of[code]; };
  for (int a = 0; a < q; ++a) {
    const int x = f.a_code[a];
    for (int b = 0; b < q; ++b) {
      const int y = f.a_code[b];
      f.mul_tab[a][b] = label(gf_mul(q, x, y));
      f.add_tab[a][b] = label(gf_add(q, x, y));
    }
    f.inv_tab[a] = label(gf_inv(q, x));
    f.neg_tab[a] = label(gf_neg(q, x));
    f.one_minus_tab[a] = label(gf_one_minus(q, x));
  }
  for (int a = 0; a < q; ++a) {
    int power = 1;
    for (int t = 0; t < f.characteristic; ++t) power = f.mul_tab[power][a];
    f.frobenius_tab[a] = power;
  }
  fill_log_tables(f);
  return f;
}

}  // namespace arcs
