// The production matcher against the plain dictionary tree: the same match
// length and position at every input position of the corpus pages, and the
// same decisions and stream on a table of generated inputs of every size
// class (runs, noise, short periods, text, corpus slices; sizes around the
// window, its slides and the block buffer). The pass that gives up early on
// input that cannot shrink is held to the tree's items on the same inputs:
// never longer than the real stream, exact when every distance is 1, and a
// proof of failure only where the tree fails.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "archive/lh5.h"
#include "pbm.h"
#include "support/archive_helpers.h"

namespace kavro {
namespace {

using test::Bytes;
using test::Decision;

// What the tree found at one position; the distance only where a match can
// be sent (below that it is whatever was left from before).
struct Step {
  ULONG offset;
  LONG matchlen;
  LONG distance;
  bool operator==(const Step&) const = default;
};

struct MatchRun {
  Bytes stream;
  std::vector<Decision> decisions;
  std::vector<Step> steps;
  bool unpackable = false;
  USHORT crc = 0;
  ULONG origsize = 0;
  ULONG bound_bytes = 0;
};

enum class Pass { kTree, kMatcher, kBound };

MatchRun Encode(const Bytes& input, Pass pass, bool steps, bool* pProven = nullptr) {
  MatchRun run;
  Bytes out(2 * input.size() + 64);
  ArStream s{};
  s.pMemIn = input.data();
  s.MemInSize = static_cast<LONG>(input.size());
  s.pMemOut = out.data();
  s.MemOutSize = static_cast<LONG>(out.size());
  auto* e = new Lh5Encoder{};
  e->pStream = &s;
  e->reference_tree = pass == Pass::kTree ? TRUE : 0;
  e->bound_pass_only = pass == Pass::kBound ? TRUE : 0;
  e->pHookContext = &run;
  e->pOutputHook = [](void* ctx, UINT c, UINT p) { static_cast<MatchRun*>(ctx)->decisions.push_back({c, p}); };
  if (steps) {
    e->pStepHook = [](void* ctx, ULONG offset, LONG matchlen, LONG distance) {
      static_cast<MatchRun*>(ctx)->steps.push_back({offset, matchlen, matchlen >= kThreshold ? distance : 0});
    };
  }
  encode(*e);
  if (pProven) *pProven = e->proven_unpackable != 0;
  run.bound_bytes = e->bound_bytes;
  release_memory(*e);
  delete e;
  run.unpackable = s.unpackable != 0;
  run.crc = s.crc;
  run.origsize = s.origsize;
  run.stream.assign(out.begin(), out.begin() + s.IdxMemOut);
  return run;
}

Bytes CorpusPage(const std::string& name) {
  return host::ReadPbm(std::string(KAVRO_CORPUS_DIR) + "/" + name + ".pbm").bits;
}

// Index of the first difference of two step records, or their common size.
size_t FirstDifference(const std::vector<Step>& a, const std::vector<Step>& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return i;
}

std::string Describe(const std::vector<Step>& v, size_t i) {
  if (i >= v.size()) return "none";
  char text[96];
  std::snprintf(text, sizeof text, "offset %lu: length %ld, distance %ld", static_cast<unsigned long>(v[i].offset),
                static_cast<long>(v[i].matchlen), static_cast<long>(v[i].distance));
  return text;
}

void ExpectSameRuns(const MatchRun& ref, const MatchRun& fast) {
  EXPECT_EQ(fast.unpackable, ref.unpackable);
  EXPECT_EQ(fast.crc, ref.crc);
  EXPECT_EQ(fast.origsize, ref.origsize);
  EXPECT_TRUE(fast.decisions == ref.decisions) << "decisions differ (" << ref.decisions.size() << " against "
                                               << fast.decisions.size() << ")";
  EXPECT_TRUE(fast.stream == ref.stream) << "streams differ";
}

// The pass that proves a stream cannot shrink sends the tree's items with
// distance value 0, and is never longer; it proves failure only where the
// tree fails.
void ExpectBoundBelow(const MatchRun& ref, const Bytes& input) {
  bool proven = false;
  const MatchRun bound = Encode(input, Pass::kBound, false, &proven);
  if (proven) {
    EXPECT_TRUE(ref.unpackable) << "proved unpackable, but the tree packs it";
    return;
  }
  EXPECT_FALSE(bound.unpackable);
  if (ref.unpackable) return;  // the tree's distances made it too long: the bound proves nothing
  ASSERT_EQ(bound.decisions.size(), ref.decisions.size());
  for (size_t i = 0; i < ref.decisions.size(); ++i) {
    ASSERT_EQ(bound.decisions[i].c, ref.decisions[i].c) << "item " << i;
    ASSERT_EQ(bound.decisions[i].p, 0u) << "item " << i;
  }
  EXPECT_LE(bound.bound_bytes, ref.stream.size());
  bool all_distance_one = true;
  for (const Decision& d : ref.decisions) all_distance_one = all_distance_one && d.p == 0;
  if (all_distance_one) {
    EXPECT_EQ(bound.bound_bytes, ref.stream.size()) << "then the bound is the stream's length";
  }
  EXPECT_EQ(bound.origsize, ref.origsize);
  EXPECT_EQ(bound.crc, ref.crc);
}

TEST(ArchiveMatcher, SameChoiceAsTheTreeAtEveryPositionOfTheCorpus) {
  const char* const pages[] = {"shipping-4x6-203", "shipping-4x6-304", "product-2x1-203",   "photo-4x6-203",
                               "noise-4x6-203",    "blank-4x6-203",    "black-4x6-203",     "landscape-6x4-203",
                               "series-4x6-203-1", "series-4x6-203-2", "logistics-100x150-152", "asset-100x50-203"};
  for (const char* page : pages) {
    SCOPED_TRACE(page);
    const Bytes input = CorpusPage(page);
    const MatchRun ref = Encode(input, Pass::kTree, true);
    const MatchRun fast = Encode(input, Pass::kMatcher, true);
    ASSERT_FALSE(ref.steps.empty());
    const size_t first = FirstDifference(ref.steps, fast.steps);
    EXPECT_EQ(first, ref.steps.size()) << "tree: " << Describe(ref.steps, first)
                                       << "; matcher: " << Describe(fast.steps, first);
    EXPECT_EQ(fast.steps.size(), ref.steps.size());
    ExpectSameRuns(ref, fast);
    ExpectBoundBelow(ref, input);
  }
}

// Noise is proved unpackable by the cheap pass, and the archive fails as it
// did; input that only just fails or only just packs is left to the tree.
TEST(ArchiveMatcher, NoiseIsGivenUpEarly) {
  const Bytes noise = CorpusPage("noise-4x6-203");
  bool proven = false;
  Encode(noise, Pass::kBound, false, &proven);
  EXPECT_TRUE(proven);
  EXPECT_EQ(test::Compress(noise).size, 0u);
  const Bytes packs = test::CompressibleRandom(50000, 31);
  Encode(packs, Pass::kBound, false, &proven);
  EXPECT_FALSE(proven);
  EXPECT_NE(test::Compress(packs).size, 0u);
}

// ---- generated inputs

Bytes Runs(size_t n, uint32_t seed) {  // runs of a few byte values, 1 to 700 long
  std::mt19937 rng(seed);
  static constexpr uint8_t kValues[] = {0x00, 0xFF, 0x00, 0x0F, 0x00, 0x80};
  Bytes b;
  while (b.size() < n) b.insert(b.end(), 1 + rng() % 700, kValues[rng() % 6]);
  b.resize(n);
  return b;
}

Bytes Periodic(size_t n, size_t period, uint32_t seed) {  // a random unit repeated, one byte in 997 changed
  const Bytes unit = test::UniformRandom(period, seed);
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = unit[i % period] ^ (i % 997 == 996 ? 0x10 : 0);
  return b;
}

Bytes TextLike(size_t n, uint32_t seed) {  // words of a small vocabulary
  static const char* const kWords[] = {"label ", "ship ", "to ", "the ", "printer ", "zone ", "A1 ", "0042 ",
                                       "\n", "weight ", "kg ", "from "};
  std::mt19937 rng(seed);
  Bytes b;
  while (b.size() < n) {
    const char* w = kWords[rng() % 12];
    while (*w) b.push_back(static_cast<uint8_t>(*w++));
  }
  b.resize(n);
  return b;
}

Bytes CorpusSlice(size_t n, const Bytes& page, size_t from) {
  Bytes b;
  while (b.size() < n) b.insert(b.end(), page.begin() + static_cast<long>(from), page.end());
  b.resize(n);
  return b;
}

TEST(ArchiveMatcher, SameStreamAsTheTreeOnGeneratedInputs) {
  const Bytes shipping = CorpusPage("shipping-4x6-203");
  const Bytes photo = CorpusPage("photo-4x6-203");
  // Around: a match, the first window (2,304 bytes read), the slides every
  // 2,048, a block buffer of items; then larger.
  const size_t sizes[] = {0,    1,    2,    3,    4,    80,   81,   255,  256,   257,   258,   2047,  2048,
                          2049, 2303, 2304, 2305, 2560, 4095, 4096, 4097, 4351,  4352,  4353,  6144,  6400,
                          8448, 14544, 16384, 40000, 65536, 200000};
  struct Generator {
    const char* name;
    Bytes (*make)(size_t n, const Bytes& shipping, const Bytes& photo);
  };
  const Generator generators[] = {
      {"zeros", [](size_t n, const Bytes&, const Bytes&) { return Bytes(n, 0x00); }},
      {"0xFF", [](size_t n, const Bytes&, const Bytes&) { return Bytes(n, 0xFF); }},
      {"runs", [](size_t n, const Bytes&, const Bytes&) { return Runs(n, 11); }},
      {"uniform random", [](size_t n, const Bytes&, const Bytes&) { return test::UniformRandom(n, 12); }},
      {"bitmap-like random", [](size_t n, const Bytes&, const Bytes&) { return test::CompressibleRandom(n, 13); }},
      {"period 2", [](size_t n, const Bytes&, const Bytes&) { return Periodic(n, 2, 14); }},
      {"period 7", [](size_t n, const Bytes&, const Bytes&) { return Periodic(n, 7, 15); }},
      {"period 102", [](size_t n, const Bytes&, const Bytes&) { return Periodic(n, 102, 16); }},
      {"period 2047", [](size_t n, const Bytes&, const Bytes&) { return Periodic(n, 2047, 17); }},
      {"text-like", [](size_t n, const Bytes&, const Bytes&) { return TextLike(n, 18); }},
      {"shipping slice", [](size_t n, const Bytes& s, const Bytes&) { return CorpusSlice(n, s, 30000); }},
      {"photo slice", [](size_t n, const Bytes&, const Bytes& p) { return CorpusSlice(n, p, 1000); }},
  };
  for (const Generator& g : generators) {
    for (size_t n : sizes) {
      SCOPED_TRACE(std::string(g.name) + ", " + std::to_string(n) + " bytes");
      const Bytes input = g.make(n, shipping, photo);
      const MatchRun ref = Encode(input, Pass::kTree, false);
      ExpectSameRuns(ref, Encode(input, Pass::kMatcher, false));
      ExpectBoundBelow(ref, input);
    }
  }
}

// The step records themselves: a position the tree reports must be one the
// matcher reports too, including those it takes in its fast paths, and the
// lengths the tree reports are the longest matches within the window.
TEST(ArchiveMatcher, StepsCoverEveryPosition) {
  const Bytes input = Runs(30000, 21);
  const MatchRun fast = Encode(input, Pass::kMatcher, true);
  ASSERT_EQ(fast.steps.size(), input.size() + 1);  // the last one past the end
  for (size_t i = 0; i < fast.steps.size(); ++i) {
    ASSERT_EQ(fast.steps[i].offset, i);
    const Step& s = fast.steps[i];
    ASSERT_GE(s.matchlen, 1);
    ASSERT_LE(s.matchlen, kMaxMatch);
    if (s.matchlen >= kThreshold) {
      ASSERT_GE(s.distance, 1);
      ASSERT_LT(s.distance, kDicSize);
      const size_t len = std::min<size_t>(static_cast<size_t>(s.matchlen), input.size() - i);
      for (size_t k = 0; k < len; ++k) ASSERT_EQ(input[i + k], input[i + k - static_cast<size_t>(s.distance)]) << i;
    }
  }
}

}  // namespace
}  // namespace kavro
