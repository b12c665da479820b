#include "extension/plane_vectors.h"

// GCC 12 warns of uninitialised values inside its own AVX-512 headers
// (the undefined vectors its intrinsics start from); they are not this
// file's.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#include "extension/row_search.h"
#include "field/field.h"

namespace arcs {

bool plane_vectors_available() noexcept {
#if defined(__x86_64__) && defined(__GNUC__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
         __builtin_cpu_supports("avx512vpopcntdq");
#else
  return false;
#endif
}

void plane_vector_tables::build(const field_context& f, const arc_matrix& a, int columns) {
  m = columns;
  for (int x = 0; x < 32; ++x) {
    const bool in = x < f.order;
    neg[x] = static_cast<std::uint8_t>(in ? f.neg_tab[x] : 0);
    for (int y = 0; y < 32; ++y) {
      const bool both = in && y < f.order;
      mul[x][y] = static_cast<std::uint8_t>(both ? f.mul_tab[x][y] : 0);
      add[x][y] = static_cast<std::uint8_t>(both ? f.add_tab[x][y] : 0);
    }
  }
  const int* on = a[1];
  for (int c = 0; c < max_columns; ++c) {
    for (int p = 0; p < 32; ++p)
      ratio[c][p] = static_cast<std::uint8_t>(
          c < columns && p < columns && p != c ? f.mul_tab[on[p]][f.inv_tab[on[c]]] : 0);
    for (int b = 0; b < max_columns; ++b)
      for (int p = 0; p < 32; ++p) {
        std::uint8_t value = 0;
        if (c < columns && b < columns && p < columns && b != c && p != b && p != c)
          value = static_cast<std::uint8_t>(
              f.mul_tab[f.add_tab[on[p]][f.neg_tab[on[b]]]]
                       [f.inv_tab[f.add_tab[on[c]][f.neg_tab[on[b]]]]]);
        step[c][b][p] = value;
      }
  }
}

#if defined(__x86_64__) && defined(__GNUC__)

#define ARCS_PLANE_VECTORS \
  __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vpopcntdq,popcnt,bmi")))

namespace {

unsigned values_from_to(int low, int high) noexcept {
  if (low > high) return 0;
  const unsigned up_to_high = high >= 31 ? ~0u : (2u << high) - 1u;
  return up_to_high & ~((1u << low) - 1u);
}

// The values of every column as two vectors of 16 lanes, columns 0 .. 15
// and 16 .. 31.
struct alignas(64) lanes {
  unsigned value[32];
};

class vector_search {
 public:
  vector_search(const plane_vector_tables& t, const field_context& f, int* row, unsigned all,
                const row_range& range, bool symmetric, int watched, plane_walk& walk,
                const std::atomic<int>* stop)
      : t_(t), f_(f), row_(row), m_(t.m), all_(all), range_(range), symmetric_(symmetric),
        watched_(watched), walk_(walk), stop_(stop) {}

  ARCS_PLANE_VECTORS bool run() {
    const std::uint32_t open = (m_ >= 32 ? ~0u : (1u << m_) - 1u) & ~1u;
    for (int p = 0; p < 32; ++p) start_.value[p] = all_;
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
  ARCS_PLANE_VECTORS bool narrow(int c, std::uint32_t others, std::uint32_t open,
                                 const lanes& in, lanes& out) const noexcept {
    const __m512i one = _mm512_set1_epi32(1);
    const int xc = row_[c];
    const __m256i by_c = _mm256_load_si256(reinterpret_cast<const __m256i*>(t_.mul[xc]));
    __m256i v = _mm256_permutexvar_epi8(
        _mm256_load_si256(reinterpret_cast<const __m256i*>(t_.ratio[c])), by_c);
    const __m512i same = _mm512_set1_epi32(static_cast<int>(1u << xc));
    __m512i low = _mm512_or_si512(
        same, _mm512_sllv_epi32(one, _mm512_cvtepu8_epi32(_mm256_castsi256_si128(v))));
    __m512i high = _mm512_or_si512(
        same, _mm512_sllv_epi32(one, _mm512_cvtepu8_epi32(_mm256_extracti128_si256(v, 1))));
    for (std::uint32_t rest = others; rest; rest &= rest - 1) {
      const int b = __builtin_ctz(rest);
      const int xb = row_[b];
      const __m256i by_step = _mm256_load_si256(
          reinterpret_cast<const __m256i*>(t_.mul[t_.add[xc][t_.neg[xb]]]));
      const __m256i plus_b = _mm256_load_si256(reinterpret_cast<const __m256i*>(t_.add[xb]));
      v = _mm256_permutexvar_epi8(
          _mm256_permutexvar_epi8(
              _mm256_load_si256(reinterpret_cast<const __m256i*>(t_.step[c][b])), by_step),
          plus_b);
      low = _mm512_or_si512(
          low, _mm512_sllv_epi32(one, _mm512_cvtepu8_epi32(_mm256_castsi256_si128(v))));
      high = _mm512_or_si512(
          high, _mm512_sllv_epi32(one, _mm512_cvtepu8_epi32(_mm256_extracti128_si256(v, 1))));
    }
    low = _mm512_andnot_si512(low, _mm512_load_si512(in.value));
    high = _mm512_andnot_si512(high, _mm512_load_si512(in.value + 16));
    const __mmask16 open_low = static_cast<__mmask16>(open & 0xffffu);
    const __mmask16 open_high = static_cast<__mmask16>(open >> 16);
    const std::uint32_t empty =
        static_cast<std::uint32_t>(_mm512_mask_testn_epi32_mask(open_low, low, low)) |
        static_cast<std::uint32_t>(_mm512_mask_testn_epi32_mask(open_high, high, high)) << 16;
    if (empty) return false;
    const __m512i left = _mm512_or_si512(_mm512_maskz_mov_epi32(open_low, low),
                                         _mm512_maskz_mov_epi32(open_high, high));
    const unsigned union_of_open = static_cast<unsigned>(_mm512_reduce_or_epi32(left));
    if (__builtin_popcount(union_of_open) < __builtin_popcount(open)) return false;
    _mm512_store_si512(out.value, low);
    _mm512_store_si512(out.value + 16, high);
    return true;
  }

  // The open column with the fewest values, the first of them.
  ARCS_PLANE_VECTORS int fewest(const lanes& d, std::uint32_t open) const noexcept {
    const __m512i none = _mm512_set1_epi32(64);
    const __mmask16 open_low = static_cast<__mmask16>(open & 0xffffu);
    const __mmask16 open_high = static_cast<__mmask16>(open >> 16);
    const __m512i low =
        _mm512_mask_mov_epi32(none, open_low, _mm512_popcnt_epi32(_mm512_load_si512(d.value)));
    const __m512i high = _mm512_mask_mov_epi32(
        none, open_high, _mm512_popcnt_epi32(_mm512_load_si512(d.value + 16)));
    const __m512i least = _mm512_set1_epi32(
        static_cast<int>(_mm512_reduce_min_epu32(_mm512_min_epu32(low, high))));
    const std::uint32_t at =
        static_cast<std::uint32_t>(_mm512_cmpeq_epi32_mask(low, least)) |
        static_cast<std::uint32_t>(_mm512_cmpeq_epi32_mask(high, least)) << 16;
    return __builtin_ctz(at);
  }

  unsigned in_range(int j, bool at_low, bool at_high) const noexcept {
    if (j > range_.width) return ~0u;
    return values_from_to(at_low ? range_.low[j] : 2, at_high ? range_.high[j] : f_.order - 1);
  }

  // Partial row at `depth` with the values depth_[depth] of every column,
  // `open` the columns not yet set; the range's columns 1 .. width are set
  // first and in order, then always a column with the fewest values left.
  ARCS_PLANE_VECTORS void ahead(int depth, int prefix, std::uint32_t open, bool at_low,
                                bool at_high) {
    if ((++nodes_ & stop_check_mask) == 0 && stop_ && stop_->load(std::memory_order_relaxed))
      given_up_ = true;
    if (given_up_) return;
    const lanes& d = depth_[depth];
    int column;
    unsigned values;
    if (prefix <= range_.width && prefix < m_) {
      column = __builtin_ctz(open);
      values = d.value[column] & in_range(prefix, at_low, at_high);
    } else {
      column = fewest(d, open);
      values = d.value[column];
    }
    const std::uint32_t rest = open & ~(1u << column);
    const std::uint32_t set = (m_ >= 32 ? ~0u : (1u << m_) - 1u) & ~open;
    const std::size_t mark = symmetric_ ? walk_.watch_mark() : 0;
    const bool watching = symmetric_ && m_ - __builtin_popcount(open) < watched_;
    for (; values; values &= values - 1) {
      const int v = __builtin_ctz(values);
      row_[column] = v;
      if (watching) {
        walk_.unwatch(mark);
        if (!walk_.watch(column, set | 1u << column)) continue;
      }
      if (rest == 0) {
        walk_.found();
        continue;
      }
      const bool low_here = at_low && column <= range_.width && v == range_.low[column];
      const bool high_here = at_high && column <= range_.width && v == range_.high[column];
      if (!narrow(column, set, rest, d, depth_[depth + 1])) continue;
      ahead(depth + 1, column == prefix ? prefix + 1 : prefix, rest, low_here, high_here);
    }
    if (watching) walk_.unwatch(mark);
  }

  const plane_vector_tables& t_;
  const field_context& f_;
  int* row_;
  const int m_;
  const unsigned all_;
  const row_range& range_;
  const bool symmetric_;
  const int watched_;
  plane_walk& walk_;
  const std::atomic<int>* stop_;
  static constexpr unsigned long long stop_check_mask = (1u << 12) - 1;
  unsigned long long nodes_ = 0;
  bool given_up_ = false;
  lanes start_;
  lanes depth_[max_columns + 1];
};

}  // namespace

bool plane_vector_search(const plane_vector_tables& t, const field_context& f, int* row,
                         unsigned all, const row_range& range, bool symmetric, int watched,
                         plane_walk& walk, const std::atomic<int>* stop,
                         unsigned long long& nodes) {
  vector_search search(t, f, row, all, range, symmetric, watched, walk, stop);
  const bool done = search.run();
  nodes = search.nodes();
  return done;
}

#else

bool plane_vector_search(const plane_vector_tables&, const field_context&, int*, unsigned,
                         const row_range&, bool, int, plane_walk&, const std::atomic<int>*,
                         unsigned long long& nodes) {
  nodes = 0;
  return false;
}

#endif

}  // namespace arcs

#pragma GCC diagnostic pop
