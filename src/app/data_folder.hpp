#pragma once
// The application data folder holds the history, the settings and a thumbnail of every capture: it is
// this user's alone.
#include <filesystem>

#include "base/result.hpp"

namespace morvane {

// Creates the folder mode 0700 (missing parents too), or takes group and other access away from an
// existing folder of this user's. A link is left as it is: whoever made it chose its target.
Result<> prepare_data_folder(const std::filesystem::path& folder);

}  // namespace morvane
