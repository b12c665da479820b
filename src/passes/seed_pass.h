#pragma once
// The seeds: arcs of arc_size points on the projective line PG(1, q), written
// to "work.txt" as 2-row records (1 ... 1 / 1 S[1] ... S[p-1]) with
// 2 <= S[1] < ... < S[p-1] <= q-1, thinned by the maps t -> 1/t, t -> t/S[j]
// and t -> S[j]/t that keep {0, infinity}; the rejection pass finishes them.

namespace arcs {

inline constexpr int max_seed_entries = 32;  // S[0] .. S[31]: p - 1 <= 31 free entries

// The vector operations on entries 1 .. count-1.
void invert_entries(int* v, int count) noexcept;
void divide_by_entry(int* v, int count, int j) noexcept;
void sort_entries(int* v, int count) noexcept;
void keep_smaller(const int* v, int* best, int count) noexcept;

void seed_pass();

}  // namespace arcs
