// Parameter blocks and buffers for the text output tests.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "fonts/devfont.h"
#include "text/text.h"

namespace kavro::test {

// A barcode face's parameter block as the catalogue fills it.
inline FONTPARAM BarcodeFace(SHORT fontId, char letter, SHORT barWidth, char human, SHORT ratio = 0,
                             SHORT postnetHeight = 0) {
  FONTPARAM p{};
  p.FontId = fontId;
  p.CmdLetter = letter;
  p.BarWidth = barWidth;
  p.BarRatio = ratio;
  p.HumanReadable = human;
  p.PostnetHeight = postnetHeight;
  if (letter == 'E' || letter == 'U') p.CellWidth = static_cast<SHORT>(7 * barWidth);
  return p;
}

// A text face's parameter block: its base cell.
inline FONTPARAM TextFace(SHORT fontId, char letter, SHORT cellHeight, SHORT cellWidth, SHORT cellAscent) {
  FONTPARAM p{};
  p.FontId = fontId;
  p.CmdLetter = letter;
  p.CellHeight = cellHeight;
  p.CellWidth = cellWidth;
  p.CellAscent = cellAscent;
  return p;
}

// Sample faces of the worked examples (8 dots per millimetre).
inline const FONTPARAM kCode39 = BarcodeFace(13, '3', 2, 'Y', 3);   // 10 mil, 3:1, with the line
inline const FONTPARAM kCode128 = BarcodeFace(31, 'C', 2, 'N');     // 10 mil, without the line
inline const FONTPARAM kEan13 = BarcodeFace(34, 'E', 2, 'Y');       // 77 mag
inline const FONTPARAM kUpcA = BarcodeFace(38, 'U', 2, 'Y');        // 77 mag
inline const FONTPARAM kPostnet = BarcodeFace(42, 'Z', 4, 'N', 0, 25);
inline const FONTPARAM kFontA = TextFace(1, 'A', 9, 5, 7);
inline const FONTPARAM kFontD = TextFace(3, 'D', 18, 10, 14);
inline const FONTPARAM kFontG = TextFace(6, 'G', 60, 40, 15);
inline const FONTPARAM kScalable = TextFace(9, '0', 15, 12, 24);

inline RECTL Box(LONG left, LONG top, LONG bottom) { return RECTL{left, top, left + 200, bottom}; }

// "0123..." of n characters.
inline std::u16string Digits(size_t n) {
  std::u16string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char16_t>(u'0' + i % 10));
  return s;
}
inline std::string Ascii(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// What a field writer appends to an empty buffer of the room of one call.
template <typename Writer>
std::string Build(LONG count, Writer write) {
  std::vector<char> buf(FieldRoom(count), '\x5A');
  buf[0] = '\0';
  char* end = write(buf.data());
  return std::string(buf.data(), end);
}

}  // namespace kavro::test
