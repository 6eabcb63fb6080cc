// The file actions on saved captures. Every command checks its path first and then works only on what the
// guard handed back; errors are the reply texts, nothing is logged.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "actions/capture_files.hpp"
#include "actions/capture_image.hpp"
#include "actions/commands.hpp"
#include "actions/path_guard.hpp"
#include "app/app.hpp"
#include "app/clipboard_image.hpp"
#include "app/settings.hpp"
#include "app/windows/window_factory.hpp"
#include "base/utf8.hpp"
#include "history/capture_removal.hpp"
#include "history/db.hpp"
#include "history/events.hpp"
#include "history/recorded_paths.hpp"

namespace morvane {

namespace {

constexpr std::string_view kSaveAsExtensions[] = {"png", "jpg", "jpeg", "gif", "mkv", "mp4"};
// Only capture files go to the default handler: on this desktop it would also run scripts and launchers.
constexpr std::string_view kOpenableExtensions[] = {"png", "jpg", "jpeg", "gif", "mkv", "mp4"};

// A path as page text: bytes that are not UTF-8 become U+FFFD (the JSON writer would refuse them).
std::string path_text(const std::filesystem::path& path) { return utf8::decode_lossy(path.string()); }

bool extension_in(std::string_view path, std::span<const std::string_view> allowed) {
  std::optional<std::string> extension = path_extension(path);
  if (!extension) return false;
  for (char& c : *extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (std::string_view a : allowed)
    if (a == *extension) return true;
  return false;
}

}  // namespace

CommandOutput cmd_pin_capture(App& app, const CommandCall& call) {
  const GuardedPath capture = ensure_in_captures_dir(app, call.args.text("path"));
  ImageSize size;
  try {
    const UniqueFd fd = open_regular_file(capture);
    size = read_image_size(fd.get(), capture.path.string());
  } catch (const std::runtime_error& e) {
    throw CommandError(std::string("bad image: ") + e.what());
  }
  open_pin_window(app, path_text(capture.path), size.width, size.height);
  return nullptr;
}

CommandOutput cmd_open_annotate(App& app, const CommandCall& call) {
  const GuardedPath capture = ensure_in_captures_dir(app, call.args.text("path"));
  open_annotate_window(app, path_text(capture.path));
  return nullptr;
}

CommandOutput cmd_open_background(App& app, const CommandCall& call) {
  const GuardedPath capture = ensure_in_captures_dir(app, call.args.text("path"));
  open_background_window(app, path_text(capture.path));
  return nullptr;
}

CommandOutput cmd_reveal_capture(App& app, const CommandCall& call) {
  const GuardedPath capture = ensure_in_captures_dir(app, call.args.text("path"));
  FileOpener* files = app.platform().files;
  if (!files) throw CommandError("no file manager on this desktop");
  try {
    files->reveal(capture.path);
  } catch (const std::runtime_error& e) {
    throw CommandError(e.what());
  }
  return nullptr;
}

CommandOutput cmd_open_capture(App& app, const CommandCall& call) {
  const GuardedPath capture = ensure_in_captures_dir(app, call.args.text("path"));
  struct stat st {};
  if (::fstatat(capture.dir.get(), capture.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    throw CommandError(os_error_text(errno));
  if (!S_ISDIR(st.st_mode) && !(S_ISREG(st.st_mode) && extension_in(capture.name, kOpenableExtensions)))
    throw CommandError("not a capture file: only images and videos are opened");
  FileOpener* files = app.platform().files;
  if (!files) throw CommandError("no default application on this desktop");
  try {
    files->open(capture.path);
  } catch (const std::runtime_error& e) {
    throw CommandError(e.what());
  }
  return nullptr;
}

CommandOutput cmd_copy_capture(App& app, const CommandCall& call) {
  const GuardedPath capture = ensure_in_captures_dir(app, call.args.text("path"));
  RgbaImage image;
  try {
    const UniqueFd fd = open_regular_file(capture);
    image = decode_image_file(fd.get(), capture.path.string());
  } catch (const std::runtime_error& e) {
    throw CommandError(std::string("open failed: ") + e.what());
  }
  if (Result<> copied = copy_image_to_clipboard(app, image); !copied.ok())
    throw CommandError("clipboard failed: " + copied.failure().cause);
  return nullptr;
}

CommandOutput cmd_save_capture_as(App& app, const CommandCall& call) {
  const std::string src = call.args.text("src");
  const std::string dest = call.args.text("dest");
  const GuardedPath source = ensure_in_captures_dir(app, src);
  const GuardedPath destination = guard_save_destination(dest, kSaveAsExtensions);
  try {
    copy_file_atomically(source, destination);
  } catch (const std::runtime_error& e) {
    throw CommandError(std::string("copy failed: ") + e.what());
  }
  return nullptr;
}

CommandOutput cmd_delete_capture(App& app, const CommandCall& call) {
  const std::string request = call.args.text("path");
  const GuardedPath capture = ensure_in_captures_dir(app, request);
  if (::unlinkat(capture.dir.get(), capture.name.c_str(), 0) != 0)
    throw CommandError("delete failed: " + os_error_text(errno));

  // The row records the path the capture was saved under, which need not be the canonical one (a linked
  // captures folder): every row naming this file goes, and no other.
  const std::vector<std::string> spellings = recorded_spellings(request, capture.path, settings_save_location(app));
  std::vector<RemovedCapture> removed;
  std::optional<Failure> failed;
  if (const std::shared_ptr<Guarded<Db>>& db = app.state().db) {
    auto lock = db->lock();
    for (const std::string& path : spellings) {
      DbResult<std::optional<std::string>> thumb = db_delete_by_path(*lock, path);
      if (thumb) removed.push_back({path, thumb.value()});
      else if (!failed) failed = Failure{"delete history row", thumb.error()};
    }
  }
  // The file is gone already: what is left beside it goes too, the project even without a row.
  if (removed.empty()) removed.push_back({capture.path.string(), std::nullopt});
  for (const RemovedCapture& row : removed)
    if (Result<> gone = remove_capture_companions(app, row); !gone.ok() && !failed) failed = gone.failure();
  notify_history_changed(app);
  if (failed) throw CommandError("delete failed: " + failed->text());
  return nullptr;
}

CommandOutput cmd_close_all_pins(App& app, const CommandCall&) {
  close_pin_windows(app);
  return nullptr;
}

}  // namespace morvane
