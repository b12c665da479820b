#include "passes/seed_pass.h"

#include <algorithm>


namespace arcs {

void invert_entries(const field_context& f, int* v, int count) noexcept {
  for (int i = 1; i < count; ++i) v[i] = f.inv_tab[v[i]];
}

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

void seed_records(const field_context& f, int arc_points, record_sink& out) {
  const int q = f.order;
  const int p = arc_points - 2;

  arc_matrix record{};
  for (int j = 0; j < p; ++j) record[0][j] = 1;
  int s[max_seed_entries], w[max_seed_entries], t[max_seed_entries], best[max_seed_entries];
  s[0] = 1;
  // The strictly increasing sequences S[1] < ... < S[p-1] from 2 .. q-1 in
  // lexicographic order; none when p - 1 > q - 2.
  const int free_entries = p - 1;
  if (free_entries <= q - 2) {
    for (int i = 1; i <= free_entries; ++i) s[i] = i + 1;
    for (;;) {
      std::copy(s + 1, s + p, best + 1);
      std::copy(s + 1, s + p, w + 1);
      invert_entries(f, w, p);
      sort_entries(w, p);
      keep_smaller(w, best, p);
      for (int j = 1; j < p; ++j) {
        std::copy(s + 1, s + p, w + 1);
        divide_by_entry(f, w, p, j);
        std::copy(w + 1, w + p, t + 1);
        sort_entries(t, p);
        keep_smaller(t, best, p);
        invert_entries(f, w, p);
        sort_entries(w, p);
        keep_smaller(w, best, p);
      }
      if (std::equal(s + 1, s + p, best + 1)) {
        std::copy(s, s + p, record[1]);
        out.write(record);
      }
      // Next sequence: raise the last entry that can still rise.
      int i = free_entries;
      while (i >= 1 && s[i] == q - 1 - (free_entries - i)) --i;
      if (i < 1) break;
      ++s[i];
      for (int l = i + 1; l <= free_entries; ++l) s[l] = s[l - 1] + 1;
    }
  }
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
