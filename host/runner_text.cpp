// Text items of the job runner: the engine's layout of a string in a device
// face or a system font, and the text call to the driver.
//
// An engine places text by its top left corner here: the baseline lies the
// realised face's ascent below it, glyphs follow by their advances, and the
// text box (the clip bounds the driver reads) runs from the corner to the
// sum of the advances across and the face's ascent plus descent down.
#include "runner_text.h"

#include <atomic>

#include "engine/ddi_text.h"
#include "textobj.h"

namespace kavro::host {
namespace {

std::atomic<size_t> g_systemFontsStarted{0};

// The glyph handle of a character in a glyph set; fallback when it has none.
HGLYPH HandleOf(const FD_GLYPHSET* gs, char16_t c, HGLYPH fallback) {
  if (!gs) return fallback;
  for (ULONG r = 0; r < gs->cRuns; ++r) {
    const WCRUN& run = gs->awcrun[r];
    if (c >= run.wcLow && c - run.wcLow < run.cGlyphs) return run.phg ? run.phg[c - run.wcLow] : fallback;
  }
  return fallback;
}

// What the layout gives the text call.
struct Laid {
  std::vector<HGLYPH> handles;
  std::vector<FIX> advances;
  LONG ascent = 0;
  LONG em = 0;  // ascent plus descent
};

}  // namespace

size_t SystemFontsStarted() { return g_systemFontsStarted.load(); }

TextEngine::TextEngine(const DriverModule& driver, DHPDEV dhpdev, const DEVINFO& devinfo)
    : driver_(driver), mapper_(FontQueriesFrom(driver.enable_data()), dhpdev) {
  if (devinfo.cFonts != 0) faces_ = mapper_.Faces();
}

TextEngine::~TextEngine() = default;

void TextEngine::Draw(SURFOBJ* page, const Text& op) {
  std::u16string chars = Utf16(op.text);
  Laid laid;
  FONTOBJ* pfo = nullptr;

  std::unique_ptr<RealizedFont> device;
  if (!faces_.empty()) device = mapper_.Realize(Utf16(op.face), op.height);
  std::unique_ptr<SystemFont> system;
  if (device) {
    const auto m = mapper_.Extents(*device);
    if (!m) throw DriverError("DrvQueryFontData", "no extents for face \"" + op.face + "\"");
    laid.ascent = m->fxMaxAscender / 16;
    laid.em = (m->fxMaxAscender + m->fxMaxDescender) / 16;
    const FD_GLYPHSET* gs = mapper_.GlyphSet();
    const HGLYPH fallback = HandleOf(gs, device->pifi->wcDefaultChar, 0);
    for (char16_t c : chars) {
      const HGLYPH hg = HandleOf(gs, c, fallback);
      const auto gd = mapper_.Glyph(*device, hg);
      laid.handles.push_back(hg);
      laid.advances.push_back(gd ? gd->fxD : 0);
    }
    pfo = device->object();
  } else {
    if (!system_) {
      system_ = std::make_unique<SystemFonts>();
      ++g_systemFontsStarted;
    }
    system = system_->Realize(op.face, op.height);
    laid.ascent = system->ascent;
    laid.em = system->ascent + system->descent;
    for (char16_t c : chars) {
      const HGLYPH hg = SystemFonts::Glyph(*system, c);
      laid.handles.push_back(hg);
      laid.advances.push_back(SystemFonts::Advance(*system, hg));
    }
    pfo = system->object();
  }

  StringObject str(std::move(chars), std::move(laid.handles), laid.advances, POINTL{op.x, op.y + laid.ascent});
  const RECTL box{op.x, op.y, op.x + str.width(), op.y + laid.em};
  str.object()->rclBkGround = box;
  CLIPOBJ clip = TrivialClip(box);
  BRUSHOBJ fore{};  // solid black: palette index 0
  POINTL brushOrigin{0, 0};

  auto* textOut = driver_.Get<std::remove_pointer_t<PFN_DrvTextOut>>(INDEX_DrvTextOut);
  if (!textOut) throw DriverError("DrvTextOut", "not in the driver's function table");
  if (!textOut(page, str.object(), pfo, &clip, nullptr, nullptr, &fore, nullptr, &brushOrigin, R2_COPYPEN_MIX))
    throw DriverError("DrvTextOut", "the driver did not draw \"" + op.text + "\"");
}

}  // namespace kavro::host
