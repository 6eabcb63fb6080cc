#pragma once
// plugin:updater|check and plugin:updater|download_and_install (docs/bridge.md, docs/updates.md).
#include <filesystem>
#include <string>

namespace morvane {

class App;

// `executable` is the file an install replaces; `ca_file` replaces the system's certificates and `dpkg_info`
// the package database's info folder (tests only).
void register_updater_plugin(App& app, std::filesystem::path executable, std::string ca_file = "",
                             std::filesystem::path dpkg_info = "/var/lib/dpkg/info");

}  // namespace morvane
