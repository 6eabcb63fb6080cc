/*
 * Converts bytes to padded standard base64 and back. The encoder packs each three bytes into a
 * 24-bit value and emits four alphabet symbols, padding a short last group with '='. The checked
 * decoder validates the length, where padding sits, each symbol and the unused trailing bits, and
 * throws std::runtime_error naming the offset. The optional decoder wraps it and turns any such
 * throw into nullopt.
 */
#include "base/base64.hpp"

#include <stdexcept>
#include <string>

namespace morvane {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int value_of(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
}  // namespace

std::string base64_encode(std::span<const std::uint8_t> in) {
  std::string out;
  // Four symbols for each started group of three bytes: 5 bytes give (5+2)/3*4 = 8 characters, and
  // no bytes give an empty string.
  out.resize((in.size() + 2) / 3 * 4);
  std::size_t o = 0, i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
    out[o++] = kAlphabet[v >> 18];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = kAlphabet[(v >> 6) & 63];
    out[o++] = kAlphabet[v & 63];
  }
  if (const std::size_t rest = in.size() - i; rest > 0) {
    // With one byte left only the top 8 bits are set: byte 0xFF gives v = 0xFF0000, so the symbols
    // are 63 and 48, written as "/w==".
    const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (rest == 2 ? std::uint32_t{in[i + 1]} << 8 : 0);
    out[o++] = kAlphabet[v >> 18];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out[o++] = '=';
  }
  return out;
}

std::vector<std::uint8_t> base64_decode_checked(std::string_view text) {
  if (text.size() % 4 != 0)
    throw std::runtime_error("invalid length " + std::to_string(text.size()) + ": not a multiple of 4");
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    // Padding is only counted in the final quartet, so an '=' anywhere else reaches value_of and
    // fails as an invalid symbol.
    const int pad = last ? (text[i + 3] == '=') + (text[i + 2] == '=') : 0;
    // A single '=' must be the last symbol; "xx=y" counts pad 1 with the '=' in third place.
    if (pad == 1 && text[i + 2] == '=') throw std::runtime_error("invalid padding at offset " + std::to_string(i + 2));
    std::uint32_t v = 0;
    for (int k = 0; k < 4 - pad; ++k) {
      const int d = value_of(text[i + k]);
      if (d < 0) throw std::runtime_error("invalid symbol at offset " + std::to_string(i + k));
      // Symbol k fills the 6 bits starting at bit 23-6k, so four symbols make one 24-bit group.
      v |= static_cast<std::uint32_t>(d) << (18 - 6 * k);
    }
    // Canonical text leaves the bits below the last byte zero, so every byte string has one encoding.
    if ((pad == 2 && (v & 0xFFFF) != 0) || (pad == 1 && (v & 0xFF) != 0))
      throw std::runtime_error("invalid last symbol at offset " + std::to_string(i + 3 - pad));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    // Pad 2 yields one byte, pad 1 yields two, and no padding yields three.
    if (pad < 2) out.push_back(static_cast<std::uint8_t>(v >> 8));
    if (pad < 1) out.push_back(static_cast<std::uint8_t>(v));
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  try {
    return base64_decode_checked(text);
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
}

}  // namespace morvane
