#pragma once
// An App on the fake platform with a real history database, a captures folder of its own, the command
// router, and monitors whose pixels are known.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/router.hpp"
#include "control/command_table.hpp"
#include "history/db.hpp"
#include "unit/app/app_fixture.hpp"

namespace morvane::test {

// The pixel a fake monitor shows at (x, y): distinct per monitor id and position.
inline std::array<std::uint8_t, 4> monitor_pixel(std::uint32_t id, std::uint32_t x, std::uint32_t y) {
  return {static_cast<std::uint8_t>(x * 7 + id), static_cast<std::uint8_t>(y * 3), static_cast<std::uint8_t>(id * 40),
          255};
}

struct CaptureFixture : ::testing::Test, AppFixture {
  CaptureFixture() {
    DbResult<Db> opened = db_open(data_dir());
    if (!opened) throw std::runtime_error(opened.error());
    app.state().db = std::make_shared<Guarded<Db>>(std::in_place, std::move(opened.value()));
    captures_dir = fake.root / "captures";
    settings("{}");
    fake.shell.set_invoke_handler([this](Invocation&& inv) { return router.handle(std::move(inv)); });
    set_monitors({{1, 0, 0, 64, 48, 1.0f, true}});
  }

  // Sets the keys (and saveLocation) in the shared settings store, as the settings page does.
  void settings(const std::string& json_object) {
    auto store = app.settings_store();
    const Json values = Json::parse(json_object);
    for (const auto& [key, value] : values.items()) store->set(key, value);
    store->set("saveLocation", captures_dir.string());
  }

  void set_monitors(const std::vector<MonitorDesc>& monitors) {
    std::lock_guard<std::mutex> l(fake.screen.mutex);
    fake.screen.monitor_list = monitors;
    fake.screen.pixels.clear();
    for (const auto& m : monitors) {
      RgbaImage img{m.width, m.height, std::vector<std::uint8_t>(std::size_t{m.width} * m.height * 4)};
      for (std::uint32_t y = 0; y < m.height; ++y)
        for (std::uint32_t x = 0; x < m.width; ++x) {
          const auto p = monitor_pixel(m.id, x, y);
          std::copy(p.begin(), p.end(), img.pixels.begin() + (std::size_t{y} * m.width + x) * 4);
        }
      fake.screen.pixels[m.id] = std::move(img);
    }
  }

  // Calls a command as a page would and waits for its answer.
  std::shared_ptr<fake::RecordingReply> call(const std::string& name, Json args = Json::object()) {
    auto reply = fake.shell.invoke(name, std::move(args), "capture-1");
    EXPECT_TRUE(reply->wait()) << name;
    return reply;
  }
  Json ok(const std::string& name, Json args = Json::object()) {
    auto reply = call(name, std::move(args));
    EXPECT_FALSE(reply->rejection().has_value()) << name << ": " << reply->rejection().value_or("");
    return reply->json_value().value_or(Json("no json"));
  }
  std::string error(const std::string& name, Json args = Json::object()) {
    return call(name, std::move(args))->rejection().value_or("no error");
  }

  std::vector<HistoryEntry> rows() {
    auto db = app.state().db->lock();
    auto listed = db_list(*db, std::nullopt, std::nullopt, std::nullopt);
    if (!listed) throw std::runtime_error(listed.error());
    return listed.value();
  }

  std::vector<std::filesystem::path> capture_files() {
    std::vector<std::filesystem::path> out;
    if (!std::filesystem::exists(captures_dir)) return out;
    for (const auto& e : std::filesystem::directory_iterator(captures_dir)) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
  }

  bool has_op(const std::string& op) {
    for (const auto& o : fake.shell.ops())
      if (o == op) return true;
    return false;
  }

  std::filesystem::path captures_dir;
  Router router{app, command_table()};
};

}  // namespace morvane::test
