#pragma once
// An animated GIF89a written frame by frame: one global 256-colour table, repeated forever, no transparent
// colour. The first frame is stored whole; every later one stores only the rectangle of pixels whose
// palette index differs from the frame before, laid over it (disposal "do not dispose"), so a viewer shows
// each frame complete while a recording of a mostly still screen costs little more than its changes.
// Output goes through an 8,192-byte buffer; every failure, the final trailer and flush included, throws.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/unique_fd.hpp"
#include "record/neuquant.hpp"

struct GifFileType;

namespace morvane {

inline constexpr std::size_t kGifWriteBufferBytes = 8192;

struct GifRect {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const GifRect&) const = default;
};

// The smallest rectangle holding every pixel where `previous` and `current` (width × height indices each)
// differ; empty (0 × 0) when they are the same.
GifRect changed_rect(std::span<const std::uint8_t> previous, std::span<const std::uint8_t> current,
                     std::uint32_t width, std::uint32_t height);

class GifWriter {
 public:
  // Writes the header, the logical screen with the palette and the loop-forever extension into `file`.
  // Throws std::runtime_error "write failed: <cause>".
  GifWriter(UniqueFd file, std::uint32_t width, std::uint32_t height,
            const std::array<PaletteEntry, kPaletteSize>& palette);
  ~GifWriter();
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;

  // One frame of width × height palette indices, shown for delay_cs hundredths of a second. A frame the
  // same as the one before is stored as its top-left pixel, so the file keeps one image per frame.
  void add_frame(std::span<const std::uint8_t> indices, std::uint16_t delay_cs);
  // The trailer, the last buffered bytes, fsync and close; throws "write failed: <cause>" when any fails.
  void finish();

  std::uint32_t frames() const { return frames_; }
  // The rectangle the last frame stored.
  GifRect last_rect() const { return last_rect_; }

 private:
  static int output(GifFileType* gif, const std::uint8_t* bytes, int length);
  bool flush_buffer();
  [[noreturn]] void fail(int gif_error);

  UniqueFd file_;
  GifFileType* gif_ = nullptr;
  std::uint32_t width_ = 0, height_ = 0, frames_ = 0;
  std::vector<std::uint8_t> buffer_;
  int write_errno_ = 0;  // the cause of the first failed write(2)
  std::vector<std::uint8_t> line_;
  std::vector<std::uint8_t> shown_;  // the indices the frames so far leave on the screen
  GifRect last_rect_;
};

}  // namespace morvane
