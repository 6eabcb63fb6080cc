#pragma once
// The application handle: what every command, hotkey action and long-running thread works with. It lives
// for the whole process (the process ends by _exit), so threads hold a reference to it.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/config.hpp"
#include "app/kv_store.hpp"
#include "app/state.hpp"
#include "base/task_pool.hpp"
#include "platform/platform.hpp"

namespace morvane {

class App {
 public:
  App(Platform platform, TaskPool& tasks, std::vector<std::string> args, AppConfig config = {});

  Platform& platform() { return platform_; }
  Shell& shell() { return *platform_.shell; }
  State& state() { return state_; }
  TaskPool& tasks() { return tasks_; }
  StoreRegistry& stores() { return stores_; }
  const AppConfig& config() const { return config_; }
  const std::vector<std::string>& args() const { return args_; }

  // $XDG_DATA_HOME/com.kelto.morvane; nullopt when the desktop cannot tell.
  std::optional<std::filesystem::path> data_dir();
  // The one "settings.json" store of the data folder; null when the folder cannot be resolved.
  std::shared_ptr<KvStore> settings_store();

 private:
  Platform platform_;
  TaskPool& tasks_;
  std::vector<std::string> args_;
  AppConfig config_;
  State state_;
  StoreRegistry stores_;
};

}  // namespace morvane
