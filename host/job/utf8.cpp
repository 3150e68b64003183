// The UTF-8 decoder: a lead byte gives the length and the range its first
// continuation byte may take (which rules out overlong forms, surrogates and
// values above U+10FFFF); every later continuation byte is 80 to BF.
#include "utf8.h"

namespace kavro::host {
namespace {

struct Lead {
  int continuation = -1;  // bytes that follow; -1: the byte starts no character
  unsigned char low = 0x80, high = 0xBF;  // range of the first continuation byte
  unsigned char bits = 0;                 // payload of the lead byte
};

Lead LeadOf(unsigned char b) {
  if (b < 0x80) return {0, 0x80, 0xBF, b};
  if (b < 0xC2) return {};  // a continuation byte, or an overlong two-byte lead
  if (b < 0xE0) return {1, 0x80, 0xBF, static_cast<unsigned char>(b & 0x1F)};
  if (b < 0xF0) {
    const auto bits = static_cast<unsigned char>(b & 0x0F);
    if (b == 0xE0) return {2, 0xA0, 0xBF, bits};  // below: overlong
    if (b == 0xED) return {2, 0x80, 0x9F, bits};  // above: surrogates
    return {2, 0x80, 0xBF, bits};
  }
  if (b < 0xF5) {
    const auto bits = static_cast<unsigned char>(b & 0x07);
    if (b == 0xF0) return {3, 0x90, 0xBF, bits};  // below: overlong
    if (b == 0xF4) return {3, 0x80, 0x8F, bits};  // above: beyond U+10FFFF
    return {3, 0x80, 0xBF, bits};
  }
  return {};  // F5 to FF: beyond U+10FFFF
}

}  // namespace

Utf8Char DecodeUtf8Char(std::string_view bytes) {
  if (bytes.empty()) return {};
  const Lead lead = LeadOf(static_cast<unsigned char>(bytes[0]));
  if (lead.continuation < 0) return {kReplacementChar, 1, false};
  char32_t cp = lead.bits;
  for (int k = 1; k <= lead.continuation; ++k) {
    const size_t i = static_cast<size_t>(k);
    const unsigned char low = k == 1 ? lead.low : 0x80, high = k == 1 ? lead.high : 0xBF;
    if (i >= bytes.size()) return {kReplacementChar, i, false};
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < low || b > high) return {kReplacementChar, i, false};
    cp = cp << 6 | (b & 0x3F);
  }
  return {cp, static_cast<size_t>(lead.continuation) + 1, true};
}

std::u32string DecodeUtf8(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const Utf8Char c = DecodeUtf8Char(bytes);
    out.push_back(c.cp);
    bytes.remove_prefix(c.size);
  }
  return out;
}

std::u16string Utf16(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const Utf8Char c = DecodeUtf8Char(bytes);
    if (c.cp >= 0x10000) {
      const char32_t v = c.cp - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c.cp));
    }
    bytes.remove_prefix(c.size);
  }
  return out;
}

}  // namespace kavro::host
