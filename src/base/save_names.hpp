#pragma once
// File names typed into a save dialog. A dialog that does not add the chosen filter's extension itself
// would hand back "Screenshot copy" for a PNG: the capture actions refuse a destination without an allowed
// extension, so the name gets one here.
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

// The path with "." + the chosen filter's first extension appended, unless its file name already ends in
// an extension of any offered filter (compared without regard to case). A name that ends in something
// else ("09.26.53", "notes.txt") counts as having none. No chosen extension: the path unchanged.
std::string add_missing_extension(std::string_view path, const std::vector<std::string>& chosen_extensions,
                                  const std::vector<std::vector<std::string>>& offered_extensions);

}  // namespace morvane
