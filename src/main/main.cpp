// The process: the one place that wires the application (src/app and the subsystems) to the Linux platform
// layer (src/platform/linux), which itself sees only src/platform and src/base. The single-instance
// hand-over first, then the task run-time, the application context, the GTK shell and the platform, the
// application with its plugins and router, and the loop.
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/capability.hpp"
#include "app/config.hpp"
#include "app/data_folder.hpp"
#include "app/net/updater_plugin.hpp"
#include "app/router.hpp"
#include "base/log.hpp"
#include "control/command_table.hpp"
#include "control/hotkeys.hpp"
#include "control/plugins.hpp"
#include "control/process_plugin.hpp"
#include "control/quit.hpp"
#include "control/startup.hpp"
#include "platform/linux/app_icon.hpp"
#include "platform/linux/gio_file_opener.hpp"
#include "platform/linux/gtk_clipboard.hpp"
#include "platform/linux/gtk_shell.hpp"
#include "platform/linux/linux_desktop.hpp"
#include "platform/linux/process_setup.hpp"
#include "platform/linux/pulse_audio.hpp"
#include "platform/linux/single_instance.hpp"
#include "platform/linux/sni_tray.hpp"
#include "platform/linux/x11_screen.hpp"
#include "platform/linux/xcb_hotkeys.hpp"

namespace morvane {

namespace {

constexpr std::size_t kContextStackBytes = 8u << 20;

// What the application is built from: its configuration, the window it starts with and its pages.
struct AppContext {
  AppConfig config;
  WindowSpec main_window;
};

AppContext build_context() {
  AppContext context;
  context.config = AppConfig::for_this_build();
  WindowSpec& main = context.main_window;
  main.label = "main";
  main.url = "index.html";
  main.title = context.config.product_name;
  main.width = 640;
  main.height = 600;
  main.min_width = 480;
  main.min_height = 400;
  main.center = true;
  main.visible = false;  // setup_app shows it unless --hidden was given
  bool has_main_page = false;
  for (const auto& record : embedded_asset_records())
    if (std::string_view(record.path) == "/" + main.url) has_main_page = true;
  if (!has_main_page) throw std::runtime_error("the embedded pages have no /" + main.url);
  return context;
}

// Runs fn on a new thread with an 8 MiB stack and waits for it; false when the thread cannot be created.
template <class F>
bool run_on_large_stack(F& fn) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setstacksize(&attr, kContextStackBytes);
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        (*static_cast<F*>(p))();
        return nullptr;
      },
      &fn);
  pthread_attr_destroy(&attr);
  if (rc != 0) return false;
  pthread_join(thread, nullptr);
  return true;
}

std::string working_folder() {
  std::vector<char> buf(4096);
  while (!::getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE) return "";
    buf.resize(buf.size() * 2);
  }
  return buf.data();
}

}  // namespace

int run_process(int argc, char** argv) {
  // Capture, hotkeys and recorders open X connections on threads of their own.
  init_linux_process();
  const std::vector<std::string> args(argv, argv + argc);
  // A recorder's encoder that dies must not take the process with it through its pipe.
  std::signal(SIGPIPE, SIG_IGN);

  const std::string app_id = AppConfig().identifier;
  InstanceGuard instance(InstanceGuard::default_dir(app_id));
  try {
    if (instance.claim() == InstanceRole::kSecond) {
      instance.hand_over({args, working_folder()});
      return 0;
    }
  } catch (const std::exception& e) {
    log_line("single-instance", e.what());
    return 1;
  }
  // Resolved now: an update replaces this file, and a restart must start the new one.
  const std::filesystem::path executable = current_executable();

  std::unique_ptr<TaskPool> tasks;
  try {
    tasks = std::make_unique<TaskPool>();
  } catch (const std::exception& e) {
    log_format("", "failed to build the task run-time: %s", e.what());
    return 1;
  }

  AppContext context;
  std::string context_error;
  auto build = [&] {
    try {
      context = build_context();
    } catch (const std::exception& e) {
      context_error = e.what();
    }
  };
  if (!run_on_large_stack(build)) {
    log_line("", "unable to create thread with 8MiB stack");
    return 1;
  }
  if (!context_error.empty()) {
    log_format("", "the generated context failed during creation: %s", context_error.c_str());
    return 101;
  }

  set_program_names("morvane", context.config.product_name);
  LinuxDesktop desktop;
  GtkShellOptions options;
  if (auto data = desktop.user_data_dir()) {
    // Made private before the web view creates its own folder inside it, which would leave it 0755.
    if (Result<> prepared = prepare_data_folder(*data / app_id); !prepared.ok())
      log_line("setup", "data folder: " + prepared.failure().text());
    options.website_data_dir = *data / app_id / "webview";
  }
  options.website_cache_dir = user_cache_dir() / app_id / "webview";
  options.content_security_policy = kContentSecurityPolicy;
  options.call_allowed = [](std::string_view label, std::string_view) { return window_has_capability(label); };
  std::unique_ptr<GtkShell> shell;
  try {
    shell = std::make_unique<GtkShell>(std::move(options));
  } catch (const std::exception& e) {
    log_format("", "running the application failed: %s", e.what());
    return 1;
  }
  XdgAutostart autostart(XdgAutostart::default_entry_path(app_id), context.config.product_name,
                         {executable.string(), "--hidden"});
  x11::LinuxScreen screen;
  std::unique_ptr<XcbHotkeyRegistrar> hotkeys;
  try {
    hotkeys = std::make_unique<XcbHotkeyRegistrar>(
        [s = shell.get()](std::function<void()> fn) { s->post(std::move(fn)); });
  } catch (const std::exception& e) {
    log_line("hotkeys", e.what());  // every shortcut then fails to register, and says so
  }
  set_default_window_icon();
  SniTray tray;
  GtkImageClipboard clipboard;
  Platform platform{shell.get(), &screen, &desktop, &autostart, hotkeys.get(), &tray, &clipboard};
  GioFileOpener files;
  platform.files = &files;
  PulseAudioCapture audio(context.config.product_name);
  platform.audio = &audio;
  App app(platform, *tasks, args, context.config);

  instance.listen([&app](InstanceLaunch launch) {
    app.shell().post([&app, launch = std::move(launch)] { on_second_instance(app, launch.args, launch.cwd); });
  });
  register_core_plugins(app);
  register_process_plugin(app, executable);
  register_updater_plugin(app, executable);
  shell->register_drag_plugin();
  shell->register_dialog_plugin();
  install_shortcut_handler(app);

  Router router(app, command_table());
  shell->set_invoke_handler([&router](Invocation&& call) { return router.handle(std::move(call)); });
  shell->set_window_event_handler(
      [&app](std::string_view label, WindowEvent event) { return on_main_window_event(app, label, event); });
  // A session end or a plain kill: the same quit sequence as the tray's, recordings saved first.
  on_termination_signals([&app] { quit_app(app); });

  if (Result<> built = shell->build_window(context.main_window); !built.ok())
    log_line("setup", "main window not created: " + built.failure().text());
  shell->run([&app] { setup_app(app); });
  quit_now(app);
}

}  // namespace morvane

int main(int argc, char** argv) { return morvane::run_process(argc, argv); }
