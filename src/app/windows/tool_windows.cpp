// The colour picker and the four ordinary tool windows: settings, OCR text, annotation editor and
// background composer.
#include "app/app.hpp"
#include "app/windows/window_factory.hpp"
#include "app/windows/window_ops.hpp"
#include "base/command_error.hpp"
#include "base/log.hpp"

namespace morvane {

namespace {

using namespace window_ops;

constexpr std::string_view kColorPicker = "colorpicker";

// What an open tool window does when it is asked for again.
enum class Reuse { kShow = 1, kReload = 2, kNavigate = 3 };

struct ToolWindow {
  std::string_view label;
  std::string url;
  std::string_view title;
  double width = 0;
  double height = 0;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::string_view error_prefix;
  Reuse reuse = Reuse::kShow;
};

void open_tool_window(App& app, const ToolWindow& tool) {
  Shell& shell = app.shell();
  const std::string label(tool.label);
  std::optional<std::string> error;
  shell.post_and_wait([&] {
    if (shell.has_window(label)) {
      if (tool.reuse == Reuse::kReload) {
        shell.evaluate_script(label, "window.location.reload()");
      } else if (tool.reuse == Reuse::kNavigate) {
        // The address is percent-encoded, so no quote or backslash of the path can reach the script.
        shell.evaluate_script(label, "window.location.href = '/" + tool.url + "'");
      }
      shell.show(label);
      shell.focus(label);
      return;
    }
    WindowSpec spec;
    spec.label = label;
    spec.url = tool.url;
    spec.title = std::string(tool.title);
    spec.width = tool.width;
    spec.height = tool.height;
    spec.min_width = tool.min_width;
    spec.min_height = tool.min_height;
    spec.center = true;
    spec.focused = true;
    if (Result<> built = shell.build_window(spec); !built.ok()) error = std::string(tool.error_prefix) + built.failure().cause;
  });
  if (error) throw CommandError(*error);
}

}  // namespace

void open_color_picker_window(App& app, std::string_view colour) {
  Shell& shell = app.shell();
  Screen* screen = app.platform().screen;

  WindowSpec spec = floating_spec(std::string(kColorPicker), "colorpicker.html?hex=" + percent_encode_query(colour),
                                  "Morvane \u2014 Color", {600, 400, 280, 250}, true);
  spec.page_shape = true;
  std::optional<geom::PhysicalBox> box;
  if (const auto cursor = cursor_position(screen)) {
    const auto [cx, cy] = *cursor;
    std::optional<MonitorDesc> monitor;
    if (const auto list = monitors(screen)) monitor = geom::monitor_containing(*list, cx, cy);
    if (!monitor) monitor = primary_monitor(screen);
    if (monitor) {
      box = geom::color_picker_box(cx, cy, *monitor);
      // The builder's scale is that of the monitor under the cursor, asked again.
      double t = 1.0;
      if (const auto again = cursor_position(screen))
        if (const auto under = monitor_at(screen, again->first, again->second)) t = geom::effective_scale(under->scale_factor);
      spec.x = box->position.x / t;
      spec.y = box->position.y / t;
    }
  }

  std::optional<std::string> error;
  shell.post_and_wait([&] {
    // Always a fresh window: the page reads its colour from its address once.
    if (shell.has_window(kColorPicker)) shell.close(kColorPicker);
    if (Result<> built = shell.build_window(spec); !built.ok()) {
      error = "colour picker window failed: " + built.failure().cause;
      return;
    }
    if (box) {
      shell.set_position(kColorPicker, box->position);
      shell.set_size(kColorPicker, box->size);
    }
    shell.focus(kColorPicker);
  });
  if (error) {
    log_line("overlay", *error);
    throw CommandError(*error);
  }
}

void open_settings_window(App& app) {
  open_tool_window(app, {"settings", "settings.html", "Morvane \u2014 Settings", 720, 600, 600, 480,
                         "settings window failed: ", Reuse::kShow});
}

namespace {

constexpr std::string_view kOcr = "ocr";
constexpr std::string_view kOcrTitle = "Morvane \u2014 Text Recognition";

}  // namespace

void open_ocr_window(App& app) {
  Shell& shell = app.shell();
  bool handed = false;
  shell.post_and_wait([&] {
    // The window made ahead is handed the crop rather than reloaded: its page and its next worker, the
    // languages loaded, are ready.
    if (!app.state().ocr_window_kept.load() || !shell.has_window(kOcr)) return;
    // A page still loading takes the pending crop itself when it starts.
    if (app.state().ocr_standby.load()) shell.emit_to(kOcr, "ocr-image", Json(nullptr));
    else shell.evaluate_script(kOcr, "window.location.reload()");
    shell.show(kOcr);
    shell.focus(kOcr);
    handed = true;
  });
  if (handed) return;
  app.state().ocr_window_kept = false;
  open_tool_window(app, {kOcr, "ocr.html", kOcrTitle, 460, 520, std::nullopt, std::nullopt, "ocr window failed: ",
                         Reuse::kReload});
}

void preload_ocr_window(App& app) {
  Shell& shell = app.shell();
  shell.post_and_wait([&] {
    if (shell.has_window(kOcr)) return;
    WindowSpec spec;
    spec.label = std::string(kOcr);
    spec.url = "ocr.html?standby=1";
    spec.title = std::string(kOcrTitle);
    spec.width = 460;
    spec.height = 520;
    spec.center = true;
    spec.visible = false;
    spec.draw_ahead = true;
    if (Result<> built = shell.build_window(spec); !built.ok()) {
      log_line("ocr", "window not made ahead: " + built.failure().cause);
      return;
    }
    app.state().ocr_window_kept = true;
  });
}

void note_ocr_capture(App& app, bool open) {
  if (app.state().ocr_capture_open.exchange(open) == open || !app.state().ocr_window_kept.load()) return;
  // A page still loading misses it; its run then loads its own worker.
  app.shell().emit_to(kOcr, "ocr-capture", Json(open));
}

bool close_ocr_window_to_standby(App& app) {
  if (!app.state().ocr_window_kept.load()) return false;
  Shell& shell = app.shell();
  bool kept = false;
  shell.post_and_wait([&] { kept = shell.hide_to_standby(kOcr); });
  return kept;
}

void open_annotate_window(App& app, std::string_view capture_path) {
  open_tool_window(app, {"annotate", "annotate.html?path=" + percent_encode_query(capture_path),
                         "Morvane \u2014 Annotate", 1100, 760, 900, 520, "annotate window failed: ",
                         Reuse::kNavigate});
}

void open_background_window(App& app, std::string_view capture_path) {
  open_tool_window(app, {"background", "background.html?path=" + percent_encode_query(capture_path),
                         "Morvane \u2014 Background", 1000, 700, std::nullopt, std::nullopt,
                         "background window failed: ", Reuse::kNavigate});
}

}  // namespace morvane
