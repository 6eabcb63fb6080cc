/*
 * Grabs rectangles of the root window on a Connection owned by the caller. check_request validates
 * the rectangle and pixel format first; grab then tries MIT-SHM (ensure_segment, then
 * request_shm), and after the first failure of shared memory it uses only banded GetImage for this
 * Grabber. grab_pixels hands out the segment itself when the pixel bytes are already R, G, B or B,
 * G, R in memory, and otherwise converts into converted_. OwnGrabber owns its connection and
 * Grabber and keeps the monitor layout, read again only after RandR's events.
 */
#include "platform/linux/x11_grabber.hpp"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>

#include "base/log.hpp"
#include "platform/linux/x11_monitors.hpp"
#include "platform/linux/x11_windows.hpp"

namespace morvane::x11 {

namespace {

// Bits per row rounded up to the scanline pad, in bytes. Example: width 1920 at 32 bits with pad
// 32 gives 61440 bits, so 7680 bytes. A pad of 0 is taken as 32.
std::size_t row_stride(const Connection& conn, std::uint32_t width) {
  const std::size_t bits = static_cast<std::size_t>(width) * conn.bits_per_pixel();
  const std::size_t pad = conn.scanline_pad() ? conn.scanline_pad() : 32;
  return (bits + pad - 1) / pad * pad / 8;
}

void check_format(const Connection& conn) {
  // Only 32 bits per pixel with a layout convert_to_rgba supports is accepted; the message names
  // the depth, to tell the cause.
  if (conn.bits_per_pixel() != 32 || !pixel_layout_supported(conn.pixel_layout()))
    throw std::runtime_error("unsupported pixel format: " + std::to_string(conn.bits_per_pixel()) +
                             " bits per pixel at depth " + std::to_string(conn.screen()->root_depth));
}

bool on_screen(const Connection& conn, std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height) {
  // The sums are done in 64 bits so x + width cannot wrap; an empty rectangle is never on the
  // screen. Example: x 1900, width 100 on a 1920-wide screen gives 2000 > 1920, so false.
  return width > 0 && height > 0 && x >= 0 && y >= 0 && static_cast<std::int64_t>(x) + width <= conn.screen_width() &&
         static_cast<std::int64_t>(y) + height <= conn.screen_height();
}

[[noreturn]] void throw_off_screen(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height) {
  throw std::runtime_error("rectangle " + std::to_string(width) + "x" + std::to_string(height) + "+" +
                           std::to_string(x) + "+" + std::to_string(y) + " is not on the screen");
}

}  // namespace

Grabber::Grabber(Connection& conn) : conn_(conn) {
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn_.get(), &xcb_shm_id);
  // Shared memory is tried only when the extension is present and its version query is answered;
  // otherwise every grab uses GetImage.
  if (ext && ext->present) {
    auto version = wrap(xcb_shm_query_version_reply(conn_.get(), xcb_shm_query_version(conn_.get()), nullptr));
    shm_usable_ = version != nullptr;
  }
}

Grabber::~Grabber() { release_segment(); }

void Grabber::disable_shared_memory() {
  release_segment();
  shm_usable_ = false;
}

void Grabber::release_segment() {
  // A detach is sent only to a live connection; the local shmdt below runs either way.
  if (seg_ != 0 && !conn_.broken()) {
    xcb_shm_detach(conn_.get(), seg_);
    xcb_flush(conn_.get());
  }
  if (shm_addr_) shmdt(shm_addr_);
  seg_ = 0;
  shm_addr_ = nullptr;
  shm_size_ = 0;
  shmid_ = -1;
}

bool Grabber::ensure_segment(std::size_t bytes) {
  // A segment large enough is reused; it only grows, so grabs of varying sizes do not re-create
  // it.
  if (shm_addr_ && shm_size_ >= bytes) return true;
  release_segment();
  shmid_ = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (shmid_ < 0) {
    log_format("capture", "shared memory unavailable (shmget: %s); using GetImage", std::strerror(errno));
    return false;
  }
  void* addr = shmat(shmid_, nullptr, 0);
  if (addr == reinterpret_cast<void*>(-1)) {
    log_format("capture", "shared memory unavailable (shmat: %s); using GetImage", std::strerror(errno));
    // Nothing attached the id, so it is removed here rather than left behind.
    shmctl(shmid_, IPC_RMID, nullptr);
    shmid_ = -1;
    return false;
  }
  shm_addr_ = static_cast<std::uint8_t*>(addr);
  shm_size_ = bytes;
  seg_ = xcb_generate_id(conn_.get());
  // The checked request waits for the server's answer, so a refusal is known before any grab uses
  // seg_.
  xcb_generic_error_t* error = xcb_request_check(conn_.get(), xcb_shm_attach_checked(conn_.get(), seg_, shmid_, 0));
  // Marked for removal at once: the segment goes away with the last detach, even if this process dies.
  shmctl(shmid_, IPC_RMID, nullptr);
  if (error) {
    log_format("capture", "shared memory refused by the display (%s); using GetImage", error_text(error).c_str());
    std::free(error);
    // Zeroed first so release_segment sends no detach for a segment the server never attached; it
    // still runs shmdt.
    seg_ = 0;
    release_segment();
    return false;
  }
  return true;
}

bool Grabber::request_shm(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height) {
  const std::size_t stride = row_stride(conn_, width);
  if (!ensure_segment(stride * height)) return false;
  xcb_generic_error_t* error = nullptr;
  auto reply = wrap(xcb_shm_get_image_reply(
      conn_.get(),
      xcb_shm_get_image(conn_.get(), conn_.root(), static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                        static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), ~0u,
                        XCB_IMAGE_FORMAT_Z_PIXMAP, seg_, 0),
      &error));
  if (!reply) {
    const std::string cause = error_text(error);
    std::free(error);
    // A lost connection is an error for the caller, not a reason to fall back.
    if (conn_.broken()) throw std::runtime_error("display connection lost");
    // A screen that shrank under the rectangle (a monitor gone) is no reason to give shared memory up.
    conn_.refresh_screen_size();
    // A rectangle no longer on the screen throws and keeps shared memory usable; any other failure
    // drops the segment and returns false, after which the caller stops using shared memory.
    if (!on_screen(conn_, x, y, width, height)) throw_off_screen(x, y, width, height);
    log_format("capture", "shared-memory grab failed (%s); using GetImage", cause.c_str());
    release_segment();
    return false;
  }
  trace_step("grab: image in shared memory");
  return true;
}

bool Grabber::grab_shm(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height, RgbaImage& out) {
  if (!request_shm(x, y, width, height)) return false;
  out.width = width;
  out.height = height;
  out.pixels.resize(static_cast<std::size_t>(width) * height * 4);
  // The stride is computed again with the same width, so it matches the layout the server wrote
  // into the segment.
  convert_to_rgba(shm_addr_, row_stride(conn_, width), width, height, conn_.pixel_layout(), out.pixels.data());
  return true;
}

void Grabber::grab_plain(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height, RgbaImage& out) {
  out.width = width;
  out.height = height;
  out.pixels.resize(static_cast<std::size_t>(width) * height * 4);
  const std::size_t stride = row_stride(conn_, width);
  // Bands of about 4 MiB keep each reply far below any request-size limit.
  const std::uint32_t band = static_cast<std::uint32_t>(std::max<std::size_t>(1, (4u << 20) / std::max<std::size_t>(stride, 1)));
  for (std::uint32_t row = 0; row < height; row += band) {
    const std::uint32_t rows = std::min(band, height - row);
    xcb_generic_error_t* error = nullptr;
    auto reply = wrap(xcb_get_image_reply(
        conn_.get(),
        xcb_get_image(conn_.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, conn_.root(), static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y + static_cast<std::int32_t>(row)), static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(rows), ~0u),
        &error));
    if (!reply) {
      const std::string cause = error_text(error);
      std::free(error);
      if (conn_.broken()) throw std::runtime_error("display connection lost");
      throw std::runtime_error("GetImage failed: " + cause);
    }
    const int length = xcb_get_image_data_length(reply.get());
    // A reply shorter than the band's rows would be read past its end.
    if (length < 0 || static_cast<std::size_t>(length) < stride * rows)
      throw std::runtime_error("GetImage failed: short reply");
    convert_to_rgba(xcb_get_image_data(reply.get()), stride, width, rows, conn_.pixel_layout(),
                    out.pixels.data() + static_cast<std::size_t>(row) * width * 4);
  }
}

void Grabber::prepare(std::uint32_t width, std::uint32_t height) {
  // Without shared memory there is nothing to prepare, and a broken connection is left to the next
  // grab to report.
  if (conn_.broken() || !shm_usable_) return;
  conn_.refresh_screen_size();
  // Clamped to the screen, since the requests below start at 0,0 of the root.
  width = std::min(width, conn_.screen_width());
  height = std::min(height, conn_.screen_height());
  // A zero size after clamping would give a zero-sized segment.
  if (width == 0 || height == 0) return;
  const std::size_t stride = row_stride(conn_, width);
  if (!ensure_segment(stride * height)) return;
  // This writes every byte, faulting in every page on our side before the server touches them.
  std::memset(shm_addr_, 0, stride * height);
  // The server's first write into the segment faults in its pages as it goes: one request for a 4K
  // frame held every other client for 100-150 ms. In bands of about 2 MiB, each waited for, the server
  // serves the others between them.
  const std::uint32_t band = static_cast<std::uint32_t>(std::max<std::size_t>(1, (2u << 20) / stride));
  for (std::uint32_t row = 0; row < height; row += band) {
    const std::uint32_t rows = std::min(band, height - row);
    xcb_generic_error_t* error = nullptr;
    auto reply = wrap(xcb_shm_get_image_reply(
        conn_.get(),
        xcb_shm_get_image(conn_.get(), conn_.root(), 0, static_cast<std::int16_t>(row),
                          static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(rows), ~0u,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, seg_, static_cast<std::uint32_t>(row * stride)),
        &error));
    std::free(error);  // a refusal here is met again, and handled, by the first grab
    // The first failing band stops the warm-up; the segment stays attached for the grabs.
    if (!reply) return;
  }
}

void Grabber::check_request(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height) {
  // Checked in this order so that a lost connection is reported rather than a format or size
  // error.
  if (conn_.broken()) throw std::runtime_error("display connection lost");
  check_format(conn_);
  // The size read last is asked again only when the rectangle does not fit it: the screen may have grown.
  if (!on_screen(conn_, x, y, width, height)) conn_.refresh_screen_size();
  // Still off screen after the fresh size: the rectangle is refused.
  if (!on_screen(conn_, x, y, width, height)) throw_off_screen(x, y, width, height);
}

void Grabber::grab(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height, RgbaImage& out) {
  check_request(x, y, width, height);
  if (shm_usable_) {
    if (grab_shm(x, y, width, height, out)) return;
    // Shared memory is given up for the rest of this Grabber's life; request_shm has already
    // released the segment.
    shm_usable_ = false;
  }
  grab_plain(x, y, width, height, out);
}

namespace {

// The memory order of a pixel's colour bytes, when they are whole bytes followed by the spare one.
std::optional<ChannelOrder> memory_order(const PixelLayout& l) {
  // Example: LSB-first with red 0x00FF0000, green 0x0000FF00 and blue 0x000000FF puts B, G, R,
  // spare in memory, so kBgrx. MSB-first and any other masks need conversion.
  if (l.msb_first || l.green_mask != 0x0000FF00) return std::nullopt;
  if (l.red_mask == 0x00FF0000 && l.blue_mask == 0x000000FF) return ChannelOrder::kBgrx;
  if (l.red_mask == 0x000000FF && l.blue_mask == 0x00FF0000) return ChannelOrder::kRgbx;
  return std::nullopt;
}

}  // namespace

ScreenPixels Grabber::grab_pixels(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height) {
  check_request(x, y, width, height);
  const std::optional<ChannelOrder> order = memory_order(conn_.pixel_layout());
  if (shm_usable_ && order) {
    // Points into the segment with the server's padded stride; the next request overwrites it.
    if (request_shm(x, y, width, height)) return {shm_addr_, width, height, row_stride(conn_, width), *order};
    shm_usable_ = false;
  }
  // grab checks the rectangle again and may throw; its result lives in converted_, with dense rows
  // of width × 4.
  grab(x, y, width, height, converted_);
  return {converted_.pixels.data(), width, height, std::size_t{width} * 4, ChannelOrder::kRgbx};
}

OwnGrabber::OwnGrabber(const char* display)
    : conn_(std::make_unique<Connection>(display)), grabber_(std::make_unique<Grabber>(*conn_)) {}

void OwnGrabber::grab(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height, RgbaImage& out) {
  grabber_->grab(x, y, width, height, out);
}

ScreenPixels OwnGrabber::grab_pixels(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height) {
  return grabber_->grab_pixels(x, y, width, height);
}

void OwnGrabber::prepare(std::uint32_t width, std::uint32_t height) { grabber_->prepare(width, height); }

std::optional<WindowCorner> OwnGrabber::window_corner(std::uint64_t window_id) {
  // X window ids are 32-bit: zero and larger values are not asked about.
  if (window_id == 0 || window_id > std::numeric_limits<std::uint32_t>::max() || conn_->broken()) return std::nullopt;
  return x11::window_corner(*conn_, static_cast<xcb_window_t>(window_id));
}

bool OwnGrabber::refresh_layout() {
  try {
    // The first call selects RandR's events and, if it can, reads the layout; later calls read
    // again only after a layout event arrives.
    if (layout_ == Layout::kUnread) {
      // Selected before the first read, so that no change after it goes unheard.
      layout_ = select_layout_events(*conn_) ? Layout::kKnown : Layout::kUnknown;
      // Without RandR the layout stays unknown and is never read.
      if (layout_ == Layout::kUnknown) return true;
    } else if (layout_ != Layout::kKnown || !take_layout_events(*conn_)) {
      return true;
    }
    // The scale passed is 1.0 for every monitor.
    monitors_ = read_monitors(*conn_, 1.0f);
    layout_news_ = true;
  } catch (const std::exception&) {
    // A display failure is reported as false; the layout state is left as it was.
    return false;
  }
  return true;
}

bool OwnGrabber::monitor_unchanged(const MonitorDesc& monitor) {
  // Where the display failed, the monitor counts as unchanged, so the caller goes on to the grab
  // that reports the failure.
  if (!refresh_layout()) return true;  // the display failed: the grab says so
  // Without a known layout, no change can be told, so the answer is unchanged.
  return layout_ != Layout::kKnown || same_monitor_in(monitors_, monitor);
}

std::optional<std::vector<MonitorDesc>> OwnGrabber::changed_layout() {
  // Each layout read is answered once; later calls get nullopt until the next read.
  if (!refresh_layout() || !layout_news_) return std::nullopt;
  layout_news_ = false;
  return monitors_;
}

}  // namespace morvane::x11
