#include "app/app.hpp"

#include <cstdlib>

namespace morvane {

AppConfig AppConfig::from_environment() {
  AppConfig c;
  auto env = [](const char* name) {
    const char* v = std::getenv(name);
    return std::string(v ? v : "");
  };
  c.update_endpoint = env("MORVANE_UPDATE_ENDPOINT");
  c.update_public_key = env("MORVANE_UPDATE_PUBKEY");
  c.analytics_app_key = env("MORVANE_ANALYTICS_KEY");
  c.analytics_endpoint = env("MORVANE_ANALYTICS_ENDPOINT");
  return c;
}

App::App(Platform platform, TaskPool& tasks, std::vector<std::string> args, AppConfig config)
    : platform_(platform), tasks_(tasks), args_(std::move(args)), config_(std::move(config)) {}

std::optional<std::filesystem::path> App::data_dir() {
  if (!platform_.desktop) return std::nullopt;
  auto base = platform_.desktop->user_data_dir();
  if (!base || base->empty()) return std::nullopt;
  return *base / config_.identifier;
}

std::shared_ptr<KvStore> App::settings_store() {
  auto dir = data_dir();
  if (!dir) return nullptr;
  return stores_.open(*dir / "settings.json");
}

}  // namespace morvane
