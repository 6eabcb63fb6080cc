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

// A still fails on a poisoned slot; a recording, whose file is already in place, only skips the store.
enum class PoisonedLastCapture { kFails = 1, kSkipsTheStore };

void store_last_capture(App& app, LastCapture last, PoisonedLastCapture poisoned) {
  if (poisoned == PoisonedLastCapture::kFails) {
    *app.state().last_capture.lock() = std::move(last);
  } else if (auto slot = app.state().last_capture.lock_unless_poisoned()) {
    **slot = std::move(last);
  }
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

namespace {

// The card of a capture: "capture-complete" and the quick-access overlay.
void show_capture_card(App& app, const CaptureRecord& record) {
  app.shell().emit("capture-complete", capture_record_json(record));
  show_qao_window(app);
}

// The registration; `card_shown` is set once the card is up, so a failure after it announces no second.
void register_steps(App& app, const CaptureRecord& record, const std::optional<std::vector<std::uint8_t>>& thumb_png,
                    PoisonedLastCapture poisoned, bool& card_shown) {
  // A poisoned history fails the registration before anything is announced.
  if (app.state().db) (void)app.state().db->lock();
  store_last_capture(app, LastCapture{record, thumb_png ? png_data_url_of(*thumb_png) : std::string()}, poisoned);
  // The card first, as soon as it has its capture: the history's thumbnail file and row are each written
  // and synced to the disk, which on a busy disk took hundreds of milliseconds before the card.
  show_capture_card(app, record);
  card_shown = true;
  std::optional<std::string> thumb_path;
  if (thumb_png) thumb_path = write_thumbnail(app, record.path, *thumb_png);
  insert_row(app, record, thumb_path);
  notify_history_changed(app);
}

}  // namespace

void register_capture(App& app, const CaptureRecord& record, const std::optional<std::vector<std::uint8_t>>& thumb_png) {
  bool card_shown = false;
  try {
    register_steps(app, record, thumb_png, PoisonedLastCapture::kFails, card_shown);
  } catch (const PoisonedLock&) {
    if (card_shown) notify_history_changed(app);
    throw;
  }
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
  // capture before it, and the history knows the file. A poisoned LastCapture only loses the store.
  bool card_shown = false;
  try {
    register_steps(app, record, thumb_png, PoisonedLastCapture::kSkipsTheStore, card_shown);
  } catch (const PoisonedLock& e) {
    log_line("db", std::string("lock failed: ") + e.what());
    if (card_shown) notify_history_changed(app);
    else announce_capture(app, record);
  }
}

void announce_capture(App& app, const CaptureRecord& record) {
  show_capture_card(app, record);
  notify_history_changed(app);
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
