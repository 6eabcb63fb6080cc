/*
 * Encodes RGBA to PNG in three steps. filter_parallel filters every row into one scratch buffer,
 * split into bands that filter_rows handles with filter_row and cost. libdeflate then compresses
 * the whole buffer as one zlib stream, and the result is wrapped in IHDR, a single IDAT and IEND
 * chunks. Decoding goes through libpng reading from memory, where errors longjmp back into
 * decode_png and are rethrown as std::runtime_error. png_data_url wraps encoding as a data URL.
 */
#include "base/png.hpp"

#include <libdeflate.h>
#include <png.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "base/base64.hpp"
#include "base/command_error.hpp"

namespace morvane {

namespace {

// Bytes per pixel. Sub and Paeth compare each byte with the same channel of the pixel to its left,
// kBpp bytes back.
constexpr std::size_t kBpp = 4;
// Caps the filter threads whatever the core count.
constexpr std::uint64_t kPngMaxFilterThreads = 4;

[[noreturn]] void encode_failed(const std::string& cause) { throw CommandError("png encode failed: " + cause); }

// Writes big-endian, as every PNG integer is.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

// A chunk is its length, then its type and data, then a CRC. The length is not covered by the CRC.
void put_chunk(std::vector<std::uint8_t>& out, const char type[4], const std::uint8_t* data, std::size_t size) {
  put_u32(out, static_cast<std::uint32_t>(size));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  if (size) out.insert(out.end(), data, data + size);
  // The CRC covers the 4 type bytes plus the data bytes.
  put_u32(out, libdeflate_crc32(0, out.data() + start, size + 4));
}

// Branch-free, so that the encoder's loop (whose inputs are all original pixels) vectorises.
inline std::uint8_t paeth(int a, int b, int c) {
  // a is left, b is above and c is upper-left. The predictor closest to a + b - c wins, with ties
  // going to a, then b. For example, a=10, b=20, c=15 gives pa=5, pb=5 and pc=0, so c (15) is
  // chosen.
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  const int bc = pb <= pc ? b : c;
  return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : bc);
}

// Writes the filter byte and the filtered row; `prev` is null for the first row.
void filter_row(PngRowFilter filter, const std::uint8_t* __restrict row, const std::uint8_t* __restrict prev,
                std::size_t n, std::uint8_t* __restrict out) {
  // The filter byte written to out[0] is PNG's filter type (0 None, 1 Sub, 2 Up, 4 Paeth), not the
  // enum's value.
  std::uint8_t* d = out + 1;
  switch (filter) {
    case PngRowFilter::kNone:
      out[0] = 0;
      std::memcpy(d, row, n);
      return;
    case PngRowFilter::kSub:
      out[0] = 1;
      // The first pixel has no left neighbour, which counts as zero, so it is copied.
      for (std::size_t i = 0; i < kBpp && i < n; ++i) d[i] = row[i];
      for (std::size_t i = kBpp; i < n; ++i) d[i] = static_cast<std::uint8_t>(row[i] - row[i - kBpp]);
      return;
    case PngRowFilter::kUp:
      out[0] = 2;
      // With no row above, the prediction is zero and the row is stored unchanged.
      if (!prev) {
        std::memcpy(d, row, n);
        return;
      }
      for (std::size_t i = 0; i < n; ++i) d[i] = static_cast<std::uint8_t>(row[i] - prev[i]);
      return;
    case PngRowFilter::kPaeth:
      out[0] = 4;
      if (!prev) {  // with a zero row above, Paeth is Sub
        for (std::size_t i = 0; i < kBpp && i < n; ++i) d[i] = row[i];
        for (std::size_t i = kBpp; i < n; ++i) d[i] = static_cast<std::uint8_t>(row[i] - row[i - kBpp]);
        return;
      }
      // At the first pixel a and c are zero, so Paeth predicts b and the result equals Up.
      for (std::size_t i = 0; i < kBpp && i < n; ++i) d[i] = static_cast<std::uint8_t>(row[i] - prev[i]);
      for (std::size_t i = kBpp; i < n; ++i)
        d[i] = static_cast<std::uint8_t>(row[i] - paeth(row[i - kBpp], prev[i], prev[i - kBpp]));
      return;
    // Nothing is written for kAdaptive; filter_rows never passes it here.
    case PngRowFilter::kAdaptive:
      break;
  }
}

// libpng's heuristic: the sum of the filtered bytes read as signed magnitudes.
std::uint64_t cost(const std::uint8_t* d, std::size_t n) {
  // Each byte costs its distance from zero taken modulo 256, so 255 costs 1 and 128 costs 128.
  std::uint32_t sum = 0;  // at most 128 per byte: fits for rows up to 32 Mi bytes
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t v = d[i];
    sum += v < 128 ? v : 256 - v;
  }
  return sum;
}

// Filters rows [first, first + count) into `out` ((width * 4 + 1) bytes a row); `trial` is scratch space of one row.
void filter_rows(const RgbaView& image, PngRowFilter filter, std::uint32_t first, std::uint32_t count,
                 std::uint8_t* out, std::vector<std::uint8_t>& trial) {
  const std::size_t n = static_cast<std::size_t>(image.width) * kBpp;
  // The trial buffer holds one filtered row plus its filter byte.
  if (filter == PngRowFilter::kAdaptive) trial.resize(n + 1);
  for (std::uint32_t y = first; y < first + count; ++y) {
    const std::uint8_t* row = image.row(y);
    // Row 0 has no previous row. Later rows read the unfiltered pixels above, so bands do not
    // depend on each other.
    const std::uint8_t* prev = y ? image.row(y - 1) : nullptr;
    std::uint8_t* dst = out + static_cast<std::size_t>(y - first) * (n + 1);
    if (filter != PngRowFilter::kAdaptive) {
      filter_row(filter, row, prev, n, dst);
      continue;
    }
    // Sub, Up and Paeth cover screen content well; None only wins on noise, where it saves little.
    std::uint64_t best = UINT64_MAX;
    for (PngRowFilter f : {PngRowFilter::kSub, PngRowFilter::kUp, PngRowFilter::kPaeth}) {
      // The first candidate is written straight into dst. Later ones go into trial and are copied
      // only when strictly cheaper, so ties keep the earlier of Sub, Up and Paeth.
      std::uint8_t* target = best == UINT64_MAX ? dst : trial.data();
      filter_row(f, row, prev, n, target);
      const std::uint64_t c = cost(target + 1, n);
      if (c < best) {
        if (target != dst) std::memcpy(dst, target, n + 1);
        best = c;
      }
    }
  }
}

// Scratch memory for the filtered rows (tens of MiB for a 4K image). Huge pages where the system offers
// them: touching fresh memory a 4 KiB page at a time costs more than the filtering itself.
class ScratchBuffer {
 public:
  // The size is rounded up to 2 MiB because aligned_alloc wants a size that is a multiple of the
  // alignment. madvise is only a hint, and its result is ignored.
  explicit ScratchBuffer(std::size_t size) {
    constexpr std::size_t kHuge = 2u << 20;
    const std::size_t rounded = (size + kHuge - 1) / kHuge * kHuge;
    data_ = static_cast<std::uint8_t*>(std::aligned_alloc(kHuge, rounded));
    if (!data_) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    madvise(data_, rounded, MADV_HUGEPAGE);
#endif
  }
  ~ScratchBuffer() { std::free(data_); }
  ScratchBuffer(const ScratchBuffer&) = delete;
  ScratchBuffer& operator=(const ScratchBuffer&) = delete;
  std::uint8_t* get() const { return data_; }

 private:
  std::uint8_t* data_ = nullptr;
};

// Rows filter independently (every filter reads original pixels only): bands of at least 4 MiB run on
// their own threads.
void filter_parallel(const RgbaView& image, PngRowFilter filter, std::uint8_t* out) {
  const std::size_t row_bytes = static_cast<std::size_t>(image.width) * kBpp + 1;
  // Gives one band per 4 MiB of filtered data, at least one. A 3840x2160 image has 15361-byte
  // rows, 33179760 bytes in all, so 7 bands by size and 4 on four or more cores.
  const std::uint64_t by_size = std::max<std::uint64_t>(1, row_bytes * image.height / (4u << 20));
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const auto bands = static_cast<std::uint32_t>(std::min<std::uint64_t>({cores, kPngMaxFilterThreads, by_size}));
  auto run = [&](std::uint32_t band) {
    // Band b covers rows [h*b/bands, h*(b+1)/bands). This covers every row exactly once, and
    // 64-bit products keep h*band from overflowing.
    const auto first = static_cast<std::uint32_t>(std::uint64_t{image.height} * band / bands);
    const auto end = static_cast<std::uint32_t>(std::uint64_t{image.height} * (band + 1) / bands);
    std::vector<std::uint8_t> trial;
    filter_rows(image, filter, first, end - first, out + first * row_bytes, trial);
  };
  std::vector<std::thread> workers;
  std::uint32_t next = 1;
  try {
    // Band 0 always runs on the calling thread. If creating a thread throws, `next` is the first
    // band not started, and the loop below runs it and the rest here.
    for (; next < bands; ++next) workers.emplace_back(run, next);
  } catch (const std::system_error&) {
    // No more threads to be had: the remaining bands run here.
  }
  run(0);
  for (std::uint32_t band = next; band < bands; ++band) run(band);
  // All workers are joined before returning, so the buffer is complete before the compressor reads
  // it.
  for (auto& w : workers) w.join();
}

}  // namespace

std::vector<std::uint8_t> encode_png(const RgbaView& image, const PngEncodeOptions& options) {
  if (image.width == 0 || image.height == 0) encode_failed("image has no pixels");
  // PNG dimensions must fit in 31 bits.
  if (image.width > 0x7FFFFFFF || image.height > 0x7FFFFFFF) encode_failed("image is too large");
  const std::size_t row_bytes = image.row_bytes();
  if (image.stride < row_bytes) encode_failed("row stride " + std::to_string(image.stride) + " is below the row's " +
                                              std::to_string(row_bytes) + " bytes");
  if (image.bytes < image.needed_bytes())
    encode_failed("pixel buffer holds " + std::to_string(image.bytes) + " bytes, expected " +
                  std::to_string(image.needed_bytes()));

  // libdeflate accepts levels 1 to 12.
  if (options.level < 1 || options.level > 12) encode_failed("compression level out of range");
  // Each row gets one extra byte for its filter type.
  const std::size_t filtered_size = (row_bytes + 1) * image.height;
  std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> compressor(
      libdeflate_alloc_compressor(options.level), &libdeflate_free_compressor);
  if (!compressor) encode_failed("cannot allocate the compressor");
  // The bound is libdeflate's worst case for this input, so the output buffer is big enough for
  // the compressed data.
  const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), filtered_size);
  std::size_t z = 0;
  // Left uninitialised: only the bytes the compressor writes are ever touched.
  std::unique_ptr<std::uint8_t[]> compressed(new std::uint8_t[bound]);
  {
    // The scratch buffer is freed at the end of this block, before the output vector is allocated.
    ScratchBuffer filtered(filtered_size);
    filter_parallel(image, options.filter, filtered.get());
    z = libdeflate_zlib_compress(compressor.get(), filtered.get(), filtered_size, compressed.get(), bound);
  }
  // libdeflate returns 0 when the data does not fit. An IDAT length must also fit in 31 bits.
  if (z == 0 || z > 0x7FFFFFFF) encode_failed("compressed data does not fit");

  std::vector<std::uint8_t> out;
  // This reserves the 8-byte signature, the 25-byte IHDR chunk (12 bytes of framing plus 13 of
  // data), the 12 bytes of IDAT framing plus z, and the 12-byte IEND chunk.
  out.reserve(8 + 25 + 12 + z + 12);
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  out.insert(out.end(), kSignature, kSignature + 8);
  std::uint8_t ihdr[13] = {};
  for (int i = 0; i < 4; ++i) {
    ihdr[i] = static_cast<std::uint8_t>(image.width >> (24 - 8 * i));
    ihdr[4 + i] = static_cast<std::uint8_t>(image.height >> (24 - 8 * i));
  }
  // Bytes 10 to 12 stay zero: deflate compression, filter method 0 and no interlacing.
  ihdr[8] = 8;  // bit depth
  ihdr[9] = 6;  // colour type RGBA
  put_chunk(out, "IHDR", ihdr, sizeof ihdr);
  put_chunk(out, "IDAT", compressed.get(), z);
  put_chunk(out, "IEND", nullptr, 0);
  return out;
}

namespace {

struct ReadSource {
  std::span<const std::uint8_t> bytes;
  std::size_t offset = 0;
};

// The libpng read callback hands out the next n bytes of the span.
void read_from_memory(png_structp png, png_bytep out, png_size_t n) {
  auto* src = static_cast<ReadSource*>(png_get_io_ptr(png));
  // Comparing the remaining bytes instead of offset + n cannot overflow. A short input reaches
  // on_error through png_error.
  if (src->bytes.size() - src->offset < n) png_error(png, "unexpected end of data");
  std::memcpy(out, src->bytes.data() + src->offset, n);
  src->offset += n;
}

// The message goes into the string given as the error pointer (work->error). The function then
// longjmps to decode_png's setjmp and must not return.
void on_error(png_structp png, png_const_charp message) {
  *static_cast<std::string*>(png_get_error_ptr(png)) = message;
  png_longjmp(png, 1);
}
// Warnings are dropped.
void on_warning(png_structp, png_const_charp) {}

}  // namespace

RgbaImage decode_png(std::span<const std::uint8_t> bytes) {
  // Everything libpng's longjmp may cross lives on the heap behind pointers that are set before setjmp.
  struct Work {
    std::string error = "invalid PNG";
    ReadSource source;
    RgbaImage image;
    std::vector<png_bytep> rows;
  };
  const auto work = std::make_unique<Work>();
  work->source.bytes = bytes;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &work->error, on_error, on_warning);
  if (!png) throw std::runtime_error("cannot create the PNG reader");
  png_infop info = png_create_info_struct(png);
  // A nonzero return means on_error jumped here. The reader is freed, the recorded cause is
  // thrown, and `work` is released as the exception leaves.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    throw std::runtime_error(work->error);
  }
  // A null info is checked after setjmp so that it fails through the same path.
  if (!info) png_error(png, "cannot create the PNG info");
  // libpng's own width and height caps are set to the PNG 31-bit limit.
  png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
  png_set_read_fn(png, &work->source, read_from_memory);
  png_read_info(png, info);
  const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  // This is checked before any allocation. For example, 16384x16384 at 4 bytes is 1073741824,
  // above kMaxDecodedBytes, and is refused.
  if (static_cast<std::uint64_t>(w) * h * 4 > kMaxDecodedBytes) png_error(png, "image is too large to decode");
  // These transforms bring every input to 8-bit RGBA. Palettes and low-depth gray expand, tRNS
  // becomes alpha, 16-bit samples are cut to 8, gray becomes RGB, and images without alpha get
  // 0xFF filler.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // After the transforms every row must be exactly 4 bytes a pixel, or the row pointers below
  // would be wrong.
  if (png_get_rowbytes(png, info) != static_cast<std::size_t>(w) * 4) png_error(png, "unsupported pixel layout");
  work->image.width = w;
  work->image.height = h;
  work->image.pixels.resize(static_cast<std::size_t>(w) * h * 4);
  work->rows.resize(h);
  // Each row pointer targets the image's own pixel buffer, so libpng decodes in place.
  for (png_uint_32 y = 0; y < h; ++y) work->rows[y] = work->image.pixels.data() + static_cast<std::size_t>(y) * w * 4;
  png_read_image(png, work->rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  // Moved out because `work` is destroyed on return.
  return std::move(work->image);
}

std::string png_data_url_of(std::span<const std::uint8_t> png_bytes) {
  return "data:image/png;base64," + base64_encode(png_bytes);
}

std::string png_data_url(const RgbaView& image) { return png_data_url_of(encode_png(image)); }

}  // namespace morvane
