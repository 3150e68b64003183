// SystemFonts in a build without FreeType and fontconfig (Windows): text in
// a face the printer does not have fails the job, saying why. Kept in the
// job runner, not the engine DLL: on 32-bit Windows an exception cannot pass
// from kavrohost.dll into kavro.exe, as each links its own unwinder.
#include <stdexcept>

#include "sysfont.h"

namespace kavro::host {

SystemFonts::SystemFonts() { throw std::runtime_error("system-font text is not available in this build"); }

SystemFonts::~SystemFonts() = default;

std::unique_ptr<SystemFont> SystemFonts::Realize(const std::string&, LONG) { return nullptr; }

HGLYPH SystemFonts::Glyph(SystemFont&, char32_t) { return 0; }

FIX SystemFonts::Advance(SystemFont&, HGLYPH) { return 0; }

}  // namespace kavro::host
