#pragma once
// Registering captures, the one way for stills, recordings and edited captures alike: the thumbnail in the
// data folder's `thumbs`, the last capture, the history row, the events and the quick-access overlay.
//
// One error policy for every caller:
// - a poisoned LastCapture or Db lock stops a still's registration with PoisonedLock ("poisoned lock:
//   another task failed inside"), before the history is touched and before any event; a recording, whose
//   file is already in place, skips the LastCapture store and logs a poisoned Db lock, and goes on;
// - a missing database, or a history insert or update that fails, is a line on standard error and the
//   registration goes on;
// - a thumbnail file that cannot be written leaves the row's thumbnail path empty;
// - events cannot fail (Shell::emit does not throw).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/capture_types.hpp"
#include "base/image.hpp"
#include "base/json.hpp"

namespace morvane {

class App;

// The thumbnail of a capture as PNG: up to 560 pixels wide unchanged, wider scaled down to 560. Throws the
// encoder's error ("png encode failed: ...").
std::vector<std::uint8_t> thumbnail_png(const RgbaView& image);

// Writes the thumbnail PNG as thumbs/<capture's file name> in the data folder, replacing one of that name;
// answers its path, or nullopt when it could not be written.
std::optional<std::string> write_thumbnail(App& app, const std::filesystem::path& capture_path,
                                           std::span<const std::uint8_t> png_bytes);

// A new capture file, already complete on disk: LastCapture (its thumbDataUrl "" without a thumbnail),
// "capture-complete" with the record and the quick-access overlay, then the history's thumbnail file
// (when there is one) and row, and "history-changed".
void register_capture(App& app, const CaptureRecord& record, const std::optional<std::vector<std::uint8_t>>& thumb_png);

// A recording its recorder has written (GIF, video), registered the same way with the caller's createdAt
// and kind; the thumbnail comes from the preview image, when there is one. Never fails: a preview that
// cannot be encoded registers the recording without a thumbnail, and a poisoned lock is the line
// "[db] lock failed: <cause>"; the events and the quick-access overlay follow in every case.
void record_capture(App& app, const std::filesystem::path& path, const std::optional<RgbaImage>& preview,
                    std::uint32_t width, std::uint32_t height, const std::string& created_at, CaptureKind kind);

// A capture file whose content was replaced (an edit): the thumbnail is rebuilt and every history row
// naming the file (`request` as the page sent it, `canonical` as the guard resolved it) gets the new size
// and thumbnail path; then "history-changed". Without a thumbnail PNG (the edit could not be encoded) the
// history stays as it was and only the event goes out. LastCapture is not changed.
void refresh_capture(App& app, std::string_view request, const std::filesystem::path& canonical,
                     std::uint32_t width, std::uint32_t height,
                     const std::optional<std::vector<std::uint8_t>>& thumb_png);

// "capture-complete" with the record, the quick-access overlay, "history-changed": what a registration
// announces (register_capture shows the card before it writes the history's thumbnail and row).
void announce_capture(App& app, const CaptureRecord& record);

// The payloads: {"path", "width", "height", "createdAt", "kind"}, and the same with "thumbDataUrl".
Json capture_record_json(const CaptureRecord& record);
Json last_capture_json(const LastCapture& last);

// The standard-error line of a failed insert: "[db] insert failed: <cause>" for a still, and for a
// recording with its kind, "[db] gif insert failed: <cause>".
std::string insert_failure_line(CaptureKind kind, std::string_view cause);

}  // namespace morvane
