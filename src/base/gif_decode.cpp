/*
 * Decodes the first image of a GIF held in memory into RGBA at the logical screen size. giflib
 * pulls its input through read_bytes, which copies from a Source cursor over the span, and
 * GifCloser closes the handle on every exit. Records are walked in order: a Graphic Control
 * Extension sets the transparent index, other extensions are skipped, and the first image
 * descriptor is drawn at its offset with its local or global colour table before the function
 * returns. Pixels that fall off the screen, lie outside the table or are transparent stay zero.
 */
#include "base/gif_decode.hpp"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/png.hpp"

namespace morvane {

namespace {

struct Source {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
};

int read_bytes(GifFileType* gif, GifByteType* out, int wanted) {
  Source& source = *static_cast<Source*>(gif->UserData);
  // Serves at most what remains of the span; a short count at the end tells giflib the input ran
  // out instead of reading past it.
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(wanted), source.bytes.size() - source.at);
  std::memcpy(out, source.bytes.data() + source.at, n);
  source.at += n;
  return static_cast<int>(n);
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int ignored = 0;
    DGifCloseFile(gif, &ignored);
  }
};

[[noreturn]] void fail(const GifFileType* gif) {
  // A null error text falls back to a generic message.
  const char* text = GifErrorString(gif->Error);
  throw std::runtime_error(text ? text : "GIF decode failed");
}

// The transparent index a Graphic Control Extension names, or -1.
int transparent_index(const GifByteType* block) {
  // block[0] is the sub-block length (4 for a valid extension), bit 0 of block[1] is the
  // transparency flag and block[4] is the index; a shorter block or a clear flag gives -1.
  if (block[0] < 4 || (block[1] & 0x01) == 0) return -1;
  return block[4];
}

}  // namespace

RgbaImage decode_gif_first_frame(std::span<const std::uint8_t> bytes) {
  Source source{bytes};
  int error = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&source, read_bytes, &error));
  if (!gif) {
    const char* text = GifErrorString(error);
    throw std::runtime_error(text ? text : "GIF decode failed");
  }
  const std::uint32_t width = static_cast<std::uint32_t>(std::max(0, gif->SWidth));
  const std::uint32_t height = static_cast<std::uint32_t>(std::max(0, gif->SHeight));
  if (width == 0 || height == 0) throw std::runtime_error("GIF image has a zero dimension");
  // The size is checked in 64 bits before allocating, since 65535 x 65535 x 4 overflows 32 bits.
  if (std::uint64_t{width} * height * 4 > kMaxDecodedBytes) throw std::runtime_error("image is too large to decode");

  RgbaImage out{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4, 0)};
  int transparent = -1;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) fail(gif.get());
    if (type == TERMINATE_RECORD_TYPE) throw std::runtime_error("GIF file has no image");
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) fail(gif.get());
      // A later Graphic Control Extension replaces an earlier one, so the last one before the
      // image applies.
      if (code == GRAPHICS_EXT_FUNC_CODE && block) transparent = transparent_index(block);
      // The remaining sub-blocks must be consumed before the next record type can be read.
      while (block)
        if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) fail(gif.get());
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;

    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) fail(gif.get());
    const GifImageDesc& frame = gif->Image;
    // A local colour table takes precedence over the global one.
    const ColorMapObject* colours = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!colours) throw std::runtime_error("GIF image has no colour table");
    const int frame_width = std::max(0, frame.Width);
    std::vector<GifByteType> line(static_cast<std::size_t>(frame_width));
    // An interlaced frame sends its rows in four passes.
    std::vector<int> rows;
    if (frame.Interlace) {
      // The interlace passes take every 8th row from 0, every 8th from 4, every 4th from 2 and
      // every 2nd from 1; for a height of 5 the rows come as 0, 4, 2, 1, 3.
      for (const auto& [first, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
        for (int y = first; y < frame.Height; y += step) rows.push_back(y);
    } else {
      for (int y = 0; y < frame.Height; ++y) rows.push_back(y);
    }
    for (const int y : rows) {
      if (DGifGetLine(gif.get(), line.data(), frame_width) == GIF_ERROR) fail(gif.get());
      const long sy = long{frame.Top} + y;
      // Each row is read even when it lies off the screen, so that the decoder stays in step with
      // the data.
      if (sy < 0 || sy >= long{height}) continue;
      for (int x = 0; x < frame_width; ++x) {
        const long sx = long{frame.Left} + x;
        const int index = line[static_cast<std::size_t>(x)];
        // index >= ColorCount keeps the lookup inside the table.
        if (sx < 0 || sx >= long{width} || index == transparent || index >= colours->ColorCount) continue;
        const GifColorType& c = colours->Colors[index];
        std::uint8_t* p = out.pixels.data() + (static_cast<std::size_t>(sy) * width + static_cast<std::size_t>(sx)) * 4;
        p[0] = c.Red;
        p[1] = c.Green;
        p[2] = c.Blue;
        p[3] = 255;
      }
    }
    // Only the first image is drawn; later frames are never read.
    return out;
  }
}

}  // namespace morvane
