/*
 * Lists the path spellings a history row may hold for one capture, in first-seen order with empty
 * and repeated spellings dropped. The save location counts only after realpath resolves it to the
 * capture's own folder, so a linked folder matches the canonical parent.
 */
#include "history/recorded_paths.hpp"

#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace morvane {

namespace {

std::optional<std::filesystem::path> canonical_or_none(const std::filesystem::path& path) {
  // realpath with a null buffer allocates the result, which the unique_ptr frees; a path that does
  // not exist or cannot be resolved gives nullopt.
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
  if (!resolved) return std::nullopt;
  return std::filesystem::path(resolved.get());
}

}  // namespace

std::vector<std::string> recorded_spellings(std::string_view request, const std::filesystem::path& canonical,
                                            const std::filesystem::path& save_location) {
  std::vector<std::string> out;
  const auto add = [&out](std::string path) {
    if (!path.empty() && std::find(out.begin(), out.end(), path) == out.end()) out.push_back(std::move(path));
  };
  add(std::string(request));
  add(canonical.string());
  const std::filesystem::path name = canonical.filename();
  if (!name.empty() && !save_location.empty()) {
    // Only a save location that is the capture's folder by another name: any other names another file.
    const std::optional<std::filesystem::path> folder = canonical_or_none(save_location / "");
    // For example, a save location /home/u/Shots linked to /data/shots and a capture at
    // /data/shots/a.png add /home/u/Shots/a.png.
    if (folder && *folder == canonical.parent_path()) add((save_location / name).string());
  }
  return out;
}

}  // namespace morvane
