#pragma once
// The admissible new rows of a record being extended by one row: every row
// 1, x1, ..., x(m-1) with entries in 2 .. q-1 that keeps every square
// submatrix through the new row nonsingular, in lexicographic order.
//
// Short records are searched in column order, each entry tested by the
// submatrices through it and the columns before it. Longer ones are
// searched with look-ahead: every column not yet set keeps the set of
// values still open to it (a bit set over 2 .. q-1), and each entry set
// removes from the sets of all open columns the values that a submatrix
// through that column, the new entry and other set columns would make
// singular. The next column set is always an open one with the fewest
// values left (fail-first), except that the columns a range bounds come
// first and in order. A partial row is abandoned as soon as an open column
// has no value left, or the open columns, whose entries must differ, have
// fewer values left among them than they are (pigeonhole). Every
// submatrix through the new row is tested this way once all its columns
// but one are set, so the rows found are those of the column-by-column
// test; they are found out of order and sorted before they are handed on.
// The values a new entry forbids come from tables of the record: for the
// submatrices of one and two old rows, one or two products per open
// column; for those of three old rows and the new one (the extension to
// dimension 3) the plane through the new point and two set ones, whose
// value on each open column's line is two products; above that, from the
// record's minors.
// Records of two and three old rows are searched on the processor's
// vectors where it has them (extension/row_vectors.h): the same partial
// rows, each several times cheaper.
// On records of two rows (the plane) almost all of the search's partial
// rows lie 7 to 9 columns deep and fail there; arc consistency between
// pairs of open columns cuts the partial rows by up to seven times but
// costs more per partial row than it saves (bench/row_probe.cpp measures
// single records).

#include <atomic>
#include <functional>
#include <memory>

#include "field/field.h"
#include "matrix/arc_matrix.h"
#include "extension/record_minors.h"
#include "extension/row_symmetry.h"

namespace arcs {

// Records of at most this many columns are searched in column order, each
// entry tested when it is set: their rows are short and many, and looking
// ahead costs more than it saves.
inline constexpr int plain_search_columns = 6;

// The stabiliser of a record (prepare below) is used for records of at
// most this many rows. Finding it is a frame search over C(n, K - 2) spans,
// which grows with K while the rows it rules out do not: on the normal
// rational curves of PG(r, 31) it cost more than it saved from K = 4 on
// (dimension 7's one record took 98 s instead of 75 s), while it more than
// halves the time of the plane's large arcs (K = 2).
inline constexpr int symmetric_rows = 3;

// A range of new rows by their first free entries: the rows whose entries
// 1 .. width, read as a word, lie between low[1 .. width] and
// high[1 .. width] in lexicographic order, both included. Width 0 is every
// row.
struct row_range {
  int width = 0;
  int low[max_columns] = {};
  int high[max_columns] = {};
};

class small_minors;
struct found_rows;
struct row_vector_tables;

// What a search needs of one record, kept by a worker from job to job: the
// minors of its old rows in two forms, and the rows a job has found. A
// worker's jobs mostly come from the same record (one record is split into
// many jobs), which then pays for its tables once.
class new_row_tables {
 public:
  new_row_tables();
  ~new_row_tables();
  new_row_tables(const new_row_tables&) = delete;
  new_row_tables& operator=(const new_row_tables&) = delete;

  // The tables of rows 0 .. k-2 of `a`, m columns, over `f`: built unless
  // they are those of the last call. With `symmetric`, for records searched
  // with look-ahead of at most symmetric_rows rows, also the stabiliser of
  // the record, whose elements the search then uses to skip rows that are
  // not the least of their images (extension/row_symmetry.h): for a stage
  // that keeps only the records of classes, never for one that writes every
  // new row.
  void prepare(const field_context& f, const arc_matrix& a, int k, int m,
               bool symmetric = false);

  const record_minors& minors() const noexcept { return minors_; }
  const row_symmetries& symmetries() const noexcept { return symmetries_; }
  const small_minors& small() const noexcept { return *small_; }
  found_rows& rows() noexcept { return *rows_; }
  // The tables of the search on the processor's vectors, for a record of two
  // old rows where the processor has them (extension/row_vectors.h); null
  // otherwise.
  const row_vector_tables* vectors() const noexcept {
    return vectors_ready_ ? vectors_.get() : nullptr;
  }
  // Whether records of two and three old rows are searched on the vectors where the
  // processor has them (the default), or as on a processor without them.
  void use_vectors(bool wanted) noexcept;
  // The partial rows the last search with look-ahead visited (a figure for
  // measurements of the search).
  unsigned long long nodes() const noexcept { return nodes_; }
  void count_nodes(unsigned long long nodes) noexcept { nodes_ = nodes; }

 private:
  record_minors minors_;
  row_symmetries symmetries_;
  std::unique_ptr<small_minors> small_;
  std::unique_ptr<found_rows> rows_;
  std::unique_ptr<row_vector_tables> vectors_;
  bool vectors_wanted_ = false;
  bool vectors_ready_ = false;
  // The record the tables are of.
  const field_context* field_ = nullptr;
  int order_ = 0, listing_ = 0, k_ = 0, m_ = 0;
  bool symmetric_ = false;
  arc_matrix record_{};
  unsigned long long nodes_ = 0;
};

// Calls emit(a), with the row in place as row k-1 of `a`, for every
// admissible new row within `range` that accept(a) takes, in lexicographic
// order. accept sees the rows in the order the search finds them. Rows
// 0 .. k-2 of `a` hold the record and a[k-1][0] = 1; `tables` were
// prepared for them (with the record's stabiliser, a row that an element
// of it takes to a smaller one may be left out). With a stop flag that becomes non-zero, the search
// may give up: it then emits nothing and returns false.
bool search_new_rows(new_row_tables& tables, const field_context& f, arc_matrix& a, int k, int m,
                     const row_range& range,
                     const std::function<bool(const arc_matrix&)>& accept,
                     const std::function<void(const arc_matrix&)>& emit,
                     const std::atomic<int>* stop = nullptr);

}  // namespace arcs
