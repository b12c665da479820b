#pragma once
// What an earlier run left in a directory that a new run, not resuming,
// would make again: a stopped stage's checkpoint with its temporary output,
// whose work is lost unless the user asks for it to be discarded, and
// finished lists, which resuming would keep.

#include <string>
#include <vector>

#include "driver/driver.h"

namespace arcs {

// Before a run of each of `runs` in `directory` (shown as `shown`) that
// does not resume. A checkpoint of a stopped stage of one of them ends it
// with a run_error that names the stage and how far it got, nothing
// changed; with `restart` the checkpoints and their temporary outputs are
// removed instead. Lists of the runs that a manifest there names are made
// again, with one line on standard error that resuming would keep them.
void check_earlier_work(const std::string& directory, const std::string& shown,
                        const std::vector<run_answers>& runs, bool restart);

}  // namespace arcs
