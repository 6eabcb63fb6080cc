#pragma once
// An animated GIF89a written frame by frame: one global 256-colour table, repeated forever, every frame a
// full image at (0, 0) that stays until the next (disposal "do not dispose"), no transparent colour.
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

class GifWriter {
 public:
  // Writes the header, the logical screen with the palette and the loop-forever extension into `file`.
  // Throws std::runtime_error "write failed: <cause>".
  GifWriter(UniqueFd file, std::uint32_t width, std::uint32_t height,
            const std::array<PaletteEntry, kPaletteSize>& palette);
  ~GifWriter();
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;

  // One frame of width × height palette indices, shown for delay_cs hundredths of a second.
  void add_frame(std::span<const std::uint8_t> indices, std::uint16_t delay_cs);
  // The trailer, the last buffered bytes, fsync and close; throws "write failed: <cause>" when any fails.
  void finish();

  std::uint32_t frames() const { return frames_; }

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
};

}  // namespace morvane
