#pragma once
// The desktop's folders under a test's root folder, and the notifications it was asked to show.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop.hpp"

namespace morvane::fake {

class FakeDesktop : public Desktop {
 public:
  explicit FakeDesktop(std::filesystem::path root);
  std::optional<std::filesystem::path> user_data_dir() override { return data; }
  std::optional<std::filesystem::path> pictures_dir() override { return pictures; }
  std::filesystem::path temp_dir() override { return temp; }
  std::optional<std::filesystem::path> resource_dir() override { return resources; }
  bool notify(const std::string& title, const std::string& body) override {
    std::lock_guard<std::mutex> l(mutex);
    notifications.push_back({title, body});
    return true;
  }

  std::optional<std::filesystem::path> data;
  std::optional<std::filesystem::path> pictures;
  std::filesystem::path temp;
  std::optional<std::filesystem::path> resources;  // none unless a test sets it
  std::mutex mutex;  // notifications may come from any thread
  std::vector<std::pair<std::string, std::string>> notifications;  // title, body
};

}  // namespace morvane::fake
