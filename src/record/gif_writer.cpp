/*
 * Writes an animated GIF through giflib into an open file. The constructor writes the screen
 * description with one global palette and a loop-forever extension. Each add_frame writes a delay
 * and then only the rectangle where the frame's palette indices differ from what is already
 * displayed, which is kept in `shown_`. giflib's output goes through a buffer that is written to
 * the file whenever it fills. finish must come last: it writes the trailer, flushes, syncs and
 * closes the file, and any later call throws.
 */
#include "record/gif_writer.hpp"

#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "base/files.hpp"

namespace morvane {
namespace {

// The first x in [from, to) where the rows differ, else `to`; eight pixels at a time while they agree.
std::uint32_t first_difference(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t from, std::uint32_t to) {
  std::uint32_t x = from;
  // Compares eight bytes at a time through memcpy, which avoids unaligned reads. For rows that
  // first differ at x=13, the word at 8 differs, so the loop stops at 8 and the byte loop below
  // advances x to 13.
  for (; x + 8 <= to; x += 8) {
    std::uint64_t wa = 0, wb = 0;
    std::memcpy(&wa, a + x, 8);
    std::memcpy(&wb, b + x, 8);
    if (wa != wb) break;
  }
  while (x < to && a[x] == b[x]) ++x;
  return x;
}

// One past the last x in [from, to) where the rows differ, else `from`.
std::uint32_t last_difference(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t from, std::uint32_t to) {
  std::uint32_t x = to;
  // Steps back one word at a time only while a whole word still fits above `from`. The remaining
  // bytes are checked singly.
  for (; x >= from + 8; x -= 8) {
    std::uint64_t wa = 0, wb = 0;
    std::memcpy(&wa, a + x - 8, 8);
    std::memcpy(&wb, b + x - 8, 8);
    if (wa != wb) break;
  }
  while (x > from && a[x - 1] == b[x - 1]) --x;
  return x;
}

}  // namespace

GifRect changed_rect(std::span<const std::uint8_t> previous, std::span<const std::uint8_t> current,
                     std::uint32_t width, std::uint32_t height) {
  const std::size_t stride = width;
  auto same_row = [&](std::uint32_t y) {
    return std::memcmp(previous.data() + y * stride, current.data() + y * stride, stride) == 0;
  };
  std::uint32_t top = 0;
  while (top < height && same_row(top)) ++top;
  // Identical frames give a zero-width rectangle.
  if (top == height) return GifRect{};
  std::uint32_t bottom = height;
  while (bottom > top + 1 && same_row(bottom - 1)) --bottom;
  // Each row only needs looking at outside the columns already known to change.
  std::uint32_t left = width, right = 0;
  for (std::uint32_t y = top; y < bottom; ++y) {
    const std::uint8_t* a = previous.data() + y * stride;
    const std::uint8_t* b = current.data() + y * stride;
    // Only the columns left of the current left edge are searched; if none differ, `left` stays
    // unchanged.
    left = first_difference(a, b, 0, left);
    // The search starts at the current right edge at the earliest, so `right` never shrinks.
    right = last_difference(a, b, std::max(right, left), width);
  }
  return GifRect{left, top, right - left, bottom - top};
}

GifWriter::GifWriter(UniqueFd file, std::uint32_t width, std::uint32_t height,
                     const std::array<PaletteEntry, kPaletteSize>& palette)
    : file_(std::move(file)), width_(width), height_(height) {
  // A GIF stores each side in 16 bits.
  if (width == 0 || height == 0 || width > 65535 || height > 65535)
    throw std::runtime_error("write failed: a GIF cannot be " + std::to_string(width) + " x " + std::to_string(height));
  buffer_.reserve(kGifWriteBufferBytes);
  int error = 0;
  // Passes `this` as user data so that `output` can reach the buffer.
  gif_ = EGifOpen(this, &GifWriter::output, &error);
  if (!gif_) fail(error);
  // Without this the header says GIF87a, which has no animation extensions.
  EGifSetGifVersion(gif_, true);
  ColorMapObject* map = GifMakeMapObject(kPaletteSize, nullptr);
  if (!map) fail(E_GIF_ERR_NOT_ENOUGH_MEM);
  for (int i = 0; i < kPaletteSize; ++i) map->Colors[i] = GifColorType{palette[i].r, palette[i].g, palette[i].b};
  // Uses a colour resolution of 8 bits and background index 0, with the palette as the global
  // colour map.
  const int described = EGifPutScreenDesc(gif_, static_cast<int>(width), static_cast<int>(height), 8, 0, map);
  GifFreeMapObject(map);
  if (described != GIF_OK) fail(gif_->Error);
  // NETSCAPE2.0: sub-block 1 = loop count, 0 = forever.
  const GifByteType app_id[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  // Sub-block 1 followed by a little-endian loop count of 0.
  const GifByteType loop[] = {1, 0, 0};
  if (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
      EGifPutExtensionBlock(gif_, sizeof app_id, app_id) != GIF_OK ||
      EGifPutExtensionBlock(gif_, sizeof loop, loop) != GIF_OK || EGifPutExtensionTrailer(gif_) != GIF_OK)
    fail(gif_->Error);
}

GifWriter::~GifWriter() {
  // An unfinished file is abandoned: its owner removes it or leaves it to the sweep.
  if (gif_) EGifCloseFile(gif_, nullptr);
}

int GifWriter::output(GifFileType* gif, const std::uint8_t* bytes, int length) {
  auto* self = static_cast<GifWriter*>(gif->UserData);
  // After a failed write no more bytes are accepted. giflib sees the short count as an error.
  if (self->write_errno_) return 0;
  int done = 0;
  while (done < length) {
    // The buffer is written out only when it is full, so a frame's bytes can sit in memory until a
    // later frame or finish flushes them.
    if (self->buffer_.size() == kGifWriteBufferBytes && !self->flush_buffer()) return done;
    const int room = static_cast<int>(kGifWriteBufferBytes - self->buffer_.size());
    const int take = std::min(room, length - done);
    self->buffer_.insert(self->buffer_.end(), bytes + done, bytes + done + take);
    done += take;
  }
  return done;
}

bool GifWriter::flush_buffer() {
  std::size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = ::write(file_.get(), buffer_.data() + done, buffer_.size() - done);
    if (n < 0) {
      // A write interrupted by a signal is retried. A partial write continues from the point where
      // it stopped.
      if (errno == EINTR) continue;
      write_errno_ = errno;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  buffer_.clear();
  return true;
}

void GifWriter::fail(int gif_error) {
  // A recorded errno is reported in preference to giflib's error code, because it names the actual
  // cause.
  if (write_errno_) throw std::runtime_error("write failed: " + os_error_text(write_errno_));
  const char* text = GifErrorString(gif_error);
  throw std::runtime_error(std::string("write failed: ") + (text ? text : "GIF error " + std::to_string(gif_error)));
}

void GifWriter::add_frame(std::span<const std::uint8_t> indices, std::uint16_t delay_cs) {
  if (!gif_) throw std::runtime_error("write failed: the GIF is already finished");
  if (indices.size() != static_cast<std::size_t>(width_) * height_)
    throw std::runtime_error("write failed: frame of the wrong size");
  GraphicsControlBlock gcb{};
  // The frame is left in place, so each later frame only needs to draw its changed rectangle on
  // top of it.
  gcb.DisposalMode = DISPOSE_DO_NOT;
  gcb.UserInputFlag = false;
  gcb.DelayTime = delay_cs;
  gcb.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType extension[4] = {};
  const std::size_t length = EGifGCBToExtension(&gcb, extension);
  if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) != GIF_OK)
    fail(gif_->Error);
  GifRect rect{0, 0, width_, height_};
  // The first frame always covers the whole screen. Later frames cover only what differs from
  // `shown_`.
  if (frames_ > 0) {
    rect = changed_rect(shown_, indices, width_, height_);
    // Every frame keeps an image of its own, which carries its delay.
    if (rect.width == 0) rect = GifRect{0, 0, 1, 1};
  }
  if (EGifPutImageDesc(gif_, static_cast<int>(rect.x), static_cast<int>(rect.y), static_cast<int>(rect.width),
                       static_cast<int>(rect.height), false, nullptr) != GIF_OK)
    fail(gif_->Error);
  // The first frame fills `shown_` in full. Later frames update only their rectangle, in the loop
  // below.
  if (frames_ == 0) shown_.assign(indices.begin(), indices.end());
  // giflib takes non-const lines; one row at a time through a scratch copy.
  line_.resize(rect.width);
  for (std::uint32_t y = rect.y; y < rect.y + rect.height; ++y) {
    const std::size_t at = static_cast<std::size_t>(y) * width_ + rect.x;
    std::copy_n(indices.begin() + static_cast<std::ptrdiff_t>(at), rect.width, line_.begin());
    if (EGifPutLine(gif_, line_.data(), static_cast<int>(rect.width)) != GIF_OK) fail(gif_->Error);
    // `shown_` is kept equal to what a viewer displays, so the next diff is taken against it.
    std::copy_n(line_.begin(), rect.width, shown_.begin() + static_cast<std::ptrdiff_t>(at));
  }
  last_rect_ = rect;
  ++frames_;
}

void GifWriter::finish() {
  if (!gif_) throw std::runtime_error("write failed: the GIF is already finished");
  int error = 0;
  // EGifCloseFile writes the trailer and frees the handle whatever the outcome.
  const int closed = EGifCloseFile(gif_, &error);
  // The handle is cleared before the result is checked, so the destructor never closes it a second
  // time and further calls throw.
  gif_ = nullptr;
  if (closed != GIF_OK) fail(error);
  // Writes the trailer and the rest of the buffer, then syncs the data to disk before the file is
  // closed.
  if (!flush_buffer()) fail(E_GIF_ERR_WRITE_FAILED);
  if (::fsync(file_.get()) != 0) {
    write_errno_ = errno;
    fail(E_GIF_ERR_WRITE_FAILED);
  }
  // The descriptor is released first, so UniqueFd does not close it again.
  if (::close(file_.release()) != 0) {
    write_errno_ = errno;
    fail(E_GIF_ERR_WRITE_FAILED);
  }
}

}  // namespace morvane
