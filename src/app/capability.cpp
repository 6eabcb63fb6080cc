/*
 * Answers the capability check by linear search: an exact match against the fixed label list
 * first, then a prefix match against the two family prefixes. Any other label is refused.
 */
#include "app/capability.hpp"

namespace morvane {

namespace {
constexpr std::string_view kExactLabels[] = {
    "annotate",      "background", "capture",         "colorpicker",  "flash",         "gif-border",
    "gif-controls",  "main",       "ocr",             "qao",          "scroll-border", "scroll-controls",
    "settings",      "video-border", "video-controls",
};
constexpr std::string_view kLabelPrefixes[] = {"capture-", "pin-"};
}  // namespace

bool window_has_capability(std::string_view label) {
  for (std::string_view exact : kExactLabels)
    if (label == exact) return true;
  // A bare prefix matches too, so "pin-" with nothing after it passes.
  for (std::string_view prefix : kLabelPrefixes)
    if (label.starts_with(prefix)) return true;
  return false;
}

}  // namespace morvane
