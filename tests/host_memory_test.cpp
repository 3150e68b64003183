// The stand-in engine's pool: accounting, junk fill and fault injection, which
// every other test relies on to find leaks and unhandled failures.
#include <gtest/gtest.h>

#include "engine/eng.h"
#include "engine_host.h"

using namespace kavro::host;

TEST(HostMemory, CountsBlocksBytesAndPeakPerTag) {
  ResetMemoryStats();
  const TagStats before = MemoryStats();
  void* a = EngAllocMem(0, 100, KAVRO_TAG);
  // Two sizes that differ make the sums telling: 100 + 50 gives 150 live bytes.
  void* b = EngAllocMem(0, 50, KAVRO_TAG);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(MemoryStats().live_blocks, before.live_blocks + 2);
  EXPECT_EQ(MemoryStats().live_bytes, before.live_bytes + 150);
  EngFreeMem(a);
  // The peak stays at 150 although only 50 bytes are still live.
  EXPECT_EQ(MemoryStats().peak_bytes, before.live_bytes + 150);
  EngFreeMem(b);
  EXPECT_EQ(MemoryStats().live_blocks, before.live_blocks);
  // Blocks are counted under their own tag, so another tag shows none.
  EXPECT_EQ(MemoryStats(0x1234).live_blocks, 0u);
}

TEST(HostMemory, NewBlocksHoldJunkNotZeros) {
  auto* p = static_cast<uint8_t*>(EngAllocMem(0, 64, KAVRO_TAG));
  ASSERT_TRUE(p);
  // A driver that relies on fresh memory being zero therefore misbehaves in the tests.
  for (int i = 0; i < 64; ++i) EXPECT_EQ(p[i], kJunkByte);
  EngFreeMem(p);
}

TEST(HostMemory, FailsTheNthRequestOrAll) {
  // Counting starts here and the fault fires once: request 2 fails, request 3 succeeds again.
  FailNthAllocation(2);
  void* a = EngAllocMem(0, 8, KAVRO_TAG);
  void* b = EngAllocMem(0, 8, KAVRO_TAG);
  void* c = EngAllocMem(0, 8, KAVRO_TAG);
  EXPECT_TRUE(a);
  EXPECT_FALSE(b);
  EXPECT_TRUE(c);
  EngFreeMem(a);
  EngFreeMem(c);
  FailAllAllocations(true);
  EXPECT_FALSE(EngAllocMem(0, 8, KAVRO_TAG));
  FailAllAllocations(false);
  void* d = EngAllocMem(0, 8, KAVRO_TAG);
  EXPECT_TRUE(d);
  EngFreeMem(d);
}

TEST(HostPrinter, KeepsEachWriteAsOnePieceAndRefusesUnknownHandles) {
  RecordingSink sink;
  DWORD n = 0;
  char abc[] = "abc";
  EXPECT_TRUE(EngWritePrinter(sink.handle(), abc, 3, &n));
  EXPECT_EQ(n, 3u);
  // A write of no bytes still counts as a piece, so tests can see empty writes.
  EXPECT_TRUE(EngWritePrinter(sink.handle(), abc, 0, &n));
  ASSERT_EQ(sink.pieces().size(), 2u);
  EXPECT_EQ(sink.pieces()[0], "abc");
  EXPECT_EQ(sink.pieces()[1], "");
  // The address of a local variable is a non-null handle that no sink owns.
  int other = 0;
  EXPECT_FALSE(EngWritePrinter(&other, abc, 3, &n));
  EXPECT_EQ(n, 0u);
}

TEST(HostAbort, ReportsCancelFromTheNthCheckOn) {
  // Checks 1 and 2 answer no, 3 and every later one here yes, until the abort is disarmed with 0.
  ArmAbort(3);
  EXPECT_FALSE(EngCheckAbort(nullptr));
  EXPECT_FALSE(EngCheckAbort(nullptr));
  EXPECT_TRUE(EngCheckAbort(nullptr));
  EXPECT_TRUE(EngCheckAbort(nullptr));
  ArmAbort(0);
  EXPECT_FALSE(EngCheckAbort(nullptr));
  RequestAbort();
  EXPECT_TRUE(EngCheckAbort(nullptr));
  // The request would otherwise outlast this test and cancel output in later ones.
  ArmAbort(0);
}

TEST(HostLastError, ReadsBackTheCode) {
  ClearLastError();
  EngSetLastError(87);
  EXPECT_EQ(LastError(), 87u);
}
