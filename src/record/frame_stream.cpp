/*
 * Builds the Matroska bytes that the encoder reads: one header for the stream, then one small
 * header before each frame's pixels. Every element is written with an eight-byte size field, so
 * the length of a header can be worked out without building it. Nested elements are built inside
 * out: a child is assembled in its own buffer, and the parent is then written around it with the
 * child's known size. The segment is the only element left with an unknown size, so clusters can
 * keep being appended until the pipe closes.
 */
#include "record/frame_stream.hpp"

#include <algorithm>
#include <initializer_list>
#include <string_view>

namespace morvane {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Element ids are written as they are numbered, marker bits included.
void put_id(Bytes& out, std::uint32_t id) {
  // Leading zero bytes are skipped and everything after the first nonzero byte is kept, so 0x4286
  // becomes 42 86 and 0x1A45DFA3 takes all four bytes.
  bool started = false;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const auto byte = static_cast<std::uint8_t>(id >> shift);
    if (byte != 0 || started) {
      out.push_back(byte);
      started = true;
    }
  }
}

// Sizes always take eight bytes: a block's header then never depends on its size.
void put_size(Bytes& out, std::uint64_t size) {
  // In EBML, a first byte of 0x01 marks an eight-byte length. The seven bytes after it hold the
  // size big-endian, so only its low 56 bits are kept. For example, 300 is written as 01 00 00 00
  // 00 00 01 2C.
  out.push_back(0x01);
  for (int shift = 48; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(size >> shift));
}

// All seven value bytes set to 0xFF is the EBML value reserved for an unknown size.
void put_unknown_size(Bytes& out) { out.insert(out.end(), {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}); }

void put_element(Bytes& out, std::uint32_t id, const Bytes& payload) {
  put_id(out, id);
  put_size(out, payload.size());
  out.insert(out.end(), payload.begin(), payload.end());
}

// The payload is the shortest big-endian form, but it always has at least one byte: 0 becomes 00,
// and 1000 becomes 03 E8.
void put_uint(Bytes& out, std::uint32_t id, std::uint64_t value) {
  Bytes payload;
  bool started = false;
  for (int shift = 56; shift >= 0; shift -= 8) {
    const auto byte = static_cast<std::uint8_t>(value >> shift);
    if (byte != 0 || started || shift == 0) {
      payload.push_back(byte);
      started = true;
    }
  }
  put_element(out, id, payload);
}

// The text is written without a terminator, because the element's size already bounds it.
void put_text(Bytes& out, std::uint32_t id, std::string_view text) {
  put_element(out, id, Bytes(text.begin(), text.end()));
}

// The ids used here.
constexpr std::uint32_t kEbml = 0x1A45DFA3;
constexpr std::uint32_t kEbmlVersion = 0x4286;
constexpr std::uint32_t kEbmlReadVersion = 0x42F7;
constexpr std::uint32_t kEbmlMaxIdLength = 0x42F2;
constexpr std::uint32_t kEbmlMaxSizeLength = 0x42F3;
constexpr std::uint32_t kDocType = 0x4282;
constexpr std::uint32_t kDocTypeVersion = 0x4287;
constexpr std::uint32_t kDocTypeReadVersion = 0x4285;
constexpr std::uint32_t kSegment = 0x18538067;
constexpr std::uint32_t kInfo = 0x1549A966;
constexpr std::uint32_t kTimestampScale = 0x2AD7B1;
constexpr std::uint32_t kMuxingApp = 0x4D80;
constexpr std::uint32_t kWritingApp = 0x5741;
constexpr std::uint32_t kTracks = 0x1654AE6B;
constexpr std::uint32_t kTrackEntry = 0xAE;
constexpr std::uint32_t kTrackNumber = 0xD7;
constexpr std::uint32_t kTrackUid = 0x73C5;
constexpr std::uint32_t kTrackType = 0x83;
constexpr std::uint32_t kFlagLacing = 0x9C;
constexpr std::uint32_t kCodecId = 0x86;
constexpr std::uint32_t kDefaultDuration = 0x23E383;
constexpr std::uint32_t kVideo = 0xE0;
constexpr std::uint32_t kPixelWidth = 0xB0;
constexpr std::uint32_t kPixelHeight = 0xBA;
constexpr std::uint32_t kColourSpace = 0x2EB524;
constexpr std::uint32_t kCluster = 0x1F43B675;
constexpr std::uint32_t kClusterTimestamp = 0xE7;
constexpr std::uint32_t kSimpleBlock = 0xA3;

constexpr std::uint64_t kVideoTrackType = 1;
// Track number 1 as the block's vint, a relative timestamp of 0, and the keyframe flag.
constexpr std::uint8_t kBlockPrefix[] = {0x81, 0x00, 0x00, 0x80};

}  // namespace

// The EBML header is built in its own buffer first, since its size has to be written before its
// children.
std::vector<std::uint8_t> frame_stream_header(std::uint32_t width, std::uint32_t height, std::uint32_t fps) {
  Bytes out;
  Bytes ebml;
  put_uint(ebml, kEbmlVersion, 1);
  put_uint(ebml, kEbmlReadVersion, 1);
  put_uint(ebml, kEbmlMaxIdLength, 4);
  put_uint(ebml, kEbmlMaxSizeLength, 8);
  put_text(ebml, kDocType, "matroska");
  put_uint(ebml, kDocTypeVersion, 4);
  put_uint(ebml, kDocTypeReadVersion, 2);
  put_element(out, kEbml, ebml);

  // The segment's size stays unknown, so the Info, the Tracks and every later cluster count as its
  // children.
  put_id(out, kSegment);
  put_unknown_size(out);

  Bytes info;
  put_uint(info, kTimestampScale, kFrameStreamTimestampScaleNs);
  put_text(info, kMuxingApp, "morvane");
  put_text(info, kWritingApp, "morvane");
  put_element(out, kInfo, info);

  Bytes video;
  put_uint(video, kPixelWidth, width);
  put_uint(video, kPixelHeight, height);
  put_element(video, kColourSpace, Bytes{'I', '4', '2', '0'});  // the FourCC of planar 4:2:0
  Bytes track;
  put_uint(track, kTrackNumber, 1);
  put_uint(track, kTrackUid, 1);
  put_uint(track, kTrackType, kVideoTrackType);
  put_uint(track, kFlagLacing, 0);
  put_text(track, kCodecId, "V_UNCOMPRESSED");
  // The nominal duration is in nanoseconds, so 30 fps gives 33,333,333. When fps is 0 the duration
  // is left out, which also avoids dividing by zero.
  if (fps > 0) put_uint(track, kDefaultDuration, 1'000'000'000ull / fps);
  put_element(track, kVideo, video);
  Bytes tracks;
  put_element(tracks, kTrackEntry, track);
  put_element(out, kTracks, tracks);
  return out;
}

std::vector<std::uint8_t> frame_stream_block_header(std::chrono::microseconds at, std::size_t frame_bytes) {
  Bytes timestamp;
  // A negative `at` is clamped to 0. The value counts timestamp-scale units, which are
  // microseconds here.
  put_uint(timestamp, kClusterTimestamp, static_cast<std::uint64_t>(std::max<std::int64_t>(at.count(), 0)));
  // For a 1920×1080 I420 frame of 3,110,400 bytes, the block is 3,110,404 bytes.
  const std::uint64_t block_size = sizeof kBlockPrefix + frame_bytes;
  // The block element's id and size, then its prefix; the pixels follow.
  const std::uint64_t block_element = 1 + 8 + block_size;
  // The cluster's size counts the 11-byte timestamp element for 40,000 µs plus the block element
  // of 3,110,413 bytes, which gives 3,110,424. The header returned is then 36 bytes, and the
  // caller has to write exactly `frame_bytes` of pixels after it.
  Bytes out;
  put_id(out, kCluster);
  put_size(out, timestamp.size() + block_element);
  out.insert(out.end(), timestamp.begin(), timestamp.end());
  put_id(out, kSimpleBlock);
  put_size(out, block_size);
  out.insert(out.end(), std::begin(kBlockPrefix), std::end(kBlockPrefix));
  return out;
}

}  // namespace morvane
