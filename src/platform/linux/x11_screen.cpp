#include "platform/linux/x11_screen.hpp"

#include <xcb/randr.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "base/log.hpp"
#include "platform/linux/x11_connection.hpp"
#include "platform/linux/x11_cursor.hpp"
#include "platform/linux/x11_grabber.hpp"
#include "platform/linux/x11_scale.hpp"
#include "platform/linux/x11_windows.hpp"

namespace morvane::x11 {

namespace {

float read_scale(Connection& conn) {
  return static_cast<float>(desktop_scale(read_scale_sources(conn.get(), conn.root(), conn.screen_number())).scale);
}

bool contains(const MonitorDesc& m, std::int64_t x, std::int64_t y) {
  return x >= m.x && y >= m.y && x < static_cast<std::int64_t>(m.x) + m.width &&
         y < static_cast<std::int64_t>(m.y) + m.height;
}

}  // namespace

LinuxScreen::LinuxScreen(std::string display) : display_(std::move(display)) {}
LinuxScreen::~LinuxScreen() = default;

Connection& LinuxScreen::connection_locked() {
  if (conn_ && conn_->broken()) {
    grabber_.reset();
    conn_.reset();
  }
  if (!conn_) {
    conn_ = std::make_unique<Connection>(display_.empty() ? nullptr : display_.c_str());
    grabber_ = std::make_unique<Grabber>(*conn_);
    if (shm_disabled_) grabber_->disable_shared_memory();
  }
  return *conn_;
}

std::vector<MonitorDesc> LinuxScreen::monitors_locked() {
  Connection& conn = connection_locked();
  const float scale = read_scale(conn);
  std::vector<MonitorDesc> out;

  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn.get(), &xcb_randr_id);
  if (ext && ext->present) {
    auto version = wrap(xcb_randr_query_version_reply(conn.get(), xcb_randr_query_version(conn.get(), 1, 5), nullptr));
    if (version && (version->major_version > 1 || version->minor_version >= 5)) {
      xcb_generic_error_t* error = nullptr;
      auto reply = wrap(
          xcb_randr_get_monitors_reply(conn.get(), xcb_randr_get_monitors(conn.get(), conn.root(), 1), &error));
      if (!reply) {
        const std::string cause = error_text(error);
        std::free(error);
        if (conn.broken()) throw std::runtime_error("display connection lost");
        throw std::runtime_error("RandR monitor query failed: " + cause);
      }
      for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem;
           xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t* m = it.data;
        if (m->width == 0 || m->height == 0) continue;
        out.push_back({m->name, m->x, m->y, m->width, m->height, scale, m->primary != 0});
      }
    }
  }
  if (conn.broken()) throw std::runtime_error("display connection lost");
  if (out.empty()) {
    // No RandR 1.5: the whole screen is one monitor, named by its root window.
    const xcb_screen_t* s = conn.screen();
    out.push_back({s->root, 0, 0, s->width_in_pixels, s->height_in_pixels, scale, true});
  }
  bool seen_primary = false;
  for (auto& m : out) {
    if (m.is_primary && seen_primary) m.is_primary = false;
    seen_primary = seen_primary || m.is_primary;
  }
  if (!seen_primary) out.front().is_primary = true;
  return out;
}

std::vector<MonitorDesc> LinuxScreen::monitors() {
  std::lock_guard<std::mutex> l(mutex_);
  return monitors_locked();
}

std::optional<MonitorDesc> LinuxScreen::primary_monitor() {
  try {
    for (const auto& m : monitors())
      if (m.is_primary) return m;
  } catch (const std::exception& e) {
    log_line("screen", std::string("monitors not read: ") + e.what());
  }
  return std::nullopt;
}

std::optional<MonitorDesc> LinuxScreen::monitor_at(std::int32_t x, std::int32_t y) {
  try {
    for (const auto& m : monitors())
      if (contains(m, x, y)) return m;
  } catch (const std::exception& e) {
    log_line("screen", std::string("monitors not read: ") + e.what());
  }
  return std::nullopt;
}

std::optional<std::pair<std::int32_t, std::int32_t>> LinuxScreen::cursor_position() {
  std::lock_guard<std::mutex> l(mutex_);
  try {
    Connection& conn = connection_locked();
    auto reply = wrap(xcb_query_pointer_reply(conn.get(), xcb_query_pointer(conn.get(), conn.root()), nullptr));
    if (!reply || !reply->same_screen) return std::nullopt;
    return std::make_pair<std::int32_t, std::int32_t>(reply->root_x, reply->root_y);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

RgbaImage LinuxScreen::capture_monitor(std::uint32_t monitor_id) {
  RgbaImage out;
  capture_monitor_into(monitor_id, out);
  return out;
}

void LinuxScreen::capture_monitor_into(std::uint32_t monitor_id, RgbaImage& out) {
  std::lock_guard<std::mutex> l(mutex_);
  for (const auto& m : monitors_locked()) {
    if (m.id != monitor_id) continue;
    grabber_->grab(m.x, m.y, m.width, m.height, out);
    return;
  }
  throw std::runtime_error("monitor " + std::to_string(monitor_id) + " not found");
}

void LinuxScreen::prepare_monitor_captures() {
  std::lock_guard<std::mutex> l(mutex_);
  try {
    std::uint32_t width = 0, height = 0;
    for (const auto& m : monitors_locked()) {
      width = std::max(width, m.width);
      height = std::max(height, m.height);
    }
    grabber_->prepare(width, height);
  } catch (const std::exception&) {
    // The first capture meets the same failure and reports it.
  }
}

std::vector<WindowDesc> LinuxScreen::capturable_windows() {
  std::lock_guard<std::mutex> l(mutex_);
  try {
    return list_windows(connection_locked());
  } catch (const std::exception&) {
    return {};
  }
}

std::unique_ptr<ScreenGrabber> LinuxScreen::open_grabber() {
  return std::make_unique<OwnGrabber>(display_.empty() ? nullptr : display_.c_str());
}

std::unique_ptr<CursorSource> LinuxScreen::open_cursor_source() {
  return std::make_unique<XfixesCursorSource>(display_.empty() ? nullptr : display_.c_str());
}

void LinuxScreen::disable_shared_memory() {
  std::lock_guard<std::mutex> l(mutex_);
  shm_disabled_ = true;
  if (grabber_) grabber_->disable_shared_memory();
}

bool LinuxScreen::using_shared_memory() {
  std::lock_guard<std::mutex> l(mutex_);
  connection_locked();
  return grabber_->using_shared_memory();
}

}  // namespace morvane::x11
