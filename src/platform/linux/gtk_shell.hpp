#pragma once
// The application shell on GTK 3 and WebKitGTK: the GTK main loop, windows by label with one web view each,
// the asset scheme serving the embedded pages and the IPC scheme carrying page calls (docs/bridge.md).
// This header stays free of GTK types so that tests and benchmarks can use the shell without them.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/assets.hpp"
#include "platform/shell.hpp"

namespace morvane {

// The pages a shell serves: records of Brotli streams inside one blob.
struct AssetTable {
  std::span<const EmbeddedAssetRecord> records;
  const unsigned char* blob = nullptr;

  static AssetTable embedded() { return {embedded_asset_records(), embedded_asset_blob()}; }
};

struct GtkShellOptions {
  AssetTable assets = AssetTable::embedded();
  // Where the web views keep localStorage and other site data; without one the data lives in memory only.
  std::optional<std::filesystem::path> website_data_dir;
  std::optional<std::filesystem::path> website_cache_dir;
  // Whether a window may make a page call; asked before routing. Null admits every window.
  std::function<bool(std::string_view label, std::string_view command)> call_allowed;
  // The Content-Security-Policy header of every page and asset the asset scheme serves; empty sends none.
  std::string content_security_policy;
  // Page console messages on standard output (tests).
  bool console_to_stdout = false;
};

class GtkShell final : public Shell {
 public:
  // Initialises GTK on the calling thread, which becomes the main thread. Throws std::runtime_error when
  // the display cannot be opened.
  explicit GtkShell(GtkShellOptions options);
  ~GtkShell() override;
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  void post(std::function<void()> fn) override;
  void post_and_wait(std::function<void()> fn) override;
  bool on_main_thread() const override;

  bool create_window(const WindowSpec& spec) override;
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
  // window_capabilities.cpp
  Result<> build_window(const WindowSpec& spec) override;
  bool evaluate_script(std::string_view label, std::string_view script) override;
  bool set_resize_rule(std::string_view label, ResizeRule rule) override;
  bool set_frame_shape(std::string_view label, std::uint32_t thickness_px) override;
  bool set_page_shape(std::string_view label, std::vector<ShapeRect> rects) override;
  bool composited() override;
  bool set_excluded_from_capture(std::string_view label) override;
  // frame_window.cpp
  bool show_frame(std::string_view label, std::string_view title, PhysicalPoint position, PhysicalSize size,
                  std::uint32_t thickness_px, std::uint32_t rgb) override;
  bool close_frame(std::string_view label) override;
  bool has_frame(std::string_view label) override;
  bool set_backdrop(std::string_view label, std::uint32_t width, std::uint32_t height, SharedBytes rgba) override;
  void prepare_backdrop(std::string_view label, std::uint32_t width, std::uint32_t height) override;
  // frozen_screen_share.cpp
  bool share_frozen_screen(std::string_view label, std::uint32_t monitor_id, std::uint32_t width, std::uint32_t height,
                           SharedBytes rgba) override;
  void sync_display() override;

  void emit(std::string_view event, const Json& payload) override;
  void emit_to(std::string_view label, std::string_view event, const Json& payload) override;

  void set_invoke_handler(InvokeHandler handler) override;
  void register_plugin_op(std::string name, PluginHandler handler) override;
  // Plugins that work on the windows themselves (docs/bridge.md): drag-out of files (drag_plugin.cpp) and
  // the file and message dialogs (dialog_plugin.cpp).
  void register_drag_plugin();
  void register_dialog_plugin();
  void set_window_event_handler(WindowEventHandler handler) override;

  int run(std::function<void()> ready) override;
  // Leaves run() (from any thread). The application itself never quits this way: it ends by _exit.
  void quit();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace morvane
