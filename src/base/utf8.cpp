#include "base/utf8.hpp"

#include <cstdint>

namespace morvane::utf8 {

namespace {

struct LeadInfo {
  int length = 0;  // 0: not a lead byte
  unsigned char second_min = 0x80;
  unsigned char second_max = 0xBF;
};

// The well-formed sequences of the Unicode standard (table 3-7): the lead byte fixes the length and the
// range of the second byte; later bytes are plain continuation bytes.
LeadInfo lead_info(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {};
}

// Decodes `in` into `out`. When `final` is false an incomplete character at the end is left undecoded;
// answers how many bytes were consumed.
std::size_t decode(std::string_view in, std::string& out, bool final) {
  std::size_t i = 0;
  while (i < in.size()) {
    const auto b = static_cast<unsigned char>(in[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    const LeadInfo lead = lead_info(b);
    if (lead.length == 0) {
      out.append(kReplacement);
      ++i;
      continue;
    }
    std::size_t k = 1;  // bytes of the sequence that are valid so far
    bool broken = false;
    while (k < static_cast<std::size_t>(lead.length)) {
      if (i + k >= in.size()) break;
      const auto c = static_cast<unsigned char>(in[i + k]);
      const unsigned char lo = k == 1 ? lead.second_min : 0x80;
      const unsigned char hi = k == 1 ? lead.second_max : 0xBF;
      if (c < lo || c > hi) {
        broken = true;
        break;
      }
      ++k;
    }
    if (k == static_cast<std::size_t>(lead.length)) {
      out.append(in.substr(i, k));
      i += k;
    } else if (broken || final) {
      out.append(kReplacement);  // one replacement for the maximal valid prefix
      i += k;
    } else {
      return i;  // incomplete at the end: wait for the rest
    }
  }
  return i;
}

bool is_space(char32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

// The code point that starts at `i` of valid-or-not text and its length; invalid bytes count as one
// non-space unit.
std::pair<char32_t, std::size_t> code_point_at(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return {b, 1};
  const LeadInfo lead = lead_info(b);
  if (lead.length == 0 || i + lead.length > s.size()) return {0xFFFD, 1};
  char32_t cp = b & (0xFF >> (lead.length + 1));
  for (int k = 1; k < lead.length; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return {0xFFFD, 1};
    cp = (cp << 6) | (c & 0x3F);
  }
  return {cp, static_cast<std::size_t>(lead.length)};
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

void LossyDecoder::feed(std::string_view bytes, std::string& out) {
  if (pending_.empty()) {
    const std::size_t used = decode(bytes, out, false);
    pending_.assign(bytes.substr(used));
    return;
  }
  pending_.append(bytes);
  const std::size_t used = decode(pending_, out, false);
  pending_.erase(0, used);
}

void LossyDecoder::finish(std::string& out) {
  decode(pending_, out, true);
  pending_.clear();
}

std::string decode_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  decode(bytes, out, true);
  return out;
}

bool is_valid(std::string_view bytes) { return decode_lossy(bytes) == bytes; }

std::string trim_whitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto [cp, len] = code_point_at(text, begin);
    if (!is_space(cp)) break;
    begin += len;
  }
  std::size_t end = begin;  // one past the last non-space code point
  for (std::size_t i = begin; i < text.size();) {
    auto [cp, len] = code_point_at(text, i);
    i += len;
    if (!is_space(cp)) end = i;
  }
  return std::string(text.substr(begin, end - begin));
}

void keep_tail(std::string& text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return;
  std::size_t cut = text.size() - max_bytes;
  while (cut < text.size() && is_continuation(text[cut])) ++cut;
  text.erase(0, cut);
}

}  // namespace morvane::utf8
