// The archive container and the compressor's streams: header fields, the
// room the caller gives, failures, and the work memory in every outcome.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>

#include "archive/archive.h"
#include "archive/crc16.h"
#include "archive/stream.h"
#include "support/archive_helpers.h"
#include "engine/engine.h"
#include "engine_host.h"

namespace kavro {
namespace {

using test::Bytes;
using test::Compress;

uint32_t Le(const Bytes& b, size_t at, int count) {
  uint32_t v = 0;
  for (int i = count - 1; i >= 0; --i) v = v << 8 | b[at + i];
  return v;
}

TEST(ArchiveContainer, HeaderFieldsDescribeTheMember) {
  const test::NamedInput cases[] = {
      {"81 zeros", Bytes(81, 0x00)},
      {"bitmap-like 9 KB", test::CompressibleRandom(9000, 5)},
      {"bitmap-like 100 KB", test::CompressibleRandom(100000, 6)},
  };
  for (const test::NamedInput& c : cases) {
    SCOPED_TRACE(c.name);
    const test::Result r = Compress(c.input);
    ASSERT_NE(r.size, 0u);
    const Bytes& a = r.archive;
    ASSERT_EQ(a.size(), r.size + 34);
    EXPECT_EQ(a[0], 31);
    EXPECT_EQ(a[1], std::accumulate(a.begin() + 2, a.begin() + 33, 0u) & 0xFF);
    EXPECT_EQ(std::string(a.begin() + 2, a.begin() + 7), "-lh5-");
    EXPECT_EQ(Le(a, 7, 4), r.size);
    EXPECT_EQ(Le(a, 11, 4), c.input.size());
    EXPECT_EQ(Bytes(a.begin() + 15, a.begin() + 22), (Bytes{0, 0, 0, 0, 0x20, 0x01, 6}));
    EXPECT_EQ(std::string(a.begin() + 22, a.begin() + 28), "TMP.AR");
    EXPECT_EQ(Le(a, 28, 2), UpdateCrc(0, c.input.data(), static_cast<LONG>(c.input.size())));
    EXPECT_EQ(Bytes(a.begin() + 30, a.begin() + 33), (Bytes{0x20, 0, 0}));
    EXPECT_EQ(a.back(), 0);
  }
}

TEST(ArchiveContainer, NeedsRoomForTheWholeArchiveEndByteIncluded) {
  const Bytes input = test::CompressibleRandom(30000, 8);
  const test::Result fits = Compress(input);
  ASSERT_NE(fits.size, 0u);
  const LONG exact = static_cast<LONG>(fits.archive.size());
  EXPECT_EQ(Compress(input, exact).archive, fits.archive);
  for (LONG room : {exact - 1, exact - 2, LONG(40), LONG(0)}) {
    SCOPED_TRACE(room);
    EXPECT_EQ(Compress(input, room).size, 0u);
  }
}

TEST(ArchiveContainer, FailsWithZeroCountOnUnshrinkableOrMissingInput) {
  for (size_t size : {size_t(0), size_t(1), size_t(100), size_t(5000), size_t(60000)}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(Compress(test::UniformRandom(size, 9)).size, 0u);
  }
  Bytes out(100);
  ULONG count = 77;
  EXPECT_EQ(ARCompression(out.data(), 100, nullptr, 10, &count, "TMP.AR"), 0u);
  EXPECT_EQ(count, 0u);
}

TEST(ArchiveStreams, PutcFillsTheLastByteThenFails) {
  BYTE out[2] = {};
  ArStream s{};
  s.pMemOut = out;
  s.MemOutSize = 2;
  s.IdxMemOut = 1;
  s.WriteERROR = 1;
  EXPECT_EQ(_putc(0xAB, s), 0xAB);
  EXPECT_EQ(s.WriteERROR, 0);
  EXPECT_EQ(out[1], 0xAB);
  EXPECT_EQ(_putc(0xCD, s), -1);
  EXPECT_NE(s.WriteERROR, 0);
  EXPECT_EQ(s.IdxMemOut, 2);
}

TEST(ArchiveStreams, ReadStopsAtTheEndAndKeepsCrcAndCount) {
  const char digits[] = "123456789";
  BYTE window[2304];
  ArStream s{};
  s.pMemIn = reinterpret_cast<const BYTE*>(digits);
  s.MemInSize = 9;
  EXPECT_EQ(_fread_crc(window, 2304, s), 9);
  EXPECT_EQ(s.crc, 0xBB3D);
  EXPECT_EQ(s.origsize, 9u);
  EXPECT_EQ(_fread_crc(window, 2304, s), 0);

  const Bytes zeros(300, 0);
  ArStream z{};
  z.pMemIn = zeros.data();
  z.MemInSize = 300;
  z.IdxMemIn = 200;
  EXPECT_EQ(_fread_crc(window, 2304, z), 100);
  EXPECT_EQ(z.IdxMemIn, 300);
  EXPECT_EQ(z.crc, 0);
}

// Every allocation of a compression failing in turn: the compressor gives up
// with nothing left allocated, except that a refused block buffer is retried
// smaller, which still gives a valid archive. The window slides move the
// window in place and ask for nothing.
TEST(ArchiveMemory, EachAllocationFailingInTurnFailsCleanly) {
  const Bytes input = test::CompressibleRandom(12000, 10);  // slides the window
  host::ResetMemoryStats();
  const uint64_t live = host::MemoryStats().live_blocks;
  const test::Result reference = Compress(input);
  ASSERT_NE(reference.size, 0u);
  const uint64_t requests = host::AllocationCount();
  ASSERT_EQ(requests, 9u);  // the state, seven matcher areas, the block buffer
  for (uint64_t nth = 1; nth <= requests + 1; ++nth) {
    SCOPED_TRACE(nth);
    host::FailNthAllocation(nth);
    const test::Result r = Compress(input);
    host::FailNthAllocation(0);
    EXPECT_EQ(host::MemoryStats().live_blocks, live);
    if (nth <= 8) {
      EXPECT_EQ(r.size, 0u);  // the state or a matcher area
    } else if (nth == 9) {
      ASSERT_NE(r.size, 0u);  // a smaller block buffer: other blocks, same content
      Bytes content;
      std::string why;
      EXPECT_TRUE(test::ExtractWithLhasa(r.archive, &content, &why)) << why;
      EXPECT_EQ(content, input);
    } else {
      EXPECT_EQ(r.archive, reference.archive);  // no request of this compression refused
    }
  }
  host::FailAllAllocations(true);
  EXPECT_EQ(Compress(input).size, 0u);
  host::FailAllAllocations(false);
  EXPECT_EQ(host::MemoryStats().live_blocks, live);
}

// Regression: the window slide used to take a temporary block from the engine
// at every slide. The requests of a compression are now the same for an
// input that never slides and for one that slides a hundred times.
TEST(ArchiveMemory, WindowSlidesAskForNoMemory) {
  const test::NamedInput cases[] = {
      {"no slide", test::CompressibleRandom(3000, 11)},
      {"100 slides", test::CompressibleRandom(2304 + 100 * 2048, 12)},
      {"100 slides of zeros", Bytes(2304 + 100 * 2048, 0x00)},
  };
  for (const test::NamedInput& c : cases) {
    SCOPED_TRACE(c.name);
    host::ResetMemoryStats();
    ASSERT_NE(Compress(c.input).size, 0u);
    EXPECT_EQ(host::AllocationCount(), 9u);
  }
}

// The slide moves 2,304 bytes 2,048 places down: overlapping areas, moved
// exactly; a move upwards over its own source is exact too.
TEST(ArchiveStreams, MemmoveMovesOverlappingAreasExactly) {
  Bytes window(4352);
  for (size_t i = 0; i < window.size(); ++i) window[i] = static_cast<uint8_t>(i * 7 + i / 256);
  Bytes down = window;
  EXPECT_EQ(_memmove(&down[0], &down[2048], 2304), &down[0]);
  EXPECT_TRUE(std::equal(down.begin(), down.begin() + 2304, window.begin() + 2048));
  EXPECT_TRUE(std::equal(down.begin() + 2304, down.end(), window.begin() + 2304));
  Bytes up = window;
  _memmove(&up[100], &up[0], 1000);
  EXPECT_TRUE(std::equal(up.begin() + 100, up.begin() + 1100, window.begin()));
  EXPECT_TRUE(std::equal(up.begin(), up.begin() + 100, window.begin()));
}

// The archive is a function of the input alone, whatever the engine's
// memory held before.
TEST(ArchiveMemory, SameInputSameArchiveAfterDirtyMemory) {
  for (size_t size : {size_t(81), size_t(1000), size_t(2303), size_t(2305), size_t(50000)}) {
    SCOPED_TRACE(size);
    const Bytes input = test::CompressibleRandom(size, static_cast<uint32_t>(size));
    const test::Result first = Compress(input);
    void* pHeld = AllocMem(70000);  // a live block to dirty, reused later
    host::DirtyLiveBlocks(0x00);
    FreeMem(pHeld);
    pHeld = AllocMem(70000);
    host::DirtyLiveBlocks(0xFF);
    FreeMem(pHeld);
    EXPECT_EQ(Compress(input).archive, first.archive);
  }
}

}  // namespace
}  // namespace kavro
