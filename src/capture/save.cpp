#include "capture/save.hpp"

#include <cstdio>
#include <ctime>
#include <system_error>

#include "app/app.hpp"
#include "app/kv_store.hpp"
#include "app/settings.hpp"
#include "app/windows/window_factory.hpp"
#include "base/command_error.hpp"
#include "base/files.hpp"
#include "base/jpeg.hpp"
#include "base/png.hpp"
#include "base/thumbnail.hpp"
#include "history/db.hpp"

namespace morvane {

namespace {

// Enough for any burst of captures within one second.
constexpr std::uint32_t kMaxNameAttempts = 10000;

void log_line(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

void announce(App& app, const CaptureRecord& record) {
  try {
    app.shell().emit("capture-complete", capture_record_json(record));
    app.shell().emit("history-changed", nullptr);
  } catch (const std::exception&) {
    // A page that cannot be told is not the capture's failure.
  }
  show_qao_window(app);
}

std::filesystem::path write_capture_file(const std::filesystem::path& folder, Instant at, std::string_view extension,
                                         std::span<const std::uint8_t> bytes) {
  for (std::uint32_t n = 1; n <= kMaxNameAttempts; ++n) {
    const std::filesystem::path target = folder / screenshot_file_name(at, n, extension);
    try {
      if (write_new_file(target, bytes)) return target;
    } catch (const std::exception& e) {
      throw CommandError(std::string("write failed: ") + e.what());
    }
  }
  throw CommandError("write failed: every file name for this second is taken");
}

}  // namespace

std::string screenshot_file_name(Instant at, std::uint32_t n, std::string_view extension) {
  const std::time_t seconds = static_cast<std::time_t>(at.unix_seconds);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[64] = {};
  std::strftime(text, sizeof text, "Screenshot %Y-%m-%d at %H.%M.%S", &local);
  std::string name = text;
  if (n >= 2) name += " (" + std::to_string(n) + ")";
  name += ".";
  name += extension;
  return name;
}

Json capture_record_json(const CaptureRecord& r) {
  Json j = Json::object();
  j["path"] = r.path;
  j["width"] = r.width;
  j["height"] = r.height;
  j["createdAt"] = r.created_at;
  j["kind"] = r.kind;
  return j;
}

Json last_capture_json(const LastCapture& last) {
  Json j = capture_record_json(last.record);
  j["thumbDataUrl"] = last.thumb_data_url;
  return j;
}

std::optional<std::string> write_thumbnail(App& app, const std::filesystem::path& capture_path,
                                           std::span<const std::uint8_t> png_bytes) {
  const auto data = app.data_dir();
  if (!data) return std::nullopt;
  const std::filesystem::path thumbs = *data / "thumbs";
  std::error_code ec;
  std::filesystem::create_directories(thumbs, ec);
  if (ec) return std::nullopt;
  if (!capture_path.has_filename()) return std::nullopt;
  const std::filesystem::path target = thumbs / capture_path.filename();
  try {
    write_file_atomically(target, std::string_view(reinterpret_cast<const char*>(png_bytes.data()), png_bytes.size()));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return target.string();
}

CaptureRecord save_capture_image(App& app, const RgbaImage& image, std::string_view kind) {
  const Instant now = now_instant();
  const std::filesystem::path folder = settings_save_location(app);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) throw CommandError(ec.message() + " (os error " + std::to_string(ec.value()) + ")");

  const bool jpeg = settings_default_format(app) == "jpeg";
  const std::vector<std::uint8_t> bytes = jpeg ? encode_jpeg(image, settings_jpeg_quality(app)) : encode_png(image);
  // A second capture within the same second gets "(2)", "(3)", ...: nothing is ever overwritten.
  const std::filesystem::path path = write_capture_file(folder, now, jpeg ? "jpg" : "png", bytes);

  if (settings_auto_copy(app)) {
    try {
      if (!app.platform().clipboard) throw std::runtime_error("no clipboard");
      app.platform().clipboard->write_image(image.width, image.height, image.pixels);
    } catch (const std::exception& e) {
      log_line(std::string("clipboard write_image failed: ") + e.what());
    }
  }

  CaptureRecord record{path.string(), image.width, image.height, timestamp_text(now), std::string(kind)};
  const std::vector<std::uint8_t> thumb_png = encode_png(make_thumbnail(image));
  const std::optional<std::string> thumb_path = write_thumbnail(app, path, thumb_png);
  LastCapture last{record, png_data_url_of(thumb_png)};

  {
    auto slot = app.state().last_capture.lock();
    *slot = std::move(last);
  }
  if (!app.state().db) {
    log_line("[db] insert failed: no database");
  } else {
    DbResult<std::int64_t> inserted(DbError{""});
    {
      auto db = app.state().db->lock();
      inserted = db_insert(*db, record.kind, record.path, thumb_path, record.width, record.height, record.created_at);
    }
    if (!inserted) log_line("[db] insert failed: " + inserted.error());
  }
  announce(app, record);
  return record;
}

void record_capture(App& app, const std::filesystem::path& path, const std::optional<RgbaImage>& preview,
                    std::uint32_t width, std::uint32_t height, const std::string& created_at, std::string_view kind) {
  const CaptureRecord record{path.string(), width, height, created_at, std::string(kind)};
  std::optional<std::string> thumb_path;
  std::string thumb_url;
  if (preview) {
    try {
      const std::vector<std::uint8_t> png = encode_png(make_thumbnail(*preview));
      thumb_path = write_thumbnail(app, path, png);
      thumb_url = png_data_url_of(png);
    } catch (const std::exception& e) {
      log_line(std::string("[capture] ") + std::string(kind) + " thumbnail failed: " + e.what());
    }
  }
  // Registered even without a thumbnail: the overlay then shows this recording (with no picture), not the
  // capture before it, and the history knows the file.
  if (auto slot = app.state().last_capture.lock_unless_poisoned()) **slot = LastCapture{record, thumb_url};
  if (!app.state().db) {
    log_line("[db] lock failed: no database");
  } else if (auto db = app.state().db->lock_unless_poisoned()) {
    auto inserted = db_insert(**db, record.kind, record.path, thumb_path, width, height, created_at);
    db.reset();
    if (!inserted) log_line("[db] " + record.kind + " insert failed: " + inserted.error());
  } else {
    log_line(std::string("[db] lock failed: ") + kPoisonedLockText);
  }
  announce(app, record);
}

Json get_last_capture(App& app) {
  std::optional<LastCapture> last;
  {
    auto slot = app.state().last_capture.lock();
    last = *slot;
  }
  if (!last) throw CommandError("no capture yet");
  return last_capture_json(*last);
}

}  // namespace morvane
