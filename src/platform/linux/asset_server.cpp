/*
 * Serves embedded files from an AssetTable. The constructor indexes the records by path, find
 * percent-decodes a URI path and looks it up, stored exposes an uncompressed record's bytes inside
 * the blob, and read copies those bytes or Brotli-decompresses the record. The index keys are
 * views of the records' path strings, so those strings must outlive the server.
 */
#include "platform/linux/asset_server.hpp"

#include <brotli/decode.h>

#include <stdexcept>

namespace morvane {

// Records with a null or empty path are left out, and for a repeated path emplace keeps the first
// record.
AssetServer::AssetServer(AssetTable table) : table_(table) {
  for (const auto& r : table_.records)
    if (r.path && *r.path) by_path_.emplace(r.path, &r);
}

std::optional<std::string> percent_decode(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // A trailing "%" or "%4" gives nullopt; "%2F" decodes to '/'.
    const int hi = i + 1 < text.size() ? hex(text[i + 1]) : -1;
    const int lo = i + 2 < text.size() ? hex(text[i + 2]) : -1;
    if (hi < 0 || lo < 0) return std::nullopt;
    const char c = static_cast<char>(hi * 16 + lo);
    // "%00" is rejected, so a decoded path never contains a NUL byte.
    if (c == '\0') return std::nullopt;
    out += c;
    i += 2;
  }
  return out;
}

const EmbeddedAssetRecord* AssetServer::find(std::string_view uri_path) const {
  auto path = percent_decode(uri_path);
  if (!path) return nullptr;
  // An empty path and "/" both mean "/index.html".
  if (path->empty() || *path == "/") *path = "/index.html";
  // The packer stores plain relative paths; anything climbing out of the root is simply absent.
  auto it = by_path_.find(*path);
  return it == by_path_.end() ? nullptr : it->second;
}

std::span<const std::uint8_t> AssetServer::stored(const EmbeddedAssetRecord& record) const {
  // A Brotli record yields an empty span, so a caller must use read for those.
  if (record.encoding != AssetEncoding::kStored) return {};
  return {table_.blob + record.offset, record.size};
}

std::vector<std::uint8_t> AssetServer::read(const EmbeddedAssetRecord& record) const {
  if (record.encoding == AssetEncoding::kStored) {
    const auto bytes = stored(record);
    return {bytes.begin(), bytes.end()};
  }
  // One spare byte: an empty file still needs a buffer, and a stream longer than recorded must fail.
  std::vector<std::uint8_t> out(record.size + 1);
  // Goes in as the buffer's capacity and comes out as the number of bytes decoded.
  std::size_t decoded = out.size();
  const BrotliDecoderResult rc = BrotliDecoderDecompress(record.compressed_size, table_.blob + record.offset,
                                                         &decoded, out.data());
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || decoded != record.size)
    throw std::runtime_error(std::string("asset ") + record.path + " is damaged: Brotli stream did not decode");
  // Drops the spare byte once the decoded length has matched the recorded size.
  out.resize(record.size);
  return out;
}

}  // namespace morvane
