#pragma once
// Records what was handed to the desktop, and fails on request.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_opener.hpp"

namespace morvane::fake {

class FakeFileOpener : public FileOpener {
 public:
  void reveal(const std::filesystem::path& file) override;
  void open(const std::filesystem::path& file) override;

  // "reveal <path>" / "open <path>", in order.
  std::vector<std::string> calls() const;
  // Each later call throws this cause until cleared.
  void fail_with(std::optional<std::string> cause);

 private:
  void record(const std::string& call);
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::optional<std::string> failure_;
};

}  // namespace morvane::fake
