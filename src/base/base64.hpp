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
// Nullopt when the text is not canonical padded standard base64.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);
// The same, throwing std::runtime_error that says what is wrong with the text.
std::vector<std::uint8_t> base64_decode_checked(std::string_view text);

}  // namespace morvane
