// The UTF-8 decoder of job text: well-formed characters decode, and each
// malformed sequence becomes one U+FFFD, the byte after it read afresh.
#include <gtest/gtest.h>

#include <string>

#include "utf8.h"

namespace kavro::host {
namespace {

constexpr char32_t R = kReplacementChar;

struct Case {
  const char* what;
  std::string bytes;
  std::u32string cps;
};

std::string Hex(const std::string& s) {
  std::string out;
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char b : s) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
    out += ' ';
  }
  return out;
}

TEST(Utf8, DecodesWellFormedAndReplacesEachBadSequenceOnce) {
  const Case cases[] = {
      {"empty", "", U""},
      {"ASCII and NUL", std::string("A\0z", 3), std::u32string(U"A\0z", 3)},
      {"two bytes", "\xC3\xA9", U"\u00E9"},
      {"three bytes", "\xE2\x82\xAC", U"\u20AC"},
      {"four bytes", "\xF0\x9F\x98\x80", U"\U0001F600"},
      {"edges of each length", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80",
       U"\u007F\u0080\u07FF\u0800\uFFFF\U00010000"},
      {"around the surrogates", "\xED\x9F\xBF\xEE\x80\x80", U"\uD7FF\uE000"},
      {"the last code point", "\xF4\x8F\xBF\xBF", U"\U0010FFFF"},
      // Overlong forms: C0 and C1 start nothing; E0 and F0 refuse the low
      // continuations, which are then stray.
      {"overlong two bytes", "\xC0\x80", {R, R}},
      {"overlong two bytes, C1", "\xC1\xBF" "A", {R, R, U'A'}},
      {"overlong three bytes", "\xE0\x80\xAF", {R, R, R}},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", {R, R, R, R}},
      {"surrogate", "\xED\xA0\x80", {R, R, R}},
      {"last surrogate", "\xED\xBF\xBF" "B", {R, R, R, U'B'}},
      {"above U+10FFFF", "\xF4\x90\x80\x80", {R, R, R, R}},
      {"lead F5", "\xF5\x80\x80\x80", {R, R, R, R}},
      {"byte FF", "\xFF" "A", {R, U'A'}},
      // A lead byte cut short is one bad sequence with the continuations it has.
      {"truncated at the end", "A\xE2\x82", {U'A', R}},
      {"truncated four bytes", "\xF0\x9F\x98", {R}},
      {"truncated before ASCII", "\xC3" "A", {R, U'A'}},
      {"truncated before a lead", "\xE2\x82\xC3\xA9", {R, U'\u00E9'}},
      {"lone lead at the end", "\xF0", {R}},
      {"stray continuations", "A\x80\xBF" "B", {U'A', R, R, U'B'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.what << ": " << Hex(c.bytes));
    EXPECT_EQ(DecodeUtf8(c.bytes), c.cps);
    // Utf8Char agrees: a character is ok exactly when it is not a replacement.
    size_t i = 0, n = 0;
    for (std::string_view rest = c.bytes; !rest.empty(); ++n) {
      const Utf8Char ch = DecodeUtf8Char(rest);
      ASSERT_GT(ch.size, 0u);
      ASSERT_LT(n, c.cps.size());
      EXPECT_EQ(ch.cp, c.cps[n]);
      EXPECT_EQ(ch.ok, ch.cp != R);
      rest.remove_prefix(ch.size);
      i += ch.size;
    }
    EXPECT_EQ(i, c.bytes.size());
    EXPECT_EQ(n, c.cps.size());
  }
  EXPECT_EQ(DecodeUtf8Char("").size, 0u);
  // U+FFFD in the text is a character like any other.
  const Utf8Char fffd = DecodeUtf8Char("\xEF\xBF\xBD");
  EXPECT_TRUE(fffd.ok);
  EXPECT_EQ(fffd.cp, R);
  EXPECT_EQ(fffd.size, 3u);
}

TEST(Utf8, AsUtf16PairsCharactersAboveThePlane) {
  EXPECT_EQ(Utf16("A\xC3\xA9\xE2\x82\xAC"), u"A\u00E9\u20AC");
  EXPECT_EQ(Utf16("\xF0\x9F\x98\x80"), u"\xD83D\xDE00");
  EXPECT_EQ(Utf16("\xF4\x8F\xBF\xBF"), u"\xDBFF\xDFFF");
  // No lone surrogate comes out of bad input.
  EXPECT_EQ(Utf16("\xED\xA0\x80\xF4\x90\x80\x80"), std::u16string(7, u'\uFFFD'));
}

}  // namespace
}  // namespace kavro::host
