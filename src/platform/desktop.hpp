#pragma once
// Where things live on this desktop, and handing files to other programs.
#include <filesystem>
#include <optional>
#include <string>

#include "base/process.hpp"

namespace morvane {

class Desktop {
 public:
  virtual ~Desktop() = default;
  // The per-user data folder (the application's folder is this joined with the identifier).
  virtual std::optional<std::filesystem::path> user_data_dir() = 0;
  virtual std::optional<std::filesystem::path> pictures_dir() = 0;
  virtual std::filesystem::path temp_dir() = 0;
  // Where installed resources lie (the bundled "ffmpeg" sub-folder among them): by default the folder of
  // the executable; nullopt when that cannot be told.
  virtual std::optional<std::filesystem::path> resource_dir() { return executable_dir(); }
  // A desktop notification, sent without waiting for the notification server; false when there is no
  // way to send one.
  virtual bool notify(const std::string& title, const std::string& body) = 0;
};

// Log-in start. Failures throw std::runtime_error with the cause.
class Autostart {
 public:
  virtual ~Autostart() = default;
  virtual void enable() = 0;
  virtual void disable() = 0;
  virtual bool is_enabled() = 0;
};

}  // namespace morvane
