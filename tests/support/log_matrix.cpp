#include "support/log_matrix.h"

#include <cstring>

#include "matrix/row_order.h"

namespace arcs {

void log_from_codes(const log_tables& t, log_matrix& to, const arc_matrix& a, int k, int m) noexcept {
  std::memset(to.e, 0, sizeof to.e);
  for (int i = 1; i < k; ++i)
    for (int j = 1; j < m; ++j) to.e[i][j] = t.log_of[a[i][j]];
}

bool log_row_order_smaller(const log_tables& t, const arc_matrix& s, const log_matrix& w, int k,
                           int m) noexcept {
  const std::uint8_t* code_of = t.code_of;
  return detail::row_order_smaller(
      s, w, k, m,
      [code_of](const log_matrix& x, int i, int j) { return static_cast<int>(code_of[x.e[i][j]]); },
      false);
}

}  // namespace arcs
