// GtkShell: main-thread dispatch, the window registry and its operations, events to pages, the routing of
// page calls and the main loop. Every GTK call happens on the main thread; calls from other threads are
// carried there and waited for.
#include "platform/linux/gtk_shell.hpp"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <tuple>

#include "base/command_error.hpp"
#include "base/json_read.hpp"
#include "base/log.hpp"
#include "platform/linux/shell_impl.hpp"
#include "platform/linux/x11_scale.hpp"

namespace morvane {

namespace {

// The desktop's scale, read as the screen facility reads it for the monitors' scale factors.
double desktop_scale_now() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return 1.0;
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  return desktop_scale(x11::read_scale_sources(XGetXCBConnection(xdisplay), DefaultRootWindow(xdisplay),
                                               DefaultScreen(xdisplay)))
      .scale;
}

void event_delivered(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) g_object_unref(value);
  g_clear_error(&error);  // a page without a listener yet simply misses the event
}

// The name and the payload travel as arguments of a fixed function body, never as script text.
void send_event(WebKitWebView* view, const std::string& event, const std::string& payload_json) {
  static constexpr const char* kBody =
      "const listener = window.__morvaneEvent;"
      "if (typeof listener === 'function') listener(name, JSON.parse(payload));";
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&args, "{sv}", "name", g_variant_new_string(event.c_str()));
  g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(payload_json.c_str()));
  webkit_web_view_call_async_javascript_function(view, kBody, -1, g_variant_builder_end(&args), nullptr, nullptr,
                                                 nullptr, event_delivered, nullptr);
}

bool valid_event_name(std::string_view event) {
  return !event.empty() && event.find('\0') == std::string_view::npos &&
         g_utf8_validate(event.data(), static_cast<gssize>(event.size()), nullptr);
}

}  // namespace

// ---- Impl

GtkShell::Impl::Impl(GtkShellOptions opts)
    : options(std::move(opts)), main_thread(std::this_thread::get_id()), queue(MainQueue::create()),
      assets(options.assets) {
  for (WebKitSettings** s : {&settings, &settings_painted}) {
    *s = webkit_settings_new();
    webkit_settings_set_javascript_can_open_windows_automatically(*s, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(*s, options.console_to_stdout);
  }
  webkit_settings_set_hardware_acceleration_policy(settings_painted, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  context = create_web_context(*this);
  watch_compositing(*this);
}

GtkShell::Impl::~Impl() {
  {
    std::lock_guard<std::mutex> l(handlers_mutex);
    window_event_handler = nullptr;
  }
  std::vector<GtkWidget*> widgets;
  for (auto& [label, w] : windows) widgets.push_back(w->window);
  for (GtkWidget* widget : widgets) gtk_widget_destroy(widget);
  g_object_unref(context);
  g_object_unref(settings);
  g_object_unref(settings_painted);
}

ShellWindow* GtkShell::Impl::find(std::string_view label) {
  auto it = windows.find(label);
  return it == windows.end() ? nullptr : it->second.get();
}

ShellWindow* GtkShell::Impl::find(WebKitWebView* view) {
  for (auto& [label, w] : windows)
    if (w->view == view) return w.get();
  return nullptr;
}

double GtkShell::Impl::scale() { return desktop_scale_now(); }

double GtkShell::Impl::page_zoom() {
  // WebKit zooms its pages by GTK's font resolution over 96 on top of GDK's window scale.
  GdkScreen* screen = gdk_screen_get_default();
  const double dpi = screen ? gdk_screen_get_resolution(screen) : -1;
  const double webkit_own = gdk_scale() * (dpi > 0 ? dpi / 96.0 : 1.0);
  return scale() / webkit_own;
}

int GtkShell::Impl::gdk_scale() {
  GdkScreen* screen = gdk_screen_get_default();
  if (!screen) return 1;
  return std::max(1, gdk_window_get_scale_factor(gdk_screen_get_root_window(screen)));
}

void GtkShell::Impl::deliver(Invocation&& call) {
  if (!ready) {
    early_calls.push_back(std::move(call));
    return;
  }
  const std::string name = call.command;
  if (options.call_allowed && !options.call_allowed(call.window_label, name))
    return call.reply->reject("Command " + name + " not allowed by ACL");
  if (name == kListenOp || name == kUnlistenOp) return listen(std::move(call));
  PluginHandler plugin;
  InvokeHandler router;
  {
    std::lock_guard<std::mutex> l(handlers_mutex);
    if (auto it = plugins.find(name); it != plugins.end()) plugin = it->second;
    router = invoke_handler;
  }
  // Plugin operations go to their plugins and never reach the command router.
  if (plugin) return plugin(std::move(call));
  auto reply = call.reply;
  if (router && router(std::move(call))) return;
  reply->reject("Command " + name + " not found");
}

// A page's word on which events it listens for, answered here on the main thread: an event emitted by a
// command the page calls once this is answered reaches it.
void GtkShell::Impl::listen(Invocation&& call) {
  std::string event;
  try {
    event = Args(call.command, call.args).text("event");
  } catch (const CommandError& e) {
    return call.reply->reject(e.what());
  }
  ShellWindow* w = find(call.window_label);
  if (!w) return call.reply->reject("no window " + call.window_label);
  if (call.command == kListenOp)
    w->listened.insert(std::move(event));
  else
    w->listened.erase(event);
  call.reply->json(Json(nullptr));
}

bool GtkShell::Impl::window_event(const std::string& label, WindowEvent event) {
  WindowEventHandler handler;
  {
    std::lock_guard<std::mutex> l(handlers_mutex);
    handler = window_event_handler;
  }
  return handler ? handler(label, event) : false;
}

// ---- GtkShell

GtkShell::GtkShell(GtkShellOptions options) {
  if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("cannot open the display");
  impl_ = std::make_unique<Impl>(std::move(options));
}

GtkShell::~GtkShell() = default;

void GtkShell::post(std::function<void()> fn) { impl_->queue->post(std::move(fn)); }

void GtkShell::post_and_wait(std::function<void()> fn) { impl_->on_main([&] { fn(); }); }

bool GtkShell::on_main_thread() const { return std::this_thread::get_id() == impl_->main_thread; }

bool GtkShell::create_window(const WindowSpec& spec) { return build_window(spec).ok(); }

bool GtkShell::has_window(std::string_view label) {
  return impl_->on_main([&] { return impl_->find(label) != nullptr; });
}

std::vector<std::string> GtkShell::window_labels() {
  return impl_->on_main([&] {
    std::vector<std::string> labels;
    for (const auto& [label, w] : impl_->windows) labels.push_back(label);
    return labels;
  });
}

namespace {
// Runs op on the main thread with the window of that label; false when there is none.
template <class Op>
bool with_window(GtkShell::Impl& impl, std::string_view label, Op&& op) {
  return impl.on_main([&] {
    ShellWindow* w = impl.find(label);
    if (!w) return false;
    op(*w);
    return true;
  });
}
}  // namespace

bool GtkShell::show(std::string_view label) {
  return with_window(*impl_, label, [](ShellWindow& w) {
    end_warm_up(w);
    if (gtk_widget_get_visible(w.window)) return;
    if (w.position_before_hide) gtk_window_move(GTK_WINDOW(w.window), w.position_before_hide->first, w.position_before_hide->second);
    w.position_before_hide.reset();
    gtk_widget_show(w.window);
    restore_backdrop_after_map(w);
    if (trace_enabled()) trace_step("shell: show asked " + w.label);
  });
}

namespace {
// Whether it was shown.
// A window hidden under a held button (Escape during a drag) never gets its release: the web view would
// keep the button down and take the next press on it, at the next show, as no press at all.
void release_held_button(ShellWindow& w) {
  if (!w.held_button) return;
  GdkEvent* release = w.held_button;
  w.held_button = nullptr;
  release->type = GDK_BUTTON_RELEASE;
  if (release->button.button >= 1 && release->button.button <= 5)
    release->button.state |= GDK_BUTTON1_MASK << (release->button.button - 1);
  if (w.view) gtk_widget_event(GTK_WIDGET(w.view), release);
  gdk_event_free(release);
}

bool hide_window(ShellWindow& w) {
  end_warm_up(w);
  if (!gtk_widget_get_visible(w.window)) return false;
  release_held_button(w);
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(w.window), &x, &y);
  w.position_before_hide = {x, y};
  gtk_widget_hide(w.window);
  return true;
}
}  // namespace

bool GtkShell::hide(std::string_view label) {
  return with_window(*impl_, label, [](ShellWindow& w) { hide_window(w); });
}

bool GtkShell::hide_to_standby(std::string_view label) {
  return impl_->on_main([&] {
    ShellWindow* w = impl_->find(label);
    if (!w || !hide_window(*w) || !w->draw_ahead) return false;
    warm_up(*w);
    if (!w->warming) return false;
    if (w->listened.contains(kStandbyEvent)) send_event(w->view, kStandbyEvent, "null");
    return true;
  });
}

bool GtkShell::close(std::string_view label) {
  return with_window(*impl_, label, [](ShellWindow& w) { gtk_widget_destroy(w.window); });
}

bool GtkShell::focus(std::string_view label) {
  return with_window(*impl_, label, [](ShellWindow& w) {
    if (!gtk_widget_get_visible(w.window)) return;
    // A fresh server timestamp: a request without one is refused by focus-stealing prevention.
    GdkWindow* gdk = gtk_widget_get_window(w.window);
    const guint32 time = gdk && GDK_IS_X11_WINDOW(gdk) ? gdk_x11_get_server_time(gdk) : GDK_CURRENT_TIME;
    if (unmanaged(w)) return take_focus(w, time);
    gtk_window_present_with_time(GTK_WINDOW(w.window), time);
  });
}

bool GtkShell::unminimize(std::string_view label) {
  return with_window(*impl_, label, [](ShellWindow& w) { gtk_window_deiconify(GTK_WINDOW(w.window)); });
}

bool GtkShell::set_position(std::string_view label, PhysicalPoint outer) {
  return with_window(*impl_, label, [&](ShellWindow& w) {
    const int s = impl_->gdk_scale();
    const int x = static_cast<int>(std::lround(static_cast<double>(outer.x) / s));
    const int y = static_cast<int>(std::lround(static_cast<double>(outer.y) / s));
    // A window hidden after being shown goes back where it was when shown again: that place is this one
    // now, also while it is drawn off the screen.
    if (w.position_before_hide) w.position_before_hide = {x, y};
    if (w.warming) {
      w.warm_x = x;
      w.warm_y = y;
      return;
    }
    gtk_window_move(GTK_WINDOW(w.window), x, y);
  });
}

bool GtkShell::set_size(std::string_view label, PhysicalSize inner) {
  return with_window(*impl_, label, [&](ShellWindow& w) {
    const int s = impl_->gdk_scale();
    const int width = std::max(1, static_cast<int>(std::lround(static_cast<double>(inner.width) / s)));
    const int height = std::max(1, static_cast<int>(std::lround(static_cast<double>(inner.height) / s)));
    if (!gtk_window_get_resizable(GTK_WINDOW(w.window))) gtk_widget_set_size_request(GTK_WIDGET(w.view), width, height);
    gtk_window_resize(GTK_WINDOW(w.window), width, height);
  });
}

bool GtkShell::set_always_on_top(std::string_view label, bool on) {
  return with_window(*impl_, label, [on](ShellWindow& w) { gtk_window_set_keep_above(GTK_WINDOW(w.window), on); });
}

bool GtkShell::set_ignore_cursor_events(std::string_view label, bool ignore) {
  return with_window(*impl_, label, [ignore](ShellWindow& w) {
    w.ignore_cursor = ignore;
    apply_input_shape(w);
    // In force when this answers: a click sent right after (by another client) would otherwise still
    // meet the old shape.
    if (gtk_widget_get_realized(w.window)) gdk_display_sync(gtk_widget_get_display(w.window));
  });
}

bool GtkShell::is_visible(std::string_view label) {
  return impl_->on_main([&] {
    ShellWindow* w = impl_->find(label);
    return w && !w->warming && gtk_widget_get_visible(w->window);
  });
}

std::optional<PhysicalPoint> GtkShell::outer_position(std::string_view label) {
  return impl_->on_main([&]() -> std::optional<PhysicalPoint> {
    ShellWindow* w = impl_->find(label);
    if (!w) return std::nullopt;
    int x = 0, y = 0;
    if (w->position_before_hide) {
      std::tie(x, y) = *w->position_before_hide;
    } else {
      gtk_window_get_position(GTK_WINDOW(w->window), &x, &y);
    }
    const int s = impl_->gdk_scale();
    return PhysicalPoint{x * s, y * s};
  });
}

std::optional<PhysicalSize> GtkShell::inner_size(std::string_view label) {
  return impl_->on_main([&]() -> std::optional<PhysicalSize> {
    ShellWindow* w = impl_->find(label);
    if (!w) return std::nullopt;
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(w->window), &width, &height);
    const int s = impl_->gdk_scale();
    return PhysicalSize{static_cast<std::uint32_t>(std::max(0, width * s)),
                        static_cast<std::uint32_t>(std::max(0, height * s))};
  });
}

std::optional<double> GtkShell::scale_factor(std::string_view label) {
  return impl_->on_main([&]() -> std::optional<double> {
    const ShellWindow* w = impl_->find(label);
    if (!w) return std::nullopt;
    return w->built_scale;
  });
}

bool GtkShell::start_drag(std::string_view label) {
  return impl_->on_main([&] {
    ShellWindow* w = impl_->find(label);
    if (!w || !w->held_button) return false;
    const GdkEventButton& press = w->held_button->button;
    gtk_window_begin_move_drag(GTK_WINDOW(w->window), static_cast<gint>(press.button), static_cast<gint>(press.x_root),
                               static_cast<gint>(press.y_root), press.time);
    // The window manager owns the pointer now; its release never reaches the page.
    gdk_event_free(w->held_button);
    w->held_button = nullptr;
    return true;
  });
}

void GtkShell::emit(std::string_view event, const Json& payload) {
  if (!valid_event_name(event)) return;
  std::string name(event);
  std::string text = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
  Impl* impl = impl_.get();
  impl_->queue->post([impl, name = std::move(name), text = std::move(text)] {
    for (auto& [label, w] : impl->windows)
      if (w->listened.contains(name)) send_event(w->view, name, text);
  });
}

void GtkShell::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  if (!valid_event_name(event)) return;
  std::string target(label);
  std::string name(event);
  std::string text = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
  Impl* impl = impl_.get();
  impl_->queue->post([impl, target = std::move(target), name = std::move(name), text = std::move(text)] {
    if (ShellWindow* w = impl->find(target); w && w->listened.contains(name)) send_event(w->view, name, text);
  });
}

void GtkShell::set_invoke_handler(InvokeHandler handler) {
  std::lock_guard<std::mutex> l(impl_->handlers_mutex);
  impl_->invoke_handler = std::move(handler);
}

void GtkShell::register_plugin_op(std::string name, PluginHandler handler) {
  std::lock_guard<std::mutex> l(impl_->handlers_mutex);
  impl_->plugins[std::move(name)] = std::move(handler);
}

void GtkShell::set_window_event_handler(WindowEventHandler handler) {
  std::lock_guard<std::mutex> l(impl_->handlers_mutex);
  impl_->window_event_handler = std::move(handler);
}

int GtkShell::run(std::function<void()> ready) {
  struct Start {
    Impl* impl;
    std::function<void()> ready;
  };
  // `ready` runs as the loop's first task; page calls that arrived before it returns are handled after.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        auto* start = static_cast<Start*>(data);
        if (start->ready) start->ready();
        Impl* impl = start->impl;
        impl->ready = true;
        std::vector<Invocation> early;
        early.swap(impl->early_calls);
        for (auto& call : early) impl->deliver(std::move(call));
        return G_SOURCE_REMOVE;
      },
      new Start{impl_.get(), std::move(ready)}, [](gpointer data) { delete static_cast<Start*>(data); });
  gtk_main();
  return 0;
}

void GtkShell::quit() {
  impl_->queue->post([] {
    if (gtk_main_level() > 0) gtk_main_quit();
  });
}

}  // namespace morvane
