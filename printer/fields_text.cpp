// Text fields: the printer's resident fonts approximated by a system face.
// fontconfig finds the faces and FreeType renders them once per process;
// glyphs are kept per size, since a label stream repeats a few sizes over
// thousands of fields.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include "codepage.h"
#include "fields_draw.h"
// The resident fonts follow code page 850 (which also draws 0x7F, as a house).

namespace kavro::printer {
namespace detail {
namespace {

// A rendered glyph: its dots, the offset of their top left corner from the
// pen on the baseline (y down), and the pen's advance in 1/64 dot.
struct Glyph {
  Bitmap dots;
  int32_t left = 0, top = 0;
  int64_t advance = 0;
};

// One face and the measures the cell fitting uses, in font units.
struct LoadedFace {
  FT_Face face = nullptr;
  double units_per_em = 0;
  double cap_height = 0;  // of "H"
  double descent = 0;     // below the baseline, positive
  double advance = 0;     // of "M" (every glyph's, in the monospaced face)
};

// The process's FreeType library and faces, and the glyphs rendered so far.
class Fonts {
 public:
  static Fonts& Get() {
    static Fonts fonts;
    return fonts;
  }

  std::mutex mutex;

  // The face, or nullptr when none could be loaded (`error` says why).
  const LoadedFace* Loaded(Face which) const {
    const LoadedFace& f = faces_[which == Face::kMono ? 0 : 1];
    return f.face ? &f : nullptr;
  }
  const std::string& error() const { return error_; }

  // The glyph of code point c at x_ppem by y_ppem (1/64 dot per em); nullptr
  // when FreeType cannot render it. Call with `mutex` held.
  const Glyph* Render(Face which, int64_t x_ppem, int64_t y_ppem, char32_t c);

 private:
  Fonts();
  ~Fonts();
  bool Load(FcConfig* config, const char* family, bool mono, LoadedFace* out);

  FT_Library library_ = nullptr;
  LoadedFace faces_[2];
  std::string error_;
  using Key = std::tuple<int, int64_t, int64_t, char32_t>;
  std::map<Key, std::unique_ptr<Glyph>> cache_;
  Key sized_{-1, 0, 0, 0};  // the face and size last set
  Glyph scratch_;           // a glyph too large to keep
  static constexpr size_t kCachedGlyphs = 8192;
  static constexpr int64_t kCachedDots = 256 * 256;
};

Fonts::Fonts() {
  if (FT_Init_FreeType(&library_) != 0) {
    library_ = nullptr;
    error_ = "FreeType cannot start";
    return;
  }
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) {
    error_ = "fontconfig has no configuration";
    return;
  }
  if (!Load(config, "DejaVu Sans Mono", true, &faces_[0]) || !Load(config, "DejaVu Sans", false, &faces_[1])) {
    error_ = "no system font for text fields (DejaVu Sans Mono and DejaVu Sans are used)";
  }
  FcConfigDestroy(config);
}

Fonts::~Fonts() {
  for (LoadedFace& f : faces_)
    if (f.face) FT_Done_Face(f.face);
  if (library_) FT_Done_FreeType(library_);
}

bool Fonts::Load(FcConfig* config, const char* family, bool mono, LoadedFace* out) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  if (mono) FcPatternAddInteger(pattern, FC_SPACING, FC_MONO);
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return false;
  FcChar8* file = nullptr;
  int index = 0;
  FT_Face face = nullptr;
  if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    if (FT_New_Face(library_, reinterpret_cast<const char*>(file), index, &face) != 0) face = nullptr;
  }
  FcPatternDestroy(match);
  if (!face) return false;
  if (!FT_IS_SCALABLE(face) || FT_Load_Char(face, 'H', FT_LOAD_NO_SCALE) != 0) {
    FT_Done_Face(face);
    return false;
  }
  out->face = face;
  out->units_per_em = face->units_per_EM;
  out->cap_height = static_cast<double>(face->glyph->metrics.horiBearingY);
  out->descent = -static_cast<double>(face->descender);
  if (FT_Load_Char(face, 'M', FT_LOAD_NO_SCALE) == 0) out->advance = static_cast<double>(face->glyph->metrics.horiAdvance);
  if (out->cap_height <= 0 || out->descent < 0 || out->advance <= 0) {
    out->cap_height = 0.73 * out->units_per_em, out->descent = 0.24 * out->units_per_em, out->advance = 0.6 * out->units_per_em;
  }
  return true;
}

const Glyph* Fonts::Render(Face which, int64_t x_ppem, int64_t y_ppem, char32_t c) {
  const int face_no = which == Face::kMono ? 0 : 1;
  const Key key{face_no, x_ppem, y_ppem, c};
  if (auto it = cache_.find(key); it != cache_.end()) return it->second.get();
  FT_Face face = faces_[face_no].face;
  if (std::get<0>(sized_) != face_no || std::get<1>(sized_) != x_ppem || std::get<2>(sized_) != y_ppem) {
    if (FT_Set_Char_Size(face, x_ppem, y_ppem, 72, 72) != 0) return nullptr;
    sized_ = key;
  }
  // Unhinted outlines, one bit per dot: the glyph keeps the shape its cell
  // stretches it to, which hinting for one-bit output would not.
  if (FT_Load_Char(face, c, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO) != 0 ||
      FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO) != 0) {
    return nullptr;
  }
  const FT_GlyphSlot slot = face->glyph;
  const FT_Bitmap& bm = slot->bitmap;
  auto glyph = std::make_unique<Glyph>();
  glyph->advance = slot->advance.x;
  // Kept trimmed to its black dots, so that a picture's edges are ink.
  auto dark = [&](uint32_t x, uint32_t y) {
    const uint8_t* row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
    return bm.pixel_mode == FT_PIXEL_MODE_MONO ? (row[x / 8] >> (7 - x % 8) & 1) != 0 : row[x] >= 128;
  };
  uint32_t x0 = bm.width, y0 = bm.rows, x1 = 0, y1 = 0;
  for (uint32_t y = 0; y < bm.rows; ++y) {
    for (uint32_t x = 0; x < bm.width; ++x) {
      if (dark(x, y)) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
    }
  }
  if (x0 < x1) {
    glyph->dots = Bitmap(static_cast<int32_t>(x1 - x0), static_cast<int32_t>(y1 - y0));
    for (uint32_t y = y0; y < y1; ++y)
      for (uint32_t x = x0; x < x1; ++x)
        if (dark(x, y)) glyph->dots.Set(static_cast<int32_t>(x - x0), static_cast<int32_t>(y - y0));
    glyph->left = slot->bitmap_left + static_cast<int32_t>(x0);
    glyph->top = -slot->bitmap_top + static_cast<int32_t>(y0);
  }
  if (int64_t{glyph->dots.width} * glyph->dots.height > kCachedDots) {
    scratch_ = std::move(*glyph);
    return &scratch_;
  }
  if (cache_.size() >= kCachedGlyphs) cache_.clear();
  return cache_.emplace(key, std::move(glyph)).first->second.get();
}

}  // namespace

std::optional<Line> RenderLine(std::u32string_view text, const LineStyle& style, std::string* warning) {
  auto fail = [&](std::string why) -> std::optional<Line> {
    if (warning) *warning = std::move(why);
    return std::nullopt;
  };
  try {
    Fonts& fonts = Fonts::Get();
    const LoadedFace* face = fonts.Loaded(style.face);
    if (!face) return fail(fonts.error());
    const int64_t h = style.cell_height, w = style.cell_width;
    if (h <= 0 || w <= 0 || h > kMaxSide || w > kMaxSide) {
      return fail("character cell " + std::to_string(h) + " x " + std::to_string(w) + " dots cannot be drawn");
    }
    // Pixels per em (in 1/64) that make cap height plus descent h dots high,
    // and the monospaced advance w dots wide.
    const double y_scale = static_cast<double>(h) / (face->cap_height + face->descent);
    const double x_scale = style.face == Face::kMono ? static_cast<double>(w) / face->advance
                                                     : y_scale * static_cast<double>(w) / static_cast<double>(h);
    const auto y_ppem = static_cast<int64_t>(std::lround(y_scale * face->units_per_em * 64));
    const auto x_ppem = static_cast<int64_t>(std::lround(x_scale * face->units_per_em * 64));
    const int64_t pitch = style.face == Face::kMono ? std::max<int64_t>(style.pitch, 1) : 0;
    // The line's cells must fit before any glyph is rendered (a proportional
    // line is measured at the face's "M"); the ink is measured again once
    // the glyphs are there.
    const auto n = static_cast<int64_t>(text.size());
    const double cells = style.face == Face::kMono ? static_cast<double>(n * pitch)
                                                   : static_cast<double>(n) * face->advance * x_scale;
    if (h * w > kMaxArea || cells > static_cast<double>(kMaxSide) || cells * static_cast<double>(h) > kMaxArea) {
      return fail("text of " + std::to_string(n) + " characters in a " + std::to_string(h) + " x " +
                  std::to_string(w) + " dot cell is too large to draw");
    }
    const auto baseline = static_cast<int32_t>(std::lround(face->cap_height * y_scale));

    std::vector<Piece> glyphs;
    glyphs.reserve(text.size());
    int64_t pen = 0;  // 1/64 dot, proportional face
    {
      std::lock_guard lock(fonts.mutex);
      for (size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i] < 0x20 ? U' ' : text[i];  // control bytes print as blank cells
        const Glyph* g = fonts.Render(style.face, x_ppem, y_ppem, c);
        const int64_t origin = style.face == Face::kMono ? static_cast<int64_t>(i) * pitch : (pen + 32) >> 6;
        if (!g) continue;
        if (g->dots.width > 0) glyphs.push_back(Piece{static_cast<int32_t>(origin) + g->left, baseline + g->top, g->dots});
        pen += g->advance;
      }
    }
    Line line;
    line.cells = static_cast<int32_t>(style.face == Face::kMono ? n * pitch : (pen + 32) >> 6);
    Rect box{};
    if (!Bounds(glyphs, {}, &box)) {
      return fail("text of " + std::to_string(n) + " characters in a " + std::to_string(h) + " x " +
                  std::to_string(w) + " dot cell is too large to draw");
    }
    line.ink = Compose(glyphs, {});
    return line;
  } catch (const std::exception& e) {
    return fail(std::string("text cannot be drawn: ") + e.what());
  }
}

}  // namespace detail

namespace {

using detail::Face;

// A resident font's character cell at magnification 1: height, width and
// ascent (baseline below the cell top) in dots, and the gap the printer
// leaves between cells. The OCR fonts are those of the 8 dots/mm printers.
struct Cell {
  int32_t height, width, ascent, gap;
};

Cell CellOf(char font) {
  switch (font) {
    case 'B': return {11, 7, 11, 2};
    case 'D': return {18, 10, 14, 2};
    case 'E': return {28, 15, 20, 5};
    case 'F': return {26, 13, 21, 3};
    case 'G': return {60, 40, 15, 8};
    case 'H': return {21, 13, 21, 6};
    default: return {9, 5, 7, 1};  // 'A', and the letters no resident font has
  }
}

// Whole dots of value x num / den, to nearest, at least 1.
int64_t Scaled(int64_t value, int64_t num, int64_t den) { return std::max<int64_t>(1, (value * num + den / 2) / den); }

}  // namespace

std::optional<Ink> DrawText(const TextSpec& field, std::string* warning) {
  if (field.height < 0 || field.width < 0 || field.height > detail::kMaxSide || field.width > detail::kMaxSide) {
    if (warning) {
      *warning = "character size " + std::to_string(field.height) + "," + std::to_string(field.width) + " cannot be drawn";
    }
    return std::nullopt;
  }
  const bool scalable = field.font == '0';
  detail::LineStyle style;
  int64_t h = field.height, w = field.width, ascent = 0;
  if (scalable) {
    // The scalable font: natural proportions at width = height; the driver
    // puts its baseline four fifths down the cell.
    constexpr int64_t kDefault = 15;
    if (h == 0) h = w ? w : kDefault;
    if (w == 0) w = h;
    ascent = h * 8 / 10;
    style = {Face::kProportional, static_cast<int32_t>(h), static_cast<int32_t>(w), 0};
  } else {
    const Cell cell = CellOf(field.font);
    if (h == 0) h = w ? Scaled(w, cell.height, cell.width) : cell.height;
    if (w == 0) w = Scaled(h, cell.width, cell.height);
    ascent = Scaled(h, cell.ascent, cell.height);
    const int64_t gap = (w * cell.gap + cell.width / 2) / cell.width;
    style = {Face::kMono, static_cast<int32_t>(h), static_cast<int32_t>(w), static_cast<int32_t>(w + gap)};
  }
  if (!detail::SizeAllowed(h, w)) {
    if (warning) *warning = "character cell " + std::to_string(h) + " x " + std::to_string(w) + " dots cannot be drawn";
    return std::nullopt;
  }

  std::u32string text;
  text.reserve(field.data.size());
  for (unsigned char b : field.data) {
    text += b == 0x7F ? U'\u2302' : Cp850(b);
  }
  std::optional<detail::Line> line = detail::RenderLine(text, style, warning);
  if (!line) return std::nullopt;

  // The line's frame has the first cell's top left corner at (0, 0).
  int32_t ax = 0, ay = static_cast<int32_t>(ascent);
  if (field.origin == Origin::kTopLeft) {
    detail::TopLeftCorner(detail::Rect{0, 0, line->cells, static_cast<int32_t>(h)}, field.rotation, &ax, &ay);
  }
  try {
    return detail::Place(line->ink, field.rotation, ax, ay, field.x, field.y);
  } catch (const std::exception& e) {
    if (warning) *warning = std::string("text cannot be drawn: ") + e.what();
    return std::nullopt;
  }
}

}  // namespace kavro::printer
