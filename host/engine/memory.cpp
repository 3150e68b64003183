// EngAllocMem and EngFreeMem: the engine's pool, with per-tag accounting,
// junk-filled blocks and allocation fault injection.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "engine/eng.h"
#include "engine_host.h"
#include "lock.h"

namespace kavro::host {
namespace {

// Each block carries a header in front of the caller's bytes.
struct alignas(16) BlockHeader {
  uint64_t size;
  ULONG tag;
  ULONG magic;
};
constexpr ULONG kLiveMagic = 0x4B564C42;  // "BLVK"
constexpr ULONG kFreedMagic = 0x44455246;

struct Pool {
  Mutex mutex;
  std::map<ULONG, TagStats> stats;
  std::set<BlockHeader*> live;
  uint64_t requests = 0;
  uint64_t fail_at = 0;  // absolute request number to fail, 0 = none
  bool fail_all = false;
  // The test hook for whole programs (see engine_host.h): the request of
  // the process that fails, 0 = none, and the requests counted for it.
  uint64_t env_fail_at = 0;
  uint64_t env_requests = 0;
  uint64_t refused = 0;  // requests refused, by any of the faults
};

Pool* MakePool() {
  auto* p = new Pool;
  if (const char* n = std::getenv(kFailAllocationVariable)) p->env_fail_at = std::strtoull(n, nullptr, 10);
  return p;
}

Pool& pool() {
  static Pool* p = MakePool();  // never destroyed: blocks may outlive static teardown
  return *p;
}

}  // namespace

TagStats MemoryStats(ULONG tag) {
  MutexLock lock(pool().mutex);
  return pool().stats[tag];
}

uint64_t AllocationCount() {
  MutexLock lock(pool().mutex);
  return pool().requests;
}

uint64_t RefusedAllocations() {
  MutexLock lock(pool().mutex);
  return pool().refused;
}

void ResetMemoryStats() {
  Pool& p = pool();
  MutexLock lock(p.mutex);
  p.requests = 0;
  p.fail_at = 0;
  for (auto& [tag, s] : p.stats) {
    s.peak_bytes = s.live_bytes;
    s.allocations = 0;
  }
}

void FailNthAllocation(uint64_t n) {
  Pool& p = pool();
  MutexLock lock(p.mutex);
  p.fail_at = n ? p.requests + n : 0;
}

void FailAllAllocations(bool on) {
  MutexLock lock(pool().mutex);
  pool().fail_all = on;
}

void DirtyLiveBlocks(uint8_t junk) {
  Pool& p = pool();
  MutexLock lock(p.mutex);
  for (BlockHeader* h : p.live) std::memset(h + 1, junk, h->size);
}

}  // namespace kavro::host

using namespace kavro::host;

extern "C" PVOID APIENTRY EngAllocMem(ULONG /*fl*/, ULONG cj, ULONG tag) {
  Pool& p = pool();
  {
    MutexLock lock(p.mutex);
    ++p.requests;
    if (p.fail_all || p.requests == p.fail_at) {
      ++p.refused;
      return nullptr;
    }
    if (p.env_fail_at && ++p.env_requests == p.env_fail_at) {
      std::fprintf(stderr, "kavrohost: allocation request %llu failed as %s asks\n",
                   static_cast<unsigned long long>(p.env_fail_at), kFailAllocationVariable);
      ++p.refused;
      return nullptr;
    }
  }
  auto* h = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + (cj ? cj : 1)));
  if (!h) {
    MutexLock lock(p.mutex);
    ++p.refused;
    return nullptr;
  }
  h->size = cj;
  h->tag = tag;
  h->magic = kLiveMagic;
  std::memset(h + 1, kJunkByte, cj);
  MutexLock lock(p.mutex);
  p.live.insert(h);
  TagStats& s = p.stats[tag];
  ++s.live_blocks;
  ++s.allocations;
  s.live_bytes += cj;
  if (s.live_bytes > s.peak_bytes) s.peak_bytes = s.live_bytes;
  return h + 1;
}

extern "C" void APIENTRY EngFreeMem(PVOID pv) {
  if (!pv) return;
  auto* h = static_cast<BlockHeader*>(pv) - 1;
  Pool& p = pool();
  {
    MutexLock lock(p.mutex);
    if (h->magic != kLiveMagic || !p.live.erase(h)) std::abort();  // double or foreign free
    TagStats& s = p.stats[h->tag];
    --s.live_blocks;
    s.live_bytes -= h->size;
  }
  h->magic = kFreedMagic;
  std::memset(h + 1, 0xDD, h->size);
  std::free(h);
}
