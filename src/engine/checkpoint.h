#pragma once
// Resuming inside a stage. A stage reads its input list in order and writes
// its output list in input order, so how far it stands is two numbers: the
// input records whose output is complete, and the bytes and records of the
// output that hold it. The stage keeps them in a small checkpoint file next
// to its temporary output, "<list>.checkpoint", replaced by a rename after
// the output is synced to disk: at most every interval, and once more when
// the run is asked to stop. A resumed stage cuts the temporary output back
// to its checkpoint, passes over the input records done and goes on, so its
// list ends byte for byte as in an uninterrupted run.

#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "arclist/arclist.h"
#include "arclist/checksum.h"
#include "engine/pass_context.h"
#include "engine/stream.h"

namespace arcs {

// How far a stage stands.
struct checkpoint_state {
  long long input_records = 0;  // input records whose output is final
  list_mark output;             // the final part of the temporary output
  // Of the next input record, the split values whose jobs' output is final
  // too (an expansion that splits one record into many jobs).
  long long input_values = 0;
};

// The checkpoint file of the output list `list_path`.
std::string checkpoint_path(const std::string& list_path);

// What a stage of the same run reading `input_path` left for its output
// `output_path` with `header`: the checkpoint when it is the stage's own
// (its checksum, run, input and header as they are) and the temporary
// output still holds exactly the text it counts. A checkpoint that does not
// fit is no checkpoint, and `problem` says why.
struct checkpoint_found {
  std::optional<checkpoint_state> state;
  std::string problem;  // set when a checkpoint is there but does not fit
  std::string input_sha256;
  long long input_size = 0;
  std::shared_ptr<sha256> output_hash;  // of the text counted, to go on from
};
checkpoint_found find_checkpoint(const checkpoint_plan& plan, const std::string& input_path,
                                 const std::string& output_path, const list_header& header);

// A checkpoint found in a directory, as its own sealed lines tell it: the
// list it belongs to, the run, the input and how far the stage had got.
struct checkpoint_summary {
  std::string list;   // the output list's file name ("work.txt" for the work file)
  std::string run;    // the run's answers, "listing q r n"
  std::string input;  // the input list's file name
  list_header header; // of the output
  long long input_records = 0;
  long long input_values = 0;
};
// Every sealed checkpoint in `directory` ("" for the current one), by list name.
std::vector<checkpoint_summary> checkpoints_in(const std::string& directory);

// The output list of a stage, as a record sink. With the run's checkpoint
// plan it keeps the stage's checkpoint, and when resuming from a valid one
// it reopens the temporary output and passes the reader over the input
// records done; without one it is a plain list writer.
class stage_output final : public record_sink {
 public:
  // `in` has read its header; `header` is the output's.
  stage_output(const pass_context& run, list_reader& in, const std::string& output_path,
               const list_header& header, value_format format = value_format::plain);
  // Unfinished: the temporary output and the checkpoint stay when a
  // checkpoint holds them, else both go.
  ~stage_output() override;
  stage_output(const stage_output&) = delete;
  stage_output& operator=(const stage_output&) = delete;

  // The input records done before this run of the stage.
  long long resumed_records() const noexcept { return resumed_; }
  list_writer& writer() noexcept { return *out_; }

  void write(const arc_matrix& a) override { sink_->write(a); }
  void encode(const arc_matrix& a, std::string& out) const override { sink_->encode(a, out); }
  void put(std::string_view encoded, long long count) override { sink_->put(encoded, count); }
  long long records_in_list() const noexcept override { return out_->mark().records; }
  bool untested_first_is_final() const noexcept override { return true; }
  void candidates_made(long long count) override { candidates_ += count; }
  // The candidates made in this run of the stage (a fused extension's).
  long long candidates() const noexcept { return candidates_; }
  // Saves a checkpoint when the interval has passed; stops the stage (a
  // checkpoint, then stage_stopped) when the run is asked to stop.
  void input_done(long long count = 1) override;
  void part_done(long long values, long long of) override;
  long long resumed_values() const noexcept override { return resumed_values_; }
  long long take_resumed_values() noexcept override {
    const long long values = resumed_values_;
    resumed_values_ = 0;
    return values;
  }
  void idle() override { check_stop(); }
  void save_progress() override;

  // Ends the list, puts it in place and removes the checkpoint; its count.
  record_counter finish(list_end end = list_end::plain);

 private:
  void save();
  // The output so far holds what done_ and values_done_ count: a stop
  // acted on, a checkpoint saved when the interval has passed.
  void output_final();
  [[noreturn]] void stop(int signal_number);
  void check_stop();

  // The SHA-256 of the output text to final_.
  std::string final_sha256() const;

  const checkpoint_plan* plan_;
  std::string directory_;
  // The input list's name, size and SHA-256, as the checkpoint holds them;
  // while empty, being made.
  std::string input_line_;
  std::future<std::string> input_hash_;
  list_header header_;
  std::optional<checkpoint_state> resume_from_;
  std::optional<list_writer> out_;
  std::optional<list_sink> sink_;
  long long resumed_ = 0;
  long long resumed_values_ = 0;  // of the first record read, the split values done before
  long long done_ = 0;      // input records done, the resumed ones included
  long long values_done_ = 0;  // and of the next one, its split values done
  list_mark final_;         // the output that holds them
  bool saved_ = false;      // a checkpoint on disk holds the temporary output
  long long saved_done_ = -1;  // the input records it counts
  long long saved_values_ = 0;  // and the values of the next one
  stage_stats* stats_ = nullptr;
  void show_progress(long long values, long long of) noexcept;
  bool finished_ = false;
  long long candidates_ = 0;
  double last_save_ = 0;    // seconds on the steady clock
};

}  // namespace arcs
