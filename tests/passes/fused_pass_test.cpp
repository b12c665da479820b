// Extension and rejection in one stream against the two passes one after the
// other: the same classes in the same order from every input, whole lists
// and slices that start anywhere (so that the first candidate of the stream,
// kept untested, is sometimes one the rejection drops), on one thread and on
// several; and the seeds taken straight into the rejection.

#include "passes/fused_pass.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

#include "passes/extend_pass.h"
#include "passes/reject_pass.h"
#include "passes/seed_pass.h"

namespace {

using arcs::arc_matrix;
using arcs::list_header;
using arcs::memory_sink;
using arcs::memory_source;

using rows = std::vector<std::vector<int>>;

// The k x m entries of every record of a sink, in order.
std::vector<rows> entries_of(const memory_sink& sink) {
  const int k = sink.header().rows, m = sink.header().columns();
  std::vector<rows> out;
  for (const arc_matrix& a : sink.records()) {
    rows r(static_cast<std::size_t>(k));
    for (int i = 0; i < k; ++i) r[static_cast<std::size_t>(i)].assign(a[i], a[i] + m);
    out.push_back(r);
  }
  return out;
}

list_header extended(const list_header& h) { return {h.order, h.points + 1, h.rows + 1}; }

struct chain_case {
  int listing;
  int q;
  int seed_points;  // points of the arcs of dimension 1
  int last_d;       // the dimensions 2 .. last_d are checked
};

void PrintTo(const chain_case& c, std::ostream* os) {
  *os << "listing " << c.listing << ", q = " << c.q << ", " << c.seed_points << " points on the line";
}

const chain_case cases[] = {
    {1, 7, 5, 3}, {2, 8, 5, 3}, {1, 9, 6, 3}, {2, 9, 5, 4}, {1, 11, 6, 3}, {2, 13, 5, 3},
};

class fused_pass_test : public testing::TestWithParam<chain_case> {};

TEST_P(fused_pass_test, gives_the_classes_of_extension_then_rejection) {
  const chain_case c = GetParam();
  const auto f = std::make_unique<arcs::field_context>(arcs::make_field(c.q, c.listing));
  arcs::thread_window one(1);

  // Dimension 1: the seeds streamed into the rejection, against the seeds
  // made into a list first.
  memory_sink seeds({c.q, c.seed_points, 2});
  arcs::seed_records(*f, c.seed_points, seeds);
  memory_sink two_step(seeds.header());
  {
    memory_source in(seeds.header(), seeds.records());
    arcs::reject_records(*f, one, in, two_step);
  }
  {
    arcs::seed_source in(*f, c.seed_points);
    memory_sink fused(seeds.header());
    arcs::reject_records(*f, one, in, fused);
    EXPECT_EQ(entries_of(fused), entries_of(two_step));
    EXPECT_EQ(in.made(), static_cast<long long>(seeds.records().size()));
  }

  std::vector<arc_matrix> list = two_step.records();
  list_header header = two_step.header();
  for (int d = 2; d <= c.last_d && !list.empty(); ++d) {
    SCOPED_TRACE(testing::Message() << "dimension " << d << ", " << list.size() << " records in");
    // Every slice start within the first records, and a few further on.
    std::vector<long long> begins;
    for (long long b = 0; b < 6 && b < static_cast<long long>(list.size()); ++b) begins.push_back(b);
    begins.push_back(static_cast<long long>(list.size()) / 2);
    for (const long long begin : begins) {
      SCOPED_TRACE(testing::Message() << "from record " << begin);
      memory_sink candidates(extended(header));
      {
        memory_source in(header, list, begin);
        arcs::extend_records(*f, one, in, candidates);
      }
      memory_sink expected(candidates.header());
      {
        memory_source in(candidates.header(), candidates.records());
        arcs::reject_records(*f, one, in, expected);
      }
      for (const int threads : {1, 2, 5}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        arcs::thread_window window(threads);
        memory_source in(header, list, begin);
        memory_sink fused(candidates.header());
        const long long made = arcs::extend_reject_records(*f, window, in, fused);
        EXPECT_EQ(made, static_cast<long long>(candidates.records().size()));
        EXPECT_EQ(entries_of(fused), entries_of(expected));
      }
    }
    // The next dimension from the whole list.
    memory_source in(header, list);
    memory_sink next(extended(header));
    arcs::extend_reject_records(*f, one, in, next);
    list = next.records();
    header = next.header();
  }
}

INSTANTIATE_TEST_SUITE_P(chains, fused_pass_test, testing::ValuesIn(cases),
                         [](const auto& info) {
                           const chain_case& c = info.param;
                           return "listing" + std::to_string(c.listing) + "_q" +
                                  std::to_string(c.q) + "_n" + std::to_string(c.seed_points);
                         });

// A candidate is kept untested only as the first of its list: a stream
// into a list that already holds a record (a resumed stage) tests its
// first candidate too, and a stream into an empty list keeps it.
TEST(fused_pass, only_the_first_candidate_of_the_list_is_kept_untested) {
  const auto f = std::make_unique<arcs::field_context>(arcs::make_field(11, 1));
  arcs::thread_window window(3);
  memory_sink seeds({11, 6, 2});
  arcs::seed_records(*f, 6, seeds);
  memory_sink line(seeds.header());
  {
    memory_source in(seeds.header(), seeds.records());
    arcs::reject_records(*f, window, in, line);
  }
  int checked = 0;
  arcs::frame_workspace work;
  for (std::size_t begin = 0; begin < line.records().size(); ++begin) {
    memory_sink candidates(extended(line.header()));
    {
      memory_source in(line.header(), line.records(), static_cast<long long>(begin));
      arcs::extend_records(*f, window, in, candidates);
    }
    if (candidates.records().empty() ||
        arcs::rejection_keeps(work, *f, candidates.records().front(), 3, line.header().columns()))
      continue;
    ++checked;
    memory_source in(line.header(), line.records(), static_cast<long long>(begin));
    memory_sink tested(candidates.header()), untested(candidates.header());
    tested.write(candidates.records().back());  // what the list held before
    arcs::extend_reject_records(*f, window, in, tested);
    memory_source again(line.header(), line.records(), static_cast<long long>(begin));
    arcs::extend_reject_records(*f, window, again, untested);
    auto after_first = entries_of(untested), after_held = entries_of(tested);
    ASSERT_EQ(after_first.size(), after_held.size()) << "from record " << begin;
    EXPECT_EQ(after_first.front(), entries_of(candidates).front());
    after_first.erase(after_first.begin());
    after_held.erase(after_held.begin());
    EXPECT_EQ(after_first, after_held);
  }
  EXPECT_GT(checked, 0) << "no slice begins with a candidate the rejection drops";
}

}  // namespace
