#pragma once
// The bytes the encoder reads on its standard input: a Matroska stream of one uncompressed I420 track in
// which every frame carries the instant it was grabbed. ffmpeg then places each frame by that instant
// instead of by when it got round to reading it, so the hand-over's delays (a full pipe, an encoder still
// starting, a loaded machine) no longer move pictures against the sound.
//
// The segment's size is left unknown (the stream ends when the pipe closes); each frame is a cluster of its
// own with a known size, holding its timestamp and one keyframe block.
#include <chrono>
#include <cstdint>
#include <vector>

namespace morvane {

// Timestamps count microseconds from the stream's first frame.
inline constexpr std::uint64_t kFrameStreamTimestampScaleNs = 1000;

// The EBML header, the segment's start, its info and the one video track (width × height I420; `fps` gives
// each frame's nominal duration, so the last one lasts one interval).
std::vector<std::uint8_t> frame_stream_header(std::uint32_t width, std::uint32_t height, std::uint32_t fps);

// What precedes `frame_bytes` of pixels for a frame at `at` from the first frame: the cluster with its
// timestamp and the block's own header.
std::vector<std::uint8_t> frame_stream_block_header(std::chrono::microseconds at, std::size_t frame_bytes);

}  // namespace morvane
