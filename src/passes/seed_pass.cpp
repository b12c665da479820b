/*
 * Generates the two-row records of dimension 1 one at a time. seed_source walks the increasing
 * sequences, compares each with its images under inversion and division, and yields those that no
 * image undercuts. The vector helpers compute these images and leave out entry 0, which stands for
 * the fixed 1. seed_pass drains the source into the work file.
 */
#include "passes/seed_pass.h"

#include <algorithm>


namespace arcs {

void invert_entries(const field_context& f, int* v, int count) noexcept {
  for (int i = 1; i < count; ++i) v[i] = f.inv_tab[v[i]];
}

// Division by v[j] turns v[j] into 1 and the implicit leading 1 into 1/v[j], so slot j takes the
// inverse. In GF(7), 2 4 divided by its first entry gives 4 2, since 1/2 = 4 and 4 * 4 = 2. The
// result is unsorted.
void divide_by_entry(const field_context& f, int* v, int count, int j) noexcept {
  const int z = f.inv_tab[v[j]];
  v[j] = z;
  for (int i = 1; i < count; ++i)
    if (i != j) v[i] = f.mul_tab[z][v[i]];
}

void sort_entries(int* v, int count) noexcept { std::sort(v + 1, v + count); }

void keep_smaller(const int* v, int* best, int count) noexcept {
  for (int i = 1; i < count; ++i) {
    if (v[i] < best[i]) {
      std::copy(v + 1, v + count, best + 1);
      return;
    }
    if (v[i] > best[i]) return;
  }
}

seed_source::seed_source(const field_context& f, int arc_points)
    : f_(f), header_{f.order, arc_points, 2}, p_(arc_points - 2) {
  // The strictly increasing sequences S[1] < ... < S[p-1] from 2 .. q-1 in
  // lexicographic order; none when p - 1 > q - 2.
  const int free_entries = p_ - 1;
  ended_ = free_entries > f.order - 2;
  s_[0] = 1;
  for (int i = 1; i <= free_entries && !ended_; ++i) s_[i] = i + 1;
}

bool seed_source::smallest_of_its_images() const noexcept {
  const int p = p_;
  int w[max_seed_entries], t[max_seed_entries], best[max_seed_entries];
  std::copy(s_ + 1, s_ + p, best + 1);
  std::copy(s_ + 1, s_ + p, w + 1);
  invert_entries(f_, w, p);
  sort_entries(w, p);
  keep_smaller(w, best, p);
  for (int j = 1; j < p; ++j) {
    std::copy(s_ + 1, s_ + p, w + 1);
    divide_by_entry(f_, w, p, j);
    std::copy(w + 1, w + p, t + 1);
    sort_entries(t, p);
    keep_smaller(t, best, p);
    invert_entries(f_, w, p);
    sort_entries(w, p);
    keep_smaller(w, best, p);
  }
  // best started as the sequence itself and was replaced only by smaller images, so equality means
  // that none was smaller.
  return std::equal(s_ + 1, s_ + p, best + 1);
}

bool seed_source::advance() noexcept {
  // Raise the last entry that can still rise.
  const int free_entries = p_ - 1, q = f_.order;
  // Entry i must leave room for larger ones after it. With q = 7, the 6 of 2 6 is at its limit, so
  // 2 rises and the next sequence is 3 4.
  int i = free_entries;
  while (i >= 1 && s_[i] == q - 1 - (free_entries - i)) --i;
  if (i < 1) return false;
  ++s_[i];
  for (int l = i + 1; l <= free_entries; ++l) s_[l] = s_[l - 1] + 1;
  return true;
}

bool seed_source::read(arc_matrix& a) {
  while (!ended_) {
    const bool seed = smallest_of_its_images();
    if (seed) {
      for (int j = 0; j < p_; ++j) a[0][j] = 1;
      std::copy(s_, s_ + p_, a[1]);
    }
    // Advancing overwrites s_, so the record is copied out first; the next call then starts at an
    // untested sequence.
    ended_ = !advance();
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
