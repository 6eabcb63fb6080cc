/*
 * Registers the plugin operations that pages call through the bridge, each as a handler that takes
 * the App and the Invocation, reads its arguments with json_read and returns a Json reply,
 * reporting failures by throwing std::runtime_error. Every store operation reopens its store
 * through open_store, which checks the file name before joining it to the data folder. Window
 * operations act on the window named by an optional "label" argument, or on the calling window,
 * through the Shell. register_core_plugins is the only entry point and runs the seven group
 * registrars in turn.
 */
#include "control/plugins.hpp"

#include <cmath>

#include "app/app.hpp"
#include "app/plugin_ops.hpp"
#include "app/windows/window_factory.hpp"
#include "base/json_read.hpp"
#include "control/hotkeys.hpp"

namespace morvane {

namespace {

// The key is read through json_read::field rather than optional_field, so every argument read this
// way is required.
std::string arg_text(const Invocation& inv, const char* key) { return json_read::text(json_read::field(inv.args, key)); }

// The pages name a store by a plain file name inside the data folder; anything that could reach
// elsewhere (a folder part, "..", an absolute path) is refused.
std::shared_ptr<KvStore> open_store(App& app, const Invocation& inv) {
  const std::string name = arg_text(inv, "path");
  // Example: "notes.json" passes, while "../notes.json" and "a\\b" are refused by the separator
  // checks. A NUL byte is checked as well, because a std::string can hold one in the middle.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\\') != std::string::npos || name.find('\0') != std::string::npos)
    throw std::runtime_error("invalid store path: " + name);
  // With no data folder the call fails here, before any store is opened.
  auto dir = app.data_dir();
  if (!dir) throw std::runtime_error("no app data dir");
  // After the checks above, the path is a direct child of the data folder.
  return app.stores().open(*dir / name);
}

// Example: a page in "main" that passes {"label":"settings"} acts on "settings". Without a
// "label", it acts on "main" itself.
std::string target_label(const Invocation& inv) {
  if (const Json* l = json_read::optional_field(inv.args, "label")) return json_read::text(*l);
  return inv.window_label;
}

void register_store(App& app) {
  add_plugin_op(app, "plugin:store|load", [](App& a, const Invocation& inv) {
    // Only opens the store, so a bad name or a missing data folder surfaces as the call's failure;
    // the reply is null.
    open_store(a, inv);
    return Json(nullptr);
  });
  add_plugin_op(app, "plugin:store|get", [](App& a, const Invocation& inv) {
    auto v = open_store(a, inv)->get(arg_text(inv, "key"));
    Json out = Json::object();
    // Separate flags let a stored null be told apart from a missing key: a stored null gives
    // exists true and value null, a missing key gives exists false and value null.
    out["exists"] = v.has_value();
    out["value"] = v ? *v : Json(nullptr);
    return out;
  });
  add_plugin_op(app, "plugin:store|set", [](App& a, const Invocation& inv) {
    // "value" is required and is passed on as whatever JSON the page sent.
    open_store(a, inv)->set(arg_text(inv, "key"), json_read::field(inv.args, "value"));
    return Json(nullptr);
  });
  add_plugin_op(app, "plugin:store|delete", [](App& a, const Invocation& inv) {
    return Json(open_store(a, inv)->remove(arg_text(inv, "key")));
  });
  add_plugin_op(app, "plugin:store|has", [](App& a, const Invocation& inv) {
    return Json(open_store(a, inv)->has(arg_text(inv, "key")));
  });
  add_plugin_op(app, "plugin:store|keys", [](App& a, const Invocation& inv) { return Json(open_store(a, inv)->keys()); });
  add_plugin_op(app, "plugin:store|entries", [](App& a, const Invocation& inv) { return open_store(a, inv)->entries(); });
  add_plugin_op(app, "plugin:store|clear", [](App& a, const Invocation& inv) {
    open_store(a, inv)->clear();
    return Json(nullptr);
  });
  add_plugin_op(app, "plugin:store|reload", [](App& a, const Invocation& inv) {
    open_store(a, inv)->reload();
    return Json(nullptr);
  });
  add_plugin_op(app, "plugin:store|save", [](App& a, const Invocation& inv) {
    open_store(a, inv)->save();
    return Json(nullptr);
  });
}

void register_events(App& app) {
  add_plugin_op(app, "plugin:event|emit", [](App& a, const Invocation& inv) {
    const Json* payload = json_read::optional_field(inv.args, "payload");
    // A missing "payload" is sent as null rather than rejected.
    a.shell().emit(arg_text(inv, "event"), payload ? *payload : Json(nullptr));
    return Json(nullptr);
  });
  add_plugin_op(app, "plugin:event|emit_to", [](App& a, const Invocation& inv) {
    const Json* payload = json_read::optional_field(inv.args, "payload");
    // Like emit, but only to the window given by the required "target" argument.
    a.shell().emit_to(arg_text(inv, "target"), arg_text(inv, "event"), payload ? *payload : Json(nullptr));
    return Json(nullptr);
  });
}

// The parts a page draws, in CSS pixels: a few rounded rectangles, each with finite numbers.
constexpr std::size_t kMaxShapeRects = 64;

// The count is checked before any item is read, so a list of 65 items is refused outright. Each
// item must be an object holding x, y, width, height and radius. Example:
// {"x":0,"y":0,"width":120,"height":40,"radius":8} becomes one ShapeRect.
std::vector<ShapeRect> shape_rects(const Json& list) {
  if (!list.is_array()) throw std::runtime_error("rects: expected an array, got " + json_read::describe(list));
  if (list.size() > kMaxShapeRects) throw std::runtime_error("rects: more than " + std::to_string(kMaxShapeRects));
  std::vector<ShapeRect> out;
  for (const Json& item : list) {
    const auto number = [&](const char* key) {
      const double v = json_read::f64(json_read::field(json_read::object(item), key));
      // NaN and infinities are refused here; the error names the key.
      if (!std::isfinite(v)) throw std::runtime_error(std::string("rects: ") + key + " is not finite");
      return v;
    };
    // A braced list is evaluated left to right, so the error names the first bad key in the order
    // x, y, width, height, radius.
    out.push_back({number("x"), number("y"), number("width"), number("height"), number("radius")});
  }
  return out;
}

Json point_json(PhysicalPoint p) { return Json{{"x", p.x}, {"y", p.y}}; }

void register_window(App& app) {
  // Always the caller's own label; a "label" argument is ignored here.
  add_plugin_op(app, "plugin:window|label", [](App&, const Invocation& inv) { return Json(inv.window_label); });
  add_plugin_op(app, "plugin:window|close", [](App& a, const Invocation& inv) { return Json(a.shell().close(target_label(inv))); });
  add_plugin_op(app, "plugin:window|show", [](App& a, const Invocation& inv) { return Json(a.shell().show(target_label(inv))); });
  add_plugin_op(app, "plugin:window|hide", [](App& a, const Invocation& inv) { return Json(a.shell().hide(target_label(inv))); });
  add_plugin_op(app, "plugin:window|set_focus", [](App& a, const Invocation& inv) { return Json(a.shell().focus(target_label(inv))); });
  add_plugin_op(app, "plugin:window|is_visible", [](App& a, const Invocation& inv) { return Json(a.shell().is_visible(target_label(inv))); });
  // A page made ahead is loaded and waits to be handed its state (only the calling window's own word).
  add_plugin_op(app, "plugin:window|standby", [](App& a, const Invocation& inv) {
    // Both notes use only the caller's label, first the recorder's and then the page's.
    note_recorder_standby(a, inv.window_label);
    note_page_standby(a, inv.window_label);
    return Json(nullptr);
  });
  // A page kept for re-use closes so: its window leaves the screen and waits in standby, or is closed
  // when it cannot.
  add_plugin_op(app, "plugin:window|close_to_standby", [](App& a, const Invocation& inv) {
    Shell& shell = a.shell();
    // This is written inside the main-loop work and read only after post_and_wait has returned.
    bool closed = false;
    // One piece of main-loop work: a window the native side has just sent to standby stays there.
    shell.post_and_wait([&] {
      // A window already off the screen leaves closed false, so the reply is false.
      if (!shell.is_visible(inv.window_label)) return;
      // Standby is tried first; close runs only when hide_to_standby returns false.
      closed = shell.hide_to_standby(inv.window_label) || shell.close(inv.window_label);
    });
    return Json(closed);
  });
  add_plugin_op(app, "plugin:window|set_position", [](App& a, const Invocation& inv) {
    // The coordinates are read as 32-bit signed integers and passed on as a PhysicalPoint.
    const PhysicalPoint p{json_read::i32(json_read::field(inv.args, "x")), json_read::i32(json_read::field(inv.args, "y"))};
    return Json(a.shell().set_position(target_label(inv), p));
  });
  add_plugin_op(app, "plugin:window|set_size", [](App& a, const Invocation& inv) {
    // Width and height are read as unsigned 32-bit integers.
    const PhysicalSize s{json_read::u32(json_read::field(inv.args, "width")), json_read::u32(json_read::field(inv.args, "height"))};
    return Json(a.shell().set_size(target_label(inv), s));
  });
  add_plugin_op(app, "plugin:window|outer_position", [](App& a, const Invocation& inv) {
    auto p = a.shell().outer_position(target_label(inv));
    // An unknown window is a failed call rather than a null reply; the next two operations do the
    // same.
    if (!p) throw std::runtime_error("window not found");
    return point_json(*p);
  });
  add_plugin_op(app, "plugin:window|inner_size", [](App& a, const Invocation& inv) {
    auto s = a.shell().inner_size(target_label(inv));
    if (!s) throw std::runtime_error("window not found");
    return Json{{"width", s->width}, {"height", s->height}};
  });
  add_plugin_op(app, "plugin:window|scale_factor", [](App& a, const Invocation& inv) {
    auto f = a.shell().scale_factor(target_label(inv));
    if (!f) throw std::runtime_error("window not found");
    return Json(*f);
  });
  add_plugin_op(app, "plugin:window|set_ignore_cursor_events", [](App& a, const Invocation& inv) {
    return Json(a.shell().set_ignore_cursor_events(target_label(inv), json_read::boolean(json_read::field(inv.args, "ignore"))));
  });
  add_plugin_op(app, "plugin:window|set_shape", [](App& a, const Invocation& inv) {
    // Uses inv.window_label rather than target_label, so a page can only shape its own window.
    return Json(a.shell().set_page_shape(inv.window_label, shape_rects(json_read::field(inv.args, "rects"))));
  });
  add_plugin_op(app, "plugin:window|start_dragging", [](App& a, const Invocation& inv) { return Json(a.shell().start_drag(target_label(inv))); });
  add_plugin_op(app, "plugin:window|cursor_position", [](App& a, const Invocation&) {
    // Without a screen facility, or when the cursor position is not known, the call fails.
    if (!a.platform().screen) throw std::runtime_error("no screen");
    auto p = a.platform().screen->cursor_position();
    if (!p) throw std::runtime_error("cursor position unavailable");
    return Json{{"x", p->first}, {"y", p->second}};
  });
}

void register_app_info(App& app) {
  add_plugin_op(app, "plugin:app|version", [](App& a, const Invocation&) { return Json(a.config().version); });
  add_plugin_op(app, "plugin:app|name", [](App& a, const Invocation&) { return Json(a.config().product_name); });
}

void register_autostart(App& app) {
  // The lambda captures nothing, so each operation holds its own copy. Each call throws when the
  // platform has no autostart facility.
  auto registrar = [](App& a) -> Autostart& {
    if (!a.platform().autostart) throw std::runtime_error("no autostart registrar");
    return *a.platform().autostart;
  };
  add_plugin_op(app, "plugin:autostart|enable", [registrar](App& a, const Invocation&) {
    registrar(a).enable();
    return Json(nullptr);
  });
  add_plugin_op(app, "plugin:autostart|disable", [registrar](App& a, const Invocation&) {
    registrar(a).disable();
    return Json(nullptr);
  });
  add_plugin_op(app, "plugin:autostart|is_enabled", [registrar](App& a, const Invocation&) { return Json(registrar(a).is_enabled()); });
}

void register_clipboard(App& app) {
  add_plugin_op(app, "plugin:clipboard|write_text", [](App& a, const Invocation& inv) {
    // The text is read before the clipboard is checked, so a bad argument is reported first.
    const std::string text = arg_text(inv, "text");
    if (!a.platform().clipboard) throw std::runtime_error("clipboard failed: no clipboard");
    try {
      a.platform().clipboard->write_text(text);
    } catch (const std::exception& e) {
      // Any clipboard error comes back with the same "clipboard failed: " prefix as the
      // missing-clipboard case.
      throw std::runtime_error(std::string("clipboard failed: ") + e.what());
    }
    return Json(nullptr);
  });
}

// While the settings page records a new shortcut our own grabs would swallow the keys it waits for, so
// it sets them aside and has them registered again from the settings file when it is done.
void register_global_shortcut(App& app) {
  add_plugin_op(app, "plugin:global-shortcut|pause", [](App& a, const Invocation& inv) {
    // Only the "settings" window may pause. Resume below has no such check, and any window may
    // call it.
    if (inv.window_label != "settings") throw std::runtime_error("only the settings window may pause the global shortcuts");
    if (!a.platform().hotkeys) throw std::runtime_error("no global-shortcut registrar");
    pause_shortcuts(a);
    return Json(nullptr);
  });
  // The reply is whatever register_shortcuts returns.
  add_plugin_op(app, "plugin:global-shortcut|resume", [](App& a, const Invocation&) { return Json(register_shortcuts(a)); });
  // The shortcuts the last registration could not register (at start, or after the last save).
  add_plugin_op(app, "plugin:global-shortcut|failures",
                [](App& a, const Invocation&) { return Json(*a.state().shortcut_failures.lock_and_clear_poison()); });
}

}  // namespace

// Each registrar adds its operations through add_plugin_op on the same App.
void register_core_plugins(App& app) {
  register_store(app);
  register_events(app);
  register_window(app);
  register_app_info(app);
  register_autostart(app);
  register_clipboard(app);
  register_global_shortcut(app);
}

}  // namespace morvane
