#include "mpi/worker.h"

#include <cstring>

#include "base/clock.h"
#include "mpi/protocol.h"

namespace arcs::mpi_internal {
namespace {

// The records of a chunk message as a record source.
class chunk_source final : public record_source {
 public:
  chunk_source(const list_header& header, const std::vector<char>& message)
      : header_(header), at_(message.data() + chunk_head_bytes) {
    const char* head = message.data();
    take<long long>(head);
    from_start_ = take<long long>(head) != 0;
    count_ = take<long long>(head);
    values_before_ = take<long long>(head);
    values_wanted_ = take<long long>(head);
  }
  // Of a part of one record: its values as the head gives them.
  long long values_before() const noexcept { return values_before_; }
  long long values_wanted() const noexcept { return values_wanted_; }
  const list_header& header() const noexcept override { return header_; }
  bool from_list_start() const noexcept override { return from_start_; }
  bool read(arc_matrix& a) override {
    if (read_ == count_) return false;
    const int k = header_.rows, m = header_.columns();
    unpack_record(reinterpret_cast<const unsigned char*>(at_), k, m, a);
    at_ += k * m;
    ++read_;
    return true;
  }

 private:
  list_header header_;
  const char* at_;
  bool from_start_ = false;
  long long count_ = 0;
  long long read_ = 0;
  long long values_before_ = 0;
  long long values_wanted_ = 0;
};

// Collects a job's output as list text, marking where each input record's output ends.
class collecting_sink final : public record_sink {
 public:
  // `values_before`, `values_wanted`: of a chunk that is a part of one record.
  collecting_sink(const list_header& header, chunk_result& result, long long values_before,
                  long long values_wanted)
      : header_(header), result_(result), values_before_(values_before),
        values_wanted_(values_wanted),
        part_end_(values_wanted > 0 ? values_before + values_wanted : -1) {}
  void write(const arc_matrix& a) override {
    encode(a, result_.text);
    ++records_;
  }
  void encode(const arc_matrix& a, std::string& out) const override {
    char text[record_text_size];
    out.append(text, format_record(header_.rows, header_.columns(), a, value_format::plain, text));
  }
  void put(std::string_view encoded, long long count) override {
    result_.text += encoded;
    records_ += count;
  }
  long long take_resumed_values() noexcept override {
    const long long values = values_before_;
    values_before_ = 0;
    return values;
  }
  long long values_wanted() const noexcept override { return values_wanted_; }
  // The end of the chunk's part of its record (the jobs before it end
  // inside the part): rank 0 knows which part it is.
  void part_done(long long values, long long) override {
    if (values == part_end_) input_done();
  }
  void input_done(long long count = 1) override {
    result_.text_end.insert(result_.text_end.end(), static_cast<std::size_t>(count),
                            static_cast<long long>(result_.text.size()));
    result_.records_end.insert(result_.records_end.end(), static_cast<std::size_t>(count),
                               records_);
  }
  // A chunk's job takes the chunk for the start of its list; rank 0 drops
  // the untested record when its list already holds one.
  void put_untested(std::string_view encoded) override {
    result_.untested_bytes = static_cast<long long>(encoded.size());
    put(encoded, 1);
  }
  void candidates_made(long long count) override { result_.made += count; }

 private:
  list_header header_;
  chunk_result& result_;
  long long records_ = 0;
  long long values_before_ = 0;
  long long values_wanted_ = 0;
  long long part_end_;  // the values done at the end of the part; -1 for whole records
};

}  // namespace

std::vector<char> encode_result(const chunk_result& r) {
  std::vector<char> bytes;
  const long long count = static_cast<long long>(r.text_end.size());
  bytes.reserve(6 * sizeof(long long) + 2 * sizeof(long long) * r.text_end.size() + r.text.size());
  append(bytes, r.id);
  append(bytes, r.seconds);
  append(bytes, r.made);
  append(bytes, r.untested_bytes);
  append(bytes, count);
  for (long long i = 0; i < count; ++i) {
    append(bytes, r.text_end[static_cast<std::size_t>(i)]);
    append(bytes, r.records_end[static_cast<std::size_t>(i)]);
  }
  bytes.insert(bytes.end(), r.text.begin(), r.text.end());
  return bytes;
}

chunk_result decode_result(std::string&& message) {
  chunk_result r;
  const char* at = message.data();
  r.id = take<long long>(at);
  r.seconds = take<double>(at);
  r.made = take<long long>(at);
  r.untested_bytes = take<long long>(at);
  const long long count = take<long long>(at);
  r.text_end.resize(static_cast<std::size_t>(count));
  r.records_end.resize(static_cast<std::size_t>(count));
  for (long long i = 0; i < count; ++i) {
    r.text_end[static_cast<std::size_t>(i)] = take<long long>(at);
    r.records_end[static_cast<std::size_t>(i)] = take<long long>(at);
  }
  r.text_at = static_cast<std::size_t>(at - message.data());
  r.text = std::move(message);
  return r;
}

void chunk_worker::loop() {
  for (;;) {
    std::vector<char> chunk;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ready_.wait(lock, [&] { return stopping_ || !chunks_.empty(); });
      if (stopping_) return;
      chunk = std::move(chunks_.front());
      chunks_.pop_front();
    }
    chunk_result result;
    try {
      const char* head = chunk.data();
      result.id = take<long long>(head);
      const double start = monotonic_seconds();
      chunk_source source(in_, chunk);
      collecting_sink sink(out_, result, source.values_before(), source.values_wanted());
      runner_(job_, f_, window_, source, sink);
      result.seconds = monotonic_seconds() - start;
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      failure_ = std::current_exception();
      return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    results_.push_back(std::move(result));
  }
}


extern "C" void ignore_stop_signal(int) {}

void serve_stage(stage_job_runner runner, const field_context& f, thread_window& window,
                 const std::vector<char>& head, abandoned_sends& abandoned) {
  const char* at = head.data();
  const auto job = static_cast<stage_job>(take<int>(at));
  list_header in, out;
  in.order = take<int>(at), in.points = take<int>(at), in.rows = take<int>(at);
  out.order = take<int>(at), out.points = take<int>(at), out.rows = take<int>(at);
  chunk_worker work(runner, job, f, window, in, out);
  send_queue sends(abandoned);
  std::vector<char> bytes;
  bool ended = false;
  double last_sent = monotonic_seconds();
  idle_nap nap;
  for (;;) {
    bool progress = sends.collect();
    // After the stage's end the messages that follow belong to the next one.
    for (received m; !ended && (m = receive_any(0, bytes)).tag != 0;) {
      progress = true;
      if (m.tag == tag_chunk) {
        work.push(bytes);
      } else if (m.tag == tag_stage_end) {
        ended = true;
      } else if (m.tag == tag_ping) {
        sends.send(0, tag_pong, {});
      } else if (m.tag == tag_abort) {
        sends.abandon();
        return;
      }
    }
    for (chunk_result r; work.pop(r);) {
      sends.send(0, tag_result, encode_result(r));
      last_sent = monotonic_seconds();
      progress = true;
    }
    if (ended && work.pending() == 0 && sends.empty()) return;
    if (work.pending() > 0 && monotonic_seconds() - last_sent > heartbeat_seconds) {
      sends.send(0, tag_heartbeat, {});
      last_sent = monotonic_seconds();
    }
    if (progress) nap.reset(); else nap.take();
  }
}

}  // namespace arcs::mpi_internal
