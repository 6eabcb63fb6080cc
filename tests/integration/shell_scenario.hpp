#pragma once
#include <functional>
#include <thread>

#include "platform/linux/gtk_shell.hpp"

namespace morvane::test {

// Runs the shell's loop while `body` runs on a worker thread (where every shell call goes through the main
// thread and waits), then leaves it.
inline void run_scenario(GtkShell& shell, const std::function<void()>& body) {
  std::thread worker;
  shell.run([&] {
    worker = std::thread([&] {
      body();
      shell.quit();
    });
  });
  worker.join();
}

}  // namespace morvane::test
