/*
 * Implements Screen for X11 around one lazily opened Connection and the Grabber built on it, both
 * guarded by mutex_. Every public method that touches them takes the lock and goes through
 * connection_locked, which rebuilds both when the server has dropped the connection. Monitor
 * geometry is read anew on each call with the current desktop scale, so a capture looks its
 * monitor up by id every time. Grabbers, cursor sources and the layout watch get connections of
 * their own from the display name.
 */
#include "platform/linux/x11_screen.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "base/log.hpp"
#include "platform/linux/x11_connection.hpp"
#include "platform/linux/x11_cursor.hpp"
#include "platform/linux/x11_grabber.hpp"
#include "platform/linux/x11_monitors.hpp"
#include "platform/linux/x11_scale.hpp"
#include "platform/linux/x11_windows.hpp"

namespace morvane::x11 {

namespace {

float read_scale(Connection& conn) {
  return static_cast<float>(desktop_scale(read_scale_sources(conn.get(), conn.root(), conn.screen_number())).scale);
}

// Half-open bounds in 64 bits, so x + width cannot overflow: a monitor at x 1920 with width 1920
// holds x 1920 to 3839 but not 3840.
bool contains(const MonitorDesc& m, std::int64_t x, std::int64_t y) {
  return x >= m.x && y >= m.y && x < static_cast<std::int64_t>(m.x) + m.width &&
         y < static_cast<std::int64_t>(m.y) + m.height;
}

}  // namespace

LinuxScreen::LinuxScreen(std::string display) : display_(std::move(display)) {}
LinuxScreen::~LinuxScreen() = default;

Connection& LinuxScreen::connection_locked() {
  // The grabber is built on *conn_, so it is destroyed before the connection it uses.
  if (conn_ && conn_->broken()) {
    grabber_.reset();
    conn_.reset();
  }
  if (!conn_) {
    conn_ = std::make_unique<Connection>(display_.empty() ? nullptr : display_.c_str());
    grabber_ = std::make_unique<Grabber>(*conn_);
    // The shared-memory switch survives reconnection by being applied again to each new grabber.
    if (shm_disabled_) grabber_->disable_shared_memory();
  }
  return *conn_;
}

std::vector<MonitorDesc> LinuxScreen::monitors_locked() {
  Connection& conn = connection_locked();
  return read_monitors(conn, read_scale(conn));
}

std::vector<MonitorDesc> LinuxScreen::monitors() {
  std::lock_guard<std::mutex> l(mutex_);
  return monitors_locked();
}

// monitors() takes the lock itself, so this method and monitor_at must not hold mutex_; read
// errors are logged and give nullopt.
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
    // The first monitor in the returned order that holds the point wins.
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
    // A pointer on another screen of the display gives no usable root position.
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
    // grabber_ exists here because monitors_locked went through connection_locked.
    grabber_->grab(m.x, m.y, m.width, m.height, out);
    return;
  }
  throw std::runtime_error("monitor " + std::to_string(monitor_id) + " not found");
}

void LinuxScreen::prepare_monitor_captures() {
  std::lock_guard<std::mutex> l(mutex_);
  try {
    std::uint32_t width = 0, height = 0;
    // The grabber is sized for the largest width and the largest height, taken separately:
    // monitors of 1920x1200 and 2560x1080 give 2560x1200.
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

void LinuxScreen::watch_monitors(std::function<void()> changed) {
  std::lock_guard<std::mutex> l(mutex_);
  // The previous watch is dropped first, so a failed replacement leaves no watch running.
  watch_.reset();
  try {
    watch_ = std::make_unique<LayoutWatch>(display_.empty() ? nullptr : display_.c_str(), std::move(changed));
  } catch (const std::exception& e) {
    log_line("screen", std::string("monitor changes not watched: ") + e.what());
  }
}

void LinuxScreen::disable_shared_memory() {
  std::lock_guard<std::mutex> l(mutex_);
  shm_disabled_ = true;
  if (grabber_) grabber_->disable_shared_memory();
}

bool LinuxScreen::using_shared_memory() {
  std::lock_guard<std::mutex> l(mutex_);
  // Called only so that grabber_ exists before it is asked.
  connection_locked();
  return grabber_->using_shared_memory();
}

}  // namespace morvane::x11
