#include "field/log_tables.h"

#include "field/run.h"
#include "field/tables.h"

namespace arcs {

void build_log_tables() noexcept {
  log_tables t{};
  t.order_minus_one = q - 1;
  // The first code whose powers reach every non-zero element is a generator.
  for (int g = 1; g < q; ++g) {
    int x = 1, e = 0;
    do {
      t.code_of[e] = static_cast<std::uint8_t>(x);
      x = mul_tab[g][x];
      ++e;
    } while (x != 1 && e < q - 1);
    if (x == 1 && e == q - 1) break;
  }
  for (int e = 0; e < q - 1; ++e) t.log_of[t.code_of[e]] = static_cast<std::uint8_t>(e);
  for (int e = 1; e < q - 1; ++e)
    t.one_minus[e] = t.log_of[unary_tab[t.code_of[e]]];
  log_tab = t;
}

}  // namespace arcs
