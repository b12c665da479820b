#pragma once
// What an earlier run left in a directory that a new run, not resuming,
// would make again: a stopped stage's checkpoint with its temporary output,
// whose work is lost unless the user asks for it to be discarded, and
// finished lists, which resuming would keep.

#include <string>
#include <vector>

#include "driver/driver.h"
#include "driver/stage_plan.h"
#include "engine/pass_context.h"

namespace arcs {

// Before a run of each of `runs` in `directory` (shown as `shown`) that
// does not resume. A checkpoint of a stopped stage of one of them ends it
// with a run_error that names the stage and how far it got, nothing
// changed; with `restart` the checkpoints and their temporary outputs are
// removed instead. Lists of the runs that a manifest there names are made
// again, with one line on standard error that resuming would keep them.
void check_earlier_work(const std::string& directory, const std::string& shown,
                        const std::vector<run_answers>& runs, bool restart);

// Where the stage that writes the i-th list of `plan` (or, for an arc list,
// the extension before it) goes on from its checkpoint when one fits, or
// why the one there does not: the end of the resume note.
std::string checkpoint_note(const stage_plan& plan, std::size_t i,
                            const checkpoint_plan& checkpoints, const pass_context& run,
                            bool no_work_file);

}  // namespace arcs
