#include "control/quit.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>

#include "app/app.hpp"
#include "base/log.hpp"
#include "base/task_pool.hpp"
#include "history/maintenance.hpp"
#include "record/recordings.hpp"

namespace morvane {

namespace {

// What runs on the main thread once the recordings are finished, in this order; a step that fails is logged
// and the next one runs.
struct ExitStep {
  const char* name;
  void (*run)(App&);
};
// The last copied capture stays pasteable once the process is gone, where a clipboard manager runs.
void keep_clipboard(App& app) {
  if (Clipboard* clipboard = app.platform().clipboard) clipboard->keep_after_exit();
}

constexpr ExitStep kExitSteps[] = {
    {"clipboard hand-over", keep_clipboard},
    {"history checkpoint", quit_checkpoint},
};

std::atomic<bool> g_quitting{false};

void finish_recordings(App& app) {
  if (!recording_running(app)) return;
  log_line("quit", "stopping and saving the running recording first");
  (void)stop_recordings(app);
  const auto deadline = std::chrono::steady_clock::now() + kRecordingFinishLimit;
  while (recording_running(app)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      // ffmpeg finishes its file once its input ends: the next start keeps it aside and says where.
      log_line("quit", "the recording did not finish in time; the next start keeps what it wrote");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

[[noreturn]] void end_process(int exit_code) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(exit_code);
}

void run_exit_steps(App& app) {
  for (const ExitStep& step : kExitSteps) {
    try {
      step.run(app);
    } catch (const std::exception& e) {
      log_line("quit", std::string(step.name) + " failed: " + e.what());
    }
  }
}

}  // namespace

void prepare_exit(App& app) {
  finish_recordings(app);
  app.shell().post_and_wait([&app] { run_exit_steps(app); });
}

void quit_app(App& app, int exit_code) {
  if (g_quitting.exchange(true)) return;
  if (!app.shell().on_main_thread()) {
    prepare_exit(app);
    end_process(exit_code);
  }
  if (recording_running(app) && spawn_detached([&app, exit_code] {
        prepare_exit(app);
        end_process(exit_code);
      }))
    return;
  quit_now(app, exit_code);
}

void quit_now(App& app, int exit_code) {
  run_exit_steps(app);
  end_process(exit_code);
}

}  // namespace morvane
