#pragma once
// The web pages embedded in the executable (one blob of Brotli streams and stored files; see
// tools/pack_assets.cpp).
#include <cstdint>
#include <span>
#include <string_view>

namespace morvane {

// How a file lies in the blob. The OCR engine and its trained data are stored as they are: they are large,
// Brotli gains little on them, and a stored file is served straight from the blob without unpacking.
enum class AssetEncoding : std::uint8_t { kBrotli = 1, kStored = 2 };

struct EmbeddedAssetRecord {
  const char* path;  // "/index.html"
  const char* mime;
  std::uint64_t offset;
  std::uint64_t compressed_size;  // bytes in the blob; equals size for a stored file
  std::uint64_t size;
  AssetEncoding encoding = AssetEncoding::kBrotli;
};

std::span<const EmbeddedAssetRecord> embedded_asset_records();
const unsigned char* embedded_asset_blob();

}  // namespace morvane
