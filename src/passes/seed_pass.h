#pragma once
// The seeds: arcs of n' points on the projective line PG(1, q), written to
// "work.txt" as 2-row records (1 ... 1 / 1 S[1] ... S[p-1]) with
// 2 <= S[1] < ... < S[p-1] <= q-1, thinned by the maps t -> 1/t, t -> t/S[j]
// and t -> S[j]/t that keep {0, infinity}; the rejection pass finishes them.

#include "engine/pass_context.h"
#include "engine/stream.h"

namespace arcs {

inline constexpr int max_seed_entries = 32;  // S[0] .. S[31]: p - 1 <= 31 free entries

// The vector operations on entries 1 .. count-1.
void invert_entries(const field_context& f, int* v, int count) noexcept;
void divide_by_entry(const field_context& f, int* v, int count, int j) noexcept;
void sort_entries(int* v, int count) noexcept;
void keep_smaller(const int* v, int* best, int count) noexcept;

// The seeds of arcs of arc_points points as a record source, made one at a
// time in lexicographic order: a stream can take them without a work file.
class seed_source final : public record_source {
 public:
  seed_source(const field_context& f, int arc_points);
  const list_header& header() const noexcept override { return header_; }
  bool read(arc_matrix& a) override;
  // The seeds made so far.
  long long made() const noexcept { return made_; }

 private:
  // True when no map of the line that keeps {0, infinity} makes s_ smaller.
  bool smallest_of_its_images() const noexcept;
  // Moves s_ to the next sequence; false after the last.
  bool advance() noexcept;
  const field_context& f_;
  list_header header_;
  int p_;             // the seed's columns
  bool ended_;
  long long made_ = 0;
  int s_[max_seed_entries];  // S[0] = 1, then the free entries S[1] < ... < S[p-1]
};

// The seeds of arcs of arc_points points, in lexicographic order.
void seed_records(const field_context& f, int arc_points, record_sink& out);

// Writes "work.txt" with the seeds of arc_points points.
void seed_pass(const pass_context& run, int arc_points);

}  // namespace arcs
