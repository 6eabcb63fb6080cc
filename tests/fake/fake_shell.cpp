/*
 * Keeps an in-memory model of windows, frames, emitted events and plugin operations behind one
 * mutex, and records each shell call as a text op that tests read back through ops(). Window calls
 * mostly log first and then act through with_window, which finds the labelled window under the
 * lock and reports whether it existed, so a call on a missing window is still logged but returns
 * false. Handlers supplied by the code under test are called with the lock released.
 * RecordingReply captures the first answer to an invocation and lets a test wait for it.
 */
#include "fake_shell.hpp"

#include <cstdio>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace morvane::fake {

void RecordingReply::json(const Json& value) {
  std::lock_guard<std::mutex> l(mutex_);
  // Only the first answer is stored, but answers_ counts them all, so a test can spot a reply
  // answered twice through answers(); notify_all wakes any wait().
  if (answers_++ == 0) json_ = value;
  cv_.notify_all();
}
void RecordingReply::bytes(SharedBytes data) {
  std::lock_guard<std::mutex> l(mutex_);
  // A null buffer is stored as an empty vector and still counts as an answer.
  if (answers_++ == 0) bytes_ = data ? *data : std::vector<std::uint8_t>{};
  cv_.notify_all();
}
void RecordingReply::reject(const std::string& text) {
  std::lock_guard<std::mutex> l(mutex_);
  if (answers_++ == 0) rejection_ = text;
  cv_.notify_all();
}
bool RecordingReply::answered() const {
  std::lock_guard<std::mutex> l(mutex_);
  return answers_ > 0;
}
int RecordingReply::answers() const {
  std::lock_guard<std::mutex> l(mutex_);
  return answers_;
}
std::optional<Json> RecordingReply::json_value() const {
  std::lock_guard<std::mutex> l(mutex_);
  return json_;
}
std::optional<std::vector<std::uint8_t>> RecordingReply::bytes_value() const {
  std::lock_guard<std::mutex> l(mutex_);
  return bytes_;
}
std::optional<std::string> RecordingReply::rejection() const {
  std::lock_guard<std::mutex> l(mutex_);
  return rejection_;
}
bool RecordingReply::wait(int timeout_ms) const {
  std::unique_lock<std::mutex> l(mutex_);
  // The predicate makes an answer given before the wait started return true at once and ignores
  // spurious wakeups; false means the timeout passed unanswered.
  return cv_.wait_for(l, std::chrono::milliseconds(timeout_ms), [this] { return answers_ > 0; });
}


// Takes mutex_ itself, so no caller may hold it when calling record.
void FakeShell::record(std::string op) {
  std::lock_guard<std::mutex> l(mutex_);
  ops_.push_back(std::move(op));
}

bool FakeShell::create_window(const WindowSpec& spec) { return build_window(spec).ok(); }

Result<> FakeShell::build_window(const WindowSpec& spec) {
  // The delay is slept before the lock is taken, so other threads can act while a build is
  // stalled.
  if (int delay = build_delay_ms.load(); delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  {
    std::lock_guard<std::mutex> l(mutex_);
    // An injected failure is checked before the duplicate-label case; both log "create-failed" and
    // leave windows_ unchanged.
    if (auto f = build_failures_.find(spec.label); f != build_failures_.end()) {
      ops_.push_back("create-failed " + spec.label);
      return window_build_failure(spec, f->second);
    }
    if (windows_.count(spec.label)) {
      ops_.push_back("create-failed " + spec.label);
      return window_build_failure(spec, "a window labelled " + spec.label + " already exists");
    }
    FakeWindow w;
    w.spec = spec;
    w.visible = spec.visible;
    // A spec without x or y is placed at 0 on that axis.
    w.position = {static_cast<std::int32_t>(spec.x.value_or(0)), static_cast<std::int32_t>(spec.y.value_or(0))};
    w.size = {static_cast<std::uint32_t>(spec.width), static_cast<std::uint32_t>(spec.height)};
    windows_.emplace(spec.label, std::move(w));
  }
  // Recorded after the locked block closes, since record locks the same non-recursive mutex.
  record("create " + spec.label);
  // Called with the lock released so the handler can call back into the shell.
  if (spec.visible && on_shown) on_shown(spec.label);
  return {};
}

bool FakeShell::has_window(std::string_view label) {
  std::lock_guard<std::mutex> l(mutex_);
  return windows_.find(label) != windows_.end();
}

std::vector<std::string> FakeShell::window_labels() {
  std::lock_guard<std::mutex> l(mutex_);
  std::vector<std::string> out;
  for (const auto& [k, v] : windows_) out.push_back(k);
  return out;
}

namespace {
// Runs f on the named window under the lock and returns whether it was found; f must not call
// locking members of the shell.
template <class F>
bool with_window(std::mutex& m, std::map<std::string, FakeWindow, std::less<>>& windows, std::string_view label, F f) {
  std::lock_guard<std::mutex> l(m);
  auto it = windows.find(label);
  if (it == windows.end()) return false;
  f(it->second);
  return true;
}
}  // namespace

bool FakeShell::show(std::string_view label) {
  // Logged before the lookup, so a show of a missing window still appears in ops and returns
  // false.
  record("show " + std::string(label));
  {
    std::lock_guard<std::mutex> l(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return false;
    // A refused label reports success but stays hidden and on_shown is not called.
    for (const auto& u : unshowable_)
      if (u == label) return true;
    it->second.visible = true;
  }
  if (on_shown) on_shown(label);
  return true;
}
bool FakeShell::hide(std::string_view label) {
  record("hide " + std::string(label));
  return with_window(mutex_, windows_, label, [](FakeWindow& w) { w.visible = false; });
}
bool FakeShell::hide_to_standby(std::string_view label) {
  record("hide to standby " + std::string(label));
  // True only when the window was visible and its spec asked for drawing ahead; a missing window
  // gives false.
  bool drawn = false;
  with_window(mutex_, windows_, label, [&](FakeWindow& w) {
    drawn = w.visible && w.spec.draw_ahead;
    w.visible = false;
  });
  return drawn;
}
bool FakeShell::close(std::string_view label) {
  record("close " + std::string(label));
  std::lock_guard<std::mutex> l(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return false;
  windows_.erase(it);
  return true;
}
bool FakeShell::focus(std::string_view label) {
  // Only checks that the window exists; no focus state is kept.
  record("focus " + std::string(label));
  return has_window(label);
}
bool FakeShell::unminimize(std::string_view label) {
  record("unminimize " + std::string(label));
  return with_window(mutex_, windows_, label, [](FakeWindow& w) { w.minimized = false; });
}
bool FakeShell::set_position(std::string_view label, PhysicalPoint p) {
  // Logs, for example, "position main 10,20".
  record("position " + std::string(label) + " " + std::to_string(p.x) + "," + std::to_string(p.y));
  return with_window(mutex_, windows_, label, [p](FakeWindow& w) { w.position = p; });
}
bool FakeShell::set_size(std::string_view label, PhysicalSize s) {
  record("size " + std::string(label) + " " + std::to_string(s.width) + "x" + std::to_string(s.height));
  return with_window(mutex_, windows_, label, [s](FakeWindow& w) { w.size = s; });
}
bool FakeShell::set_always_on_top(std::string_view label, bool on) {
  record(std::string(on ? "on-top " : "not-on-top ") + std::string(label));
  return with_window(mutex_, windows_, label, [on](FakeWindow& w) { w.spec.always_on_top = on; });
}
bool FakeShell::set_ignore_cursor_events(std::string_view label, bool ignore) {
  record(std::string(ignore ? "click-through " : "clickable ") + std::string(label));
  return with_window(mutex_, windows_, label, [ignore](FakeWindow& w) { w.ignore_cursor = ignore; });
}
bool FakeShell::is_visible(std::string_view label) {
  bool v = false;
  with_window(mutex_, windows_, label, [&v](FakeWindow& w) { v = w.visible; });
  return v;
}
std::optional<PhysicalPoint> FakeShell::outer_position(std::string_view label) {
  std::optional<PhysicalPoint> p;
  with_window(mutex_, windows_, label, [&p](FakeWindow& w) { p = w.position; });
  return p;
}
std::optional<PhysicalSize> FakeShell::inner_size(std::string_view label) {
  std::optional<PhysicalSize> s;
  with_window(mutex_, windows_, label, [&s](FakeWindow& w) { s = w.size; });
  return s;
}
std::optional<double> FakeShell::scale_factor(std::string_view label) {
  std::optional<double> s;
  with_window(mutex_, windows_, label, [&s](FakeWindow& w) { s = w.scale; });
  return s;
}
bool FakeShell::start_drag(std::string_view label) {
  record("drag " + std::string(label));
  return has_window(label);
}

bool FakeShell::evaluate_script(std::string_view label, std::string_view script) {
  // The whole script text goes into the op; nothing runs.
  record("eval " + std::string(label) + " " + std::string(script));
  return has_window(label);
}
bool FakeShell::set_resize_rule(std::string_view label, ResizeRule rule) {
  record("resize-rule " + std::string(label));
  return with_window(mutex_, windows_, label, [&rule](FakeWindow& w) { w.resize_rule = std::move(rule); });
}
bool FakeShell::set_frame_shape(std::string_view label, std::uint32_t thickness_px) {
  record("frame " + std::string(label) + " " + std::to_string(thickness_px));
  return with_window(mutex_, windows_, label, [thickness_px](FakeWindow& w) { w.frame_px = thickness_px; });
}
bool FakeShell::set_excluded_from_capture(std::string_view label) {
  record("exclude " + std::string(label));
  // The window's flag takes the supported value, and the call succeeds only when the window exists
  // and exclusion is supported.
  const bool supported = capture_exclusion_supported.load();
  bool found = with_window(mutex_, windows_, label, [supported](FakeWindow& w) { w.excluded_from_capture = supported; });
  return found && supported;
}
bool FakeShell::show_frame(std::string_view label, std::string_view title, PhysicalPoint position, PhysicalSize size,
                           std::uint32_t thickness_px, std::uint32_t rgb) {
  // Seven characters plus the terminator fit in 8 bytes; masking to 24 bits turns rgb 0x12ff8000
  // into "#ff8000".
  char colour[8];
  std::snprintf(colour, sizeof colour, "#%06x", rgb & 0xffffff);
  record("frame-show " + std::string(label) + " " + std::to_string(position.x) + "," + std::to_string(position.y) +
         " " + std::to_string(size.width) + "x" + std::to_string(size.height) + " " + std::to_string(thickness_px) +
         " " + colour);
  // Logged even when frames are unsupported, in which case nothing is stored. Frames live apart
  // from windows_, need no window of that label, and a second show replaces the first.
  if (!frames_supported.load()) return false;
  std::lock_guard<std::mutex> l(mutex_);
  frames_[std::string(label)] = FakeFrame{std::string(title), position, size, thickness_px, rgb};
  return true;
}
bool FakeShell::close_frame(std::string_view label) {
  std::lock_guard<std::mutex> l(mutex_);
  auto it = frames_.find(label);
  if (it == frames_.end()) return false;
  frames_.erase(it);
  // Logged only when a frame existed, pushed directly because the lock is already held.
  ops_.push_back("frame-close " + std::string(label));
  return true;
}
bool FakeShell::has_frame(std::string_view label) { return frame(label).has_value(); }
std::optional<FakeFrame> FakeShell::frame(std::string_view label) const {
  std::lock_guard<std::mutex> l(mutex_);
  auto it = frames_.find(label);
  if (it == frames_.end()) return std::nullopt;
  return it->second;
}
void FakeShell::prepare_backdrop(std::string_view label, std::uint32_t width, std::uint32_t height) {
  // Only logged; no window needs to exist.
  record("prepare " + std::string(label) + " " + std::to_string(width) + "x" + std::to_string(height));
}

bool FakeShell::set_backdrop(std::string_view label, std::uint32_t width, std::uint32_t height, SharedBytes rgba) {
  // A null buffer is logged as "none" and clears the window's backdrop.
  record("backdrop " + std::string(label) + (rgba ? " " + std::to_string(width) + "x" + std::to_string(height) : " none"));
  return with_window(mutex_, windows_, label, [&rgba](FakeWindow& w) { w.backdrop = rgba; });
}
bool FakeShell::share_frozen_screen(std::string_view label, std::uint32_t monitor_id, std::uint32_t width,
                                    std::uint32_t height, SharedBytes rgba) {
  record("share " + std::string(label) + " monitor " + std::to_string(monitor_id) + " " + std::to_string(width) + "x" +
         std::to_string(height));
  return with_window(mutex_, windows_, label, [&rgba](FakeWindow& w) { w.shared_screen = rgba; });
}
void FakeShell::sync_display() { record("sync"); }

void FakeShell::fail_build(const std::string& label, const std::string& cause) {
  std::lock_guard<std::mutex> l(mutex_);
  // Stays in force for every later build of the label until clear_build_failure.
  build_failures_[label] = cause;
}
void FakeShell::clear_build_failure(const std::string& label) {
  std::lock_guard<std::mutex> l(mutex_);
  build_failures_.erase(label);
}
void FakeShell::refuse_show(const std::string& label) {
  std::lock_guard<std::mutex> l(mutex_);
  unshowable_.push_back(label);
}
std::optional<PhysicalRect> FakeShell::drag_edge(std::string_view label, ResizeEdge edge, const PhysicalRect& proposed) {
  ResizeRule rule;
  // The rule is copied under the lock and run without it; a window that has no rule or is missing
  // gives nullopt.
  with_window(mutex_, windows_, label, [&rule](FakeWindow& w) { rule = w.resize_rule; });
  if (!rule) return std::nullopt;
  PhysicalRect r = rule(edge, proposed);
  // Applies the rule's rectangle: left 10, top 20, right 110, bottom 70 gives position 10,20 and
  // size 100x50. If the window closed meanwhile, nothing changes but the rectangle is still
  // returned.
  with_window(mutex_, windows_, label, [&r](FakeWindow& w) {
    w.position = {r.left, r.top};
    w.size = {static_cast<std::uint32_t>(r.right - r.left), static_cast<std::uint32_t>(r.bottom - r.top)};
  });
  return r;
}

void FakeShell::emit(std::string_view event, const Json& payload) {
  std::lock_guard<std::mutex> l(mutex_);
  // after_ops is the ops count at emission, letting a test order events against window operations;
  // the empty target marks a broadcast.
  events_.push_back({"", std::string(event), payload, ops_.size()});
}
void FakeShell::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  std::lock_guard<std::mutex> l(mutex_);
  events_.push_back({std::string(label), std::string(event), payload, ops_.size()});
}

void FakeShell::register_plugin_op(std::string name, PluginHandler handler) {
  std::lock_guard<std::mutex> l(mutex_);
  plugins_[std::move(name)] = std::move(handler);
}

std::vector<std::string> FakeShell::ops() const {
  std::lock_guard<std::mutex> l(mutex_);
  return ops_;
}
void FakeShell::clear_ops() {
  std::lock_guard<std::mutex> l(mutex_);
  ops_.clear();
}
std::vector<EmittedEvent> FakeShell::events() const {
  std::lock_guard<std::mutex> l(mutex_);
  return events_;
}
std::vector<std::string> FakeShell::event_names() const {
  std::lock_guard<std::mutex> l(mutex_);
  std::vector<std::string> out;
  for (const auto& e : events_) out.push_back(e.event);
  return out;
}
void FakeShell::clear_events() {
  std::lock_guard<std::mutex> l(mutex_);
  events_.clear();
}
void FakeShell::forget_events(std::string_view event) {
  std::lock_guard<std::mutex> l(mutex_);
  std::erase_if(events_, [&](const EmittedEvent& e) { return e.event == event; });
  // shrink_to_fit gives the memory of a long event stream back.
  events_.shrink_to_fit();
}
std::optional<FakeWindow> FakeShell::window(std::string_view label) const {
  std::lock_guard<std::mutex> l(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}
void FakeShell::set_window_scale(std::string_view label, double scale) {
  // Not logged, unlike the shell's own window calls.
  with_window(mutex_, windows_, label, [scale](FakeWindow& w) { w.scale = scale; });
}
bool FakeShell::has_plugin_op(const std::string& name) const {
  std::lock_guard<std::mutex> l(mutex_);
  return plugins_.count(name) > 0;
}

std::shared_ptr<RecordingReply> FakeShell::invoke(const std::string& name, Json args, const std::string& label) {
  auto reply = std::make_shared<RecordingReply>();
  // Arguments that are not an object are replaced by an empty object.
  Invocation inv{name, args.is_object() ? std::move(args) : Json::object(), label, reply};
  PluginHandler plugin;
  {
    std::lock_guard<std::mutex> l(mutex_);
    auto it = plugins_.find(name);
    // The handler is copied so it can run after the lock is released.
    if (it != plugins_.end()) plugin = it->second;
  }
  // Plugin operations are tried first, then the invoke handler, and only when neither takes the
  // call is it rejected.
  if (plugin) {
    plugin(std::move(inv));
    return reply;
  }
  // A handler returning false declines the call, which then falls through to the rejection.
  if (invoke_handler_ && invoke_handler_(std::move(inv))) return reply;
  reply->reject("Command " + name + " not found");
  return reply;
}

void FakeShell::request_close(const std::string& label) {
  record("close-request " + label);
  // A handler returning true keeps the window open; otherwise close runs and logs its own "close"
  // op after the request.
  if (window_event_handler_ && window_event_handler_(label, WindowEvent::kCloseRequested)) return;
  close(label);
}

void FakeShell::report_mapped(const std::string& label) {
  // Logs no op; without a handler it does nothing.
  if (window_event_handler_) window_event_handler_(label, WindowEvent::kMapped);
}

void FakeShell::minimize(const std::string& label) {
  // Not logged; a missing label is ignored.
  with_window(mutex_, windows_, label, [](FakeWindow& w) { w.minimized = true; });
}

}  // namespace morvane::fake
