/*
 * Tests the UTF-8 helpers: one-shot lossy decoding and validity checks, a streaming decoder that
 * must agree with the one-shot result however its input is split, cutting a string's tail back to
 * a character boundary, and trimming white space that may be more than one byte long.
 */
#include "base/utf8.hpp"

#include <gtest/gtest.h>

namespace morvane {
namespace {

// The replacement as a std::string, so expected outputs can be built with +.
const std::string R(utf8::kReplacement);

TEST(Utf8, LossyDecodingReplacesEachMaximalInvalidSequenceOnce) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA5", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA5"},
      {"a\xFF" "b", "a" + R + "b"},
      {"\xC0\xAF", R + R},                    // overlong lead bytes are never valid
      {"\xE2\x82" "x", R + "x"},              // a truncated character is one replacement
      {"\xED\xA0\x80", R + R + R},            // a surrogate: the second byte is out of range
      {"\xF0\x9F\x8E", R},                    // truncated at the end
      {"\xF4\x90\x80\x80", R + R + R + R},    // above U+10FFFF
      {"\x80\x80", R + R},
  };
  // Streaming the input into the failure message names the failing case.
  for (const auto& c : cases) EXPECT_EQ(utf8::decode_lossy(c.in), c.out) << c.in;
  EXPECT_TRUE(utf8::is_valid("caf\xC3\xA9"));
  EXPECT_FALSE(utf8::is_valid("caf\xC3"));
}

TEST(Utf8, CharactersSplitAcrossPiecesDecodeWhole) {
  const std::string text = "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC\xF0\x9F\x8E\xA5 \xFF end";
  const std::string whole = utf8::decode_lossy(text);
  // Every pair of cut points, including empty pieces at either end, so each multi-byte character
  // is split at every offset and the decoder must carry partial bytes from one feed to the next.
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    for (std::size_t cut2 = cut; cut2 <= text.size(); ++cut2) {
      utf8::LossyDecoder d;
      std::string out;
      d.feed(std::string_view(text).substr(0, cut), out);
      d.feed(std::string_view(text).substr(cut, cut2 - cut), out);
      d.feed(std::string_view(text).substr(cut2), out);
      d.finish(out);
      ASSERT_EQ(out, whole) << cut << " " << cut2;
    }
  }
  utf8::LossyDecoder d;
  std::string out;
  d.feed("ab\xE2\x82", out);
  EXPECT_EQ(out, "ab");  // held back
  d.finish(out);
  EXPECT_EQ(out, "ab" + R);
}

TEST(Utf8, TailCutMovesToACharacterBoundary) {
  std::string s = "ab\xE2\x82\xAC" "cd";  // 7 bytes
  utf8::keep_tail(s, 7);
  EXPECT_EQ(s, "ab\xE2\x82\xAC" "cd");
  s = "ab\xE2\x82\xAC" "cd";
  utf8::keep_tail(s, 4);  // the cut falls inside the euro sign: it is dropped whole
  EXPECT_EQ(s, "cd");
  s = "ab\xE2\x82\xAC" "cd";
  // keep_tail(s, n) keeps at most the last n bytes; with 5 the cut lands exactly on the lead byte
  // of the three-byte character, so all 5 bytes remain.
  utf8::keep_tail(s, 5);
  EXPECT_EQ(s, "\xE2\x82\xAC" "cd");
}

TEST(Utf8, TrimsUnicodeWhiteSpace) {
  // White space is removed from both ends only; the space inside the path stays.
  EXPECT_EQ(utf8::trim_whitespace(" \t\n/usr/bin/my ffmpeg\xC2\xA0\xE3\x80\x80\xE2\x80\x89"), "/usr/bin/my ffmpeg");
  EXPECT_EQ(utf8::trim_whitespace("\xE3\x80\x80  \r\n"), "");
  EXPECT_EQ(utf8::trim_whitespace("x"), "x");
  // A byte that is not valid UTF-8 is left in place; only the trailing space goes.
  EXPECT_EQ(utf8::trim_whitespace("\xFF "), "\xFF");
}

}  // namespace
}  // namespace morvane
