#pragma once
// UTF-8 helpers for text that comes from outside: child processes' error output, file names, settings.
#include <string>
#include <string_view>

namespace morvane::utf8 {

inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Decodes bytes that arrive in pieces (pipe reads). Each maximal invalid sequence becomes one U+FFFD; a
// character split across two pieces is held back until the rest arrives, so it decodes whole.
class LossyDecoder {
 public:
  // Appends the decoded text of `bytes` to `out`.
  void feed(std::string_view bytes, std::string& out);
  // The end of input: a held-back incomplete character becomes U+FFFD.
  void finish(std::string& out);

 private:
  std::string pending_;  // the start of a character whose remaining bytes have not arrived yet
};

// Decodes a whole byte string with replacement characters.
std::string decode_lossy(std::string_view bytes);

bool is_valid(std::string_view bytes);

// Removes Unicode white space (the White_Space property) from both ends.
std::string trim_whitespace(std::string_view text);

// Keeps at most the last `max_bytes` bytes of valid UTF-8 text, moving the cut forward to the next character
// boundary when it falls inside a character.
void keep_tail(std::string& text, std::size_t max_bytes);

}  // namespace morvane::utf8
