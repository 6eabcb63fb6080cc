#include "capture/register.hpp"

#include <system_error>

#include "app/app.hpp"
#include "app/settings.hpp"
#include "app/windows/window_factory.hpp"
#include "base/files.hpp"
#include "base/guarded.hpp"
#include "base/log.hpp"
#include "base/png.hpp"
#include "base/thumbnail.hpp"
#include "history/db.hpp"
#include "history/events.hpp"
#include "history/recorded_paths.hpp"

namespace morvane {

namespace {

void store_last_capture(App& app, LastCapture last) {
  auto slot = app.state().last_capture.lock();
  *slot = std::move(last);
}

void insert_row(App& app, const CaptureRecord& record, const std::optional<std::string>& thumb_path) {
  if (!app.state().db) {
    log_line("", insert_failure_line(record.kind, "no database"));
    return;
  }
  DbResult<std::int64_t> inserted(DbError{""});
  {
    auto db = app.state().db->lock();
    inserted = db_insert(*db, capture_kind_text(record.kind), record.path, thumb_path, record.width, record.height,
                         record.created_at);
  }
  if (!inserted) log_line("", insert_failure_line(record.kind, inserted.error()));
}

void update_rows(App& app, std::string_view request, const std::filesystem::path& canonical, std::uint32_t width,
                 std::uint32_t height, const std::optional<std::string>& thumb_path) {
  if (!app.state().db) {
    log_line("db", "update failed: no database");
    return;
  }
  // The row holds the path the capture was saved under, which a linked captures folder makes differ from
  // the canonical one: every row naming this file is updated, and no other. The spellings are worked out
  // before the lock (they ask the file system), and each is found through the path index.
  const std::vector<std::string> spellings = recorded_spellings(request, canonical, settings_save_location(app));
  auto db = app.state().db->lock();
  for (const std::string& path : spellings) {
    const DbResult<void> updated = db_update_dimensions(*db, path, width, height, thumb_path);
    if (!updated) log_line("db", "update failed: " + updated.error());
  }
}

}  // namespace

std::vector<std::uint8_t> thumbnail_png(const RgbaView& image) { return encode_png(make_thumbnail(image)); }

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
    replace_file(target, png_bytes);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return target.string();
}

std::string insert_failure_line(CaptureKind kind, std::string_view cause) {
  const bool recording = kind == CaptureKind::kGif || kind == CaptureKind::kVideo;
  std::string line = "[db] ";
  if (recording) line += std::string(capture_kind_text(kind)) + " ";
  return line + "insert failed: " + std::string(cause);
}

void register_capture(App& app, const CaptureRecord& record, const std::optional<std::vector<std::uint8_t>>& thumb_png) {
  std::optional<std::string> thumb_path;
  std::string thumb_url;
  if (thumb_png) {
    thumb_path = write_thumbnail(app, record.path, *thumb_png);
    thumb_url = png_data_url_of(*thumb_png);
  }
  store_last_capture(app, LastCapture{record, std::move(thumb_url)});
  insert_row(app, record, thumb_path);
  announce_capture(app, record);
}

void record_capture(App& app, const std::filesystem::path& path, const std::optional<RgbaImage>& preview,
                    std::uint32_t width, std::uint32_t height, const std::string& created_at, CaptureKind kind) {
  const CaptureRecord record{path.string(), width, height, created_at, kind};
  std::optional<std::vector<std::uint8_t>> thumb_png;
  if (preview) {
    try {
      thumb_png = thumbnail_png(*preview);
    } catch (const std::exception& e) {
      log_line("capture", std::string(capture_kind_text(kind)) + " thumbnail failed: " + e.what());
    }
  }
  // Registered even without a thumbnail: the overlay then shows this recording (with no picture), not the
  // capture before it, and the history knows the file.
  try {
    register_capture(app, record, thumb_png);
  } catch (const PoisonedLock& e) {
    log_line("db", std::string("lock failed: ") + e.what());
    announce_capture(app, record);
  }
}

void announce_capture(App& app, const CaptureRecord& record) {
  app.shell().emit("capture-complete", capture_record_json(record));
  notify_history_changed(app);
  show_qao_window(app);
}

Json capture_record_json(const CaptureRecord& r) {
  Json j = Json::object();
  j["path"] = r.path;
  j["width"] = r.width;
  j["height"] = r.height;
  j["createdAt"] = r.created_at;
  j["kind"] = capture_kind_text(r.kind);
  return j;
}

Json last_capture_json(const LastCapture& last) {
  Json j = capture_record_json(last.record);
  j["thumbDataUrl"] = last.thumb_data_url;
  return j;
}

void refresh_capture(App& app, std::string_view request, const std::filesystem::path& canonical,
                     std::uint32_t width, std::uint32_t height,
                     const std::optional<std::vector<std::uint8_t>>& thumb_png) {
  if (thumb_png) {
    const std::optional<std::string> thumb_path = write_thumbnail(app, canonical, *thumb_png);
    update_rows(app, request, canonical, width, height, thumb_path);
  }
  notify_history_changed(app);
}

}  // namespace morvane
