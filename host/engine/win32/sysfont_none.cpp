// System fonts in a build without FreeType and fontconfig (Windows): the
// engine has no fonts of its own and draws no text. SystemFonts, which
// refuses, is in the job runner (host/job/win32/sysfonts_none.cpp).
#include "engine/eng.h"
#include "sysfont.h"

namespace kavro::host {

SystemFont* SystemFont::From(FONTOBJ* pfo) {
  if (!pfo || !(pfo->flFontType & TRUETYPE_FONTTYPE) || !pfo->pvProducer) return nullptr;
  auto* font = static_cast<SystemFont*>(pfo->pvProducer);
  return font->object() == pfo ? font : nullptr;
}

BOOL RenderSystemText(SURFOBJ&, const STROBJ&, SystemFont&, const CLIPOBJ*) { return FALSE; }

}  // namespace kavro::host

extern "C" BOOL APIENTRY EngTextOut(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*,
                                    POINTL*, MIX) {
  return FALSE;
}
