#pragma once
// The stabiliser of a record acting on its new rows, and the rows it lets
// a search skip.
//
// Let R be a record of K rows and m columns, its arc the points P_j (the
// columns of [I | R]), and g an element of its stabiliser in PGL(K, q):
// an ordered frame (P_s(0) .. P_s(K-1), unit P_s(K)) of that arc whose
// normal form is R itself. A new row x lifts the arc into PG(K, q): P_j
// becomes (P_j, h_j), with height h_j = 0 at the points e_0 .. e_(K-1),
// 1 at column 0 of R and x_c at column c; the new point is e_K. The frame
// (P_s(0), .., P_s(K-1), e_K, unit P_s(K)) of the lifted arc has as normal
// form [R; g x]: its first K rows are the normal form of the projection
// from e_K, which is the arc of R, with its columns in R's order, and
//
//   (g x)_p = (nu_j h_j - sum_i R[i][p] y_i) / (h_s(K) - sum_i y_i),
//   y_i = lambda_i h_s(i),
//
// where P_j is the point that the frame takes to column p, U = P_s(K) =
// sum_i lambda_i P_s(i), and the coordinates of P_j in the basis of the
// lambda_i P_s(i) are (R[0][p], .., R[K-1][p]) / nu_j.
//
// Why a search may skip rows: the record of a class in the lists is its
// least normal form over every ordered frame. If [R; x] is that record,
// then [R; g x], a normal form of the same arc, is not smaller: x <= g x
// for every g in Stab(R). A row with g x < x for some g therefore never
// gives the record of its class, and the rejection would drop it. Once the
// entries of x at positions 1 .. p and those that (g x)_1 .. (g x)_p
// depend on are set, with the first difference at p in favour of g x, no
// completion of x can be the record of its class.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "field/field.h"
#include "matrix/arc_matrix.h"

namespace arcs {

class row_symmetries {
 public:
  // At most this many elements are kept: any subset of the stabiliser
  // skips only rows that it may skip, and PGL(2, 32), the largest
  // stabiliser of a record the extension meets, has 32 736.
  static constexpr std::size_t max_elements = std::size_t{1} << 16;

  // The elements of the stabiliser in PGL(K, q) of the record in rows
  // 0 .. K-1 and columns 0 .. m-1 of `a`, but the identity, in the order
  // of their frames in frames_of_record. The record's rows 2 .. K-1 are in
  // increasing order, as in every record of a list (those frames are found
  // for such records; for others, none may be, and nothing is skipped).
  void build(const field_context& f, const arc_matrix& a, int K, int m);
  void clear() noexcept { elements_ = 0; }
  std::size_t size() const noexcept { return elements_; }

  // What comparing x with g x from position `from` on tells, for the new
  // row `row` (entries at the columns of `set` given, column 0 among them):
  // whether g x < x is settled, x <= g x is, or which column must be set
  // before position `position` can be compared.
  struct look {
    enum { smaller, not_smaller, wait } verdict;
    int column = 0;
    int position = 0;
  };
  look compare(const field_context& f, std::size_t element, int from, const int* row,
               std::uint64_t set) const noexcept {
    const std::uint64_t missing = needs_[element] & ~set;
    if (missing) return {look::wait, __builtin_ctzll(missing), from};
    return compare_set(f, element, from, row, set);
  }

  // Whether no element takes the whole row (entries 0 .. m-1) to a
  // smaller one.
  bool least_of_images(const field_context& f, const int* row) const noexcept;

  // g x for a whole row (entries 0 .. m-1), into image: for the tests.
  void apply(const field_context& f, std::size_t element, const int* row, int* image) const
      noexcept;

 private:
  // The height at one of the points of the lifted arc: the new row's entry
  // at a column of R (column 0 is 1), or 0 at the points e_i.
  static constexpr std::int8_t height_zero = -1;

  // y_i = lambda_i h_s(i) of an element for `row`, and the scale
  // 1 / (h_s(K) - sum_i y_i) of its images (0 where the lifted frame is
  // dependent); (g x)_p from them.
  look compare_set(const field_context& f, std::size_t element, int from, const int* row,
                   std::uint64_t set) const noexcept;
  int frame_terms(const field_context& f, std::size_t element, const int* row, int* y) const
      noexcept;
  int image_at(const field_context& f, std::size_t element, int p, const int* row, const int* y,
               int scale) const noexcept;

  int K_ = 0;
  int m_ = 0;
  std::size_t elements_ = 0;
  // R's entries, rows 1 .. K-1 (row 0 is all ones), by column.
  std::uint8_t record_[max_columns][max_rows]{};
  // Per element e, at e * stride_: the K + 1 heights of the frame's points
  // (columns, or height_zero), lambda_0 .. lambda_(K-1), and for each
  // position p = 1 .. m-1 the column of the point it comes from (or
  // height_zero) and nu of that point.
  std::size_t stride_ = 0;
  std::vector<std::int8_t> columns_;
  std::vector<std::uint8_t> values_;
  std::vector<std::uint64_t> needs_;  // the columns of the frame's heights
};

}  // namespace arcs
