#pragma once
// What the application data folder keeps beside each capture: its thumbnail (thumbs/<capture's file name>,
// written by capture/register) and the annotation editor's project (projects/<capture's file name>.morvane).
// Here so that the history (which removes a deleted capture's project), the capture registration and the
// editor commands all name the same files without reaching into each other.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace morvane {

class App;

// The data folder; throws CommandError "no app data dir: the desktop names no data folder".
std::filesystem::path app_data_dir(App& app);

// The last component of a path as text; none for "", ".", ".." and a path that ends in "/".
std::optional<std::string> file_name_of(std::string_view path);

// <data>/projects/<file name of the capture>.morvane, the name with invalid UTF-8 repaired. Throws
// CommandError "bad capture path" or "no app data dir: ...".
std::filesystem::path project_path(App& app, std::string_view capture_path);
// Removes the capture's project file. None to remove (no data folder, a path without a file name, no
// project saved) is no failure; any other names the file and the system's cause.
Result<> remove_project_file(App& app, std::string_view capture_path);

}  // namespace morvane
