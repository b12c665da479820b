#include "driver/manifest.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>

#include <sstream>

#include "arclist/arclist.h"
#include "arclist/checksum.h"
#include "driver/run_directory.h"

namespace arcs {

std::string manifest_name(const run_answers& a) {
  return "manifest-" + std::to_string(a.q) + "-" + std::to_string(a.r) + "-" +
         std::to_string(a.n) + ".txt";
}

std::optional<manifest_extra> intact_extra(const run_manifest& manifest, const std::string& name,
                                           const std::string& path, const std::string& options) {
  const auto extra = manifest.extras.find(name);
  if (extra == manifest.extras.end() || extra->second.options != options) return std::nullopt;
  manifest_entry now;
  try {
    now.sha256 = file_sha256(path, now.size);
  } catch (const error&) {
    return std::nullopt;  // missing or unreadable: made again
  }
  if (now.size != extra->second.entry.size || now.sha256 != extra->second.entry.sha256)
    return std::nullopt;
  return extra->second;
}

std::optional<run_manifest> read_manifest(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  if (!S_ISREG(info.st_mode)) throw run_error(path + ": not a regular file");
  // Opened without waiting, and read only as a regular file.
  int error = 0;
  const std::optional<std::string> read = read_regular_file(path, true, error);
  if (!read) throw run_error(path + ": cannot open the manifest");
  const std::string& text = *read;
  std::istringstream in(text);
  run_manifest m;
  std::string line;
  auto malformed = [&] { return run_error(path + ": malformed manifest line '" + line + "'"); };
  bool have[5] = {};
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key.empty()) continue;
    if (key == "program") {
      if (!(words >> key >> m.version) || key != "arcs") throw malformed();
      have[0] = true;
    } else if (key == "listing" || key == "q" || key == "r" || key == "n") {
      int v = 0;
      if (!(words >> v)) throw malformed();
      const int slot = key == "listing" ? 1 : key == "q" ? 2 : key == "r" ? 3 : 4;
      (slot == 1 ? m.answers.listing : slot == 2 ? m.answers.q : slot == 3 ? m.answers.r : m.answers.n) = v;
      have[slot] = true;
    } else if (key == "list") {
      std::string name, kind;
      manifest_entry e;
      if (!(words >> name >> e.size >> kind >> e.sha256) || kind != "sha256" || e.sha256.size() != 64)
        throw malformed();
      m.lists[name] = e;
    } else if (key == "extra") {
      std::string name, kind;
      manifest_extra x;
      if (!(words >> name >> x.entry.size >> kind >> x.entry.sha256) || kind != "sha256" ||
          x.entry.sha256.size() != 64)
        throw malformed();
      std::getline(words >> std::ws, x.options);
      m.extras[name] = x;
    } else {
      throw malformed();
    }
  }
  for (bool h : have)
    if (!h) throw run_error(path + ": incomplete manifest");
  return m;
}

std::map<std::string, run_manifest> read_directory_manifests(const std::string& directory,
                                                             const std::string& replaced) {
  std::map<std::string, run_manifest> manifests;
  DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
  if (!dir) throw run_error((directory.empty() ? "." : directory) + ": cannot read the directory");
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    // "manifest-q-r-n.txt", and nothing else of that start.
    int q = 0, r = 0, n = 0, end = 0;
    if (std::sscanf(entry->d_name, "manifest-%d-%d-%d.txt%n", &q, &r, &n, &end) == 3 &&
        entry->d_name[end] == '\0' && manifest_name({0, q, r, n}) == entry->d_name)
      names.push_back(entry->d_name);
  }
  ::closedir(dir);
  for (const std::string& name : names) {
    const std::string path = directory.empty() ? name : directory + "/" + name;
    std::optional<run_manifest> m;
    try {
      m = read_manifest(path);
    } catch (const error& e) {
      if (e.kind() != error_kind::run) throw;
      if (name == replaced) continue;
      throw;
    }
    if (!m) continue;  // gone since the directory was read
    if (manifest_name(m->answers) != name)
      throw run_error(path + ": names q = " + std::to_string(m->answers.q) + ", r = " +
                      std::to_string(m->answers.r) + ", n = " + std::to_string(m->answers.n) +
                      ", not the run of its name");
    manifests.emplace(name, std::move(*m));
  }
  return manifests;
}

void write_manifest(const std::string& path, const run_manifest& m) {
  std::string text = "program arcs " + m.version + "\n";
  text += "listing " + std::to_string(m.answers.listing) + "\n";
  text += "q " + std::to_string(m.answers.q) + "\n";
  text += "r " + std::to_string(m.answers.r) + "\n";
  text += "n " + std::to_string(m.answers.n) + "\n";
  for (const auto& [name, e] : m.lists)
    text += "list " + name + " " + std::to_string(e.size) + " sha256 " + e.sha256 + "\n";
  for (const auto& [name, x] : m.extras)
    text += "extra " + name + " " + std::to_string(x.entry.size) + " sha256 " + x.entry.sha256 +
            " " + x.options + "\n";
  list_writer out(path);
  out.write_text(text);
  out.commit();
}

manifest_keeper::~manifest_keeper() {
  if (entry_.joinable()) entry_.join();
}

run_manifest& manifest_keeper::manifest() {
  wait();
  return manifest_;
}

void manifest_keeper::write() {
  wait();
  write_manifest(path_, manifest_);
}

void manifest_keeper::add_list(const std::string& name, const std::string& list_path) {
  wait();
  entry_ = std::thread([this, name, list_path] {
    try {
      manifest_entry e;
      e.sha256 = file_sha256(list_path, e.size, digests_);
      manifest_.lists[name] = e;
      write_manifest(path_, manifest_);
    } catch (...) {
      error_ = std::current_exception();
    }
  });
}

void manifest_keeper::add_extra(const std::string& name, const std::string& path,
                                const std::string& options) {
  wait();
  manifest_extra x;
  x.entry.sha256 = file_sha256(path, x.entry.size);
  x.options = options;
  manifest_.extras[name] = x;
  write_manifest(path_, manifest_);
}

void manifest_keeper::wait() {
  if (entry_.joinable()) entry_.join();
  if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

}  // namespace arcs
