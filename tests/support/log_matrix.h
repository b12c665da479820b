#pragma once
// A working matrix of the canonicity tests in exponent form: entry (i, j) of
// rows 1 .. k-1, columns 1 .. m-1 holds the logarithm of the element (all are
// non-zero in an arc). The three role exchanges of the frame then become
// additions of exponent rows (vectorisable) and a Zech lookup, and the
// row-order decision reads the codes back through the field's log tables. Lanes
// outside columns 1 .. m-1 hold exponents too, which are never read as entries.
// The literal sequence of test points of the tests works on it
// (tests/support/canonicity_reference.cpp); the search over frame choices
// of the program does not.

#include <cstdint>

#include "support/keep_flag.h"
#include "field/field.h"
#include "matrix/arc_matrix.h"

namespace arcs {

inline constexpr int log_row = 32;  // one exponent per column 0 .. 31

struct log_matrix {
  alignas(32) std::uint8_t e[max_rows][log_row];
};

// Exponents of rows 1 .. k-1, columns 1 .. m-1 of a; the other lanes 0.
void log_from_codes(const log_tables& t, log_matrix& to, const arc_matrix& a, int k, int m) noexcept;

namespace detail {

// (a + b) mod (q - 1) for a, b < q - 1, on every lane of a row.
inline void add_row(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b,
                    std::uint8_t q1) noexcept {
  for (int j = 0; j < log_row; ++j) {
    const std::uint8_t t = static_cast<std::uint8_t>(a[j] + b[j]);
    const std::uint8_t u = static_cast<std::uint8_t>(t - q1);
    out[j] = t < u ? t : u;
  }
}

inline void add_scalar(std::uint8_t* out, const std::uint8_t* a, std::uint8_t z,
                       std::uint8_t q1) noexcept {
  for (int j = 0; j < log_row; ++j) {
    const std::uint8_t t = static_cast<std::uint8_t>(a[j] + z);
    const std::uint8_t u = static_cast<std::uint8_t>(t - q1);
    out[j] = t < u ? t : u;
  }
}

inline std::uint8_t negate(std::uint8_t e, std::uint8_t q1) noexcept {
  return static_cast<std::uint8_t>(e == 0 ? 0 : q1 - e);
}

}  // namespace detail

// e_0 and e_r exchange roles: every column divided by its entry in row r.
inline void log_normalize_columns_by_row(const log_tables& t, log_matrix& to,
                                         const log_matrix& from, int k, int r) noexcept {
  const std::uint8_t q1 = static_cast<std::uint8_t>(t.order_minus_one);
  alignas(32) std::uint8_t z[log_row];
  for (int j = 0; j < log_row; ++j) z[j] = detail::negate(from.e[r][j], q1);
  for (int i = 1; i < k; ++i)
    if (i != r) detail::add_row(to.e[i], from.e[i], z, q1);
  for (int j = 0; j < log_row; ++j) to.e[r][j] = z[j];
}

// The unit point and column point c exchange roles: every row divided by its entry in column c.
inline void log_normalize_rows_by_column(const log_tables& t, log_matrix& to,
                                         const log_matrix& from, int k, int c) noexcept {
  const std::uint8_t q1 = static_cast<std::uint8_t>(t.order_minus_one);
  for (int i = 1; i < k; ++i) {
    const std::uint8_t z = detail::negate(from.e[i][c], q1);
    detail::add_scalar(to.e[i], from.e[i], z, q1);
    to.e[i][c] = z;
  }
}

// e_0 and the unit point exchange roles: every entry x becomes 1 - x.
inline void log_map_one_minus(const log_tables& t, log_matrix& to, const log_matrix& from, int k,
                              int m) noexcept {
  for (int i = 1; i < k; ++i)
    for (int j = 1; j < m; ++j) to.e[i][j] = t.one_minus[from.e[i][j]];
}

// True when some order of rows 1 .. k-1 of w, with its columns sorted by the
// new row 1 (as codes), is smaller than the stored record s.
bool log_row_order_smaller(const log_tables& t, const arc_matrix& s, const log_matrix& w, int k,
                           int m) noexcept;

// perm_search on a matrix in exponent form: counts the call; true when some
// row order of w is smaller than s.
inline bool log_perm_search(const log_tables& t, const arc_matrix& s, const log_matrix& w, int k,
                            int m) noexcept {
  ++perm_search_calls;
  return log_row_order_smaller(t, s, w, k, m);
}

}  // namespace arcs
