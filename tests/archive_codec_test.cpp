// The lh5 encoder on its own: the decisions of the matcher, the bare stream,
// the Huffman code limits and the block buffer's capacity.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "archive/lh5.h"
#include "support/archive_helpers.h"

namespace kavro {
namespace {

using test::Bytes;
using test::Decision;
using test::RunEncoder;

Decision Lit(UINT byte) { return {byte, 0}; }
Decision Match(UINT length, UINT distance) { return {length + 253, distance - 1}; }

TEST(Lh5Matcher, WorkedInputsGiveTheirDecisions) {
  struct Case {
    const char* name;
    Bytes input;
    std::vector<Decision> decisions;
  } cases[] = {
      {"81 zeros", Bytes(81, 0x00), {Lit(0), Match(80, 1)}},
      {"200 x FF", Bytes(200, 0xFF), {Lit(0xFF), Match(199, 1)}},
      {"96-byte pattern",
       test::PatternOf96(),
       {Lit(0x00), Match(9, 1), Lit(0xFF), Lit(0x0F), Lit(0xF0), Match(9, 3), Lit(0x00), Match(19, 1),
        Match(54, 32)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunEncoder(c.input).decisions, c.decisions);
  }
}

TEST(Lh5Coder, EightyOneZerosGiveTheNineByteStream) {
  const test::EncoderRun run = RunEncoder(Bytes(81, 0x00));
  EXPECT_EQ(run.stream, (Bytes{0x00, 0x02, 0x20, 0x04, 0x34, 0xEA, 0x71, 0x00, 0x40}));
}

// A window of 2,047 bytes is in reach, one of 2,049 is not.
TEST(Lh5Matcher, RepeatAtTheEdgeOfTheWindow) {
  const Bytes block = test::UniformRandom(2047, 7);
  Bytes thrice;
  for (int i = 0; i < 3; ++i) thrice.insert(thrice.end(), block.begin(), block.end());
  const test::EncoderRun near = RunEncoder(thrice);
  ASSERT_FALSE(near.unpackable);
  ASSERT_GT(near.decisions.size(), 2047u);
  for (size_t i = 2047; i < near.decisions.size(); ++i) {
    ASSERT_GE(near.decisions[i].c, 256u) << "item " << i;
    EXPECT_EQ(near.decisions[i].p, 2046u) << "item " << i;
  }
  EXPECT_EQ(test::Replay(near.decisions), thrice);

  const Bytes wide = test::UniformRandom(2049, 7);
  Bytes wide3;
  for (int i = 0; i < 3; ++i) wide3.insert(wide3.end(), wide.begin(), wide.end());
  EXPECT_TRUE(RunEncoder(wide3).unpackable);
}

// Every decision list must rebuild its input: matches no longer than 256 or
// than what is left, distances within the window, slides that keep the
// earlier bytes where the tree says they are.
TEST(Lh5Matcher, DecisionsRebuildTheInput) {
  const test::NamedInput cases[] = {
      {"run of 1000", Bytes(1000, 0xAA)},
      {"run of 257", Bytes(257, 0x00)},
      {"runs across slides", [] {
         Bytes b;
         for (int i = 0; i < 40; ++i) b.insert(b.end(), 300 + 37 * i, static_cast<uint8_t>(i & 1 ? 0xFF : 0));
         return b;
       }()},
      {"bitmap-like 20 KB", test::CompressibleRandom(20000, 1)},
      {"bitmap-like 70 KB", test::CompressibleRandom(70000, 2)},
      {"3 bytes", Bytes{1, 2, 3}},
  };
  for (const test::NamedInput& c : cases) {
    SCOPED_TRACE(c.name);
    const test::EncoderRun run = RunEncoder(c.input);
    for (const Decision& d : run.decisions) {
      if (d.c >= 256) {
        ASSERT_LE(d.c - 253, 256u);
        ASSERT_LT(d.p, 2048u);
      }
    }
    EXPECT_EQ(test::Replay(run.decisions), c.input);
  }
}

// Bytes past the end of a short input enter the tree. With a zero-filled
// window they are zeros, so of two equal matches for the last three bytes,
// the one followed by 0x00 is found, never one followed by whatever the
// memory held (the engine's fresh blocks hold 0xA5).
TEST(Lh5Matcher, TieAtTheEndDoesNotDependOnStaleWindowBytes) {
  Bytes input = {'Q', 'R', 'S', 0x00, 1, 2, 3, 4, 5, 6, 'Q', 'R', 'S', 0xA5, 7, 8, 9, 10, 11, 'Q', 'R', 'S'};
  const test::EncoderRun run = RunEncoder(input);
  ASSERT_FALSE(run.decisions.empty());
  EXPECT_EQ(run.decisions.back(), Match(3, 19));
  EXPECT_EQ(test::Replay(run.decisions), input);
}

// Counts like the Fibonacci numbers make a tree far deeper than 16 levels;
// the code lengths must still be at most 16 and fill the code space exactly.
TEST(Lh5Coder, LengthsAreLimitedToSixteenWithAnExactKraftSum) {
  auto* e = new Lh5Encoder{};
  USHORT a = 1, b = 1;
  for (int i = 0; i < 24; ++i) {
    e->c_freq[i] = a;
    const USHORT t = static_cast<USHORT>(a + b);
    a = b;
    b = t;
  }
  const int root = make_tree(*e, kNC, e->c_freq, e->c_len, e->c_code);
  EXPECT_GE(root, kNC);
  uint32_t kraft = 0;
  for (int i = 0; i < 24; ++i) {
    ASSERT_GE(e->c_len[i], 1) << i;
    ASSERT_LE(e->c_len[i], 16) << i;
    kraft += 1u << (16 - e->c_len[i]);
  }
  for (int i = 24; i < kNC; ++i) EXPECT_EQ(e->c_len[i], 0) << i;
  EXPECT_EQ(kraft, 1u << 16);
  // Canonical: codes of one length are consecutive in symbol order, and no
  // code is a prefix of another.
  for (int i = 0; i < 24; ++i) {
    for (int j = 0; j < 24; ++j) {
      if (i == j || e->c_len[i] > e->c_len[j]) continue;
      EXPECT_NE(e->c_code[j] >> (e->c_len[j] - e->c_len[i]), e->c_code[i]) << i << " prefixes " << j;
    }
  }
  delete e;
}

// A block is sent at the start of a group once 24 bytes or fewer are left:
// 14,544 literals or 5,240 matches fill a 16 KB buffer.
TEST(Lh5Coder, BlockBufferHoldsUpToTheLastWholeGroup) {
  struct Case {
    const char* name;
    UINT c;
    UINT p;
    int capacity;
  } cases[] = {{"literals", 0x41, 0, 14544}, {"matches", 300, 1000, 5240}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out(1 << 16);
    ArStream s{};
    s.pMemOut = out.data();
    s.MemOutSize = static_cast<LONG>(out.size());
    s.origsize = 1u << 30;  // lets every byte through
    auto* e = new Lh5Encoder{};
    e->pStream = &s;
    e->bufsiz = kLargestBufSiz;
    e->buf = new BYTE[kLargestBufSiz];
    huf_encode_start(*e);
    for (int i = 0; i < c.capacity; ++i) output(*e, c.c, c.p);
    EXPECT_EQ(s.compsize, 0u);
    output(*e, c.c, c.p);
    EXPECT_GT(s.compsize, 0u);
    EXPECT_EQ(out[0] << 8 | out[1], c.capacity);  // the block's item count
    delete[] e->buf;
    delete e;
  }
}

}  // namespace
}  // namespace kavro
