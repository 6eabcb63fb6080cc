#pragma once
// Standard base64 with padding (RFC 4648, section 4).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

std::string base64_encode(std::span<const std::uint8_t> bytes);
// Nullopt when the text is not padded standard base64.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace morvane
