#pragma once
// What a resumed run keeps of the lists in its directory: the manifests of
// the runs that worked there, and the longest run of the planned lists,
// from the first, that are complete and exactly as a manifest describes
// them (or, on the user's word, complete where no manifest names them).

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "driver/manifest.h"
#include "driver/stage_plan.h"

namespace arcs {

class kept_lists {
 public:
  // `digests`: the run's memo of the digests of files, or none.
  explicit kept_lists(digest_memo* digests = nullptr) : digests_(digests) {}

  // Reads every manifest of `directory` (shown as `shown`); a run_error
  // when one is of another listing than `answers`: a directory holds the
  // lists of one listing, which the lists themselves do not name.
  // `replaced`: the manifest the run writes anew (see read_directory_manifests).
  void read_manifests(const std::string& directory, const std::string& shown,
                      const run_answers& answers, const std::string& replaced);

  // How the note names the run: what it begins with after "arcs: "
  // ("resuming in DIR", "part 2 of 4 in DIR"), whether the stages not kept
  // run again (a run asked to resume) or for the first time (parts), and the
  // list that a join of parts writes, if any.
  struct note_words {
    std::string title;
    bool again = true;
    std::string joined;
  };

  // Finds the lists to keep among `lists` in `directory` (each path from
  // `path`). With `note_it`, writes the note on standard error: what is
  // kept, and `checkpoint_note(i)` for the first list i not kept.
  void find(const std::vector<planned_list>& lists, const std::function<std::string(const std::string&)>& path,
            const note_words& words, bool keep_unverified, bool note_it,
            const std::function<std::string(std::size_t)>& checkpoint_note);

  // Whether the i-th list kept was kept without a manifest naming it.
  bool unverified(std::size_t i) const { return !verified_[i]; }

  // Forgets what was found (before the lists are looked for again).
  void clear();

  std::size_t size() const noexcept { return records_.size(); }
  // The manifests read, by file name.
  const std::map<std::string, run_manifest>& manifests() const noexcept { return manifests_; }
  // The size and SHA-256 of the i-th list kept, for the new manifest.
  const manifest_entry& entry(std::size_t i) const { return entries_[i]; }

  // The records of `list` when it is the next list kept; once a stage has
  // run again, every later stage runs again too (not_complete).
  long long take(const std::string& list, const std::string& list_path);

 private:
  bool named(const std::string& name) const;
  std::optional<manifest_entry> verified_entry(const std::string& name,
                                               const std::string& path) const;

  digest_memo* digests_;
  std::vector<planned_list> lists_;
  std::map<std::string, run_manifest> manifests_;  // of the runs in the directory, by file name
  std::vector<long long> records_;        // records of the lists kept, from the first
  std::vector<manifest_entry> entries_;   // and their sizes and SHA-256
  std::vector<bool> verified_;            // whether a manifest named them
  std::size_t next_ = 0;                  // the next list a stage asks for
};

}  // namespace arcs
