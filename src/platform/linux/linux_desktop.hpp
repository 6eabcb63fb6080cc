#pragma once
// Where things live on a freedesktop desktop, and log-in start through an XDG autostart entry.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/desktop.hpp"

namespace morvane {

class LinuxDesktop final : public Desktop {
 public:
  std::optional<std::filesystem::path> user_data_dir() override;  // $XDG_DATA_HOME
  std::optional<std::filesystem::path> pictures_dir() override;   // the XDG pictures folder, else ~/Pictures
  std::filesystem::path temp_dir() override;
  bool notify(const std::string& title, const std::string& body) override;  // org.freedesktop.Notifications
};

// ~/.config/autostart/<id>.desktop, starting `argv` (the executable, then its arguments).
class XdgAutostart final : public Autostart {
 public:
  XdgAutostart(std::filesystem::path entry_path, std::string name, std::vector<std::string> argv);
  // The entry of this user's configuration folder for the application identifier.
  static std::filesystem::path default_entry_path(const std::string& app_id);

  void enable() override;
  void disable() override;
  bool is_enabled() override;

  const std::filesystem::path& entry_path() const { return entry_path_; }

 private:
  std::filesystem::path entry_path_;
  std::string name_;
  std::vector<std::string> argv_;
};

// The Exec value for argv, quoted and escaped by the Desktop Entry rules (quoting, then the string-value
// escapes, and "%%" for a literal percent sign). Throws std::invalid_argument for an argument holding a
// control character, which an Exec line cannot carry.
std::string desktop_exec_value(const std::vector<std::string>& argv);

// The full path of the running executable (resolved when asked: after an update it names the new file).
std::filesystem::path current_executable();

}  // namespace morvane
