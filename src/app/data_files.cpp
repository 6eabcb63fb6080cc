/*
 * Derives every per-capture file name from the last component of the capture path, so the
 * registration, editor and history code agree on names. A project path joins the data folder, a
 * fixed subfolder and that name. Removal treats a path it cannot derive a name from as having
 * nothing to delete.
 */
#include "app/data_files.hpp"

#include <unistd.h>

#include <cerrno>

#include "app/app.hpp"
#include "base/command_error.hpp"
#include "base/files.hpp"
#include "base/utf8.hpp"

namespace morvane {

std::filesystem::path app_data_dir(App& app) {
  std::optional<std::filesystem::path> data = app.data_dir();
  if (!data || data->empty()) throw CommandError("no app data dir: the desktop names no data folder");
  return *data;
}

// Splits at the last '/' only: "a/b/" yields an empty name and so none, while "a/b" yields "b".
std::optional<std::string> file_name_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return std::string(name);
}

std::filesystem::path project_path(App& app, std::string_view capture_path) {
  const std::optional<std::string> name = file_name_of(capture_path);
  if (!name) throw CommandError("bad capture path");
  return app_data_dir(app) / "projects" / (utf8::decode_lossy(*name) + ".morvane");
}

Result<> remove_project_file(App& app, std::string_view capture_path) {
  std::filesystem::path project;
  try {
    project = project_path(app, capture_path);
  } catch (const CommandError&) {
    return {};  // a path without a file name, or no data folder: there is no project file to remove
  }
  // A missing file (ENOENT) counts as removed, so deleting the same project twice is no failure.
  if (::unlink(project.c_str()) == 0 || errno == ENOENT) return {};
  return Failure{"delete project " + project.string(), os_error_text(errno)};
}

}  // namespace morvane
