#pragma once
// The body of a reply handed to WebKit (IPC replies and assets), and the stream WebKit reads it from.
//
// WebKit reads a custom-scheme body 8 KiB at a time and passes each chunk to the web process as its own
// message, asking for the next only when the previous read has completed. A stock GIO stream completes
// every read in a later main-loop turn, so a screen's pixels (8 MB, over 1,000 chunks) reached the page one
// turn and one wake-up of the web process per chunk. This stream completes up to kInlineReads reads in a
// row within one turn, so the chunks go out in bursts the web process takes in together; between bursts
// the loop runs once, which bounds the stack and keeps windows responsive.
#include <gio/gio.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "platform/shell.hpp"

namespace morvane {

// Immutable bytes in one or more blocks; copies share them.
class ReplyBody {
 public:
  static ReplyBody of(SharedBytes bytes);
  static ReplyBody text(std::string text);

  std::size_t size() const { return size_; }
  // Copies up to `count` bytes from `offset` into `out`; answers how many.
  std::size_t read(std::size_t offset, void* out, std::size_t count) const;
  // Appends `size` bytes at `data`, kept alive by `owner` (null for bytes that live as long as the program).
  void add(std::shared_ptr<const void> owner, const std::uint8_t* data, std::size_t size);

 private:
  friend std::optional<ReplyBody> deflated_body(const ReplyBody& body);
  struct Block {
    std::shared_ptr<const void> owner;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
  };
  std::vector<Block> blocks_;
  std::size_t size_ = 0;
};

// The JSON text of a value, written straight into blocks: no growing string copied again and again, and no
// copy of the whole text afterwards. Invalid UTF-8 in strings is replaced, as Json::dump with
// error_handler_t::replace does.
ReplyBody json_reply_body(const Json& value);

// Replies from this size on go out deflated (zlib format, fastest level), marked with the header
// "Morvane-Encoding: deflate": fewer chunks cost the page far less than the compression costs here. A
// screen of windows and text shrinks to a tenth or less, JSON text to a fifth; bytes that would not halve
// (a photo, noise) go out as they are, since inflating them in the page would cost more than it saves.
inline constexpr std::size_t kDeflateFromBytes = 256 * 1024;
inline constexpr const char* kEncodingHeader = "Morvane-Encoding";

// The zlib-format stream of `size` bytes at `data`, or nothing when it would not halve them.
std::optional<ReplyBody> deflated_body(const std::uint8_t* data, std::size_t size);
// The same for a body in blocks (JSON text), joined first.
std::optional<ReplyBody> deflated_body(const ReplyBody& body);

inline constexpr int kInlineReads = 128;  // 1 MiB of 8 KiB reads per main-loop turn

// A new stream over the body (transfer full).
GInputStream* reply_body_stream(ReplyBody body);

}  // namespace morvane
