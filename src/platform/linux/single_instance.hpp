#pragma once
// One running instance per user: a lock file and a Unix socket in a private folder of the user's runtime
// directory. The first process holds the lock and listens; a later one hands its arguments and working
// folder to it and ends. Only peers of the same user are heard.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace morvane {

struct InstanceLaunch {
  std::vector<std::string> args;
  std::string cwd;
};

enum class InstanceRole { kUnknown = 0, kFirst, kSecond };

class InstanceGuard {
 public:
  // `dir` is created 0700 when missing and must be a private folder of this user.
  explicit InstanceGuard(std::filesystem::path dir);
  ~InstanceGuard();
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;

  // $XDG_RUNTIME_DIR/<app_id>, or a per-user folder in /tmp when the runtime directory is not set.
  static std::filesystem::path default_dir(const std::string& app_id);

  // Takes the lock. kFirst: this process is the instance and its socket is bound (hand-overs queue until
  // listen()); kSecond: another process holds it. Throws std::runtime_error with the failed step.
  InstanceRole claim();

  // The second process: sends args and cwd to the first and waits for its acknowledgement. Throws.
  void hand_over(const InstanceLaunch& launch, int timeout_ms = 5000);

  // The first process: accepts hand-overs on a thread of its own and passes each to on_launch there.
  // The thread ends when the guard is destroyed.
  void listen(std::function<void(InstanceLaunch)> on_launch);

  struct Listener;

 private:
  std::filesystem::path dir_;
  int lock_fd_ = -1;
  std::shared_ptr<Listener> listener_;
};

}  // namespace morvane
