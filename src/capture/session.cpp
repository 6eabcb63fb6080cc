/*
 * Grabs every monitor into a capture session, keeps it in the app's capture_session slot, and
 * turns the page's selections into crops and JSON. begin_capture_session closes the quick-access
 * and flash windows and grabs pixels into buffers from the shot buffer pool. It then lists
 * capturable windows, stores the session and shows the overlays. take_capture_session later moves
 * the session out, crop_from_session copies the selected rows, and read_device_rect and the *_json
 * functions convert between the page's JSON and these types.
 */
#include "capture/session.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <thread>

#include "app/app.hpp"
#include "app/windows/window_factory.hpp"
#include "base/command_error.hpp"
#include "base/json_read.hpp"
#include "base/log.hpp"

namespace morvane {

namespace {

constexpr std::string_view kFlash = "flash";
constexpr int kSettleMs = 150;

// The flash of a full-screen capture fades out by itself, but a capture within that time would show it.
void close_flash_window(App& app) {
  Shell& shell = app.shell();
  bool closed = false;
  shell.post_and_wait([&] {
    if (!shell.has_window(kFlash)) return;
    shell.close(kFlash);
    shell.sync_display();
    closed = true;
  });
  // The 150 ms wait happens only when a flash window was actually closed, so captures without a
  // flash are not delayed.
  if (closed) std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
}

Screen& screen_of(App& app) {
  // A missing screen facility fails with the same prefix as a failed monitor listing.
  if (!app.platform().screen) throw CommandError("failed to enumerate monitors: no screen facility");
  return *app.platform().screen;
}

}  // namespace

CaptureSession capture_all_monitors(App& app) {
  Screen& screen = screen_of(app);
  std::vector<MonitorDesc> monitors;
  try {
    monitors = screen.monitors();
  } catch (const std::exception& e) {
    throw CommandError(std::string("failed to enumerate monitors: ") + e.what());
  }
  trace_step("session: monitors listed");
  CaptureSession session;
  session.mode = CaptureMode::kArea;
  ShotBufferPool& buffers = *app.state().shot_buffers;
  for (const MonitorDesc& m : monitors) {
    RgbaImage image;
    // The product is taken in size_t, so 3840×2160 gives 33,177,600 bytes without 32-bit overflow.
    image.pixels = buffers.take(static_cast<std::size_t>(m.width) * m.height * 4);
    try {
      screen.capture_monitor_into(m.id, image);
    } catch (const std::exception& e) {
      throw CommandError(std::string("failed to capture monitor: ") + e.what());
    }
    // The monitor's size is the display mode's; the image must match it, since it is what gets cropped.
    MonitorShot shot{m, buffers.share(std::move(image.pixels))};
    // The check runs after sharing, on the buffer capture_monitor_into actually filled;
    // crop_from_session relies on this size.
    if (shot.rgba->size() != static_cast<std::size_t>(m.width) * m.height * 4)
      throw CommandError("failed to capture monitor: image of " + std::to_string(shot.rgba->size()) +
                         " bytes does not match the monitor's size");
    session.monitors.push_back(std::move(shot));
  }
  return session;
}

std::vector<WindowDesc> list_capture_windows(App& app) {
  if (!app.platform().screen) return {};
  std::vector<WindowDesc> windows;
  try {
    windows = app.platform().screen->capturable_windows();
  } catch (const std::exception&) {
    // A failed window listing is not an error: the session goes on with no windows.
    return {};
  }
  // Keeps only windows whose width and height are both at least kMinWindowSide.
  std::erase_if(windows, [](const WindowDesc& w) { return !(w.width >= kMinWindowSide && w.height >= kMinWindowSide); });
  return windows;
}

void close_transient_windows(App& app) {
  close_qao_window(app);
  close_flash_window(app);
}

void begin_capture_session(App& app, CaptureMode mode) {
  close_transient_windows(app);
  trace_step("session: transient windows closed");
  // A failed grab throws before the slot is written, so whatever session it held stays in place.
  CaptureSession session = capture_all_monitors(app);
  trace_step("session: screen grabbed");
  session.windows = list_capture_windows(app);
  trace_step("session: windows listed");
  session.mode = mode;
  std::vector<MonitorRect> rects;
  for (const MonitorShot& s : session.monitors) rects.push_back(s.monitor);
  // With no monitors, nothing is stored and no overlay is shown.
  if (rects.empty()) throw CommandError("no monitors found");
  {
    // Storing replaces any earlier session in the slot.
    auto slot = app.state().capture_session.lock();
    *slot = std::move(session);
  }
  show_capture_overlays(app, rects);
  note_ocr_capture(app, mode == CaptureMode::kOcr);
  // The scale as this capture's monitors were just read: a change the layout watch has not yet taken (its
  // quiet period) still reaches the windows this capture shows next.
  remake_stale_standby_windows(app, rects);
}

CaptureSession take_capture_session(App& app) {
  std::optional<CaptureSession> session;
  {
    auto slot = app.state().capture_session.lock();
    // The swap leaves the slot empty, so each session can be taken only once.
    session.swap(*slot);
  }
  if (!session) throw CommandError("no active capture session");
  return std::move(*session);
}

CropBox crop_box(std::uint32_t monitor_width, std::uint32_t monitor_height, std::uint32_t image_width,
                 std::uint32_t image_height, const DeviceRect& rect) {
  // One axis: the selection [start, start + length) intersected with [0, size), in 64 bits; a selection
  // entirely outside keeps the nearest pixel; at least 1 long.
  auto axis = [](std::int64_t start, std::uint32_t length, std::uint32_t size) {
    // Examples with size 100: start -10 and length 50 give (0, 40); start 150 and length 20 give
    // (99, 1); start 90 and length 0 give (90, 1).
    const std::int64_t last = size > 0 ? std::int64_t{size} - 1 : 0;
    const std::int64_t begin = std::clamp<std::int64_t>(start, 0, last);
    const std::int64_t end = std::min<std::int64_t>(start + std::int64_t{length}, size);
    return std::pair<std::uint32_t, std::uint32_t>(static_cast<std::uint32_t>(begin),
                                                   static_cast<std::uint32_t>(std::max<std::int64_t>(end - begin, 1)));
  };
  auto [x, w] = axis(rect.x, rect.width, monitor_width);
  auto [y, h] = axis(rect.y, rect.height, monitor_height);
  // Against the image itself (the same size as the monitor in a normal shot).
  x = std::min(x, image_width);
  w = std::min(w, image_width - x);
  y = std::min(y, image_height);
  h = std::min(h, image_height - y);
  return {x, y, w, h};
}

RgbaImage crop_from_session(const CaptureSession& session, std::uint32_t monitor_id, const DeviceRect& rect) {
  const MonitorShot* shot = find_monitor_shot(session, monitor_id);
  if (!shot) throw CommandError("monitor not found in session");
  // capture_all_monitors made sure the pixels match the monitor's size.
  const MonitorDesc& m = shot->monitor;
  // The monitor size is passed as the image size too, because the shot's pixels were checked to
  // match it.
  const CropBox box = crop_box(m.width, m.height, m.width, m.height, rect);
  RgbaImage out;
  out.width = box.width;
  out.height = box.height;
  out.pixels.resize(static_cast<std::size_t>(box.width) * box.height * 4);
  const std::size_t row = static_cast<std::size_t>(box.width) * 4;
  // Row r is copied from byte ((box.y + r) * m.width + box.x) * 4. With x 10, y 2 and width 100,
  // row 0 starts at byte 840.
  for (std::uint32_t r = 0; r < box.height; ++r)
    std::memcpy(out.pixels.data() + r * row,
                shot->rgba->data() + ((static_cast<std::size_t>(box.y) + r) * m.width + box.x) * 4, row);
  return out;
}

DeviceRect read_device_rect(const Json& value) {
  DeviceRect r;
  // The array form is [x, y, width, height]. x and y are read as signed 32-bit and the sizes as
  // unsigned, in both forms.
  if (value.is_array()) {
    if (value.size() != 4)
      throw ConversionError("invalid length " + std::to_string(value.size()) + ", expected 4 elements");
    r.x = json_read::i32(value[0]);
    r.y = json_read::i32(value[1]);
    r.width = json_read::u32(value[2]);
    r.height = json_read::u32(value[3]);
    return r;
  }
  const Json& obj = json_read::object(value);
  r.x = json_read::i32(json_read::field(obj, "x"));
  r.y = json_read::i32(json_read::field(obj, "y"));
  r.width = json_read::u32(json_read::field(obj, "width"));
  r.height = json_read::u32(json_read::field(obj, "height"));
  return r;
}

// Goes through the shortest decimal text of the float, so 1.1f becomes 1.1 in JSON rather than
// 1.100000023841858. If to_chars fails, the value is simply widened.
double json_float(float value) {
  char text[32] = {};
  auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  double out = value;
  if (ec == std::errc()) std::from_chars(text, end, out);
  return out;
}

Json monitor_info_json(const MonitorShot& shot) {
  const MonitorDesc& m = shot.monitor;
  Json j = Json::object();
  j["id"] = m.id;
  j["x"] = m.x;
  j["y"] = m.y;
  j["width"] = m.width;
  j["height"] = m.height;
  j["scaleFactor"] = json_float(m.scale_factor);
  j["isPrimary"] = m.is_primary;
  return j;
}

Json window_info_json(const WindowDesc& w) {
  Json j = Json::object();
  j["id"] = static_cast<std::uint32_t>(w.id);  // window ids are 32-bit on this display
  j["title"] = w.title;
  j["x"] = w.x;
  j["y"] = w.y;
  j["width"] = w.width;
  j["height"] = w.height;
  return j;
}

Json capture_session_view(const CaptureSession& session) {
  Json monitors = Json::array(), windows = Json::array();
  for (const auto& s : session.monitors) monitors.push_back(monitor_info_json(s));
  for (const auto& w : session.windows) windows.push_back(window_info_json(w));
  Json j = Json::object();
  j["monitors"] = std::move(monitors);
  j["windows"] = std::move(windows);
  // The mode is written as capture_mode_text gives it, so the page can tell an area session from
  // an OCR one.
  j["mode"] = capture_mode_text(session.mode);
  return j;
}

}  // namespace morvane
