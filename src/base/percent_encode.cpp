/*
 * Percent-encodes each byte that is not unreserved, one byte at a time, with no knowledge of
 * UTF-8.
 */
#include "base/percent_encode.hpp"

namespace morvane {

namespace {
bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}
}  // namespace

std::string percent_encode_query(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (char ch : text) {
    // The unsigned cast keeps bytes at or above 0x80 from indexing kHex with a negative value.
    const auto c = static_cast<unsigned char>(ch);
    if (unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      // The high nibble is written, then the low one. A space (0x20) becomes "%20" and the byte
      // 0xC3 becomes "%C3".
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

}  // namespace morvane
