// Pin windows: a capture floating on the screen, resized by its proportions, locked and unlocked by label.
#include "app/app.hpp"
#include "app/windows/window_factory.hpp"
#include "app/windows/window_ops.hpp"
#include "base/command_error.hpp"

namespace morvane {

namespace {
using namespace window_ops;
constexpr std::string_view kPinPrefix = "pin-";
}  // namespace

void open_pin_window(App& app, std::string_view capture_path, std::uint32_t image_width, std::uint32_t image_height) {
  Shell& shell = app.shell();
  // The number is taken before the increment, so concurrent pins get different labels.
  const std::uint64_t n = app.state().next_pin_number.fetch_add(1);
  const std::string label = std::string(kPinPrefix) + std::to_string(n);
  const double offset = geom::pin_cascade_offset(n);
  // The pin opens near the primary monitor's corner; at its scale a capture's pixels are device pixels.
  const std::optional<MonitorDesc> primary = primary_monitor(app.platform().screen);
  const geom::LogicalSize size = geom::pin_size(image_width, image_height, primary ? primary->scale_factor : 1.0);

  WindowSpec spec = floating_spec(label, "pin.html?path=" + percent_encode_query(capture_path), "Morvane Pin",
                                  {offset, offset, size.width, size.height}, true);
  spec.shadow = true;
  spec.resizable = true;
  spec.page_shape = true;
  const std::optional<float> aspect = geom::pin_aspect(image_width, image_height);

  std::optional<std::string> error;
  shell.post_and_wait([&] {
    if (Result<> built = shell.build_window(spec); !built.ok()) {
      error = "pin window failed: " + built.failure().cause;
      return;
    }
    // Without the rule (no usable ratio, or a shell that cannot) the pin resizes freely.
    if (aspect) {
      const float a = *aspect;
      shell.set_resize_rule(label, [a](ResizeEdge edge, const PhysicalRect& proposed) {
        return geom::pin_resize_rect(edge, proposed, a);
      });
    }
  });
  if (error) throw CommandError(*error);
}

void close_pin_windows(App& app) {
  Shell& shell = app.shell();
  shell.post_and_wait([&shell] {
    for (const auto& label : labels_with_prefix(shell, kPinPrefix)) shell.close(label);
  });
}

void unlock_pins(App& app) {
  Shell& shell = app.shell();
  shell.post_and_wait([&shell] {
    for (const auto& label : labels_with_prefix(shell, kPinPrefix)) shell.set_ignore_cursor_events(label, false);
  });
  shell.emit("pins-unlocked", Json(nullptr));
}

}  // namespace morvane
