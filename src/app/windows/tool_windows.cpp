// The colour picker and the four ordinary tool windows: settings, OCR text, annotation editor and
// background composer.
#include "app/app.hpp"
#include "app/windows/window_factory.hpp"
#include "app/windows/window_ops.hpp"
#include "base/command_error.hpp"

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
    if (auto cause = shell.build_window(spec)) error = std::string(tool.error_prefix) + *cause;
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

  shell.post_and_wait([&] {
    // Always a fresh window: the page reads its colour from its address once.
    if (shell.has_window(kColorPicker)) shell.close(kColorPicker);
    if (shell.build_window(spec)) return;
    if (box) {
      shell.set_position(kColorPicker, box->position);
      shell.set_size(kColorPicker, box->size);
    }
    shell.focus(kColorPicker);
  });
}

void open_settings_window(App& app) {
  open_tool_window(app, {"settings", "settings.html", "Morvane \u2014 Settings", 720, 600, 600, 480,
                         "settings window failed: ", Reuse::kShow});
}

void open_ocr_window(App& app) {
  open_tool_window(app, {"ocr", "ocr.html", "Morvane \u2014 Text Recognition", 460, 520, std::nullopt,
                         std::nullopt, "ocr window failed: ", Reuse::kReload});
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
