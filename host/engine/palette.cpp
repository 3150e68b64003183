// EngCreatePalette and EngDeletePalette: indexed palettes kept by the engine.
#include <map>
#include <memory>

#include "engine/eng.h"
#include "engine_objects.h"
#include "lock.h"

namespace kavro::host {
namespace {

// Keeps colour tables in one process-wide map, using each palette's own heap address as its
// handle. Creation copies the caller's colours and hands ownership to the map; deletion erases the
// entry and frees them. Handles serve just as keys under the mutex and are not dereferenced, so an
// unknown one yields an empty result or FALSE.
struct Palette {
  ULONG mode;
  std::vector<ULONG> colors;
};

struct Palettes {
  Mutex mutex;
  std::map<HPALETTE, std::unique_ptr<Palette>> live;
};
Palettes& palettes() {
  static Palettes* p = new Palettes;
  return *p;
}

}  // namespace

size_t LivePalettes() {
  MutexLock lock(palettes().mutex);
  return palettes().live.size();
}

std::optional<std::vector<ULONG>> PaletteColors(HPALETTE hpal) {
  MutexLock lock(palettes().mutex);
  auto it = palettes().live.find(hpal);
  if (it == palettes().live.end()) return std::nullopt;
  // Copied while the lock is still held, so a later delete cannot take the colours from the
  // caller.
  return it->second->colors;
}

}  // namespace kavro::host

using namespace kavro::host;

extern "C" HPALETTE APIENTRY EngCreatePalette(ULONG iMode, ULONG cColors, ULONG* pulColors, FLONG, FLONG, FLONG) {
  // Only indexed palettes are offered by this engine.
  if (ServiceFails(Service::CreatePalette) || iMode != PAL_INDEXED || cColors == 0 || cColors > 256 ||
      !pulColors)
    return nullptr;
  auto palette = std::make_unique<Palette>(Palette{iMode, std::vector<ULONG>(pulColors, pulColors + cColors)});
  // Taken before the move below, which leaves palette null.
  auto hpal = reinterpret_cast<HPALETTE>(palette.get());
  MutexLock lock(palettes().mutex);
  palettes().live.emplace(hpal, std::move(palette));
  return hpal;
}

extern "C" BOOL APIENTRY EngDeletePalette(HPALETTE hpal) {
  MutexLock lock(palettes().mutex);
  return palettes().live.erase(hpal) ? TRUE : FALSE;
}
