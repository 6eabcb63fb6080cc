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
#include <vector>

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

  // The recording has started and ffmpeg has opened its temporary output in `temp` (it does so once it has
  // read the first frame): from then on the video runs.
  bool wait_until_encoding(const std::filesystem::path& temp) {
    using namespace std::chrono_literals;
    const auto opened = [&] {
      std::error_code ec;
      for (const auto& e : std::filesystem::directory_iterator(temp, ec))
        if (e.path().extension() == ".mkv") return true;
      return false;
    };
    return wait_for([this] { return has_event("video-recording-started"); }, 20s) && wait_for(opened, 20s);
  }
  // The files in the captures folder of a recording that was saved with nothing to tell the user.
  std::vector<std::filesystem::path> saved_without_notices() {
    for (const auto& e : f.fake.shell.events()) {
      EXPECT_NE(e.event, "recording-error") << e.payload.dump();
      EXPECT_NE(e.event, "recording-warning") << e.payload.dump();
    }
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(captures)) files.push_back(e.path());
    return files;
  }

  AppFixture f;
  x11::LinuxScreen screen;
  Router router{f.app, command_table()};
  std::filesystem::path captures;
};

}  // namespace morvane::test
