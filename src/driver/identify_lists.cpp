#include "driver/identify_lists.h"

#include <map>
#include <memory>
#include <optional>

#include "arclist/checksum.h"
#include "driver/manifest.h"

namespace arcs {

list_voucher manifest_voucher(const std::string& directory, int listing) {
  struct manifests {
    std::optional<std::map<std::string, run_manifest>> by_name;
    std::string problem;  // why they cannot be read
  };
  auto read = std::make_shared<manifests>();
  return [directory, listing, read](const std::string& name, const std::string& path) {
    if (!read->by_name && read->problem.empty()) {
      try {
        read->by_name = read_directory_manifests(directory);
      } catch (const error& e) {
        read->problem = e.what();
      }
    }
    if (!read->problem.empty()) return "the manifests beside it cannot be read (" + read->problem + ")";
    std::optional<manifest_entry> here;
    for (const auto& [file, m] : *read->by_name) {
      const auto entry = m.lists.find(name);
      if (entry == m.lists.end()) continue;
      if (!here) {
        here.emplace();
        here->sha256 = file_sha256(path, here->size);
      }
      if (entry->second.size != here->size || entry->second.sha256 != here->sha256) continue;
      if (m.answers.listing != listing)
        return "a list of listing " + std::to_string(m.answers.listing) + " (" + file +
               "), not of listing " + std::to_string(listing);
      return std::string();
    }
    return std::string(here ? "changed since the run that wrote it (its manifest gives another "
                              "size or SHA-256)"
                            : "named by no manifest beside it");
  };
}

}  // namespace arcs
