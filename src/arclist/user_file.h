#pragma once
// Files that the user names by a path of their own (the summary of a run or
// of a census), outside the directory that the run holds. Such a path may be
// shared with other runs, lead through a link, or name a device or a FIFO:
// a regular file (or a link to one) is replaced whole by a rename from a
// temporary file of a unique name beside it; a device or a FIFO with a
// reader is written through, never replaced; anything else is refused.

#include <string>

namespace arcs {

// Whether `path` can be written as write_user_file would, found before the
// run's work: a list_error naming the problem if not. Nothing of the
// user's is changed (a probe file of a unique name is made and removed).
void check_user_file(const std::string& path);

// Writes `text` to `path`; a list_error naming the problem if it cannot.
void write_user_file(const std::string& path, const std::string& text);

}  // namespace arcs
