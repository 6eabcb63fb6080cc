#pragma once
// The app of a recording test on a real X server: the fake platform with that server's screen, a real history
// database, captures saved into a folder of the test's, and the router answering the pages' calls.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/router.hpp"
#include "control/command_table.hpp"
#include "history/db.hpp"
#include "platform/linux/x11_screen.hpp"
#include "unit/app/app_fixture.hpp"

namespace morvane::test {

struct RecordingFixture : ::testing::Test {
  explicit RecordingFixture(const std::string& display) : screen(display) {
    f.app.platform().screen = &screen;
    DbResult<Db> opened = db_open(f.data_dir());
    if (!opened) throw std::runtime_error(opened.error());
    f.app.state().db = std::make_shared<Guarded<Db>>(std::in_place, std::move(opened.value()));
    captures = f.fake.root / "captures";
    f.app.settings_store()->set("saveLocation", captures.string());
    f.fake.shell.set_invoke_handler([this](Invocation&& inv) { return router.handle(std::move(inv)); });
  }

  // Calls a command as the capture page would and fails the test on a rejection or no answer.
  void call_ok(const std::string& name, Json args = Json::object()) {
    auto reply = f.fake.shell.invoke(name, std::move(args), "capture-1");
    ASSERT_TRUE(reply->wait(20000)) << name;
    ASSERT_FALSE(reply->rejection()) << name << ": " << *reply->rejection();
  }
  bool has_event(const std::string& name) {
    for (const auto& e : f.fake.shell.event_names())
      if (e == name) return true;
    return false;
  }
  bool wait_for(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  AppFixture f;
  x11::LinuxScreen screen;
  Router router{f.app, command_table()};
  std::filesystem::path captures;
};

}  // namespace morvane::test
