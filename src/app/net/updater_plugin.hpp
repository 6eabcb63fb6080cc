#pragma once
// plugin:updater|check and plugin:updater|download_and_install (docs/bridge.md, docs/updates.md).
#include <filesystem>
#include <string>

namespace morvane {

class App;

// `executable` is the file an install replaces; `ca_file` replaces the system's certificates (tests only).
void register_updater_plugin(App& app, std::filesystem::path executable, std::string ca_file = "");

}  // namespace morvane
