#pragma once
// The application shell: the event loop, windows by label with their web views, the page bridge and events.
// Every method may be called from any thread; window operations are carried out on the main thread (the
// implementation waits for them, and runs them inline when already there). Operations on a label that has
// no window do nothing and answer false/nullopt.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "platform/window_shape.hpp"

namespace morvane {

// How a window is built. Sizes and positions here are logical pixels (the factory converts).
struct WindowSpec {
  std::string label;
  std::string url;  // page path and query relative to the asset origin: "capture.html?monitor=3"
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> x;
  std::optional<double> y;
  std::optional<double> min_width;
  std::optional<double> min_height;
  bool center = false;
  bool visible = true;
  bool focused = true;  // takes the focus when shown
  bool decorations = true;
  bool shadow = true;
  bool transparent = false;
  // With `transparent`: without a compositing manager, what the page leaves see-through would be painted
  // black; the window then shows only the parts its page reports it draws (set_page_shape), from the
  // page's first report on.
  bool page_shape = false;
  // With `transparent`: the page is see-through only over the window's own backdrop (set_backdrop), which
  // covers the whole window, never over what lies behind it; so the window itself needs no alpha channel.
  bool backdrop = false;
  // Black laid over the backdrop wherever it shows (0 to 1), from the moment the window maps: the capture
  // overlay's dimming, which its page lays itself only over its own copy of the picture.
  double backdrop_dimming = 0;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool resizable = true;
  bool minimizable = true;
  bool maximizable = true;
  bool closable = true;
  // Shown exactly where it is placed, never focused and left out of window management, above ordinary
  // windows: for click-through decorations (recording borders, the flash) that a window manager would
  // otherwise move back onto the screen or raise windows over.
  bool unmanaged = false;
  // Off: the page is painted by the processor, without the engine's GL compositor. Where GL itself runs
  // in software, a small page's first frame after its window maps comes several times sooner so.
  bool page_compositing = true;
  // Built hidden ahead of its first use: mapped once off the screen until its page has drawn, so that its
  // first show does not wait for the web view's first frame of the window's size.
  bool draw_ahead = false;
};

struct PhysicalPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
};
struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
// A window's outer rectangle in physical pixels of the virtual desktop.
struct PhysicalRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  bool operator==(const PhysicalRect&) const = default;
};

// The edge or corner of a window the user drags to resize it.
enum class ResizeEdge {
  kLeft = 1,
  kRight = 2,
  kTop = 3,
  kTopLeft = 4,
  kTopRight = 5,
  kBottom = 6,
  kBottomLeft = 7,
  kBottomRight = 8,
};
// Given the dragged edge and the rectangle the pointer proposes, answers the rectangle to apply.
using ResizeRule = std::function<PhysicalRect(ResizeEdge edge, const PhysicalRect& proposed)>;

// Raw reply bytes, shared rather than copied: a frozen screen stays in its session while the page reads it.
using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// The answer to one page call; exactly one of the three is used, once (later calls are ignored).
class Reply {
 public:
  virtual ~Reply() = default;
  virtual void json(const Json& value) = 0;
  virtual void bytes(SharedBytes data) = 0;
  virtual void reject(const std::string& text) = 0;
};

// One call from a page: an application command or a plugin operation ("plugin:<plugin>|<op>").
struct Invocation {
  std::string command;
  Json args;                  // always an object
  std::string window_label;   // taken from the web view, never from the page
  std::shared_ptr<Reply> reply;
};

// kHidden: the window stopped being shown (hidden, or on its way to being destroyed). kMapped: the display
// has put the window on the screen (each time it is shown).
enum class WindowEvent { kNone = 0, kCloseRequested, kDestroyed, kFocused, kBlurred, kMoved, kResized, kHidden, kMapped };

// How a shell says a window was not built.
inline Failure window_build_failure(const WindowSpec& spec, std::string cause) {
  return Failure{"build window " + spec.label, std::move(cause)};
}

class Shell {
 public:
  virtual ~Shell() = default;

  // Main-thread dispatch.
  virtual void post(std::function<void()> fn) = 0;
  virtual void post_and_wait(std::function<void()> fn) = 0;  // inline when on the main thread
  virtual bool on_main_thread() const = 0;

  // Windows.
  virtual bool create_window(const WindowSpec& spec) = 0;  // false when the label exists or building failed
  virtual bool has_window(std::string_view label) = 0;
  virtual std::vector<std::string> window_labels() = 0;
  virtual bool show(std::string_view label) = 0;
  virtual bool hide(std::string_view label) = 0;
  // Hides the window; one drawn ahead (`draw_ahead`) is then drawn off the screen once more, as after it
  // was built, and its page is told "window-standby", until it says it has drawn
  // (window.__morvaneStandbyDrawn) or a time limit: its web view then holds that frame at its next show,
  // not the last one shown. Answers whether it is drawn so (false: only hidden, or no such window).
  virtual bool hide_to_standby(std::string_view label) {
    hide(label);
    return false;
  }
  virtual bool close(std::string_view label) = 0;  // destroys the window (no close-request event)
  virtual bool focus(std::string_view label) = 0;
  virtual bool unminimize(std::string_view label) = 0;
  virtual bool set_position(std::string_view label, PhysicalPoint outer) = 0;
  virtual bool set_size(std::string_view label, PhysicalSize inner) = 0;
  virtual bool set_always_on_top(std::string_view label, bool on) = 0;
  virtual bool set_ignore_cursor_events(std::string_view label, bool ignore) = 0;
  virtual bool is_visible(std::string_view label) = 0;
  virtual std::optional<PhysicalPoint> outer_position(std::string_view label) = 0;
  virtual std::optional<PhysicalSize> inner_size(std::string_view label) = 0;
  // The desktop scale the window's page was built for: its CSS pixels are that many device pixels as long
  // as the desktop's scale stays so (a window built before a change of it keeps the old one).
  virtual std::optional<double> scale_factor(std::string_view label) = 0;
  // Starts a window move with the pointer (a page's drag region); false when no button is held.
  virtual bool start_drag(std::string_view label) = 0;

  // What some windows need beyond the basics. The defaults answer that the shell cannot do it.
  // As create_window, with the cause when the window was not built (step "build window <label>").
  virtual Result<> build_window(const WindowSpec& spec) {
    if (create_window(spec)) return {};
    if (has_window(spec.label)) return window_build_failure(spec, "a window labelled " + spec.label + " already exists");
    return window_build_failure(spec, "the window " + spec.label + " could not be built");
  }
  // Runs a script in the window's page without waiting for it.
  virtual bool evaluate_script(std::string_view label, std::string_view script) {
    (void)label, (void)script;
    return false;
  }
  // Gives an undecorated window an edge band the user drags to resize it; each proposed rectangle passes
  // through the rule before it is applied.
  virtual bool set_resize_rule(std::string_view label, ResizeRule rule) {
    (void)label, (void)rule;
    return false;
  }
  // Limits where the window is drawn to a frame of this many physical pixels along its edges (0 undoes
  // it), kept as its size changes: without a compositor the inside would otherwise cover what lies below.
  virtual bool set_frame_shape(std::string_view label, std::uint32_t thickness_px) {
    (void)label, (void)thickness_px;
    return false;
  }
  // A frame of one colour (0xRRGGBB) that the display server draws by itself, with no page behind it: a
  // ring `thickness_px` physical pixels wide along the edges of the box, shown at once exactly where it is
  // placed (also off the screen), above ordinary windows, click-through and never focused; `title` names
  // it in window lists. Showing a label again replaces its frame. False where the display cannot.
  virtual bool show_frame(std::string_view label, std::string_view title, PhysicalPoint position,
                          PhysicalSize size, std::uint32_t thickness_px, std::uint32_t rgb) {
    (void)label, (void)title, (void)position, (void)size, (void)thickness_px, (void)rgb;
    return false;
  }
  // Takes the frame of this label away; false when there is none.
  virtual bool close_frame(std::string_view label) {
    (void)label;
    return false;
  }
  virtual bool has_frame(std::string_view label) {
    (void)label;
    return false;
  }
  // Whether transparent windows show what lies behind them: a compositing manager runs. It follows the
  // desktop as a compositing manager starts or stops.
  virtual bool composited() { return true; }
  // The parts of the window its page draws, in CSS pixels. Without a compositing manager a window built
  // with `page_shape` shows those alone, so the desktop shows around them; with one the whole window
  // shows, and the page's own transparency does the rest.
  virtual bool set_page_shape(std::string_view label, std::vector<ShapeRect> rects) {
    (void)label, (void)rects;
    return false;
  }
  // Keeps the window out of screen captures; false where the display system has no such facility.
  virtual bool set_excluded_from_capture(std::string_view label) {
    (void)label;
    return false;
  }
  // Paints a still picture (RGBA, width x height physical pixels, rows top to bottom), under the window's
  // `backdrop_dimming`, as the window's own background under its page, so that a transparent page shows
  // it from the moment the window maps, before the page has drawn a frame. Null pixels take it away.
  virtual bool set_backdrop(std::string_view label, std::uint32_t width, std::uint32_t height, SharedBytes rgba) {
    (void)label, (void)width, (void)height, (void)rgba;
    return false;
  }
  // Makes the surfaces set_backdrop needs for pictures of this size and has the display touch all of
  // their memory now, a little at a time, rather than all at once in the first picture's requests.
  virtual void prepare_backdrop(std::string_view label, std::uint32_t width, std::uint32_t height) {
    (void)label, (void)width, (void)height;
  }
  // Hands the window's page a monitor's frozen screen (RGBA) through shared memory, ahead of its call for
  // it: the page then takes it without the bridge (docs/bridge.md). False where that channel is missing;
  // the page's call through the bridge answers either way.
  virtual bool share_frozen_screen(std::string_view label, std::uint32_t monitor_id, std::uint32_t width,
                                   std::uint32_t height, SharedBytes rgba) {
    (void)label, (void)monitor_id, (void)width, (void)height, (void)rgba;
    return false;
  }
  // Returns once the display server has carried out every window request made so far.
  virtual void sync_display() {}

  // Events to pages: every window, or one. Neither throws: the event is queued for the main thread and
  // delivered to the windows open then whose page listens for it (it says so with "plugin:event|listen"
  // and "plugin:event|unlisten", which the shell answers itself); a window that is gone or does not
  // listen, or an event name pages cannot receive, drops it. Callers therefore need no catch around an emit.
  virtual void emit(std::string_view event, const Json& payload) = 0;
  virtual void emit_to(std::string_view label, std::string_view event, const Json& payload) = 0;

  // Page calls. The invoke handler answers whether it handled an application command; an unhandled one is
  // rejected with "Command <name> not found". Plugin operations go to their registered handler instead.
  using InvokeHandler = std::function<bool(Invocation&&)>;
  using PluginHandler = std::function<void(Invocation&&)>;
  virtual void set_invoke_handler(InvokeHandler handler) = 0;
  virtual void register_plugin_op(std::string name, PluginHandler handler) = 0;

  // Window events; answering true for kCloseRequested prevents the close.
  using WindowEventHandler = std::function<bool(std::string_view label, WindowEvent event)>;
  virtual void set_window_event_handler(WindowEventHandler handler) = 0;

  // Runs the event loop until quit; `ready` runs on the loop before any page call is handled.
  virtual int run(std::function<void()> ready) = 0;
};

}  // namespace morvane
