// UTF-8 decoding of the text a job brings: document names, text items, face
// names and passthrough strings. One decoder, checked: only well-formed
// sequences are characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kavro::host {

inline constexpr char32_t kReplacementChar = U'\uFFFD';

// The first character of some bytes. A malformed sequence (a byte that starts
// no character, a stray continuation byte, a lead byte missing continuation
// bytes, an overlong form, a surrogate, a value above U+10FFFF) is one step
// as well: the longest start of a well-formed sequence, at least one byte,
// with ok false and cp U+FFFD. So a bad sequence is replaced once, and the
// byte after it is read afresh.
struct Utf8Char {
  char32_t cp = kReplacementChar;
  size_t size = 0;  // bytes taken; 0 only for no bytes
  bool ok = false;
};
Utf8Char DecodeUtf8Char(std::string_view bytes);

// The code points of a string, each malformed sequence as U+FFFD.
std::u32string DecodeUtf8(std::string_view bytes);

// UTF-8 as the engine's UTF-16, each malformed sequence as U+FFFD.
std::u16string Utf16(std::string_view bytes);

}  // namespace kavro::host
