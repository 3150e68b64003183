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
#include <utility>
#include <vector>

#include "engine/eng.h"
#include "cp850.h"
#include "engine_objects.h"
#include "lock.h"

namespace kavro::host {
namespace {

constexpr std::array<char16_t, 256> MakeCp850() {
  std::array<char16_t, 256> t{};
  for (int b = 0; b < 128; ++b) t[b] = static_cast<char16_t>(b);
  for (int b = 128; b < 256; ++b) t[b] = cp850::kHigh[b - 128];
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
  Mutex mutex;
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

extern "C" FD_GLYPHSET* APIENTRY EngComputeGlyphSet(INT nCodePage, INT nFirstChar, INT cChars) {
  GlyphSets& g = glyphSets();
  ++g.requests;
  if (ServiceFails(Service::ComputeGlyphSet)) return nullptr;
  // This engine knows code page 850 only.
  if (nCodePage != 850 || nFirstChar < 0 || cChars <= 0 || nFirstChar + cChars > 256) return nullptr;
  MutexLock lock(g.mutex);
  auto [it, inserted] = g.built.try_emplace({nFirstChar, cChars});
  if (inserted) it->second = Build(nFirstChar, cChars);
  return it->second.set();
}
