#pragma once
// The dialog plugin's requests ("plugin:dialog|open", "|save", "|message", "|confirm") as every backend
// sees them: the page's JSON arguments are read and checked here once, and a backend only shows what the
// request says.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace morvane {

inline constexpr const char* kDialogOpen = "plugin:dialog|open";
inline constexpr const char* kDialogSave = "plugin:dialog|save";
inline constexpr const char* kDialogMessage = "plugin:dialog|message";
inline constexpr const char* kDialogConfirm = "plugin:dialog|confirm";

struct FileDialogFilter {
  std::string name;
  std::vector<std::string> extensions;
  // File-name patterns for files without an extension, e.g. "ffmpeg*".
  std::vector<std::string> patterns;
};

// {"title"?, "defaultPath"?, "filters"?: [{"name", "extensions", "patterns"?}], "directory"?, "multiple"?}
struct FileDialogRequest {
  std::optional<std::string> title;
  std::optional<std::string> default_path;
  std::vector<FileDialogFilter> filters;
  bool directory = false;
  bool multiple = false;
};

enum class MessageKind { kInfo = 1, kWarning, kError };

// {"message", "title"?, "kind"?: "info" | "warning" | "error"}
struct MessageDialogRequest {
  std::string message;
  std::optional<std::string> title;
  MessageKind kind = MessageKind::kInfo;
};

// Throw CommandError "invalid args `<key>` for command `<op>`: ..." for arguments of the wrong shape.
FileDialogRequest read_file_dialog_request(std::string_view op, const Json& args);
MessageDialogRequest read_message_dialog_request(std::string_view op, const Json& args);

}  // namespace morvane
