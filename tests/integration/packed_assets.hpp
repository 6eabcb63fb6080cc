#pragma once
// Test pages packed as the build packs the real ones: Brotli-compressed, or stored as they are (as the
// packer stores the OCR data), in one blob with its records.
#include <brotli/encode.h>

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/linux/gtk_shell.hpp"

namespace morvane::test {

struct PackedFile {
  std::string path;  // "/index.html"
  std::string mime;
  std::string content;
  AssetEncoding encoding = AssetEncoding::kBrotli;
};

class PackedAssets {
 public:
  explicit PackedAssets(std::initializer_list<PackedFile> files) {
    for (const PackedFile& f : files) add(f);
  }
  // The records point into this object.
  PackedAssets(const PackedAssets&) = delete;
  PackedAssets& operator=(const PackedAssets&) = delete;

  AssetTable table() const { return {records_, reinterpret_cast<const unsigned char*>(blob_.data())}; }

 private:
  void add(const PackedFile& f) {
    std::string bytes = f.content;
    if (f.encoding == AssetEncoding::kBrotli) {
      std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(f.content.size()) + 16);
      std::size_t size = out.size();
      BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, f.content.size(),
                            reinterpret_cast<const std::uint8_t*>(f.content.data()), &size, out.data());
      bytes.assign(reinterpret_cast<const char*>(out.data()), size);
    }
    // A deque keeps its elements in place, so the records' text pointers stay valid as files are added.
    const PackedFile& kept = files_.emplace_back(f);
    records_.push_back({kept.path.c_str(), kept.mime.c_str(), blob_.size(), bytes.size(), f.content.size(), f.encoding});
    blob_ += bytes;
  }

  std::deque<PackedFile> files_;
  std::vector<EmbeddedAssetRecord> records_;
  std::string blob_;
};

}  // namespace morvane::test
