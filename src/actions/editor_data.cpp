// The commands that move image and project data between the editor pages and the disk. Reads go through
// the guard's open folder; every write replaces its file whole (temporary file, sync, rename), so a failed
// export, project or capture write leaves the old file as it was. Errors are the reply texts; an edited
// capture's history update goes through refresh_capture and its policy.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>

#include "actions/capture_files.hpp"
#include "actions/capture_image.hpp"
#include "actions/commands.hpp"
#include "actions/path_guard.hpp"
#include "app/app.hpp"
#include "app/clipboard_image.hpp"
#include "app/data_files.hpp"
#include "base/base64.hpp"
#include "base/command_error.hpp"
#include "base/png.hpp"
#include "base/utf8.hpp"
#include "capture/register.hpp"

namespace morvane {

namespace {

constexpr std::string_view kExportExtensions[] = {"png", "jpg", "jpeg", "morvane"};

// Pages read images whole into a data URL. A video capture, or a file larger than any still capture
// (8192 x 8192 RGBA is 256 MiB), would only fill the memory of both processes.
constexpr std::string_view kVideoExtensions[] = {"mkv", "mp4"};
constexpr std::uint64_t kMaxImageFileBytes = 256ull << 20;

bool has_video_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string extension(name.substr(dot + 1));
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return std::find(std::begin(kVideoExtensions), std::end(kVideoExtensions), extension) != std::end(kVideoExtensions);
}

std::vector<std::uint8_t> decoded_data(const CommandCall& call) {
  const std::string text = call.args.text("dataB64");
  try {
    return base64_decode_checked(text);
  } catch (const std::runtime_error& e) {
    throw CommandError(std::string("bad base64: ") + e.what());
  }
}

// The whole file behind an open descriptor, to its end even when it grew since it was opened.
std::vector<std::uint8_t> read_to_end(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw std::runtime_error(os_error_text(errno));
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t done = 0;
  for (;;) {
    if (done == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error(os_error_text(errno));
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

RgbaImage decoded_image(std::span<const std::uint8_t> bytes) {
  try {
    return decode_image_bytes(bytes);
  } catch (const std::runtime_error& e) {
    throw CommandError(std::string("decode failed: ") + e.what());
  }
}

// The projects folder's entry for a project path, opened for writing in place.
GuardedPath project_entry(const std::filesystem::path& project) {
  const std::filesystem::path folder = project.parent_path();
  UniqueFd dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) throw std::runtime_error(os_error_text(errno));
  return GuardedPath{project, std::move(dir), project.filename().string()};
}

// The project file's bytes, or nullopt when there is no regular file at the path. The file is opened
// without waiting on a FIFO, and only a regular file is read.
std::optional<std::vector<std::uint8_t>> read_project_bytes(const std::filesystem::path& project) {
  const UniqueFd fd(::open(project.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) {
    const int error = errno;
    struct stat st {};
    // An existing regular file that cannot be opened is an unreadable project, not a missing one.
    if (::stat(project.c_str(), &st) == 0 && S_ISREG(st.st_mode)) throw std::runtime_error(os_error_text(error));
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throw std::runtime_error(os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  return read_to_end(fd.get());
}

}  // namespace

CommandOutput cmd_read_image_data_url(App& app, const CommandCall& call) {
  const GuardedPath file = capture_thumb_path(app, call.args.text("path"));
  // A video's thumbnail carries the video's name but holds PNG bytes.
  const std::optional<std::filesystem::path> data = app.data_dir();
  const bool thumbnail = data && file.path.parent_path() == *data / "thumbs";
  if (!thumbnail && has_video_extension(file.name)) throw CommandError("read failed: not an image file");
  std::vector<std::uint8_t> bytes;
  try {
    const UniqueFd fd = open_regular_file(file);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw std::runtime_error(os_error_text(errno));
    if (static_cast<std::uint64_t>(st.st_size) > kMaxImageFileBytes)
      throw std::runtime_error("file too large (" + std::to_string(st.st_size) + " bytes, at most " +
                               std::to_string(kMaxImageFileBytes) + ")");
    bytes = read_to_end(fd.get());
  } catch (const std::runtime_error& e) {
    throw CommandError(std::string("read failed: ") + e.what());
  }
  // Always the PNG media type: the web view recognises JPEG and GIF bytes by their content.
  return Json(png_data_url_of(bytes));
}

CommandOutput cmd_copy_image_b64(App& app, const CommandCall& call) {
  const std::vector<std::uint8_t> bytes = decoded_data(call);
  const RgbaImage image = decoded_image(bytes);
  if (Result<> copied = copy_image_to_clipboard(app, image); !copied.ok())
    throw CommandError("clipboard failed: " + copied.failure().cause);
  return nullptr;
}

CommandOutput cmd_save_binary_file(App&, const CommandCall& call) {
  const std::string dest = call.args.text("dest");
  const GuardedPath destination = guard_save_destination(dest, kExportExtensions);
  // The page encodes to match the name it chose; the bytes are written as they came.
  const std::vector<std::uint8_t> bytes = decoded_data(call);
  // No encoder makes an empty picture: an empty payload is a page that failed to encode (a canvas too large),
  // and writing it would replace a good file with nothing.
  if (bytes.empty()) throw CommandError("write failed: no image data");
  try {
    replace_file_atomically(destination, bytes);
  } catch (const std::runtime_error& e) {
    throw CommandError(std::string("write failed: ") + e.what());
  }
  return nullptr;
}

CommandOutput cmd_read_project(App& app, const CommandCall& call) {
  const std::filesystem::path project = project_path(app, call.args.text("capturePath"));
  std::optional<std::vector<std::uint8_t>> bytes;
  try {
    bytes = read_project_bytes(project);
  } catch (const std::runtime_error& e) {
    throw CommandError(std::string("read failed: ") + e.what());
  }
  if (!bytes) return nullptr;
  std::string text(bytes->begin(), bytes->end());
  if (!utf8::is_valid(text)) throw CommandError("read failed: the project file is not valid UTF-8");
  return Json(std::move(text));
}

CommandOutput cmd_save_project(App& app, const CommandCall& call) {
  const std::filesystem::path project = project_path(app, call.args.text("capturePath"));
  if (Result<> made = create_private_folders(project.parent_path()); !made.ok())
    throw CommandError("mkdir failed: " + made.failure().text());
  // Stored as the page sent it: the editor owns the project format.
  const std::vector<std::uint8_t> bytes = decoded_data(call);
  try {
    replace_file_atomically(project_entry(project), bytes);
  } catch (const std::runtime_error& e) {
    throw CommandError(std::string("write failed: ") + e.what());
  }
  return nullptr;
}

CommandOutput cmd_overwrite_capture(App& app, const CommandCall& call) {
  const std::string request = call.args.text("path");
  const GuardedPath capture = ensure_in_captures_dir(app, request);
  const std::vector<std::uint8_t> bytes = decoded_data(call);
  // Data that is no image never reaches the capture.
  const RgbaImage image = decoded_image(bytes);
  // The page's bytes as they are: an edited JPEG capture holds PNG under its name, and the readers go by
  // content.
  try {
    replace_file_atomically(capture, bytes);
  } catch (const std::runtime_error& e) {
    throw CommandError(std::string("write failed: ") + e.what());
  }

  // The edited image always goes to the clipboard: "Done" is the user's copy as well. A refused copy is
  // answered once the edit is in place (file, thumbnail, row and event), so the user hears of it and loses
  // nothing.
  const Result<> copied = copy_image_to_clipboard(app, image);

  // An edit that cannot be thumbnailed leaves the history as it was; the event goes out all the same.
  std::optional<std::vector<std::uint8_t>> thumb_png;
  try {
    thumb_png = thumbnail_png(image);
  } catch (const std::exception&) {
    // No thumbnail: refresh_capture leaves the row as it is.
  }
  refresh_capture(app, request, capture.path, image.width, image.height, thumb_png);
  if (!copied.ok()) throw CommandError("clipboard failed: " + copied.failure().cause);
  return nullptr;
}

}  // namespace morvane
