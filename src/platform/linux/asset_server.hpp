#pragma once
// Looks up and unpacks the embedded pages for the asset scheme. No GTK here: the scheme handler in
// web_schemes.cpp turns the result into a response.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/linux/gtk_shell.hpp"

namespace morvane {

class AssetServer {
 public:
  explicit AssetServer(AssetTable table);

  // The record for a request path as the URI carries it (percent-encoded); "/" is the main page. Null for
  // an unknown path or one that does not decode to a plain path.
  const EmbeddedAssetRecord* find(std::string_view uri_path) const;

  // The file's bytes. Throws std::runtime_error when the stream is damaged.
  std::vector<std::uint8_t> read(const EmbeddedAssetRecord& record) const;

  // A stored file's bytes inside the blob (they live as long as the program); empty for a Brotli stream.
  std::span<const std::uint8_t> stored(const EmbeddedAssetRecord& record) const;

 private:
  AssetTable table_;
  std::unordered_map<std::string_view, const EmbeddedAssetRecord*> by_path_;
};

// "%2F"-style decoding of a URI path; nullopt when an escape is malformed or decodes to a NUL byte.
std::optional<std::string> percent_decode(std::string_view text);

}  // namespace morvane
