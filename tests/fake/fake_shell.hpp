#pragma once
// A shell in memory: it records window operations and events, answers invocations, and lets a test
// fail builds and shows. Posted work runs on the calling thread.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell.hpp"

namespace morvane::fake {

struct FakeWindow {
  WindowSpec spec;
  bool visible = false;
  bool minimized = false;
  bool ignore_cursor = false;
  PhysicalPoint position;
  PhysicalSize size;
  // The desktop scale its page was built for; none unless a test sets it (a shell that cannot tell).
  std::optional<double> scale;
  std::uint32_t frame_px = 0;  // set_frame_shape
  SharedBytes backdrop;        // set_backdrop
  SharedBytes shared_screen;   // share_frozen_screen: the last pixels handed to the page
  bool excluded_from_capture = false;
  ResizeRule resize_rule;
};

// A plain frame of show_frame.
struct FakeFrame {
  std::string title;
  PhysicalPoint position;
  PhysicalSize size;
  std::uint32_t thickness_px = 0;
  std::uint32_t rgb = 0;
};

struct EmittedEvent {
  std::string target;  // empty for every window
  std::string event;
  Json payload;
  std::size_t after_ops = 0;  // how many window operations were recorded before it
};

// A reply that keeps what it was answered with.
class RecordingReply : public Reply {
 public:
  void json(const Json& value) override;
  void bytes(SharedBytes data) override;
  void reject(const std::string& text) override;

  bool answered() const;
  int answers() const;
  std::optional<Json> json_value() const;
  std::optional<std::vector<std::uint8_t>> bytes_value() const;
  std::optional<std::string> rejection() const;
  // Waits (up to timeout_ms) for an answer from another thread.
  bool wait(int timeout_ms = 5000) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  int answers_ = 0;
  std::optional<Json> json_;
  std::optional<std::vector<std::uint8_t>> bytes_;
  std::optional<std::string> rejection_;
};

class FakeShell : public Shell {
 public:
  // Posted work runs on the calling thread, one piece at a time, as it would on the one main thread.
  void post(std::function<void()> fn) override {
    std::lock_guard<std::recursive_mutex> l(main_thread_);
    fn();
  }
  void post_and_wait(std::function<void()> fn) override {
    std::lock_guard<std::recursive_mutex> l(main_thread_);
    fn();
  }
  bool on_main_thread() const override { return true; }

  bool create_window(const WindowSpec& spec) override;
  Result<> build_window(const WindowSpec& spec) override;
  bool evaluate_script(std::string_view label, std::string_view script) override;
  bool set_resize_rule(std::string_view label, ResizeRule rule) override;
  bool set_frame_shape(std::string_view label, std::uint32_t thickness_px) override;
  bool set_excluded_from_capture(std::string_view label) override;
  bool show_frame(std::string_view label, std::string_view title, PhysicalPoint position, PhysicalSize size,
                  std::uint32_t thickness_px, std::uint32_t rgb) override;
  bool close_frame(std::string_view label) override;
  bool has_frame(std::string_view label) override;
  bool set_backdrop(std::string_view label, std::uint32_t width, std::uint32_t height, SharedBytes rgba) override;
  void prepare_backdrop(std::string_view label, std::uint32_t width, std::uint32_t height) override;
  bool share_frozen_screen(std::string_view label, std::uint32_t monitor_id, std::uint32_t width, std::uint32_t height,
                           SharedBytes rgba) override;
  void sync_display() override;
  bool has_window(std::string_view label) override;
  std::vector<std::string> window_labels() override;
  bool show(std::string_view label) override;
  bool hide(std::string_view label) override;
  bool hide_to_standby(std::string_view label) override;
  bool close(std::string_view label) override;
  bool focus(std::string_view label) override;
  bool unminimize(std::string_view label) override;
  bool set_position(std::string_view label, PhysicalPoint outer) override;
  bool set_size(std::string_view label, PhysicalSize inner) override;
  bool set_always_on_top(std::string_view label, bool on) override;
  bool set_ignore_cursor_events(std::string_view label, bool ignore) override;
  bool is_visible(std::string_view label) override;
  std::optional<PhysicalPoint> outer_position(std::string_view label) override;
  std::optional<PhysicalSize> inner_size(std::string_view label) override;
  std::optional<double> scale_factor(std::string_view label) override;
  bool start_drag(std::string_view label) override;

  void emit(std::string_view event, const Json& payload) override;
  void emit_to(std::string_view label, std::string_view event, const Json& payload) override;

  void set_invoke_handler(InvokeHandler handler) override { invoke_handler_ = std::move(handler); }
  void register_plugin_op(std::string name, PluginHandler handler) override;
  void set_window_event_handler(WindowEventHandler handler) override { window_event_handler_ = std::move(handler); }
  int run(std::function<void()> ready) override {
    ready();
    return 0;
  }

  // Test side.
  // The operations in order, as "<op> <label>" ("show main", "close qao", "create capture-1").
  std::vector<std::string> ops() const;
  void clear_ops();
  std::vector<EmittedEvent> events() const;
  std::vector<std::string> event_names() const;
  void clear_events();
  // Forgets the events of one name kept so far (a long test's stream of level meters, which it does not read).
  void forget_events(std::string_view event);
  std::optional<FakeWindow> window(std::string_view label) const;
  void set_window_scale(std::string_view label, double scale);
  // Delivers a page call as the real shell would: command router first, then plugin operations, else
  // "Command <name> not found". Answers the reply object (may be answered later, from a worker).
  std::shared_ptr<RecordingReply> invoke(const std::string& name, Json args, const std::string& label = "main");
  // Simulates the user closing a window: the window-event handler may prevent it.
  void request_close(const std::string& label);
  // The display put the window on the screen: the window-event handler hears it.
  void report_mapped(const std::string& label);
  // Minimises a window (for second-launch tests).
  void minimize(const std::string& label);
  bool has_plugin_op(const std::string& name) const;
  // Builds of this label fail with the cause until cleared.
  void fail_build(const std::string& label, const std::string& cause);
  void clear_build_failure(const std::string& label);
  // Windows of this label stay hidden when shown (a window the window manager will not map).
  void refuse_show(const std::string& label);
  // Runs the window's resize rule as a drag of the user would; nullopt when it has none.
  std::optional<PhysicalRect> drag_edge(std::string_view label, ResizeEdge edge, const PhysicalRect& proposed);
  // Called after a window was shown or built visible, outside the shell's lock (a page that acts the moment
  // it shows).
  std::function<void(std::string_view label)> on_shown;
  // Each build takes this long (to widen races in tests).
  std::atomic<int> build_delay_ms{0};
  // What set_excluded_from_capture answers (X11 has no such facility).
  std::atomic<bool> capture_exclusion_supported{false};
  // Whether show_frame draws frames (a display without the shape extension cannot).
  std::atomic<bool> frames_supported{true};
  std::optional<FakeFrame> frame(std::string_view label) const;

 private:
  void record(std::string op);
  mutable std::mutex mutex_;
  std::recursive_mutex main_thread_;
  std::map<std::string, std::string, std::less<>> build_failures_;
  std::vector<std::string> unshowable_;
  std::map<std::string, FakeWindow, std::less<>> windows_;
  std::map<std::string, FakeFrame, std::less<>> frames_;
  std::vector<std::string> ops_;
  std::vector<EmittedEvent> events_;
  InvokeHandler invoke_handler_;
  std::map<std::string, PluginHandler> plugins_;
  WindowEventHandler window_event_handler_;
};

}  // namespace morvane::fake
