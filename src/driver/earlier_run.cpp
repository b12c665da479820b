#include "driver/earlier_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>

#include "driver/manifest.h"
#include "driver/stage_plan.h"
#include "engine/checkpoint.h"
#include "field/gf.h"

namespace arcs {
namespace {

std::string run_words(const run_answers& a) {
  return std::to_string(a.listing) + " " + std::to_string(a.q) + " " + std::to_string(a.r) + " " +
         std::to_string(a.n);
}

// The stage of the plan of `a` that writes the checkpoint's list, as the
// stop message names it; nothing when the plan has no such stage (a part's
// list, which a whole run never touches).
std::optional<std::string> stage_title(const run_answers& a, const checkpoint_summary& c) {
  const stage_plan plan = plan_stages(a, is_proper_prime_power(a.q), false);
  for (const dimension_stage& stage : plan.dimensions) {
    const std::string of = " of dimension " + std::to_string(stage.dimension);
    if (c.list == work_file_name && c.header == stage.header) return "phase1" + of;
    if (c.list == stage.list)
      return (c.input == work_file_name ? "phase2" : "phases 1 and 2") + of;
  }
  for (const final_stage& stage : plan.finals)
    if (c.list == stage.list) return stage.name + std::string(" of dimension ") + std::to_string(a.r);
  return std::nullopt;
}

std::string path_in(const std::string& directory, const std::string& name) {
  return directory.empty() ? name : directory + "/" + name;
}

}  // namespace

void check_earlier_work(const std::string& directory, const std::string& shown,
                        const std::vector<run_answers>& runs, bool restart) {
  for (const checkpoint_summary& c : checkpoints_in(directory))
    for (const run_answers& a : runs) {
      if (c.run != run_words(a)) continue;
      const std::optional<std::string> title = stage_title(a, c);
      if (!title) continue;
      if (restart) {
        ::unlink(checkpoint_path(path_in(directory, c.list)).c_str());
        ::unlink((path_in(directory, c.list) + ".tmp").c_str());
        continue;
      }
      std::string far = std::to_string(c.input_records) + " input records of " + c.input;
      if (c.input_values > 0)
        far += " and the jobs of the next over " + std::to_string(c.input_values) +
               " of its split values";
      throw run_error(shown + " holds the checkpoint of a stopped run of q = " +
                      std::to_string(a.q) + ", r = " + std::to_string(a.r) + ", n = " +
                      std::to_string(a.n) + ", stopped in " + *title + " after " + far +
                      ": run again with --resume to go on from it, or with --restart to discard "
                      "it and start again; nothing was changed");
    }
  // Lists that a manifest names at the size it gives are what resuming
  // would keep (it checks their SHA-256 too, which is not worth the time
  // here).
  std::map<std::string, run_manifest> manifests;
  try {
    manifests = read_directory_manifests(directory);
  } catch (const error&) {
    return;  // a manifest that cannot be read vouches for nothing
  }
  // The lists of another listing are not this run's to keep: the run refuses them.
  for (const auto& [file, m] : manifests)
    if (m.answers.listing != runs.front().listing) return;
  std::vector<std::string> kept;
  for (const run_answers& a : runs)
    for (const planned_list& list : plan_stages(a, is_proper_prime_power(a.q), false).lists()) {
      struct stat info {};
      if (::stat(path_in(directory, list.name).c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        continue;
      bool named = false;
      for (const auto& [file, m] : manifests) {
        const auto entry = m.lists.find(list.name);
        named = named || (entry != m.lists.end() && entry->second.size == info.st_size);
      }
      if (named && std::find(kept.begin(), kept.end(), list.name) == kept.end())
        kept.push_back(list.name);
    }
  if (kept.empty()) return;
  std::string names = kept.front();
  if (kept.size() > 1) names += " and " + std::to_string(kept.size() - 1) + " more";
  std::fprintf(stderr, "arcs: %s holds finished lists of this run (%s), which it makes again: "
               "--resume would keep them\n", shown.c_str(), names.c_str());
}

std::string checkpoint_note(const stage_plan& plan, std::size_t i,
                            const checkpoint_plan& checkpoints, const pass_context& run,
                            bool no_work_file) {
  const planned_list list = plan.lists()[i];
  checkpoint_found found;
  std::string file = list.name;
  if (i < plan.dimensions.size()) {
    const dimension_stage& stage = plan.dimensions[i];
    if (no_work_file) {
      // Dimension 1 takes its seeds from no list, and keeps no checkpoint.
      if (!stage.input.empty())
        found = find_checkpoint(checkpoints, run.path(stage.input), run.path(list.name),
                                list.header);
    } else {
      found = find_checkpoint(checkpoints, run.path(work_file_name), run.path(list.name),
                              list.header);
      if (!found.state && found.problem.empty() && !stage.input.empty()) {
        file = work_file_name;
        found = find_checkpoint(checkpoints, run.path(stage.input), run.path(file),
                                list.header);
      }
    }
  } else {
    const final_stage& stage = plan.finals[i - plan.dimensions.size()];
    found = find_checkpoint(checkpoints, run.path(stage.input), run.path(list.name),
                            list.header);
  }
  if (!found.state) {
    if (found.problem.empty()) return "";
    return ", from its start: the checkpoint of " + file + " " + found.problem;
  }
  const checkpoint_state& state = *found.state;
  return ", going on from the checkpoint of " + file + " (" +
         std::to_string(state.input_records) + " input records done" +
         (state.input_values > 0
              ? " and the jobs of the next over " + std::to_string(state.input_values) +
                    " of its split values"
              : std::string()) +
         ")";
}

}  // namespace arcs
