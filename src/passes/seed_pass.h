#pragma once
// The seeds: arcs of n' points on the projective line PG(1, q), written to
// "work.txt" as 2-row records (1 ... 1 / 1 S[1] ... S[p-1]) with
// 2 <= S[1] < ... < S[p-1] <= q-1, thinned by the maps t -> 1/t, t -> t/S[j]
// and t -> S[j]/t that keep {0, infinity}; the rejection pass finishes them.

#include <cstdint>

#include "engine/pass_context.h"
#include "engine/stream.h"

namespace arcs {

inline constexpr int max_seed_entries = 32;  // S[0] .. S[31]: p - 1 <= 31 free entries

// The test that thins the seeds. A set T of non-zero elements is held as the
// mask of its codes (bit c for code c). Sorted sequences of codes of one
// length compare lexicographically as their sets do by the lowest element of
// their symmetric difference, so a set is compared with another by the
// lowest bit of the two masks' exclusive or. The maps t -> a t and t -> a/t
// are rotations and a reflection of the exponents of the cyclic group GF(q)*
// and act on a mask of exponents by shifts; a mask is carried between codes
// and exponents by a byte-wise permutation of its bits.
class seed_images {
 public:
  explicit seed_images(const field_context& f) noexcept;
  // True when no map t -> a t or t -> a/t takes the set `codes` (1 among
  // them) to a smaller set: the images that hold 1 are T/x and x/T for x in
  // T, and one without 1 is larger than T.
  //
  // Every set of the lowest codes of a set that is least is least itself: if
  // an image T/x or x/T of a set T holds the lowest code where the two
  // differ, that code lies below the largest of T (a set of as many codes
  // holding every code of T up to it would be T), so every set that holds T
  // and only larger codes besides has the smaller image of the same map.
  bool least_of_its_images(std::uint32_t codes) const noexcept;

 private:
  // A permutation of bit positions 0 .. 31, applied to a mask a byte at a
  // time: to_[b][v] = the image of the bits v << 8b.
  struct bit_permutation {
    std::uint32_t to_[4][256];
    std::uint32_t operator()(std::uint32_t mask) const noexcept {
      return to_[0][mask & 0xff] | to_[1][(mask >> 8) & 0xff] | to_[2][(mask >> 16) & 0xff] |
             to_[3][mask >> 24];
    }
  };
  static void fill(bit_permutation& p, const int* position, int count) noexcept;
  int group_order_;              // q - 1
  std::uint32_t all_exponents_;  // bits 0 .. q-2
  bit_permutation exponents_;    // bit c -> bit log(c), for codes c != 0
  bit_permutation codes_;        // bit e -> bit of the code of g^e
  bit_permutation inverses_;     // bit e -> bit (-e) mod (q - 1)
};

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
  // Raises the last entry at or before S[i] that can still rise and puts
  // the least entries after it: the first sequence after every one that
  // shares S[1] .. S[i]. Returns the entry raised, 0 after the last sequence.
  int raise(int i) noexcept;
  seed_images images_;
  list_header header_;
  int q_;
  int p_;             // the seed's columns
  bool ended_;
  int unchecked_ = 1;  // the prefixes S[0] .. S[i] for i below it have no smaller image
  long long made_ = 0;
  int s_[max_seed_entries];  // S[0] = 1, then the free entries S[1] < ... < S[p-1]
  std::uint32_t set_;        // the mask of the codes S[0] .. S[p-1]
};

// The seeds of arcs of arc_points points, in lexicographic order.
void seed_records(const field_context& f, int arc_points, record_sink& out);

// Writes "work.txt" with the seeds of arc_points points.
void seed_pass(const pass_context& run, int arc_points);

}  // namespace arcs
