/*
 * Extends a record of two or three old rows by one new row, keeping for every column a 32-bit set
 * of the values still possible and updating the columns together with AVX-512. A caller needs
 * row_vectors_available to be true, fills row_vector_tables with build, and passes them to
 * row_vector_search, which picks a template instance by the number of old rows and columns. There
 * ahead recurses: it chooses an open column, tries its values, and has narrow strike from the
 * other columns what the new entry forbids. Each depth has its own slot of sets, so going back
 * needs no undoing of them, while the row is one shared array and the stabiliser's lists are
 * rolled back through row_walk.
 */
#include "extension/row_vectors.h"

// GCC 12 warns of uninitialised values inside its own AVX-512 headers
// (the undefined vectors its intrinsics start from); they are not this
// file's.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "extension/row_search.h"
#include "field/field.h"

namespace arcs {

bool row_vectors_available() noexcept {
#if defined(__x86_64__) && defined(__GNUC__)
  // Fills in the processor data that the feature tests below read; calling it again does no harm,
  // and it makes the answer right even during static initialisation.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
         __builtin_cpu_supports("avx512vpopcntdq");
#else
  return false;
#endif
}

// Rows 1 and 2 of `a` are divided by their entries, by differences of entries and by 2 x 2 minors,
// so the record must already have these non-zero. The order may be at most 32, the size of a
// look-up table. With two old rows the function returns before the tables for three, which then
// keep whatever they held; the search for two rows does not read them.
void row_vector_tables::build(const field_context& f, const arc_matrix& a, int old_rows,
                              int columns) {
  rows = old_rows;
  m = columns;
  order = f.order;
  const auto& fm = f.mul_tab;
  const auto& fa = f.add_tab;
  const auto& fn = f.neg_tab;
  const auto& fi = f.inv_tab;
  // Padded with zeros to 32 entries whatever the order, because a byte permutation loads a whole
  // 32-byte table row.
  for (int x = 0; x < 32; ++x) {
    const bool in = x < f.order;
    neg[x] = static_cast<std::uint8_t>(in ? fn[x] : 0);
    inv[x] = static_cast<std::uint8_t>(in ? fi[x] : 0);
    for (int y = 0; y < 32; ++y) {
      const bool both = in && y < f.order;
      mul[x][y] = static_cast<std::uint8_t>(both ? fm[x][y] : 0);
      add[x][y] = static_cast<std::uint8_t>(both ? fa[x][y] : 0);
    }
  }
  for (int r = 1; r < 3; ++r) {
    const int* on = a[r];
    const bool used = r < rows;
    // Lanes for p = c, p = b or p past the last column stay 0. A look-up still yields some value
    // there, but it lands on a column that is not open, and narrow masks those out of its tests.
    for (int c = 0; c < max_columns; ++c) {
      for (int p = 0; p < 32; ++p)
        ratio[r - 1][c][p] = static_cast<std::uint8_t>(
            used && c < columns && p < columns && p != c ? fm[on[p]][fi[on[c]]] : 0);
      for (int b = 0; b < max_columns; ++b)
        for (int p = 0; p < 32; ++p) {
          // Example modulo 7: entries 5 at c, 3 at b and 4 at p give (4 - 3) / (5 - 3) = 1 * 4 =
          // 4, the share of the way from b to c at which p lies.
          std::uint8_t value = 0;
          if (used && c < columns && b < columns && p < columns && b != c && p != b && p != c)
            value = static_cast<std::uint8_t>(
                fm[fa[on[p]][fn[on[b]]]][fi[fa[on[c]][fn[on[b]]]]]);
          step[r - 1][c][b][p] = value;
        }
    }
  }
  if (rows != 3) return;
  const int q = f.order;
  const std::size_t mm = static_cast<std::size_t>(columns) * static_cast<std::size_t>(columns);
  // K(c, b, p) = -M(b, p) / M(c, b), M the 2 x 2 minors of rows 1 and 2.
  int minor[max_columns][max_columns];
  for (int b = 0; b < columns; ++b)
    for (int p = 0; p < columns; ++p)
      minor[b][p] = fa[fm[a[1][b]][a[2][p]]][fn[fm[a[1][p]][a[2][b]]]];
  auto k_of = [&](int c, int b, int p) { return fm[minor[b][p]][fn[fi[minor[c][b]]]]; };
  // assign both resizes and clears, so nothing of an earlier, larger record survives in lanes the
  // loops below leave out.
  general.assign(mm * static_cast<std::size_t>(q) * 32, 0);
  for (int c = 0; c < columns; ++c)
    for (int b = 0; b < columns; ++b) {
      // The minor of a column with itself is 0 and has no inverse.
      if (b == c) continue;
      for (int rho = 0; rho < q; ++rho) {
        std::uint8_t* lane = general.data() + ((static_cast<std::size_t>(c) * columns + b) * q +
                                               static_cast<std::size_t>(rho)) * 32;
        for (int p = 0; p < columns; ++p)
          if (p != b && p != c) lane[p] = static_cast<std::uint8_t>(fa[k_of(c, b, p)][fm[rho][k_of(b, c, p)]]);
      }
    }
  for (int c = 0; c < max_columns; ++c)
    for (int p = 0; p < max_columns; ++p) {
      const bool in = c < columns && p < columns;
      step_a[c][p] = static_cast<std::uint8_t>(in ? fa[a[1][p]][fn[a[1][c]]] : 0);
      step_b[c][p] = static_cast<std::uint8_t>(in ? fa[a[2][p]][fn[a[2][c]]] : 0);
    }
  // One row per direction: g < q for the ratio beta / alpha, and the extra row q for alpha = 0,
  // where that ratio does not exist. For q = 7, c = 2, g = 7 the row starts at (2 * 8 + 7) * 32 =
  // 736.
  slope.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(q + 1) * 32, 0);
  for (int c = 0; c < columns; ++c)
    for (int g = 0; g <= q; ++g) {
      std::uint8_t* lane =
          slope.data() + (static_cast<std::size_t>(c) * (q + 1) + static_cast<std::size_t>(g)) * 32;
      for (int p = 0; p < columns; ++p)
        lane[p] = static_cast<std::uint8_t>(g == q ? step_b[c][p]
                                                   : fa[step_a[c][p]][fm[g][step_b[c][p]]]);
    }
  // Triples with two equal columns have determinant 0 and their entries mean nothing; narrow reads
  // only triples of three different columns.
  inv_det.assign(mm * static_cast<std::size_t>(columns), 0);
  for (int c = 0; c < columns; ++c)
    for (int b = 0; b < columns; ++b)
      for (int d = 0; d < columns; ++d)
        inv_det[(static_cast<std::size_t>(c) * columns + b) * columns + d] =
            static_cast<std::uint8_t>(
                fi[fa[fm[step_a[c][b]][step_b[c][d]]][fn[fm[step_b[c][b]][step_a[c][d]]]]]);
}

#if defined(__x86_64__) && defined(__GNUC__)

// Lets single functions use these instructions while the rest of the file is compiled for the
// general target. Every function that calls the intrinsics must carry it, or the compiler refuses
// to inline them. An instruction set added here must also be tested in row_vectors_available.
#define ARCS_ROW_VECTORS \
  __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vpopcntdq,popcnt,bmi")))

namespace {

// The bits low .. high, both included. For 3 and 5: (2 << 5) - 1 = 63, less the bits below 3 (7),
// leaves 56, bits 3, 4 and 5. An empty interval gives 0, and the case of high from 31 on keeps the
// shift within the width of the word.
unsigned values_from_to(int low, int high) noexcept {
  if (low > high) return 0;
  const unsigned up_to_high = high >= 31 ? ~0u : (2u << high) - 1u;
  return up_to_high & ~((1u << low) - 1u);
}

// The values of every column as two vectors of 16 lanes, columns 0 .. 15
// and 16 .. 31.
struct alignas(64) lanes {
  // Bit v of value[p] is set while v is still open to column p. The alignment of 64 is what the
  // aligned loads and stores of narrow and fewest rely on.
  unsigned value[32];
};

// The forbidden values of every column, as bits, gathered from rows of
// byte lanes: columns 0 .. 15 in `low`, and those from 16 on in `high`
// (Lanes 32) or `middle` (Lanes 24, the band's records of 17 to 24
// columns, on half a vector); Lanes 16 has none beyond 15.
template <int Lanes>
struct forbidden_bits {
  __m512i low, high;
  __m256i middle;

  // `same` is forbidden on every column from the start. `high` copies `low`, which works because
  // `low` is declared, and so initialised, first.
  ARCS_ROW_VECTORS explicit forbidden_bits(unsigned same) noexcept
      : low(_mm512_set1_epi32(static_cast<int>(same))), high(low),
        middle(_mm256_set1_epi32(static_cast<int>(same))) {}

  // An unaligned load, since the tables kept in std::vector promise no 32-byte alignment.
  ARCS_ROW_VECTORS static __m256i row(const std::uint8_t* lanes) noexcept {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes));
  }
  // Row `in` looked up in the 32-entry `table`: lane p becomes table[in[p]].
  ARCS_ROW_VECTORS static __m256i look_up(__m256i in, const std::uint8_t* table) noexcept {
    return _mm256_permutexvar_epi8(in, row(table));
  }
  // The value in lane p of `values` forbidden on column p.
  ARCS_ROW_VECTORS void take(__m256i values) noexcept {
    // Widens the bytes to 32-bit lanes and shifts a 1 by each, turning the value v of a lane into
    // bit v.
    low = _mm512_or_si512(low, _mm512_sllv_epi32(_mm512_set1_epi32(1),
                                                 _mm512_cvtepu8_epi32(_mm256_castsi256_si128(values))));
    if constexpr (Lanes == 32)
      high = _mm512_or_si512(
          high, _mm512_sllv_epi32(_mm512_set1_epi32(1),
                                  _mm512_cvtepu8_epi32(_mm256_extracti128_si256(values, 1))));
    if constexpr (Lanes == 24)
      middle = _mm256_or_si256(
          middle, _mm256_sllv_epi32(_mm256_set1_epi32(1),
                                    _mm256_cvtepu8_epi32(_mm256_extracti128_si256(values, 1))));
  }
};

// Rows counts the new row among the three or four it stands for only through the old ones: it is 2
// or 3. Both parameters are fixed at compile time so that the branches on them cost nothing in the
// inner loops. The object holds references to the tables, range and walk, which must outlive it,
// and writes entries directly into the caller's row.
template <int Rows, int Lanes>
class vector_search {
 public:
  vector_search(const row_vector_tables& t, const field_context& f, int* row, unsigned all,
                const row_range& range, bool symmetric, int watched, row_walk& walk,
                const std::atomic<int>* stop)
      : t_(t), f_(f), row_(row), m_(t.m), all_(all), range_(range), symmetric_(symmetric),
        watched_(watched), walk_(walk), stop_(stop) {}

  ARCS_ROW_VECTORS bool run() {
    const std::uint32_t open = (m_ >= 32 ? ~0u : (1u << m_) - 1u) & ~1u;
    for (int p = 0; p < 32; ++p) start_.value[p] = all_;
    // Column 0 is already set to 1, so its effect is taken into account before anything is chosen.
    // If that alone leaves no row, the search is complete, hence true; false is kept for giving
    // up.
    if (!narrow(0, 0, open, start_, depth_[0])) return true;
    if (symmetric_ && !walk_.start_watching()) return true;
    ahead(0, 1, open, true, true);
    return !given_up_;
  }

  unsigned long long nodes() const noexcept { return nodes_; }

 private:
  // Column c just set to row_[c], `others` the columns set before it,
  // `open` those not yet set: from the values `in` of every column, the
  // values `out` left once those are taken away that make a submatrix
  // through c singular. False when an open column has no value left, or the
  // open columns, whose entries must differ, have fewer values left among
  // them than they are.
  ARCS_ROW_VECTORS bool narrow(int c, std::uint32_t others, std::uint32_t open, const lanes& in,
                               lanes& out) const noexcept {
    using bits = forbidden_bits<Lanes>;
    const int xc = row_[c];
    // The all-ones row 0 and the new row make a singular 2 x 2 submatrix wherever two entries
    // agree, so x_c is closed to all other columns.
    bits f(1u << xc);
    // The submatrices of one old row and the new one.
    for (int r = 0; r < Rows - 1; ++r) f.take(bits::look_up(bits::row(t_.ratio[r][c]), t_.mul[xc]));
    // Of two old rows: the lines through the new point and a set one.
    for (std::uint32_t rest = others; rest; rest &= rest - 1) {
      const int b = __builtin_ctz(rest);
      const int xb = row_[b];
      // Two look-ups evaluate a line on all columns: times x_c - x_b, then plus x_b. Modulo 7 with
      // x_c = 6, x_b = 4 and a step of 4: 2 * 4 = 1, plus 4 is 5, so 5 is forbidden there.
      const std::uint8_t* by_step = t_.mul[t_.add[xc][t_.neg[xb]]];
      for (int r = 0; r < Rows - 1; ++r)
        f.take(bits::look_up(bits::look_up(bits::row(t_.step[r][c][b]), by_step), t_.add[xb]));
      if constexpr (Rows == 3) {
        // Dividing by x_c turns two products and a sum per column into one tabled row and one
        // product. It needs x_c non-zero.
        const int rho = t_.mul[xb][t_.inv[xc]];
        const std::uint8_t* general =
            t_.general.data() +
            ((static_cast<std::size_t>(c) * m_ + b) * t_.order + static_cast<std::size_t>(rho)) * 32;
        f.take(bits::look_up(bits::row(general), t_.mul[xc]));
      }
    }
    // Of three old rows: the planes through the new point and two set ones.
    if constexpr (Rows == 3) {
      const std::uint8_t* da = t_.step_a[c];
      const std::uint8_t* db = t_.step_b[c];
      const std::uint8_t* inv_det = t_.inv_det.data() + static_cast<std::size_t>(c) * m_ * m_;
      const std::uint8_t* slope = t_.slope.data() + static_cast<std::size_t>(c) * (t_.order + 1) * 32;
      const auto& mul = t_.mul;
      const auto& add = t_.add;
      const auto& neg = t_.neg;
      const std::uint8_t* plus_c = t_.add[xc];
      for (std::uint32_t first = others; first; first &= first - 1) {
        const int b = __builtin_ctz(first);
        const int rise_b = add[row_[b]][neg[xc]];
        // Starts above the lowest bit of `first`, so each unordered pair of set columns is met
        // once.
        for (std::uint32_t second = first & (first - 1); second; second &= second - 1) {
          const int d = __builtin_ctz(second);
          const int rise_d = add[row_[d]][neg[xc]];
          const int scale = inv_det[b * m_ + d];
          // Cramer's rule for the plane through c, b and d: alpha da + beta db must equal the rise
          // at both b and d. Modulo 7 with da, db = 1, 2 at b and 3, 1 at d, and rises 5 and 4:
          // the determinant is 1 - 6 = 2, its inverse 4, so alpha = (5 - 8) * 4 = 2 and beta = (4
          // - 15) * 4 = 5. Check: 2 + 10 = 5 and 6 + 5 = 4.
          const int alpha = mul[add[mul[rise_b][db[d]]][neg[mul[db[b]][rise_d]]]][scale];
          const int beta = mul[add[mul[da[b]][rise_d]][neg[mul[rise_b][da[d]]]]][scale];
          // The tabled row for gamma = beta / alpha is scaled by alpha; with alpha = 0 the last
          // row, db alone, is scaled by beta.
          const __m256i along =
              alpha ? bits::look_up(bits::row(slope + static_cast<std::size_t>(mul[beta][t_.inv[alpha]]) * 32),
                                    mul[alpha])
                    : bits::look_up(bits::row(slope + static_cast<std::size_t>(t_.order) * 32), mul[beta]);
          f.take(bits::look_up(along, plus_c));
        }
      }
    }
    const __m512i low = _mm512_andnot_si512(f.low, _mm512_load_si512(in.value));
    const __mmask16 open_low = static_cast<__mmask16>(open & 0xffffu);
    const __mmask16 open_high = static_cast<__mmask16>(open >> 16);
    // Marks open lanes whose set became 0. Lanes of columns already set may hold anything and are
    // masked here, in the union below and in fewest.
    std::uint32_t empty = _mm512_mask_testn_epi32_mask(open_low, low, low);
    __m512i left = _mm512_maskz_mov_epi32(open_low, low);
    __m512i high = _mm512_setzero_si512();
    __m256i middle = _mm256_setzero_si256();
    if constexpr (Lanes == 32) {
      high = _mm512_andnot_si512(f.high, _mm512_load_si512(in.value + 16));
      empty |= static_cast<std::uint32_t>(_mm512_mask_testn_epi32_mask(open_high, high, high));
      left = _mm512_or_si512(left, _mm512_maskz_mov_epi32(open_high, high));
    }
    if constexpr (Lanes == 24) {
      middle = _mm256_andnot_si256(
          f.middle, _mm256_load_si256(reinterpret_cast<const __m256i*>(in.value + 16)));
      const __mmask8 open_middle = static_cast<__mmask8>(open >> 16);
      empty |= static_cast<std::uint32_t>(_mm256_mask_testn_epi32_mask(open_middle, middle, middle));
      left = _mm512_or_si512(left,
                             _mm512_zextsi256_si512(_mm256_maskz_mov_epi32(open_middle, middle)));
    }
    if (empty) return false;
    const unsigned union_of_open = static_cast<unsigned>(_mm512_reduce_or_epi32(left));
    // For example, five open columns that share only the values 2, 4, 7 and 9 cannot all differ.
    // Both failures return before `out` is written.
    if (__builtin_popcount(union_of_open) < __builtin_popcount(open)) return false;
    _mm512_store_si512(out.value, low);
    if constexpr (Lanes == 32) _mm512_store_si512(out.value + 16, high);
    if constexpr (Lanes == 24)
      _mm256_store_si256(reinterpret_cast<__m256i*>(out.value + 16), middle);
    return true;
  }

  // The open column with the fewest values, the first of them.
  ARCS_ROW_VECTORS int fewest(const lanes& d, std::uint32_t open) const noexcept {
    // A set has at most 32 values, so 64 keeps columns that are not open from ever being the
    // least. `open` must not be empty, or every lane would tie at 64.
    const __m512i none = _mm512_set1_epi32(64);
    const __mmask16 open_low = static_cast<__mmask16>(open & 0xffffu);
    const __mmask16 open_high = static_cast<__mmask16>(open >> 16);
    const __m512i low =
        _mm512_mask_mov_epi32(none, open_low, _mm512_popcnt_epi32(_mm512_load_si512(d.value)));
    __m512i high = none;
    if constexpr (Lanes == 32)
      high = _mm512_mask_mov_epi32(none, open_high,
                                   _mm512_popcnt_epi32(_mm512_load_si512(d.value + 16)));
    if constexpr (Lanes == 24)
      high = _mm512_mask_mov_epi32(
          none, open_high,
          _mm512_zextsi256_si512(_mm256_popcnt_epi32(
              _mm256_load_si256(reinterpret_cast<const __m256i*>(d.value + 16)))));
    const __m512i least = _mm512_set1_epi32(
        static_cast<int>(_mm512_reduce_min_epu32(_mm512_min_epu32(low, high))));
    const std::uint32_t at =
        static_cast<std::uint32_t>(_mm512_cmpeq_epi32_mask(low, least)) |
        static_cast<std::uint32_t>(_mm512_cmpeq_epi32_mask(high, least)) << 16;
    return __builtin_ctz(at);
  }

  // The values the range allows at position j. at_low and at_high say that the entries before j
  // equal those of the bound, which then still limits this one. With low 3, 5 and high 4, 2: entry
  // 1 is 3 or 4; after 3, entry 2 runs from 5 up, and after 4 it can only be 2.
  unsigned in_range(int j, bool at_low, bool at_high) const noexcept {
    if (j > range_.width) return ~0u;
    return values_from_to(at_low ? range_.low[j] : 2, at_high ? range_.high[j] : f_.order - 1);
  }

  // Partial row at `depth` with the values depth_[depth] of every column,
  // `open` the columns not yet set; the range's columns 1 .. width are set
  // first and in order, then always a column with the fewest values left.
  ARCS_ROW_VECTORS void ahead(int depth, int prefix, std::uint32_t open, bool at_low,
                              bool at_high) {
    // The stop flag is read once in 4096 partial rows. Once given_up_ is set, every further call
    // returns at once and the recursion unwinds.
    if ((++nodes_ & stop_check_mask) == 0 && stop_ && stop_->load(std::memory_order_relaxed))
      given_up_ = true;
    if (given_up_) return;
    const lanes& d = depth_[depth];
    int column;
    unsigned values;
    if (prefix <= range_.width && prefix < m_) {
      // Columns before `prefix` are all set and no later one is yet, so the lowest open column is
      // `prefix` itself.
      column = __builtin_ctz(open);
      values = d.value[column] & in_range(prefix, at_low, at_high);
    } else {
      column = fewest(d, open);
      values = d.value[column];
    }
    const std::uint32_t rest = open & ~(1u << column);
    const std::uint32_t set = (m_ >= 32 ? ~0u : (1u << m_) - 1u) & ~open;
    const std::size_t mark = symmetric_ ? walk_.watch_mark() : 0;
    // Counts the columns set before this one, column 0 included.
    const bool watching = symmetric_ && m_ - __builtin_popcount(open) < watched_;
    for (; values; values &= values - 1) {
      const int v = __builtin_ctz(values);
      row_[column] = v;
      if (watching) {
        // Drops what the previous value of this column added to the stabiliser's lists, including
        // after a watch that failed; the call after the loop does the same for the last value.
        walk_.unwatch(mark);
        if (!walk_.watch(column, set | 1u << column)) continue;
      }
      // The last entry needs no narrowing: its set already lacks everything the other entries
      // forbid, so the row is admissible.
      if (rest == 0) {
        walk_.found();
        continue;
      }
      const bool low_here = at_low && column <= range_.width && v == range_.low[column];
      const bool high_here = at_high && column <= range_.width && v == range_.high[column];
      // Writes the next depth's slot only; `d` must stay intact for the remaining values of this
      // column.
      if (!narrow(column, set, rest, d, depth_[depth + 1])) continue;
      ahead(depth + 1, column == prefix ? prefix + 1 : prefix, rest, low_here, high_here);
    }
    if (watching) walk_.unwatch(mark);
  }

  const row_vector_tables& t_;
  const field_context& f_;
  int* row_;
  const int m_;
  const unsigned all_;
  const row_range& range_;
  const bool symmetric_;
  const int watched_;
  row_walk& walk_;
  const std::atomic<int>* stop_;
  // One less than a power of two, so the test in ahead is a single mask.
  static constexpr unsigned long long stop_check_mask = (1u << 12) - 1;
  unsigned long long nodes_ = 0;
  bool given_up_ = false;
  lanes start_;
  // One slot per depth, reused by all partial rows of that depth.
  lanes depth_[max_columns + 1];
};

template <int Rows, int Lanes>
bool search_with(const row_vector_tables& t, const field_context& f, int* row, unsigned all,
                 const row_range& range, bool symmetric, int watched, row_walk& walk,
                 const std::atomic<int>* stop, unsigned long long& nodes) {
  vector_search<Rows, Lanes> search(t, f, row, all, range, symmetric, watched, walk, stop);
  const bool done = search.run();
  // Set also when the search gave up, to the partial rows visited so far.
  nodes = search.nodes();
  return done;
}

}  // namespace

// Must run only where row_vectors_available is true. The smallest width that holds the columns is
// taken: m = 20 uses 24 lanes, 16 in a full vector and 8 in half of one. Any t.rows other than 3
// is searched as 2.
bool row_vector_search(const row_vector_tables& t, const field_context& f, int* row,
                       unsigned all, const row_range& range, bool symmetric, int watched,
                       row_walk& walk, const std::atomic<int>* stop, unsigned long long& nodes) {
  // The columns from 16 on take a whole vector, half a vector, or none.
  if (t.rows == 3) {
    if (t.m > 24) return search_with<3, 32>(t, f, row, all, range, symmetric, watched, walk, stop, nodes);
    if (t.m > 16) return search_with<3, 24>(t, f, row, all, range, symmetric, watched, walk, stop, nodes);
    return search_with<3, 16>(t, f, row, all, range, symmetric, watched, walk, stop, nodes);
  }
  if (t.m > 24) return search_with<2, 32>(t, f, row, all, range, symmetric, watched, walk, stop, nodes);
  if (t.m > 16) return search_with<2, 24>(t, f, row, all, range, symmetric, watched, walk, stop, nodes);
  return search_with<2, 16>(t, f, row, all, range, symmetric, watched, walk, stop, nodes);
}

#else

// Built where the intrinsics do not exist, and where row_vectors_available returns false. It
// reports no rows and returns false, as a search that gave up does.
bool row_vector_search(const row_vector_tables&, const field_context&, int*, unsigned,
                       const row_range&, bool, int, row_walk&, const std::atomic<int>*,
                       unsigned long long& nodes) {
  nodes = 0;
  return false;
}

#endif

}  // namespace arcs

#pragma GCC diagnostic pop
