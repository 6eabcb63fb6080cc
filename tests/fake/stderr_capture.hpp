#pragma once
// Captures what the process writes to standard error (any thread) into a temporary file, and lets a test
// wait for a line that a background thread writes.
#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace morvane::test {

class StderrCapture {
 public:
  StderrCapture() {
    char name[] = "/tmp/morvane-stderr-XXXXXX";
    fd_ = mkstemp(name);
    path_ = name;
    std::fflush(stderr);
    saved_ = dup(2);
    dup2(fd_, 2);
  }
  ~StderrCapture() {
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    close(fd_);
    unlink(path_.c_str());
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  std::string text() const {
    std::fflush(stderr);
    std::ifstream in(path_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  bool contains(const std::string& part) const { return text().find(part) != std::string::npos; }
  // Waits until the text contains `part`; false after the timeout. The timeout only bounds a failing test, so
  // it is generous: a loaded machine takes seconds for what the line waits on (the tray's video item runs
  // `ffmpeg -version` first, which took 6 s under a parallel build).
  bool wait_for(const std::string& part, int timeout_ms = 30000) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!contains(part)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

 private:
  int fd_ = -1;
  int saved_ = -1;
  std::string path_;
};

}  // namespace morvane::test
