// The matcher's batches of steady full-length matches against the same
// positions taken one at a time: the same decisions, the same stream and,
// at the end, the same work areas byte for byte. The inputs sit on both
// sides of every condition a batch depends on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/lh5.h"
#include "support/archive_helpers.h"

namespace kavro {
namespace {

using test::Bytes;
using test::Decision;

struct MatcherRun {
  test::EncoderRun run;
  Bytes areas;  // text, level, childcount, position, parent, prev, next as left by encode
  ULONG batched = 0;
};

MatcherRun Encode(const Bytes& input, bool single_steps) {
  MatcherRun m;
  m.run = test::RunEncoderWith(
      input, [single_steps](Lh5Encoder& e) { e.single_steps = single_steps ? TRUE : 0; },
      [&m](const Lh5Encoder& e) {
        auto keep = [&m](const void* p, size_t n) {
          if (p) m.areas.insert(m.areas.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
        };
        keep(e.text, kTextSize);
        keep(e.level, kRootCount);
        keep(e.childcount, kRootCount);
        keep(e.position, kRootCount * sizeof(SHORT));
        keep(e.parent, kNodeCount * sizeof(SHORT));
        keep(e.prev, kNodeCount * sizeof(SHORT));
        keep(e.next, kNextCount * sizeof(SHORT));
        m.batched = e.batched_positions;
      });
  return m;
}

Bytes Repeat(const Bytes& unit, size_t total) {
  Bytes b;
  while (b.size() < total) b.insert(b.end(), unit.begin(), unit.end());
  b.resize(total);
  return b;
}

// Rows of `width` bytes: `rows` copies of one random row of a small
// alphabet, then the next block of rows.
Bytes RowBlocks(size_t width, int blocks, int rows, uint32_t seed) {
  Bytes b;
  for (int k = 0; k < blocks; ++k) {
    Bytes row = test::UniformRandom(width, seed + static_cast<uint32_t>(k));
    for (auto& v : row) v = (v & 1) ? 0xFF : (v & 2) ? 0x0F : 0x00;
    for (int r = 0; r < rows; ++r) b.insert(b.end(), row.begin(), row.end());
  }
  return b;
}

struct BatchCase {
  const char* name;
  Bytes input;
  bool batches;  // whether some positions must go in batches
};

std::vector<BatchCase> Cases() {
  std::vector<BatchCase> c;
  c.push_back({"zeros over many slides (distance 1, under a root)", Bytes(60000, 0x00), true});
  c.push_back({"0xFF run ending one byte past a slide", Bytes(4097 + 256, 0xFF), true});
  c.push_back({"identical 102-byte rows (distance 102)", RowBlocks(102, 3, 60, 1), true});
  c.push_back({"identical 1,218-byte rows", RowBlocks(1218, 2, 12, 2), true});
  // Distances close to the window: the leaves continued into wrap around
  // the slot range, and the slots being entered meet them.
  c.push_back({"1,990-byte unit repeated", Repeat(test::UniformRandom(1990, 3), 30000), true});
  c.push_back({"2,040-byte unit repeated", Repeat(test::UniformRandom(2040, 4), 30000), true});
  c.push_back({"2,047-byte unit repeated", Repeat(test::UniformRandom(2047, 5), 30000), true});
  c.push_back({"2,048-byte unit repeated", Repeat(test::UniformRandom(2048, 6), 30000), false});
  // A node at level 255 above the long string: 255 zeros and a one first.
  {
    Bytes b(255, 0x00);
    b.push_back(0x01);
    b.insert(b.end(), 3000, 0x00);
    b.push_back(0x02);
    b.insert(b.end(), 255, 0x00);
    b.push_back(0x01);
    b.insert(b.end(), 5000, 0x00);
    c.push_back({"level-255 node above a run", b, true});
  }
  // Runs broken by single odd bytes, of lengths 500 to 560: the 256th byte
  // ahead differs at every place of a batch in turn.
  {
    Bytes b;
    for (int gap = 500; gap <= 560; ++gap) {
      b.insert(b.end(), static_cast<size_t>(gap), 0x00);
      b.push_back(static_cast<uint8_t>(gap));
    }
    c.push_back({"runs broken at 500 to 560", b, true});
  }
  // Two runs of different bytes alternating: leaves leave the tree in the
  // middle of a later run, so the delete is not a no-op.
  {
    Bytes b;
    for (int i = 0; i < 30; ++i) b.insert(b.end(), 700 + 61 * i, static_cast<uint8_t>(i % 3 == 0 ? 0xFF : 0x00));
    c.push_back({"alternating runs of 700 to 2,500", b, true});
  }
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    c.push_back({"bitmap-like", test::CompressibleRandom(40000 + 9000 * seed, 100 + seed), true});
  }
  // Short periods whose earlier leaves hang under different nodes: a batch
  // longer than the distance must still stop at the first such leaf.
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    c.push_back({"bitmap-like, short", test::CompressibleRandom(3000 + 411 * seed, 7000 + seed), true});
  }
  c.push_back({"bitmap-like 4,095 bytes", test::CompressibleRandom(4095, 4095u * 31u), true});
  c.push_back({"uniform random", test::UniformRandom(9000, 7), false});
  return c;
}

TEST(Lh5Batches, SameDecisionsStreamAndTreeAsSingleSteps) {
  for (const BatchCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    const MatcherRun slow = Encode(c.input, true);
    const MatcherRun fast = Encode(c.input, false);
    EXPECT_EQ(slow.batched, 0u);
    if (c.batches) {
      EXPECT_GT(fast.batched, 0u) << "no batch taken";
    } else {
      EXPECT_EQ(fast.batched, 0u);
    }
    EXPECT_EQ(fast.run.unpackable, slow.run.unpackable);
    EXPECT_TRUE(fast.run.decisions == slow.run.decisions) << "decisions differ";
    EXPECT_TRUE(fast.run.stream == slow.run.stream) << "streams differ";
    ASSERT_EQ(fast.areas.size(), slow.areas.size());
    size_t first = 0;
    while (first < fast.areas.size() && fast.areas[first] == slow.areas[first]) ++first;
    EXPECT_EQ(first, fast.areas.size()) << "work areas differ first at byte " << first;
  }
}

// The batches must carry the long stretches: on a blank page nearly every
// position goes in a batch, and a page of identical rows too.
TEST(Lh5Batches, LongStretchesGoInBatches) {
  const struct {
    const char* name;
    Bytes input;
  } cases[] = {{"blank", Bytes(124236, 0x00)}, {"identical rows", RowBlocks(102, 1, 1200, 9)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const MatcherRun fast = Encode(c.input, false);
    EXPECT_GT(fast.batched, c.input.size() * 9 / 10);
  }
}

}  // namespace
}  // namespace kavro
