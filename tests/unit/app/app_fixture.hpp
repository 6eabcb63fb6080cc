#pragma once
// An App on the fake platform, with a real settings file in a temporary data folder.
#include <fstream>

#include "app/app.hpp"
#include "fake_platform.hpp"

namespace morvane::test {

struct AppFixture {
  explicit AppFixture(std::vector<std::string> args = {"morvane"})
      : tasks(4), app(fake.platform(), tasks, std::move(args)) {}

  std::filesystem::path data_dir() { return *app.data_dir(); }
  std::filesystem::path settings_path() { return data_dir() / "settings.json"; }
  void write_settings(const std::string& text) {
    std::filesystem::create_directories(data_dir());
    std::ofstream(settings_path(), std::ios::trunc) << text;
  }

  // setup_app starts detached threads that use the App for the rest of the process, as in the program,
  // where the App is never destroyed; a test that runs it takes a fixture that is never destroyed either.
  static AppFixture& for_process(std::vector<std::string> args = {"morvane"}) {
    static std::vector<AppFixture*> kept;  // reachable to the end, so leak checkers stay quiet
    kept.push_back(new AppFixture(std::move(args)));
    return *kept.back();
  }

  fake::FakePlatform fake;
  TaskPool tasks;
  App app;
};

}  // namespace morvane::test
