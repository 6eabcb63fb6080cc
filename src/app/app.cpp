/*
 * Stores what the constructor is given and derives the data folder and its settings store from the
 * desktop service.
 */
#include "app/app.hpp"

namespace morvane {

App::App(Platform platform, TaskPool& tasks, std::vector<std::string> args, AppConfig config)
    : platform_(platform), tasks_(tasks), args_(std::move(args)), config_(std::move(config)) {}

std::optional<std::filesystem::path> App::data_dir() {
  if (!platform_.desktop) return std::nullopt;
  auto base = platform_.desktop->user_data_dir();
  // A missing desktop, an unknown user data folder and an empty one all give nullopt, so no
  // relative data folder is built.
  if (!base || base->empty()) return std::nullopt;
  return *base / config_.identifier;
}

std::shared_ptr<KvStore> App::settings_store() {
  auto dir = data_dir();
  if (!dir) return nullptr;
  return stores_.open(*dir / "settings.json");
}

}  // namespace morvane
