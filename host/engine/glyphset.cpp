// EngComputeGlyphSet for code page 850: one glyph per byte, its handle the
// byte itself, grouped into runs of consecutive Unicode characters.
//
// A glyph set is built once per process and range and then shared by every
// caller; the engine keeps it for the life of the process.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/eng.h"
#include "engine_objects.h"

namespace kavro::host {
namespace {

// Bytes 0x00 to 0x7F are ASCII; the upper half is the code page's own.
constexpr char16_t kCp850High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 0x80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 0x88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 0x90
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,  // 0x98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 0xA0
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // 0xA8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,  // 0xB0
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,  // 0xB8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,  // 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,  // 0xC8
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,  // 0xD0
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,  // 0xD8
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,  // 0xE0
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,  // 0xE8
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,  // 0xF0
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,  // 0xF8
};

constexpr std::array<char16_t, 256> MakeCp850() {
  std::array<char16_t, 256> t{};
  for (int b = 0; b < 128; ++b) t[b] = static_cast<char16_t>(b);
  for (int b = 128; b < 256; ++b) t[b] = kCp850High[b - 128];
  return t;
}
constexpr std::array<char16_t, 256> kCp850 = MakeCp850();
static_assert(kCp850[0x41] == u'A' && kCp850[0x9C] == 0x00A3 && kCp850[0xFF] == 0x00A0);

// One block: the header with its runs, then the handles the runs point into.
struct GlyphSetBlock {
  std::unique_ptr<std::byte[]> storage;
  FD_GLYPHSET* set() { return reinterpret_cast<FD_GLYPHSET*>(storage.get()); }
};

GlyphSetBlock Build(int first, int count) {
  std::vector<std::pair<char16_t, HGLYPH>> glyphs;
  for (int b = first; b < first + count; ++b) glyphs.emplace_back(kCp850[b], static_cast<HGLYPH>(b));
  std::sort(glyphs.begin(), glyphs.end());

  std::vector<size_t> runStarts;
  for (size_t i = 0; i < glyphs.size(); ++i)
    if (i == 0 || glyphs[i].first != glyphs[i - 1].first + 1) runStarts.push_back(i);

  const size_t runs = runStarts.size();
  const size_t header = offsetof(FD_GLYPHSET, awcrun) + runs * sizeof(WCRUN);
  const size_t total = header + glyphs.size() * sizeof(HGLYPH);
  GlyphSetBlock block{std::make_unique<std::byte[]>(total)};
  std::memset(block.storage.get(), 0, total);
  FD_GLYPHSET* gs = block.set();
  gs->cjThis = static_cast<ULONG>(total);
  gs->flAccel = GS_8BIT_HANDLES;
  gs->cGlyphsSupported = static_cast<ULONG>(glyphs.size());
  gs->cRuns = static_cast<ULONG>(runs);
  auto* handles = reinterpret_cast<HGLYPH*>(block.storage.get() + header);
  for (size_t i = 0; i < glyphs.size(); ++i) handles[i] = glyphs[i].second;
  for (size_t r = 0; r < runs; ++r) {
    const size_t begin = runStarts[r];
    const size_t end = r + 1 < runs ? runStarts[r + 1] : glyphs.size();
    gs->awcrun[r].wcLow = glyphs[begin].first;
    gs->awcrun[r].cGlyphs = static_cast<USHORT>(end - begin);
    gs->awcrun[r].phg = handles + begin;
  }
  return block;
}

struct GlyphSets {
  std::mutex mutex;
  std::map<std::pair<int, int>, GlyphSetBlock> built;
  std::atomic<uint64_t> requests{0};
};
GlyphSets& glyphSets() {
  static GlyphSets* g = new GlyphSets;
  return *g;
}

}  // namespace

std::span<const char16_t, 256> Cp850ToUnicode() { return kCp850; }
uint64_t GlyphSetRequests() { return glyphSets().requests; }

}  // namespace kavro::host

using namespace kavro::host;

extern "C" FD_GLYPHSET* EngComputeGlyphSet(INT nCodePage, INT nFirstChar, INT cChars) {
  GlyphSets& g = glyphSets();
  ++g.requests;
  if (ServiceFails(Service::ComputeGlyphSet)) return nullptr;
  // This engine knows code page 850 only.
  if (nCodePage != 850 || nFirstChar < 0 || cChars <= 0 || nFirstChar + cChars > 256) return nullptr;
  std::lock_guard lock(g.mutex);
  auto [it, inserted] = g.built.try_emplace({nFirstChar, cChars});
  if (inserted) it->second = Build(nFirstChar, cChars);
  return it->second.set();
}
