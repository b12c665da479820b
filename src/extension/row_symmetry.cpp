/*
 * Turns each non-identity frame that reproduces a record into a compact table entry, then uses
 * those entries to test whether a new row has a lexicographically smaller image. The field
 * arithmetic that depends only on the record is done once in build, so a later comparison needs
 * just table lookups and one inverse per element. The queries read the K, m and strides of the
 * last build, so build must come first and the rows passed in must belong to that same record.
 */
#include "extension/row_symmetry.h"

#include "normal_form/canonical_form.h"
#include "normal_form/linear.h"
#include "normal_form/stabiliser.h"

namespace arcs {

void row_symmetries::build(const field_context& f, const arc_matrix& a, int K, int m) {
  K_ = K;
  m_ = m;
  elements_ = 0;
  const arc_points arc = points_of_record(a, K, m);
  std::vector<ordered_frame> frames;
  frames_of_record(f, arc, a, false, frames);
  for (int p = 0; p < m; ++p)
    for (int i = 1; i < K; ++i) record_[p][i] = static_cast<std::uint8_t>(a[i][p]);
  // The column of R whose row 1 holds a value: row 1 of an arc's record has
  // distinct entries.
  int column_of[max_field_order];
  // Only values present in row 1 get an entry, so lookups are valid only for ratios that occur
  // there; a frame whose normal form is R yields no others.
  for (int p = 0; p < m; ++p) column_of[a[1][p]] = p;
  const std::size_t column_stride = static_cast<std::size_t>(K + 1 + m);
  const std::size_t value_stride = static_cast<std::size_t>(K + m);
  stride_ = column_stride;
  const std::size_t kept = frames.size() < max_elements ? frames.size() : max_elements;
  columns_.assign(kept * column_stride, height_zero);
  values_.assign(kept * value_stride, 0);
  needs_.assign(kept, 0);
  // With K = 3, point 2 is a basis point and gives height_zero, point 3 gives column 0 and point 7
  // gives column 4.
  const auto height_of = [K](int point) {
    return static_cast<std::int8_t>(point < K ? height_zero : point - K);
  };
  for (const ordered_frame& frame : frames) {
    if (elements_ == kept) break;
    // The frame e_0 .. e_(K-1) with column 0 of R as unit maps every row to itself, so it could
    // never rule one out.
    bool identity = frame.unit == K;
    for (int i = 0; i < K; ++i) identity = identity && frame.basis[i] == i;
    if (identity) continue;
    const int* basis[max_rows];
    for (int i = 0; i < K; ++i) basis[i] = arc.point[frame.basis[i]];
    square_matrix inverse;
    if (!invert_columns(f, K, basis, inverse)) continue;  // never, for a frame of an arc
    int lambda[max_rows];
    apply_matrix(f, K, inverse, arc.point[frame.unit], lambda);
    std::int8_t* column = columns_.data() + elements_ * column_stride;
    std::uint8_t* value = values_.data() + elements_ * value_stride;
    std::uint64_t needs = 0;
    bool in_frame[max_matrix_points] = {};
    for (int i = 0; i <= K; ++i) {
      const int point = i < K ? frame.basis[i] : frame.unit;
      in_frame[point] = true;
      column[i] = height_of(point);
      // Column 0 is left out because its height is the constant 1, known before any entry is set.
      if (column[i] > 0) needs |= std::uint64_t{1} << column[i];
      if (i < K) value[i] = static_cast<std::uint8_t>(lambda[i]);
    }
    // The points outside the frame supply positions 1 .. m-1, each landing in the slot of the
    // column it is taken to, not in the order of j.
    for (int j = 0; j < arc.n; ++j) {
      if (in_frame[j]) continue;
      int d[max_rows];
      apply_matrix(f, K, inverse, arc.point[j], d);
      // c_i = d_i / lambda_i; the column of R is c / c_0, nu = 1 / c_0.
      const int c0 = f.mul_tab[d[0]][f.inv_tab[lambda[0]]];
      const int c1 = f.mul_tab[d[1]][f.inv_tab[lambda[1]]];
      // Dividing by c_0 scales the point so that its row 0 entry is 1; its row 1 entry then
      // identifies the column by itself.
      const int p = column_of[f.mul_tab[c1][f.inv_tab[c0]]];
      column[K + p] = height_of(j);
      value[K + p] = static_cast<std::uint8_t>(f.inv_tab[c0]);
    }
    needs_[elements_] = needs;
    ++elements_;
  }
}

int row_symmetries::frame_terms(const field_context& f, std::size_t element, const int* row,
                                int* y) const noexcept {
  const int K = K_;
  const std::int8_t* column = columns_.data() + element * stride_;
  const std::uint8_t* lambda = values_.data() + element * static_cast<std::size_t>(K + m_);
  int sum = 0;
  for (int i = 0; i < K; ++i) {
    y[i] = f.mul_tab[lambda[i]][column[i] < 0 ? 0 : row[column[i]]];
    sum = f.add_tab[sum][y[i]];
  }
  const int unit = column[K] < 0 ? 0 : row[column[K]];
  // The difference is 0 for a dependent lifted frame, and callers recognise that by a scale of 0,
  // which relies on inv_tab[0] being 0.
  return f.inv_tab[f.add_tab[unit][f.neg_tab[sum]]];
}

int row_symmetries::image_at(const field_context& f, std::size_t element, int p, const int* row,
                             const int* y, int scale) const noexcept {
  const int K = K_;
  const int source = columns_[element * stride_ + static_cast<std::size_t>(K + p)];
  const int nu = values_[element * static_cast<std::size_t>(K + m_) + static_cast<std::size_t>(K + p)];
  const auto& mul = f.mul_tab;
  const auto& add = f.add_tab;
  // Row 0 of R is all ones, so y[0] enters without a multiplication.
  int t = y[0];
  for (int i = 1; i < K; ++i) t = add[t][mul[record_[p][i]][y[i]]];
  return mul[scale][add[mul[nu][source < 0 ? 0 : row[source]]][f.neg_tab[t]]];
}

// compare() once the frame's heights are set: the frame's terms only once
// position `from` can be compared.
row_symmetries::look row_symmetries::compare_set(const field_context& f, std::size_t element,
                                                 int from, const int* row, std::uint64_t set) const
    noexcept {
  // Offset by K so that column[p] is the source of position p; column[0] would be the unit's
  // height, hence `from` starts at 1.
  const std::int8_t* column = columns_.data() + element * stride_ + K_;
  const auto ready = [&](int p, look& wait) {
    if (!(set >> p & 1u)) {
      wait = {look::wait, p, p};
      return false;
    }
    // Position p needs both x_p and the height its image is made from. If columns 0 .. 2 are set
    // and position 1 draws on column 3, the answer is to wait for column 3 and resume at position
    // 1.
    if (column[p] > 0 && !(set >> column[p] & 1u)) {
      wait = {look::wait, column[p], p};
      return false;
    }
    return true;
  };
  look result{look::not_smaller};
  // Testing readiness first spares the frame terms when the answer is to wait. Positions before
  // `from` are taken as already found equal.
  if (from < m_ && !ready(from, result)) return result;
  int y[max_rows];
  const int scale = frame_terms(f, element, row, y);
  // The lifted frame is dependent only for a row that is no arc's.
  if (scale == 0) return {look::not_smaller};
  for (int p = from; p < m_; ++p) {
    if (p > from && !ready(p, result)) return result;
    const int image = image_at(f, element, p, row, y, scale);
    // The first difference decides: for row 1, 3, 5 and image 1, 3, 4 position 1 ties and position
    // 2 settles it as smaller.
    if (image < row[p]) return {look::smaller};
    if (image > row[p]) return {look::not_smaller};
  }
  return {look::not_smaller};
}

bool row_symmetries::least_of_images(const field_context& f, const int* row) const noexcept {
  // One bit per column, so m = 5 gives 31; m must stay below 64 for the shift. With every entry
  // set no verdict can be wait, and the needs_ test of compare can be bypassed.
  const std::uint64_t all = (std::uint64_t{1} << m_) - 1;
  for (std::size_t e = 0; e < elements_; ++e)
    if (compare_set(f, e, 1, row, all).verdict == look::smaller) return false;
  return true;
}

void row_symmetries::apply(const field_context& f, std::size_t element, const int* row,
                           int* image) const noexcept {
  int y[max_rows];
  const int scale = frame_terms(f, element, row, y);
  // Images are normalised like the rows themselves, with a leading 1, so only the later positions
  // are computed.
  image[0] = 1;
  for (int p = 1; p < m_; ++p) image[p] = image_at(f, element, p, row, y, scale);
}

}  // namespace arcs
