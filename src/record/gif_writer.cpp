#include "record/gif_writer.hpp"

#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "base/files.hpp"

namespace morvane {

GifWriter::GifWriter(UniqueFd file, std::uint32_t width, std::uint32_t height,
                     const std::array<PaletteEntry, kPaletteSize>& palette)
    : file_(std::move(file)), width_(width), height_(height) {
  if (width == 0 || height == 0 || width > 65535 || height > 65535)
    throw std::runtime_error("write failed: a GIF cannot be " + std::to_string(width) + " x " + std::to_string(height));
  buffer_.reserve(kGifWriteBufferBytes);
  int error = 0;
  gif_ = EGifOpen(this, &GifWriter::output, &error);
  if (!gif_) fail(error);
  // Without this the header says GIF87a, which has no animation extensions.
  EGifSetGifVersion(gif_, true);
  ColorMapObject* map = GifMakeMapObject(kPaletteSize, nullptr);
  if (!map) fail(E_GIF_ERR_NOT_ENOUGH_MEM);
  for (int i = 0; i < kPaletteSize; ++i) map->Colors[i] = GifColorType{palette[i].r, palette[i].g, palette[i].b};
  const int described = EGifPutScreenDesc(gif_, static_cast<int>(width), static_cast<int>(height), 8, 0, map);
  GifFreeMapObject(map);
  if (described != GIF_OK) fail(gif_->Error);
  // NETSCAPE2.0: sub-block 1 = loop count, 0 = forever.
  const GifByteType app_id[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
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
  if (self->write_errno_) return 0;
  int done = 0;
  while (done < length) {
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
  if (write_errno_) throw std::runtime_error("write failed: " + os_error_text(write_errno_));
  const char* text = GifErrorString(gif_error);
  throw std::runtime_error(std::string("write failed: ") + (text ? text : "GIF error " + std::to_string(gif_error)));
}

void GifWriter::add_frame(std::span<const std::uint8_t> indices, std::uint16_t delay_cs) {
  if (!gif_) throw std::runtime_error("write failed: the GIF is already finished");
  if (indices.size() != static_cast<std::size_t>(width_) * height_)
    throw std::runtime_error("write failed: frame of the wrong size");
  GraphicsControlBlock gcb{};
  gcb.DisposalMode = DISPOSE_DO_NOT;
  gcb.UserInputFlag = false;
  gcb.DelayTime = delay_cs;
  gcb.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType extension[4] = {};
  const std::size_t length = EGifGCBToExtension(&gcb, extension);
  if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) != GIF_OK)
    fail(gif_->Error);
  if (EGifPutImageDesc(gif_, 0, 0, static_cast<int>(width_), static_cast<int>(height_), false, nullptr) != GIF_OK)
    fail(gif_->Error);
  // giflib takes non-const lines; one row at a time through a scratch copy.
  line_.resize(width_);
  for (std::uint32_t y = 0; y < height_; ++y) {
    std::copy_n(indices.begin() + static_cast<std::ptrdiff_t>(y) * width_, width_, line_.begin());
    if (EGifPutLine(gif_, line_.data(), static_cast<int>(width_)) != GIF_OK) fail(gif_->Error);
  }
  ++frames_;
}

void GifWriter::finish() {
  if (!gif_) throw std::runtime_error("write failed: the GIF is already finished");
  int error = 0;
  // EGifCloseFile writes the trailer and frees the handle whatever the outcome.
  const int closed = EGifCloseFile(gif_, &error);
  gif_ = nullptr;
  if (closed != GIF_OK) fail(error);
  if (!flush_buffer()) fail(E_GIF_ERR_WRITE_FAILED);
  if (::fsync(file_.get()) != 0) {
    write_errno_ = errno;
    fail(E_GIF_ERR_WRITE_FAILED);
  }
  if (::close(file_.release()) != 0) {
    write_errno_ = errno;
    fail(E_GIF_ERR_WRITE_FAILED);
  }
}

}  // namespace morvane
