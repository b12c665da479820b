#pragma once
// The seeds: arcs of n' points on the projective line PG(1, q), written to
// "work.txt" as 2-row records (1 ... 1 / 1 S[1] ... S[p-1]) with
// 2 <= S[1] < ... < S[p-1] <= q-1, thinned by the maps t -> 1/t, t -> t/S[j]
// and t -> S[j]/t that keep {0, infinity}; the rejection pass finishes them.

#include "passes/pass_context.h"
#include "passes/stream.h"

namespace arcs {

inline constexpr int max_seed_entries = 32;  // S[0] .. S[31]: p - 1 <= 31 free entries

// The vector operations on entries 1 .. count-1.
void invert_entries(const field_context& f, int* v, int count) noexcept;
void divide_by_entry(const field_context& f, int* v, int count, int j) noexcept;
void sort_entries(int* v, int count) noexcept;
void keep_smaller(const int* v, int* best, int count) noexcept;

// The seeds of arcs of arc_points points, in lexicographic order.
void seed_records(const field_context& f, int arc_points, record_sink& out);

// Writes "work.txt" with the seeds of arc_points points.
void seed_pass(const pass_context& run, int arc_points);

}  // namespace arcs
