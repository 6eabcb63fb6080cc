/*
 * Both calls go through record. Under the lock, it throws the set failure before logging, so
 * failed calls never appear in calls(). fail_with(nullopt) clears the failure.
 */
#include "fake_file_opener.hpp"

#include <stdexcept>

namespace morvane::fake {

void FakeFileOpener::reveal(const std::filesystem::path& file) { record("reveal " + file.string()); }
void FakeFileOpener::open(const std::filesystem::path& file) { record("open " + file.string()); }

void FakeFileOpener::record(const std::string& call) {
  std::lock_guard<std::mutex> l(mutex_);
  if (failure_) throw std::runtime_error(*failure_);
  calls_.push_back(call);
}

std::vector<std::string> FakeFileOpener::calls() const {
  std::lock_guard<std::mutex> l(mutex_);
  return calls_;
}

void FakeFileOpener::fail_with(std::optional<std::string> cause) {
  std::lock_guard<std::mutex> l(mutex_);
  failure_ = std::move(cause);
}

}  // namespace morvane::fake
