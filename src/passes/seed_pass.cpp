#include "passes/seed_pass.h"

#include <algorithm>

namespace arcs {

namespace {

// The rotation of the exponent mask e by k places in the cyclic group of
// order m: bit i goes to bit (i + k) mod m, 0 <= k < m <= 31.
std::uint32_t rotate(std::uint32_t e, int k, int m, std::uint32_t all) noexcept {
  return ((e << k) | (e >> (m - k))) & all;
}

// True when the set `image` is smaller than `set`: it holds the lowest
// element of their symmetric difference.
bool smaller(std::uint32_t image, std::uint32_t set) noexcept {
  const std::uint32_t differ = image ^ set;
  return (image & differ & (0u - differ)) != 0;
}

}  // namespace

void seed_images::fill(bit_permutation& p, const int* position, int count) noexcept {
  for (int b = 0; b < 4; ++b)
    for (int v = 0; v < 256; ++v) {
      std::uint32_t to = 0;
      for (int i = 0; i < 8; ++i) {
        const int from = 8 * b + i;
        if ((v >> i & 1) && from < count && position[from] >= 0) to |= 1u << position[from];
      }
      p.to_[b][v] = to;
    }
}

seed_images::seed_images(const field_context& f) noexcept
    : group_order_(f.order - 1),
      all_exponents_(group_order_ >= 32 ? ~0u : (1u << group_order_) - 1) {
  const int m = group_order_;
  int position[32];
  position[0] = -1;  // zero lies in no set
  for (int c = 1; c < f.order; ++c) position[c] = f.log.log_of[c];
  fill(exponents_, position, f.order);
  for (int e = 0; e < m; ++e) position[e] = f.log.code_of[e];
  fill(codes_, position, m);
  for (int e = 0; e < m; ++e) position[e] = (m - e) % m;
  fill(inverses_, position, m);
}

bool seed_images::least_of_its_images(std::uint32_t codes) const noexcept {
  const int m = group_order_;
  const std::uint32_t all = all_exponents_;
  const std::uint32_t e = exponents_(codes), inverse = inverses_(e);
  // For x = g^k in T: T/x has the exponents of T less k, x/T those of 1/T
  // plus k.
  for (std::uint32_t left = e; left != 0; left &= left - 1) {
    const int k = __builtin_ctz(left);
    const int back = k == 0 ? 0 : m - k;
    if (smaller(codes_(rotate(e, back, m, all)), codes)) return false;
    if (smaller(codes_(rotate(inverse, k, m, all)), codes)) return false;
  }
  return true;
}

seed_source::seed_source(const field_context& f, int arc_points)
    : images_(f), header_{f.order, arc_points, 2}, q_(f.order), p_(arc_points - 2) {
  // The strictly increasing sequences S[1] < ... < S[p-1] from 2 .. q-1 in
  // lexicographic order; none when p - 1 > q - 2.
  const int free_entries = p_ - 1;
  ended_ = free_entries > f.order - 2;
  s_[0] = 1;
  set_ = 1u << 1;
  for (int i = 1; i <= free_entries && !ended_; ++i) {
    s_[i] = i + 1;
    set_ |= 1u << s_[i];
  }
}

int seed_source::raise(int i) noexcept {
  const int free_entries = p_ - 1, q = q_;
  while (i >= 1 && s_[i] == q - 1 - (free_entries - i)) --i;
  if (i < 1) return 0;
  for (int l = i; l <= free_entries; ++l) set_ &= ~(1u << s_[l]);
  ++s_[i];
  set_ |= 1u << s_[i];
  for (int l = i + 1; l <= free_entries; ++l) {
    s_[l] = s_[l - 1] + 1;
    set_ |= 1u << s_[l];
  }
  return i;
}

bool seed_source::read(arc_matrix& a) {
  // The sequences in lexicographic order, less every one whose entries up
  // to some S[i] are not least of their images: none of those is a seed, so
  // the seeds and their order are those of the whole walk. The prefix up to
  // S[p-1] is the whole set, whose test is the seed's.
  const int free_entries = p_ - 1;
  while (!ended_) {
    int i = unchecked_;
    while (i <= free_entries && images_.least_of_its_images(set_ & ((2u << s_[i]) - 1))) ++i;
    const bool seed = i > free_entries;
    if (seed) {
      for (int j = 0; j < p_; ++j) a[0][j] = 1;
      std::copy(s_, s_ + p_, a[1]);
      i = free_entries;
    }
    unchecked_ = raise(i);
    ended_ = unchecked_ == 0;
    if (seed) {
      ++made_;
      return true;
    }
  }
  return false;
}

void seed_records(const field_context& f, int arc_points, record_sink& out) {
  seed_source seeds(f, arc_points);
  arc_matrix record{};
  while (seeds.read(record)) out.write(record);
}

void seed_pass(const pass_context& run, int arc_points) {
  list_writer out(run.path(work_file_name), value_format::seed, run.stats);
  out.write_list_header({run.field.order, arc_points, 2});
  list_sink sink(out, value_format::seed);
  seed_records(run.field, arc_points, sink);
  out.write_list_end();
  out.commit();
}

}  // namespace arcs
