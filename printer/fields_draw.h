// What the text and barcode fields share: size limits, lines of text in a
// FreeType face, pictures composed from pieces, and turning a picture drawn
// upright into the field's orientation. Internal to printer/.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bitmap.h"
#include "fields.h"

namespace kavro::printer::detail {

// No field picture is larger than this either way or in all; larger sizes
// are refused before anything is allocated.
inline constexpr int64_t kMaxSide = 16384;
inline constexpr int64_t kMaxArea = int64_t{1} << 26;

// Whether a picture of w x h dots may be made (a zero side is allowed).
inline bool SizeAllowed(int64_t w, int64_t h) {
  return w >= 0 && h >= 0 && w <= kMaxSide && h <= kMaxSide && w * h <= kMaxArea;
}

// The two faces characters are drawn in: a monospaced one for the printer's
// fixed-cell fonts and a proportional one for its scalable font.
enum class Face { kMono, kProportional };

// How a line of text is laid out: each character's cell is cell_height dots
// high; the face's cap height plus descent fills it. For the monospaced face
// every glyph is stretched to cell_width dots and the next cell starts pitch
// dots after the previous one. For the proportional face the glyphs keep their
// own advances, widened by cell_width / cell_height.
struct LineStyle {
  Face face = Face::kMono;
  int32_t cell_height = 0;
  int32_t cell_width = 0;
  int32_t pitch = 0;  // monospaced face only
};

// A piece of a picture in some local frame: its picture's top left corner is
// at left, top.
using Piece = Ink;

// A line of text drawn upright, in a frame whose origin is the top left
// corner of the first cell. `cells` is the width of all cells together
// (ink may reach beyond them, and above or below the cell height).
struct Line {
  Piece ink;
  int32_t cells = 0;
};

// Renders the code points; nothing (and `warning` says why) when no face is
// available or the line would be too large. Never throws.
std::optional<Line> RenderLine(std::u32string_view text, const LineStyle& style, std::string* warning);

// Draws the union of the pieces and of the filled rectangles into one
// picture, placed in the same local frame.
struct Rect {
  int32_t left, top, right, bottom;  // right and bottom exclusive
};
Piece Compose(const std::vector<Piece>& pieces, const std::vector<Rect>& rects);

// The bounding box of pieces and rectangles together; false when it is too
// large to draw.
bool Bounds(const std::vector<Piece>& pieces, const std::vector<Rect>& rects, Rect* box);

// The picture turned as the rotation letter says: R a quarter turn clockwise,
// I a half turn, B a quarter turn anticlockwise.
Bitmap Turn(const Bitmap& picture, Rotation rotation);

// Turns an upright piece about the local point (ax, ay), a corner between
// dots, and puts that point at (x, y) on the label.
Ink Place(const Piece& upright, Rotation rotation, int32_t ax, int32_t ay, int32_t x, int32_t y);

// The corner of a local box that is its top left corner once turned.
void TopLeftCorner(const Rect& box, Rotation rotation, int32_t* ax, int32_t* ay);

// Field data shown in a warning: printable ASCII as is, other bytes as \xNN,
// cut after a few dozen characters.
std::string Quote(std::string_view data);

}  // namespace kavro::printer::detail
