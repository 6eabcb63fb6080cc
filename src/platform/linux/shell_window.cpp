// Building one window: a GtkWindow holding a WebKitWebView, with every option of a WindowSpec, the page's
// start-up script, the navigation policy and the signals that feed the window-event handler.
#include <gdk/gdkx.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/log.hpp"
#include "platform/linux/shell_impl.hpp"

namespace morvane {

namespace {

constexpr std::int64_t kReloadIntervalUs = 10'000'000;

int to_gtk_px(double logical, double scale, int gdk_scale) {
  return std::max(1, static_cast<int>(std::lround(logical * scale / gdk_scale)));
}

// Runs before any script of the page: the window's own label, from us, never from the page; and whether
// the window paints the frozen screen under the page itself (see ShellWindow::paints_itself), so the page
// draws no copy of it.
std::string startup_script(const std::string& label, bool backdrop) {
  Json info = {{"label", label}};
  if (backdrop) info["backdrop"] = true;
  return "Object.defineProperty(window, '__MORVANE__', {value: Object.freeze(" +
         info.dump(-1, ' ', true, Json::error_handler_t::replace) + "), configurable: false, writable: false});";
}

bool same_origin(const char* uri) {
  const std::string origin = std::string(kAssetOrigin) + "/";
  return uri && (std::strncmp(uri, origin.c_str(), origin.size()) == 0 || std::strcmp(uri, kAssetOrigin) == 0);
}

// Pages may move between our own documents, never elsewhere, and may not open windows of their own.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (same_origin(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        log_format("shell", "navigation refused: %s", uri ? uri : "(none)");
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

}  // namespace

bool unmanaged(ShellWindow& w) { return gtk_window_get_window_type(GTK_WINDOW(w.window)) == GTK_WINDOW_POPUP; }

void take_focus(ShellWindow& w, guint32 time) {
  GdkWindow* gdk = gtk_widget_get_window(w.window);
  if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return;
  GdkDisplay* display = gdk_window_get_display(gdk);
  gdk_x11_display_error_trap_push(display);
  XSetInputFocus(GDK_WINDOW_XDISPLAY(gdk), GDK_WINDOW_XID(gdk), RevertToParent, time);
  gdk_x11_display_error_trap_pop_ignored(display);
}

namespace {

gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto& w = *static_cast<ShellWindow*>(data);
  // The keys follow a click, as a window manager has them follow one on the windows it manages (the
  // overlay of another monitor than the primary one).
  if (event->type == GDK_BUTTON_PRESS && unmanaged(w) && !w.ignore_cursor) take_focus(w, event->time);
  if (event->type == GDK_BUTTON_PRESS) {
    if (w.held_button) gdk_event_free(w.held_button);
    w.held_button = gdk_event_copy(reinterpret_cast<GdkEvent*>(event));
  } else if (event->type == GDK_BUTTON_RELEASE && w.held_button) {
    gdk_event_free(w.held_button);
    w.held_button = nullptr;
  }
  return FALSE;
}

// The overlay page's report that its picture shows the frozen screen (through the web process extension).
// The end of a window's off-screen first draw (warm_up), from a timer or an idle source.
struct WarmUpEnd {
  GtkShell::Impl* shell;
  std::string label;
};

gboolean end_warm_up_source(gpointer data) {
  auto* t = static_cast<WarmUpEnd*>(data);
  if (ShellWindow* w = t->shell->find(t->label)) {
    w->warm_timeout = 0;
    end_warm_up(*w);
  }
  return G_SOURCE_REMOVE;
}

void free_warm_up_end(gpointer data) { delete static_cast<WarmUpEnd*>(data); }

gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  auto& w = *static_cast<ShellWindow*>(data);
  const char* name = webkit_user_message_get_name(message);
  if (std::strcmp(name, kStandbyDrawnMessage) == 0) {
    // The page sends it once the frame has been handed over; its paint into the window comes first.
    if (w.warming) {
      if (trace_enabled()) trace_step("window: standby drawn " + w.label);
      if (w.warm_timeout) g_source_remove(w.warm_timeout);
      w.warm_timeout = g_idle_add_full(G_PRIORITY_LOW, end_warm_up_source, new WarmUpEnd{w.shell, w.label}, free_warm_up_end);
    }
    return TRUE;
  }
  if (std::strcmp(name, kFrozenScreenDrawnMessage) != 0) return FALSE;
  release_page(w, true);
  return TRUE;
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto& w = *static_cast<ShellWindow*>(data);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  // A page that died leaves an empty window: load it again, but not in a loop if it keeps dying.
  const std::int64_t now_us = g_get_monotonic_time();
  const bool reload = now_us - w.last_reload_us > kReloadIntervalUs;
  log_format("shell", "the page of window %s ended (%s)%s", w.label.c_str(),
               reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "over its memory limit",
               reload ? ", reloading it" : "");
  if (!reload) return;
  w.last_reload_us = now_us;
  webkit_web_view_reload(view);
}

// The pages that waited for the shared web process to run.
void load_pending(GtkShell::Impl& shell) {
  for (const auto& [label, w] : shell.windows) {
    if (w->pending_uri.empty()) continue;
    if (trace_enabled()) trace_step("window: waiting load started " + label);
    webkit_web_view_load_uri(w->view, std::exchange(w->pending_uri, std::string()).c_str());
  }
}

// How long a page waits for the shared web process at most: one whose first page failed to load has none
// committed.
constexpr guint kPendingLoadLimitMs = 5000;

// A new document's listeners are its own: the events its predecessor listened for stop.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto& w = *static_cast<ShellWindow*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) {
    w.listened.clear();
    w.committed = true;
    load_pending(*w.shell);
  }
  if (trace_enabled()) {
    static constexpr const char* kNames[] = {"started", "redirected", "committed", "finished"};
    trace_step("window: load " + std::string(kNames[std::clamp(static_cast<int>(event), 0, 3)]) + " " + w.label);
  }
}

// How long a closing window waits for its page's before-close work (the settings page's last save).
constexpr guint kBeforeCloseWaitMs = 1000;

constexpr const char* kBeforeCloseScript =
    "if (typeof window.__morvaneBeforeClose === 'function') await window.__morvaneBeforeClose(); return true;";

// One close waiting for the page: destroyed by whichever comes first, the page's answer or the time limit.
struct PendingClose {
  GtkShell::Impl* shell = nullptr;
  ShellWindow* window = nullptr;
  std::string label;
  guint timeout_id = 0;
  bool finished = false;
  int refs = 2;  // the script's callback and the timeout each hold one
};

void release(PendingClose* close) {
  if (--close->refs == 0) delete close;
}

void finish_close(PendingClose* close) {
  if (close->finished) return;
  close->finished = true;
  // The window may have been closed some other way meanwhile, or a new one built under the same label.
  auto it = close->shell->windows.find(close->label);
  if (it != close->shell->windows.end() && it->second.get() == close->window) gtk_widget_destroy(close->window->window);
}

void on_before_close_done(GObject* view, GAsyncResult* result, gpointer data) {
  auto* close = static_cast<PendingClose*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) g_object_unref(value);
  if (error) {
    log_format("shell", "window %s: the page's before-close work failed: %s", close->label.c_str(), error->message);
    g_error_free(error);
  }
  if (!close->finished) {
    g_source_remove(close->timeout_id);
    release(close);  // the timeout's reference, now that it will never run
  }
  finish_close(close);
  release(close);
}

gboolean on_before_close_timeout(gpointer data) {
  auto* close = static_cast<PendingClose*>(data);
  log_format("shell", "window %s: the page did not finish within %u ms; closing it", close->label.c_str(), kBeforeCloseWaitMs);
  finish_close(close);
  release(close);
  return G_SOURCE_REMOVE;
}

// A close by the user: the application may keep the window (the main window hides); otherwise the page
// gets up to a second to finish (a pending save) before the window goes.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto& w = *static_cast<ShellWindow*>(data);
  if (w.shell->window_event(w.label, WindowEvent::kCloseRequested)) return TRUE;
  if (w.closing) return TRUE;
  w.closing = true;
  auto* close = new PendingClose{w.shell, &w, w.label};
  close->timeout_id = g_timeout_add(kBeforeCloseWaitMs, on_before_close_timeout, close);
  webkit_web_view_call_async_javascript_function(w.view, kBeforeCloseScript, -1, nullptr, nullptr, nullptr, nullptr,
                                                 on_before_close_done, close);
  return TRUE;
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto& w = *static_cast<ShellWindow*>(data);
  w.shell->window_event(w.label, WindowEvent::kFocused);
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  auto& w = *static_cast<ShellWindow*>(data);
  w.shell->window_event(w.label, WindowEvent::kBlurred);
  return FALSE;
}

gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto& w = *static_cast<ShellWindow*>(data);
  const bool moved = event->x != w.last_x || event->y != w.last_y;
  const bool resized = event->width != w.last_width || event->height != w.last_height;
  w.last_x = event->x;
  w.last_y = event->y;
  w.last_width = event->width;
  w.last_height = event->height;
  const std::string label = w.label;  // the handler may close the window
  GtkShell::Impl* shell = w.shell;
  if (moved) shell->window_event(label, WindowEvent::kMoved);
  if (resized) shell->window_event(label, WindowEvent::kResized);
  return FALSE;
}

void on_realize(GtkWidget* widget, gpointer data) {
  auto& w = *static_cast<ShellWindow*>(data);
  if (!w.minimizable || !w.maximizable) {
    int functions = GDK_FUNC_ALL;
    if (!w.minimizable) functions |= GDK_FUNC_MINIMIZE;  // with GDK_FUNC_ALL set, a flag removes it
    if (!w.maximizable) functions |= GDK_FUNC_MAXIMIZE;
    gdk_window_set_functions(gtk_widget_get_window(widget), static_cast<GdkWMFunction>(functions));
  }
  apply_input_shape(w);
  apply_bounding_shape(w);
  apply_backdrop_background(w);
}

// An unmanaged window mapped under a resting pointer may get no crossing event (the pointer grabbed by a
// panel's menu as it maps): its web view would keep the pointer where it last saw it, and the page (the
// overlay's crosshair) with it. The view is told where the pointer is now by a motion event.
void tell_view_the_pointer(ShellWindow& w) {
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(w.view));
  GdkSeat* seat = window ? gdk_display_get_default_seat(gdk_window_get_display(window)) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return;
  double x = 0, y = 0;
  GdkModifierType state{};
  gdk_window_get_device_position_double(window, pointer, &x, &y, &state);
  if (x < 0 || y < 0 || x >= gdk_window_get_width(window) || y >= gdk_window_get_height(window)) return;
  int root_x = 0, root_y = 0;
  gdk_window_get_root_coords(window, static_cast<int>(x), static_cast<int>(y), &root_x, &root_y);
  GdkEvent* event = gdk_event_new(GDK_MOTION_NOTIFY);
  event->motion.window = GDK_WINDOW(g_object_ref(window));
  event->motion.send_event = TRUE;
  event->motion.time = GDK_CURRENT_TIME;
  event->motion.x = x;
  event->motion.y = y;
  event->motion.x_root = root_x + (x - static_cast<int>(x));
  event->motion.y_root = root_y + (y - static_cast<int>(y));
  event->motion.state = state;
  gdk_event_set_device(event, pointer);
  gtk_widget_event(GTK_WIDGET(w.view), event);
  gdk_event_free(event);
}

gboolean on_map(GtkWidget*, GdkEvent*, gpointer data) {
  auto& w = *static_cast<ShellWindow*>(data);
  if (w.warming) return FALSE;
  w.map_seen = true;
  if (unmanaged(w)) tell_view_the_pointer(w);
  for (const auto& waiter : w.map_waiters) {
    std::lock_guard<std::mutex> l(waiter->mutex);
    waiter->mapped = true;
    waiter->cv.notify_all();
  }
  w.map_waiters.clear();
  const std::string label = w.label;  // the handler may close the window
  w.shell->window_event(label, WindowEvent::kMapped);
  return FALSE;
}

gboolean on_unmap(GtkWidget*, GdkEvent*, gpointer data) {
  auto& w = *static_cast<ShellWindow*>(data);
  if (w.warming) return FALSE;
  w.map_seen = false;
  const std::string label = w.label;  // the handler may close the window
  w.shell->window_event(label, WindowEvent::kHidden);
  return FALSE;
}

gboolean on_map_traced(GtkWidget*, GdkEvent*, gpointer data) {
  trace_step("window: mapped " + static_cast<ShellWindow*>(data)->label);
  return FALSE;
}

gboolean on_view_drawn_traced(GtkWidget*, cairo_t*, gpointer data) {
  trace_step("window: page drawn " + static_cast<ShellWindow*>(data)->label);
  return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  GtkShell::Impl* shell = w->shell;
  const std::string label = w->label;
  if (w->held_button) gdk_event_free(w->held_button);
  w->held_button = nullptr;
  release_backdrop(*w);
  // A later window of this label must not be ended by this one's time limit.
  if (w->warm_timeout) g_source_remove(w->warm_timeout);
  if (w->frozen_fd >= 0) ::close(w->frozen_fd);
  w->frozen_fd = -1;
  auto it = shell->windows.find(label);
  if (it != shell->windows.end() && it->second.get() == w) shell->windows.erase(it);  // frees w
  shell->window_event(label, WindowEvent::kDestroyed);
}

}  // namespace

void apply_input_shape(ShellWindow& w) {
  // Through GTK, which keeps the region and applies it at realize; a region set on the GdkWindow alone
  // would be reset by GTK when a hidden window is first shown.
  if (w.ignore_cursor) {
    cairo_region_t* empty = cairo_region_create();
    gtk_widget_input_shape_combine_region(w.window, empty);
    cairo_region_destroy(empty);
  } else {
    gtk_widget_input_shape_combine_region(w.window, nullptr);
  }
}

namespace {

// A live view whose web process a new page joins: every window's page runs in one. Each web process costs
// some 20-30 MB before its page does anything (the engine's and the GL driver's relocated data, the
// script engine's heaps), and the pages are small and mostly wait hidden; measured in one process, neither
// the overlay's key to drag nor the card's first pixels came later (docs/bridge.md).
WebKitWebView* process_partner(GtkShell::Impl& shell) {
  for (const auto& [label, other] : shell.windows)
    if (other->view) return other->view;
  return nullptr;
}

// A page that has not drawn by then (a web process slow to start) is left to draw on the first capture.
constexpr guint kWarmUpLimitMs = 5000;

}  // namespace

// Maps a window made ahead off the screen, unmanaged (no window manager sees it, nothing takes focus), so
// that its web view draws a frame of the window's size: the web process's buffers of that size are made
// and touched then, which otherwise cost the first capture after start some 300 ms at 1080p; after a
// capture (hide_to_standby), so that it holds its page's standby frame and not the capture's. It goes
// when its page says it has drawn (window.__morvaneStandbyDrawn), or at the limit.
void warm_up(ShellWindow& w) {
  GdkWindow* gdk = gtk_widget_get_window(w.window);
  if (!gdk || !GDK_IS_X11_WINDOW(gdk) || !w.shell->web_extension) return;
  int width = 0, height = 0;
  gtk_window_get_position(GTK_WINDOW(w.window), &w.warm_x, &w.warm_y);
  gtk_window_get_size(GTK_WINDOW(w.window), &width, &height);
  w.warming = true;
  gdk_window_set_override_redirect(gdk, TRUE);
  gtk_window_move(GTK_WINDOW(w.window), -width - 64, -height - 64);
  w.warm_timeout =
      g_timeout_add_full(G_PRIORITY_DEFAULT, kWarmUpLimitMs, end_warm_up_source, new WarmUpEnd{w.shell, w.label}, free_warm_up_end);
  if (trace_enabled()) trace_step("window: warm-up mapped " + w.label);
  gtk_widget_show(w.window);
}

void end_warm_up(ShellWindow& w) {
  if (!w.warming) return;
  if (w.warm_timeout) g_source_remove(w.warm_timeout);
  w.warm_timeout = 0;
  gtk_widget_hide(w.window);
  if (GdkWindow* gdk = gtk_widget_get_window(w.window))
    gdk_window_set_override_redirect(gdk, unmanaged(w));
  gtk_window_move(GTK_WINDOW(w.window), w.warm_x, w.warm_y);
  w.warming = false;
  if (trace_enabled()) trace_step("window: warm-up ended " + w.label);
}

ShellWindow* build_window(GtkShell::Impl& shell, const WindowSpec& spec) {
  auto owned = std::make_unique<ShellWindow>();
  ShellWindow& w = *owned;
  w.shell = &shell;
  w.label = spec.label;
  w.minimizable = spec.minimizable;
  w.maximizable = spec.maximizable;
  w.backdrop_dimming = spec.backdrop_dimming;
  w.paints_itself = spec.transparent && spec.backdrop && shell.web_extension;
  w.page_shaped = spec.transparent && spec.page_shape;

  const double scale = shell.scale();
  const int gdk_scale = shell.gdk_scale();
  GtkWindow* window = GTK_WINDOW(gtk_window_new(spec.unmanaged ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL));
  w.window = GTK_WIDGET(window);
  gtk_window_set_title(window, spec.title.c_str());
  gtk_window_set_decorated(window, spec.decorations);
  gtk_window_set_resizable(window, spec.resizable);
  gtk_window_set_deletable(window, spec.closable);
  gtk_window_set_keep_above(window, spec.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, spec.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, spec.skip_taskbar);
  gtk_window_set_focus_on_map(window, spec.focused);
  const int width = to_gtk_px(spec.width, scale, gdk_scale);
  const int height = to_gtk_px(spec.height, scale, gdk_scale);
  gtk_window_set_default_size(window, width, height);
  if (spec.min_width || spec.min_height) {
    GdkGeometry geometry{};
    geometry.min_width = spec.min_width ? to_gtk_px(*spec.min_width, scale, gdk_scale) : 1;
    geometry.min_height = spec.min_height ? to_gtk_px(*spec.min_height, scale, gdk_scale) : 1;
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  if (spec.x && spec.y) {
    gtk_window_move(window, static_cast<int>(std::lround(*spec.x * scale / gdk_scale)),
                    static_cast<int>(std::lround(*spec.y * scale / gdk_scale)));
  } else if (spec.center) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  }
  if (spec.transparent) {
    // Over a backdrop of its own the window keeps the screen's visual: without a compositing manager the
    // X server keeps a window of another depth in a pixmap of its own (a new one at every map) and
    // composites it onto the screen after every paint.
    GdkScreen* screen = gtk_widget_get_screen(w.window);
    if (!spec.backdrop)
      if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(w.window, rgba);
    gtk_widget_set_app_paintable(w.window, TRUE);
  }
  if (w.paints_itself) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_widget_set_double_buffered(w.window, FALSE);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script =
      webkit_user_script_new(startup_script(spec.label, w.paints_itself).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  WebKitSettings* settings = spec.page_compositing ? shell.settings : shell.settings_painted;
  WebKitWebView* const related = process_partner(shell);
  if (related) {
    w.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                          content, "settings", settings, nullptr));
  } else {
    w.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.context, "user-content-manager",
                                          content, "settings", settings, nullptr));
  }
  g_object_unref(content);
  if (spec.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(w.view, &clear);
  }
  // Logical pixels are CSS pixels: WebKit zooms by GTK's font resolution by itself, so only where GTK's
  // reading and the desktop scale part is the page zoomed further.
  w.gtk_per_css = scale / gdk_scale;
  w.built_scale = scale;
  if (const double zoom = shell.page_zoom(); std::abs(zoom - 1.0) > 1e-3) webkit_web_view_set_zoom_level(w.view, zoom);

  g_signal_connect(w.view, "decide-policy", G_CALLBACK(on_decide_policy), &w);
  g_signal_connect(w.view, "create", G_CALLBACK(on_create), &w);
  g_signal_connect(w.view, "button-press-event", G_CALLBACK(on_button), &w);
  g_signal_connect(w.view, "button-release-event", G_CALLBACK(on_button), &w);
  g_signal_connect(w.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &w);
  g_signal_connect(w.view, "load-changed", G_CALLBACK(on_load_changed), &w);
  g_signal_connect(w.view, "user-message-received", G_CALLBACK(on_user_message), &w);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), &w);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), &w);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), &w);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), &w);
  g_signal_connect(window, "realize", G_CALLBACK(on_realize), &w);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), &w);
  g_signal_connect(window, "map-event", G_CALLBACK(on_map), &w);
  g_signal_connect(window, "unmap-event", G_CALLBACK(on_unmap), &w);
  if (trace_enabled()) {
    g_signal_connect(window, "map-event", G_CALLBACK(on_map_traced), &w);
    g_signal_connect_after(w.view, "draw", G_CALLBACK(on_view_drawn_traced), &w);
  }

  // A window the user cannot resize takes its child's size request, and the web view's own is larger than
  // small windows (controls bars): the view asks for exactly the window's size instead.
  if (!spec.resizable) gtk_widget_set_size_request(GTK_WIDGET(w.view), width, height);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(w.view));
  gtk_widget_show(GTK_WIDGET(w.view));

  std::string page = spec.url;
  while (!page.empty() && page.front() == '/') page.erase(page.begin());
  std::string uri = std::string(kAssetOrigin) + "/" + page;
  const bool process_runs =
      std::any_of(shell.windows.begin(), shell.windows.end(), [](const auto& entry) { return entry.second->committed; });
  if (related && !process_runs) {
    w.pending_uri = std::move(uri);
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, kPendingLoadLimitMs,
        [](gpointer data) -> gboolean {
          load_pending(*static_cast<GtkShell::Impl*>(data));
          return G_SOURCE_REMOVE;
        },
        &shell, nullptr);
  } else {
    webkit_web_view_load_uri(w.view, uri.c_str());
  }

  ShellWindow* raw = owned.get();
  shell.windows.emplace(spec.label, std::move(owned));
  if (spec.visible) {
    gtk_widget_show(raw->window);
  } else if (spec.backdrop || spec.draw_ahead) {
    // A window drawn ahead gets its X window and its web view's now: its first show then only maps it,
    // where realizing them took some 30 ms of the first capture after start. (Not the other shaped
    // windows made ahead: a recorder toolbar realized hidden, and never mapped, sometimes never mapped
    // on its show.)
    gtk_widget_realize(raw->window);
    raw->draw_ahead = spec.draw_ahead;
    if (spec.draw_ahead) warm_up(*raw);
  }
  return raw;
}

}  // namespace morvane
