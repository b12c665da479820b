#include "matrix/log_matrix.h"

#include <cstring>

#include "matrix/row_order.h"

namespace arcs {

void log_from_codes(log_matrix& to, const arc_matrix& a, int k, int m) noexcept {
  std::memset(to.e, 0, sizeof to.e);
  for (int i = 1; i < k; ++i)
    for (int j = 1; j < m; ++j) to.e[i][j] = log_tab.log_of[a[i][j]];
}

bool log_row_order_smaller(const arc_matrix& s, const log_matrix& w, int k, int m) noexcept {
  return detail::row_order_smaller(
      s, w, k, m,
      [](const log_matrix& x, int i, int j) { return static_cast<int>(log_tab.code_of[x.e[i][j]]); },
      false);
}

}  // namespace arcs
