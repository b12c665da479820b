#include "driver/kept_lists.h"

#include <sys/stat.h>

#include <cstdio>

#include "arclist/checksum.h"
#include "driver/run_directory.h"
#include "engine/checkpoint.h"

namespace arcs {

void kept_lists::read_manifests(const std::string& directory, const std::string& shown,
                                const run_answers& answers, const std::string& replaced) {
  manifests_ = read_directory_manifests(directory, replaced);
  for (const auto& [name, m] : manifests_)
    if (m.answers.listing != answers.listing)
      throw run_error("the lists in " + shown + " are those of listing " +
                      std::to_string(m.answers.listing) + " (" + name + "), not of listing " +
                      std::to_string(answers.listing) +
                      ": a directory holds the lists of one listing; nothing was changed");
}

bool kept_lists::named(const std::string& name) const {
  for (const auto& [file, m] : manifests_)
    if (m.lists.count(name)) return true;
  return false;
}

// The entry of a manifest in the directory that the list at `path` matches
// (its size and SHA-256), if any.
std::optional<manifest_entry> kept_lists::verified_entry(const std::string& name,
                                                         const std::string& path) const {
  std::optional<manifest_entry> found;
  for (const auto& [file, m] : manifests_) {
    const auto entry = m.lists.find(name);
    if (entry == m.lists.end()) continue;
    if (!found) {
      found.emplace();
      found->sha256 = file_sha256(path, found->size, digests_);
    }
    if (entry->second.size == found->size && entry->second.sha256 == found->sha256) return found;
  }
  return std::nullopt;
}

void kept_lists::clear() {
  records_.clear();
  entries_.clear();
  verified_.clear();
  next_ = 0;
}

void kept_lists::find(const std::vector<planned_list>& lists,
                      const std::function<std::string(const std::string&)>& path,
                      const note_words& words, bool keep_unverified, bool note_it,
                      const std::function<std::string(std::size_t)>& checkpoint_note) {
  lists_ = lists;
  // Something else in a list's place (reading a FIFO or a device would
  // wait or never end) is the user's to clear away.
  for (const planned_list& list : lists_) {
    struct stat info {};
    if (::stat(path(list.name).c_str(), &info) == 0 && !S_ISREG(info.st_mode))
      throw list_error(path(list.name) + ": not a regular file");
  }
  std::string unnamed;  // the first list that no manifest names
  for (const planned_list& list : lists_) {
    const std::string list_path = path(list.name);
    struct stat info {};
    if (::stat(list_path.c_str(), &info) != 0) break;
    std::optional<manifest_entry> entry = verified_entry(list.name, list_path);
    const bool verified = entry.has_value();
    if (!entry) {
      // A list that a manifest names otherwise than it stands was changed:
      // never kept. One that none names is kept only on the user's word,
      // and only as this program writes a list.
      if (named(list.name)) break;
      if (!keep_unverified) {
        unnamed = list.name;
        break;
      }
      entry.emplace();
      entry->sha256 = file_sha256(list_path, entry->size, digests_);
    }
    const long long held = complete_list_records(list_path, list.header);
    if (held == not_complete) break;
    if (!verified && !written_as_lists_are(list_path, list.end)) break;
    records_.push_back(held);
    entries_.push_back(*entry);
    verified_.push_back(verified);
  }
  std::string note = "arcs: " + words.title + ": ";
  if (records_.empty()) {
    note += "no list kept, every stage runs";
  } else {
    note += "kept";
    for (std::size_t i = 0; i < records_.size(); ++i)
      note += (i ? ", " : " ") + lists_[i].name + (verified_[i] ? "" : " (unverified)");
    if (records_.size() == lists_.size())
      note += "; every stage is done";
    else if (lists_[records_.size()].name == words.joined)
      note += "; joining the parts into " + words.joined;
    else
      note += std::string(words.again ? "; running again" : "; running") +
              " from the stage that writes " + lists_[records_.size()].name;
  }
  if (records_.size() < lists_.size()) note += checkpoint_note(records_.size());
  if (!note_it) return;
  if (!unnamed.empty())
    note += " (" + unnamed +
            " is named by no manifest here and is computed again; --keep-unverified keeps such "
            "lists)";
  std::fprintf(stderr, "%s\n", note.c_str());
}

long long kept_lists::take(const std::string& list, const std::string& list_path) {
  if (next_ < records_.size() && lists_[next_].name == list) {
    // A run stopped between putting the list in place and removing its
    // checkpoint leaves the checkpoint behind.
    std::remove(checkpoint_path(list_path).c_str());
    return records_[next_++];
  }
  next_ = lists_.size();
  return not_complete;
}

}  // namespace arcs
