/*
 * Reads the monitor layout through RandR 1.5's GetMonitors, falling back to the whole screen as
 * one monitor, and always makes exactly one of them primary. select_layout_events and
 * take_layout_events let a caller on its own connection learn when to read again. LayoutWatch does
 * this on a thread of its own: it polls its connection and an eventfd, and after a burst of RandR
 * or scale events it waits until kQuietMs pass with no new ones before calling changed_ once.
 * Writing to the eventfd in the destructor ends the thread.
 */
#include "platform/linux/x11_monitors.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/randr.h>

#include <cstdlib>
#include <stdexcept>

#include "base/log.hpp"

namespace morvane::x11 {

namespace {

// How long the layout must stay quiet after an event before the change is told: xrandr sends its events
// over some milliseconds, one per output and CRTC it touches.
constexpr int kQuietMs = 200;

const xcb_query_extension_reply_t* randr(Connection& conn) {
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn.get(), &xcb_randr_id);
  // Null when the server lacks RandR, which the callers below check.
  return ext && ext->present ? ext : nullptr;
}

bool is_layout_event(const xcb_query_extension_reply_t* ext, const xcb_generic_event_t* event) {
  const std::uint8_t type = event->response_type & 0x7f;
  // The mask drops the bit that marks a sent event; RandR's event codes start at the extension's
  // first_event.
  return ext && (type == ext->first_event + XCB_RANDR_SCREEN_CHANGE_NOTIFY || type == ext->first_event + XCB_RANDR_NOTIFY);
}

}  // namespace

std::vector<MonitorDesc> read_monitors(Connection& conn, float scale) {
  std::vector<MonitorDesc> out;
  if (randr(conn)) {
    auto version = wrap(xcb_randr_query_version_reply(conn.get(), xcb_randr_query_version(conn.get(), 1, 5), nullptr));
    // Version 1.5 or later is needed for GetMonitors; an older server leaves out empty for the
    // fallback below.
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
        // Monitors with no area are left out.
        if (m->width == 0 || m->height == 0) continue;
        out.push_back({m->name, m->x, m->y, m->width, m->height, scale, m->primary != 0});
      }
    }
  }
  // A connection broken during the queries throws rather than giving the fallback monitor.
  if (conn.broken()) throw std::runtime_error("display connection lost");
  if (out.empty()) {
    // No RandR 1.5: the whole screen is one monitor, named by its root window.
    const xcb_screen_t* s = conn.screen();
    // The root window's id stands as the monitor's id.
    out.push_back({s->root, 0, 0, s->width_in_pixels, s->height_in_pixels, scale, true});
  }
  bool seen_primary = false;
  for (auto& m : out) {
    // Only the first primary stays primary; if none was flagged, the first monitor becomes it.
    // Example: {no, yes, yes} becomes {no, yes, no}, and {no, no} becomes {yes, no}. out is never
    // empty here.
    if (m.is_primary && seen_primary) m.is_primary = false;
    seen_primary = seen_primary || m.is_primary;
  }
  if (!seen_primary) out.front().is_primary = true;
  return out;
}

bool select_layout_events(Connection& conn) {
  if (!randr(conn)) return false;
  // The version must be asked before the server sends this client RandR 1.2's events.
  auto version = wrap(xcb_randr_query_version_reply(conn.get(), xcb_randr_query_version(conn.get(), 1, 5), nullptr));
  if (!version) return false;
  xcb_randr_select_input(conn.get(), conn.root(),
                         XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                             XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
  // Flushed so the selection reaches the server before the layout is first read.
  xcb_flush(conn.get());
  return true;
}

bool take_layout_events(Connection& conn) {
  const xcb_query_extension_reply_t* ext = randr(conn);
  bool seen = false;
  // Every waiting event is taken and freed, RandR's or not, so none pile up on this connection.
  while (xcb_generic_event_t* event = xcb_poll_for_event(conn.get())) {
    seen = seen || is_layout_event(ext, event);
    std::free(event);
  }
  return seen;
}

bool same_monitor_in(const std::vector<MonitorDesc>& monitors, const MonitorDesc& monitor) {
  for (const MonitorDesc& m : monitors)
    if (m.id == monitor.id && m.x == monitor.x && m.y == monitor.y && m.width == monitor.width && m.height == monitor.height)
      return true;
  return false;
}

LayoutWatch::LayoutWatch(const char* display, std::function<void()> changed)
    : conn_(std::make_unique<Connection>(display)), changed_(std::move(changed)) {
  // Events are selected and ScaleEvents set up before the thread starts, so no change after
  // construction goes unseen.
  if (!select_layout_events(*conn_)) throw std::runtime_error("the display has no RandR");
  scale_events_ = std::make_unique<ScaleEvents>(conn_->get(), conn_->root(), conn_->screen_number());
  // The eventfd wakes the thread's poll when the destructor asks it to stop.
  stop_fd_ = eventfd(0, EFD_CLOEXEC);
  if (stop_fd_ < 0) throw std::runtime_error("no eventfd for the layout watch");
  thread_ = std::thread([this] { run(); });
}

LayoutWatch::~LayoutWatch() {
  const std::uint64_t one = 1;
  // Any write makes the eventfd readable, which run() takes as the order to stop; join then waits
  // for it to return.
  if (write(stop_fd_, &one, sizeof one) < 0) log_line("screen", "the layout watch was not told to stop");
  if (thread_.joinable()) thread_.join();
  close(stop_fd_);
}

bool LayoutWatch::take_events() {
  const xcb_query_extension_reply_t* ext = randr(*conn_);
  bool seen = false;
  while (xcb_generic_event_t* event = xcb_poll_for_event(conn_->get())) {
    // Each event is looked at: a new XSETTINGS manager's window must be watched from its announcement on.
    if (scale_events_->changed_by(event) || is_layout_event(ext, event)) seen = true;
    std::free(event);
  }
  return seen;
}

void LayoutWatch::run() {
  pollfd fds[2] = {{xcb_get_file_descriptor(conn_->get()), POLLIN, 0}, {stop_fd_, POLLIN, 0}};
  // Events that came between the selection and the thread's start are taken first.
  bool pending = take_events();
  while (!conn_->broken()) {
    fds[0].revents = fds[1].revents = 0;
    // With a change pending, poll waits at most kQuietMs; each new event starts the wait again.
    // Example: events at 0, 50 and 120 ms give one changed_() at about 320 ms.
    const int n = poll(fds, 2, pending ? kQuietMs : -1);
    if (n < 0) continue;  // EINTR
    // Stop is checked before any events are taken.
    if (fds[1].revents) return;
    // A quiet period passed with nothing new: the burst is over.
    if (n == 0) {
      pending = false;
      changed_();
      continue;
    }
    // Readable data with no layout or scale event leaves pending as it was.
    if (take_events()) pending = true;
  }
  // Reached only once the connection breaks; changed_ is not called after that.
  log_line("screen", "the layout watch lost its display connection");
}

}  // namespace morvane::x11
