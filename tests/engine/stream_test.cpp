// The pass skeleton: a list file and the same list in memory are one source,
// whole or sliced, and a list file and memory are one sink, for a filter job
// and for an expanding one, on one thread or several.

#include "engine/stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/pass_support.h"
#include "passes/extend_pass.h"
#include "passes/reject_pass.h"
#include "support/errors.h"

namespace {

using arcs::test::record_rows;

// The k x m entries of every record, for comparison.
std::vector<record_rows> rows_of(const std::vector<arcs::arc_matrix>& records, const arcs::list_header& h) {
  std::vector<record_rows> out;
  for (const arcs::arc_matrix& a : records) out.push_back(arcs::test::to_rows(a, h.rows, h.columns()));
  return out;
}

class stream_test : public arcs::test::pass_directory {
 protected:
  // The work file of the plane over GF(13) for arcs of eight points: more
  // than a thousand records of three rows, most of them rejected.
  void make_work_file() {
    const arcs::pass_context stage = run(1, 13);
    arcs::seed_pass(stage, 7);
    arcs::reject_pass(stage, 1);
    arcs::extend_pass(stage, 2, 7);
    arcs::list_reader in(path("work.txt"));
    header_ = in.read_list_header();
    arcs::arc_matrix a;
    while (in.read_record(a)) work_.push_back(a);
    in.read_list_end();
    ASSERT_GT(work_.size(), 1100u);
  }

  arcs::list_header header_;
  std::vector<arcs::arc_matrix> work_;
};

TEST_F(stream_test, a_list_file_and_the_same_list_in_memory_give_the_same_rejection) {
  make_work_file();
  const std::string work = read("work.txt");
  // The list the pass itself writes, as the reference.
  const arcs::record_counter count = arcs::reject_pass(run(1, 13), 2);
  const std::vector<record_rows> expected = arcs::test::parse_records(read("arc-13-2-8.txt"));
  ASSERT_EQ(count.value(), static_cast<long long>(expected.size()));
  ASSERT_GT(expected.size(), 1u);
  ASSERT_LT(expected.size(), work_.size());
  const arcs::field_context& f = field(1, 13);
  for (int threads : {1, 4}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    arcs::thread_window& win = window(threads);
    arcs::memory_sink from_file(header_);
    {
      arcs::list_reader in(path("work.txt"));
      in.read_list_header();
      arcs::list_source source(in);
      arcs::reject_records(f, win, source, from_file);
      EXPECT_EQ(in.records(), static_cast<long long>(work_.size()));
    }
    arcs::memory_sink from_memory(header_);
    arcs::memory_source source(header_, work_);
    arcs::reject_records(f, win, source, from_memory);
    EXPECT_EQ(rows_of(from_file.records(), header_), expected);
    EXPECT_EQ(rows_of(from_memory.records(), header_), expected);
    // And from memory into a list file: the pass's own list, byte for byte.
    {
      arcs::list_writer out(path("again.txt"));
      out.write_list_header(header_);
      arcs::memory_source again(header_, work_);
      arcs::list_sink sink(out);
      arcs::reject_records(f, win, again, sink);
      out.write_list_end();
      out.commit();
    }
    EXPECT_EQ(read("again.txt"), read("arc-13-2-8.txt"));
  }
  EXPECT_EQ(read("work.txt"), work);
}

TEST_F(stream_test, an_expanding_job_writes_the_same_records_to_memory_as_to_its_file) {
  // The extension of the plane list into space, through list_sink by the
  // pass and through memory_sink, whose records travel encoded.
  const arcs::pass_context stage = run(1, 11);
  arcs::test::classify(stage, 2, 7);
  arcs::extend_pass(stage, 3, 7);
  const std::vector<record_rows> expected = arcs::test::parse_records(read("work.txt"));
  ASSERT_GT(expected.size(), 10u);
  for (int threads : {1, 4}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    arcs::list_reader in(path("arc-11-2-7.txt"));
    const arcs::list_header h = in.read_list_header();
    arcs::list_source source(in);
    const arcs::list_header extended{h.order, h.points + 1, h.rows + 1};
    arcs::memory_sink sink(extended);
    arcs::extend_records(stage.field, window(threads), source, sink);
    EXPECT_EQ(rows_of(sink.records(), extended), expected);
  }
}

TEST_F(stream_test, a_slice_of_a_list_yields_exactly_its_records) {
  make_work_file();
  const long long n = static_cast<long long>(work_.size());
  struct slice {
    long long begin;
    long long end;
  };
  const slice slices[] = {{0, arcs::end_of_source}, {0, 0},       {0, 1},          {5, 17},
                          {1000, arcs::end_of_source}, {n - 1, n}, {n, n + 5},   {n + 3, arcs::end_of_source},
                          {17, 17},                    {0, n},     {1, n - 1}};
  for (int threads : {1, 4}) {
    arcs::thread_window& win = window(threads);
    for (const slice& sl : slices) {
      SCOPED_TRACE(testing::Message() << threads << " threads, [" << sl.begin << ", " << sl.end << ")");
      const long long end = std::min(sl.end, n);
      const std::vector<arcs::arc_matrix> part(
          work_.begin() + std::min(sl.begin, n), work_.begin() + std::max(std::min(sl.begin, n), end));
      const std::vector<record_rows> expected = rows_of(part, header_);
      arcs::list_reader in(path("work.txt"));
      in.read_list_header();
      arcs::list_source from_file(in, sl.begin, sl.end);
      arcs::memory_sink file_sink(header_);
      arcs::filter_records(win, from_file, file_sink, [](const arcs::arc_matrix&) { return true; });
      EXPECT_EQ(rows_of(file_sink.records(), header_), expected);
      // A slice that ends early leaves the reader at its end.
      if (sl.end < n) {
        EXPECT_EQ(in.records(), sl.end);
      }
      arcs::memory_source from_memory(header_, work_, sl.begin, sl.end);
      arcs::memory_sink memory_sink(header_);
      arcs::filter_records(win, from_memory, memory_sink, [](const arcs::arc_matrix&) { return true; });
      EXPECT_EQ(rows_of(memory_sink.records(), header_), expected);
    }
  }
  // Consecutive slices of one reader make up the list.
  arcs::list_reader in(path("work.txt"));
  in.read_list_header();
  std::vector<arcs::arc_matrix> joined;
  for (long long begin = 0; begin < n; begin += 300) {
    arcs::list_source source(in, begin, begin + 300);
    arcs::arc_matrix a;
    while (source.read(a)) joined.push_back(a);
  }
  EXPECT_EQ(rows_of(joined, header_), rows_of(work_, header_));
}

TEST_F(stream_test, a_whole_list_is_read_to_its_count_line_which_must_match) {
  make_work_file();
  const std::string text = read("work.txt");
  // The same list with its count line one too high, and the true one.
  const std::size_t count_at = text.find_last_not_of("\n");
  std::string wrong = text.substr(0, text.find_last_of('\n', count_at) + 1) +
                      std::to_string(work_.size() + 1) + "\n";
  write("wrong.txt", wrong);
  for (const char* name : {"work.txt", "wrong.txt"}) {
    arcs::list_reader in(path(name));
    in.read_list_header();
    arcs::list_source source(in);
    arcs::memory_sink sink(header_);
    auto all = [&] {
      arcs::filter_records(window(2), source, sink, [](const arcs::arc_matrix&) { return true; });
    };
    if (std::string(name) == "work.txt") {
      EXPECT_NO_THROW(all());
    } else {
      EXPECT_ERROR(all(), arcs::error_kind::list);
    }
  }
}

// A memory sink that notes, at each input record marked done, how many
// records it holds: what a stage's checkpoint saves.
class marking_sink final : public arcs::record_sink {
 public:
  explicit marking_sink(const arcs::list_header& h) : sink_(h) {}
  void write(const arcs::arc_matrix& a) override { sink_.write(a); }
  void encode(const arcs::arc_matrix& a, std::string& out) const override { sink_.encode(a, out); }
  void put(std::string_view encoded, long long count) override { sink_.put(encoded, count); }
  void input_done(long long count = 1) override {
    marks.insert(marks.end(), static_cast<std::size_t>(count),
                 static_cast<long long>(sink_.records().size()));
  }
  const arcs::memory_sink& records() const { return sink_; }
  std::vector<long long> marks;

 private:
  arcs::memory_sink sink_;
};

// The marks a stage must give: after input record i, the records that the
// one-record slices 0 .. i make (a slice after the first is not the list's
// start, so its record is tested like any other).
template <class Job>
std::vector<long long> marks_by_slices(const arcs::list_header& in, const arcs::list_header& out,
                                       const std::vector<arcs::arc_matrix>& records, Job job) {
  std::vector<long long> marks;
  long long total = 0;
  for (long long i = 0; i < static_cast<long long>(records.size()); ++i) {
    arcs::memory_source one(in, records, i, i + 1);
    arcs::memory_sink sink(out);
    job(one, sink);
    total += static_cast<long long>(sink.records().size());
    marks.push_back(total);
  }
  return marks;
}

TEST_F(stream_test, every_input_record_is_marked_done_once_its_output_is_written) {
  make_work_file();
  const arcs::field_context& f = field(1, 13);
  arcs::reject_pass(run(1, 13), 2);
  std::vector<arcs::arc_matrix> plane;
  arcs::list_header plane_header;
  {
    arcs::list_reader in(path("arc-13-2-8.txt"));
    plane_header = in.read_list_header();
    arcs::arc_matrix a;
    while (in.read_record(a)) plane.push_back(a);
    in.read_list_end();
  }
  ASSERT_GT(plane.size(), 10u);
  const arcs::list_header space{plane_header.order, plane_header.points + 1, plane_header.rows + 1};
  arcs::thread_window& one = window(1);
  const std::vector<long long> reject_marks =
      marks_by_slices(header_, header_, work_, [&](arcs::record_source& in, arcs::record_sink& out) {
        arcs::reject_records(f, one, in, out);
      });
  const std::vector<long long> extend_marks =
      marks_by_slices(plane_header, space, plane, [&](arcs::record_source& in, arcs::record_sink& out) {
        arcs::extend_records(f, one, in, out);
      });
  // The extension splits its first records into one job per value: a
  // record is done only after the last of them.
  for (int threads : {1, 4}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    arcs::memory_source work(header_, work_);
    marking_sink rejected(header_);
    arcs::reject_records(f, window(threads), work, rejected);
    EXPECT_EQ(rejected.marks, reject_marks);
    arcs::memory_source planes(plane_header, plane);
    marking_sink extended(space);
    arcs::extend_records(f, window(threads), planes, extended);
    EXPECT_EQ(extended.marks, extend_marks);
  }
}

TEST_F(stream_test, consecutive_slices_of_a_rejection_make_up_the_whole_rejection) {
  // Only the list's own first record is kept untested: a resumed stage or
  // a chunk of another process starts inside the list.
  make_work_file();
  const arcs::field_context& f = field(1, 13);
  arcs::memory_source whole(header_, work_);
  arcs::memory_sink expected(header_);
  arcs::reject_records(f, window(2), whole, expected);
  arcs::memory_sink joined(header_);
  for (long long begin = 0; begin < static_cast<long long>(work_.size()); begin += 97) {
    arcs::memory_source part(header_, work_, begin, begin + 97);
    EXPECT_EQ(part.from_list_start(), begin == 0);
    arcs::reject_records(f, window(2), part, joined);
  }
  EXPECT_EQ(rows_of(joined.records(), header_), rows_of(expected.records(), header_));
}

}  // namespace

namespace first_untested {

// A memory sink whose untested first record is final, as a stage's own
// output, or is not, as a rank's chunk or a part of an array job.
class sink final : public arcs::record_sink {
 public:
  sink(const arcs::list_header& header, bool final) : memory_(header), final_(final) {}
  void write(const arcs::arc_matrix& a) override { memory_.write(a); }
  void encode(const arcs::arc_matrix& a, std::string& out) const override { memory_.encode(a, out); }
  void put(std::string_view encoded, long long count) override { memory_.put(encoded, count); }
  long long records_in_list() const noexcept override { return memory_.records_in_list(); }
  bool untested_first_is_final() const noexcept override { return final_; }
  const std::vector<arcs::arc_matrix>& records() const noexcept { return memory_.records(); }

 private:
  arcs::memory_sink memory_;
  bool final_;
};

}  // namespace first_untested

TEST_F(stream_test, the_first_record_made_is_kept_untested_where_final_and_later_jobs_firsts_tested) {
  // Jobs that each make one record per value, but for the first record,
  // which makes none; the filter keeps even values. The job of the stream's
  // first record waits, so that the jobs after it make their records (and
  // their first ones) before it is written. Where the
  // sink's untested first record is final, that first record is never
  // tested (its test may be a stage's costliest), and the first records of
  // later jobs are tested by the writer; elsewhere everything is tested on
  // the workers. Both give the first record made, then the even ones.
  const arcs::list_header in_header{13, 5, 2};
  const arcs::list_header out_header{13, 6, 3};
  std::vector<arcs::arc_matrix> inputs(6);
  for (std::size_t i = 0; i < inputs.size(); ++i) inputs[i][0][0] = static_cast<int>(i);
  arcs::job_split split;
  split.first = 2;
  split.last = 12;
  split.fine_records = 6;  // one job per value of every record
  const auto made = [](const arcs::arc_matrix& record, int value) {
    arcs::arc_matrix b{};
    b[0][0] = record[0][0];
    b[2][1] = value;
    return b;
  };
  const auto job = [&](const arcs::arc_matrix& record, int low, int high,
                       const std::function<void(const arcs::arc_matrix&)>& emit) {
    // Long enough that the workers start before the stream's first record.
    if (record[0][0] == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return true;
    }
    if (record[0][0] == 1 && low == split.first)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int v = low; v <= high; ++v) emit(made(record, v));
    return true;
  };
  std::vector<record_rows> expected;
  for (const arcs::arc_matrix& r : inputs)
    for (int v = split.first; v <= split.last && r[0][0] > 0; ++v)
      if (expected.empty() || v % 2 == 0)
        expected.push_back(arcs::test::to_rows(made(r, v), out_header.rows, out_header.columns()));
  const record_rows first = expected.front();
  for (bool final : {true, false}) {
    SCOPED_TRACE(testing::Message() << "final " << final);
    arcs::memory_source source(in_header, inputs);
    first_untested::sink out(out_header, final);
    std::atomic<int> first_tested{0};
    arcs::thread_window& w = window(4);
    const long long count = arcs::expand_filter_records(
        w, source, out, split, job,
        [&](const arcs::arc_matrix& b) {
          if (arcs::test::to_rows(b, out_header.rows, out_header.columns()) == first) ++first_tested;
          return b[2][1] % 2 == 0;
        },
        true);
    EXPECT_EQ(count, 55);
    EXPECT_EQ(rows_of(out.records(), out_header), expected);
    EXPECT_EQ(first_tested.load(), final ? 0 : 1);
  }
}
