#pragma once
// The web pages embedded in the executable (Brotli streams in one blob; see tools/pack_assets.cpp).
#include <cstdint>
#include <span>
#include <string_view>

namespace morvane {

struct EmbeddedAssetRecord {
  const char* path;  // "/index.html"
  const char* mime;
  std::uint64_t offset;
  std::uint64_t compressed_size;
  std::uint64_t size;
};

std::span<const EmbeddedAssetRecord> embedded_asset_records();
const unsigned char* embedded_asset_blob();

}  // namespace morvane
