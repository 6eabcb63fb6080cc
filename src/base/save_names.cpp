/*
 * Appends the chosen filter's first extension to a save-dialog path unless the file name already
 * ends in an extension that some offered filter lists. Only the part after the last slash is
 * examined, and both sides are lower-cased before they are compared.
 */
#include "base/save_names.hpp"

#include <algorithm>
#include <cctype>

namespace morvane {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The text after the file name's last dot, lower-cased; empty for none or for a name that is all extension.
std::string extension_of(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) return "";
  return lower(name.substr(dot + 1));
}

}  // namespace

std::string add_missing_extension(std::string_view path, const std::vector<std::string>& chosen_extensions,
                                  const std::vector<std::vector<std::string>>& offered_extensions) {
  // An empty first chosen extension counts as none, so a lone dot is never appended.
  if (chosen_extensions.empty() || chosen_extensions.front().empty()) return std::string(path);
  const std::string ext = extension_of(path);
  if (!ext.empty()) {
    for (const auto& filter : offered_extensions)
      for (const auto& offered : filter)
        if (lower(offered) == ext) return std::string(path);
  }
  // The chosen extension is appended with its case as given; lower-casing applies only to the
  // comparison above.
  return std::string(path) + "." + chosen_extensions.front();
}

}  // namespace morvane
