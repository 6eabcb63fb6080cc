#pragma once
// The process plugin: restart (after an update) and exit, both after the history checkpoint.
#include <filesystem>

namespace morvane {

class App;

// `executable` is the program's path as resolved at start-up: an update replaces that file, and the
// restart must start the new one rather than the running image.
void register_process_plugin(App& app, std::filesystem::path executable);

}  // namespace morvane
