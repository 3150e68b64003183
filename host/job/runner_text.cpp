// Text items of the job runner: the engine's layout of a string in a device
// face or a system font, and the text call to the driver.
//
// An engine places text by its top left corner here: the baseline lies the
// realised face's ascent below it, glyphs follow by their advances, and the
// text box (the clip bounds the driver reads) runs from the corner to the
// sum of the advances across and the face's ascent plus descent down.
#include "runner_text.h"

#include <algorithm>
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

// The face's name as UTF-8 (device face names are ASCII).
std::string Narrow(const std::u16string& name) {
  std::string out;
  for (const char16_t c : name) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

}  // namespace

size_t SystemFontsStarted() { return g_systemFontsStarted.load(); }

TextEngine::TextEngine(const DriverModule& driver, DHPDEV dhpdev, const DEVINFO& devinfo)
    : driver_(driver), mapper_(FontQueriesFrom(driver.enable_data()), dhpdev) {
  if (devinfo.cFonts != 0) faces_ = mapper_.Faces();
}

TextEngine::~TextEngine() = default;

// One item laid out: its plan, the font realised and the string placed.
struct TextEngine::Layout {
  TextPlan plan;
  std::unique_ptr<RealizedFont> device;
  std::unique_ptr<SystemFont> system;
  std::unique_ptr<StringObject> str;
  FONTOBJ* font() { return device ? device->object() : system->object(); }
};

TextEngine::Layout TextEngine::Lay(const Text& op) {
  Layout out;
  std::u16string chars = Utf16(op.text);
  std::vector<HGLYPH> handles;
  std::vector<FIX> advances;
  LONG ascent = 0, em = 0;  // em: ascent plus descent

  if (!faces_.empty()) out.device = mapper_.Realize(Utf16(op.face), op.height);
  if (out.device) {
    RealizedFont& device = *out.device;
    const auto m = mapper_.Extents(device);
    if (!m) throw DriverError("DrvQueryFontData", "no extents for face \"" + op.face + "\"");
    ascent = m->fxMaxAscender / 16;
    em = (m->fxMaxAscender + m->fxMaxDescender) / 16;
    const FD_GLYPHSET* gs = mapper_.GlyphSet();
    const HGLYPH fallback = HandleOf(gs, device.pifi->wcDefaultChar, 0);
    for (char16_t c : chars) {
      const HGLYPH hg = HandleOf(gs, c, fallback);
      const auto gd = mapper_.Glyph(device, hg);
      handles.push_back(hg);
      advances.push_back(gd ? gd->fxD : 0);
    }
    TextPlan& plan = out.plan;
    plan.device = true;
    plan.face_index = device.fo.iFace;
    for (const DeviceFace& f : faces_)
      if (f.iFace == device.fo.iFace) {
        plan.face = Narrow(f.name);
        plan.kind = f.kind;
      }
    plan.em = plan.kind == FaceKind::Scalable ? op.height : LONG{device.pifi->fwdUnitsPerEm};
  } else {
    if (!system_) {
      system_ = std::make_unique<SystemFonts>();
      ++g_systemFontsStarted;
    }
    out.system = system_->Realize(op.face, op.height);
    SystemFont& system = *out.system;
    ascent = system.ascent;
    em = system.ascent + system.descent;
    for (char16_t c : chars) {
      const HGLYPH hg = SystemFonts::Glyph(system, c);
      handles.push_back(hg);
      advances.push_back(SystemFonts::Advance(system, hg));
    }
    out.plan.face = system.family;
    out.plan.family_matched = system.matched;
  }

  out.str = std::make_unique<StringObject>(std::move(chars), std::move(handles), advances, POINTL{op.x, op.y + ascent});
  out.plan.box = RECTL{op.x, op.y, op.x + out.str->width(), op.y + em};
  return out;
}

TextPlan TextEngine::Plan(const Text& op) { return Lay(op).plan; }

void TextEngine::Draw(SURFOBJ* page, const Text& op) {
  Layout laid = Lay(op);
  const RECTL box = laid.plan.box;
  laid.str->object()->rclBkGround = box;
  CLIPOBJ clip = TrivialClip(box);
  BRUSHOBJ fore{};  // solid black: palette index 0
  POINTL brushOrigin{0, 0};

  auto* textOut = driver_.Get<std::remove_pointer_t<PFN_DrvTextOut>>(INDEX_DrvTextOut);
  if (!textOut) throw DriverError("DrvTextOut", "not in the driver's function table");
  const uint64_t refused = RefusedAllocations();
  if (!textOut(page, laid.str->object(), laid.font(), &clip, nullptr, nullptr, &fore, nullptr, &brushOrigin,
               R2_COPYPEN_MIX))
    throw DriverError("DrvTextOut", WhyRefused(refused, "the driver did not draw \"" + op.text + "\""));
}

TextLines TextEngine::LayOut(const Text& op) {
  auto plain = [&](std::string s, int32_t x, int32_t y) {
    Text t{std::move(s), op.face, op.height, x, y};
    return t;
  };
  auto width_of = [&](const std::string& s) {
    const RECTL box = Plan(plain(s, 0, 0)).box;
    return box.right - box.left;
  };
  // Greedy breaking: each line takes words while it fits the width; a word
  // wider than the width has a line of its own.
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= op.text.size()) {
    size_t end = op.text.find('\n', start);
    if (end == std::string::npos) end = op.text.size();
    std::string line;
    for (size_t at = start; at < end;) {
      const size_t blank = std::min(op.text.find(' ', at), end);
      if (blank > at) {
        const std::string word = op.text.substr(at, blank - at);
        if (line.empty()) {
          line = word;
        } else if (op.width > 0 && width_of(line + " " + word) > op.width) {
          lines.push_back(std::move(line));
          line = word;
        } else {
          line += " " + word;
        }
      }
      at = blank + 1;
    }
    lines.push_back(std::move(line));
    start = end + 1;
  }
  TextLines out;
  if (op.max_lines > 0 && lines.size() > size_t(op.max_lines)) {
    out.dropped = lines.size() - size_t(op.max_lines);
    lines.resize(size_t(op.max_lines));
  }
  const RECTL one = Plan(plain("X", 0, 0)).box;
  const int32_t line_height = one.bottom - one.top;
  int32_t y = op.y;
  for (std::string& line : lines) {
    const int32_t w = line.empty() ? 0 : width_of(line);
    int32_t x = op.x;
    if (op.align == TextAlign::kCenter) x += (op.width - w) / 2;
    if (op.align == TextAlign::kRight) x += op.width - w;
    if (!line.empty()) out.lines.push_back(plain(std::move(line), x, y));
    y += line_height;
  }
  return out;
}

}  // namespace kavro::host
