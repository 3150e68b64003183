// The engine's font queries: the face list, the glyph set, glyph advances
// and device extents of realised faces, and the arithmetic behind them.
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cstring>
#include <random>

#include "engine/eng.h"
#include "engine_host.h"
#include "fontobj.h"
#include "support/fonts_fixture.h"

using kavro::host::RealizedFont;
using kavro::host::ScaleRotateXform;
using kavro::test::FindFace;
using kavro::test::FontDevice;
using kavro::test::NameOf;

namespace {

// Face i of the device realised with a scale and a rotation of its baseline.
RealizedFont Realized(FontDevice& d, ULONG i, double scale = 1, double degrees = 0) {
  // pifi points into the device's own record. The result must not be used after the device is
  // disabled, and face i must exist when this is called.
  RealizedFont f;
  f.pifi = &d.Face(i)->ifi;
  f.xform = ScaleRotateXform(scale, degrees);
  f.fo.iFace = i;
  f.fo.flFontType = DEVICE_FONTTYPE;
  return f;
}

GLYPHDATA Glyph(FontDevice& d, RealizedFont& f, HGLYPH hg) {
  GLYPHDATA gd;
  // The junk pattern lets a test tell a member the driver wrote from one it left alone; a zeroed
  // structure would hide the difference.
  std::memset(&gd, 0x5A, sizeof gd);
  // Zero is the success value here, as no bitmap is asked for.
  EXPECT_EQ(DrvQueryFontData(d.dhpdev(), f.object(), QFD_GLYPHANDBITMAP, hg, &gd, nullptr, 0), 0);
  return gd;
}

// The extents, over a structure filled with junk to show what is not written.
FD_DEVICEMETRICS Extents(FontDevice& d, RealizedFont& f) {
  FD_DEVICEMETRICS m;
  std::memset(&m, 0x5A, sizeof m);
  // The query returns the number of bytes it answers with, the same 124 it reports when no buffer
  // is given.
  EXPECT_EQ(DrvQueryFontData(d.dhpdev(), f.object(), QFD_MAXEXTENTS, 0, nullptr, &m, sizeof m), 124);
  return m;
}

// The advance vector has 64-bit parts whose upper half holds the value in sixteenths of a pixel
// and whose lower half is the fraction. An advance of 18 pixels shows as 288 in High and 0 in Low.
// The shift keeps the sign.
LONG High(int64_t v) { return static_cast<LONG>(v >> 32); }
ULONG Low(int64_t v) { return static_cast<ULONG>(v); }
// Comparing bit patterns makes the match exact and tells 0.0 from -0.0, which compare equal as
// floats.
ULONG FloatBits(float f) { return std::bit_cast<ULONG>(f); }

// Four of the 0x5A bytes that Glyph and Extents fill with; the two must be changed together.
constexpr ULONG kJunk32 = 0x5A5A5A5A;

}  // namespace

// ------------------------------------------------------------------ DrvQueryFont
TEST(DrvQueryFont, SecondCountQueryReturnsTheListBuiltByTheFirst) {
  using namespace kavro::host;
  FontDevice d(203, 8);
  ULONG_PTR id = 0;
  // Face 0 of file 0 asks for the number of faces, which comes back in place of a pointer.
  EXPECT_EQ(reinterpret_cast<ULONG_PTR>(DrvQueryFont(d.dhpdev(), 0, 0, &id)), 109u);
  EXPECT_EQ(id, 3u);
  DEVFONT* first = d.dev()->pIFI[0];
  // Requests are counted besides live blocks: freeing and rebuilding the list would leave the
  // number of live blocks unchanged.
  const uint64_t requests = AllocationCount();
  const uint64_t live = MemoryStats().live_blocks;
  EXPECT_EQ(d.Count(), 109);
  EXPECT_EQ(AllocationCount(), requests);
  EXPECT_EQ(MemoryStats().live_blocks, live);
  // The address must stay the same as well, because realised fonts keep pointers into these
  // records.
  EXPECT_EQ(d.dev()->pIFI[0], first);
}

TEST(DrvQueryFont, FaceQueriesReachExactlyTheBuiltFaces) {
  FontDevice d(203, 8);
  ASSERT_EQ(d.Count(), 109);
  struct Case {
    ULONG_PTR iFile;
    ULONG iFace;
    const DEVFONT* expected;
  };
  // Faces 1 to 109 map to slots 0 to 108. The values above probe just past the end, further out,
  // and 0xFFFFFFFF, which would turn into -1 and slip under an upper limit if compared as a signed
  // number.
  const Case cases[] = {
      {0, 1, d.dev()->pIFI[0]},
      {0, 109, d.dev()->pIFI[108]},  // the last face, POSTNET
      {0, 110, nullptr},
      {0, 199, nullptr},
      {0, 0xFFFFFFFF, nullptr},
      {1, 1, nullptr},  // a font file, not the device
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "iFile " << c.iFile << ", iFace " << c.iFace);
    ULONG_PTR id = 0;
    EXPECT_EQ(reinterpret_cast<DEVFONT*>(DrvQueryFont(d.dhpdev(), c.iFile, c.iFace, &id)), c.expected);
    // The id is written even when the answer is null.
    EXPECT_EQ(id, 3u);
  }
  EXPECT_EQ(NameOf(d.Face(109)), u"KV Postnet");
}

TEST(DrvQueryFont, DeviceWithoutPrinterFontsAnswersNothing) {
  using namespace kavro::host;
  FontDevice d(203, 8, /*cFonts=*/0);
  const uint64_t requests = AllocationCount();
  ULONG_PTR id = 0;
  // A null pointer is the count 0 in the cast form of the count query.
  EXPECT_EQ(DrvQueryFont(d.dhpdev(), 0, 0, &id), nullptr);
  EXPECT_EQ(id, 3u);
  EXPECT_EQ(DrvQueryFont(d.dhpdev(), 0, 1, &id), nullptr);
  // With no fonts offered, neither the count query nor the face query may start building the list.
  EXPECT_EQ(AllocationCount(), requests);
  EXPECT_EQ(d.dev()->FontCount, 0);
}

TEST(FontRecord, DisablingTheDeviceLeavesThePoolAsItWas) {
  using namespace kavro::host;
  const TagStats before = MemoryStats();
  FontDevice d(609, 24);
  ASSERT_EQ(d.Count(), 180);
  EXPECT_EQ(MemoryStats().live_blocks, before.live_blocks + 1 + 180);
  // Each font record takes 880 bytes, so 180 faces add 158400 bytes to the device record. A change
  // of the record's size must be carried over here.
  EXPECT_EQ(MemoryStats().live_bytes, before.live_bytes + sizeof(DeviceInfo) + 180 * 880);
  d.Disable();
  EXPECT_EQ(MemoryStats().live_blocks, before.live_blocks);
  EXPECT_EQ(MemoryStats().live_bytes, before.live_bytes);
}

// ------------------------------------------------------------------ DrvQueryFontTree
TEST(DrvQueryFontTree, OneGlyphSetForEveryFaceAndNoKerning) {
  FontDevice d(203, 8);
  struct Case {
    ULONG iMode;
    ULONG_PTR iFile;
    ULONG iFace;
    bool glyphSet;
  };
  // File 7 and face 500 do not exist and still get the glyph set, since that query depends on
  // neither. Kerning pairs, ligatures and an unknown mode answer null.
  const Case cases[] = {
      {QFT_GLYPHSET, 0, 1, true}, {QFT_GLYPHSET, 7, 500, true}, {QFT_KERNPAIRS, 0, 1, false},
      {QFT_LIGATURES, 0, 1, false}, {99, 0, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.iMode);
    ULONG_PTR id = 0;
    EXPECT_EQ(DrvQueryFontTree(d.dhpdev(), c.iFile, c.iFace, c.iMode, &id), c.glyphSet ? d.glyphs() : nullptr);
    // This query reports 2 as its id, where DrvQueryFont reports 3, and does so for the refused
    // modes too.
    EXPECT_EQ(id, 2u);
  }
}

TEST(DrvQueryFontTree, TakesTheSharedSetWhenTheDeviceHasNone) {
  DRVENABLEDATA ded{};
  // Enabling the driver is what provides gpGlyphSet, so it must come before the query below.
  ASSERT_TRUE(DrvEnableDriver(DDI_DRIVER_VERSION_NT4, sizeof ded, &ded));
  ASSERT_NE(gpGlyphSet, nullptr);
  FontDevice d(203, 8);
  d.dev()->pGlyphSet = nullptr;
  ULONG_PTR id = 0;
  EXPECT_EQ(DrvQueryFontTree(d.dhpdev(), 0, 1, QFT_GLYPHSET, &id), gpGlyphSet);
  // The shared set is also stored in the device, not just returned.
  EXPECT_EQ(d.dev()->pGlyphSet, gpGlyphSet);
}

// ------------------------------------------------------------------ glyph data
TEST(GlyphData, FontAMagnification3Unscaled) {
  FontDevice d(203, 8);
  ASSERT_EQ(d.Count(), 109);
  RealizedFont f = Realized(d, 1);
  // In a fixed-pitch face a wide letter, a narrow one and a code outside ASCII must give the same
  // result.
  for (HGLYPH hg : {HGLYPH{'A'}, HGLYPH{'i'}, HGLYPH{200}}) {
    SCOPED_TRACE(hg);
    const GLYPHDATA gd = Glyph(d, f, hg);
    // 18 units at scale 1, times 16.
    EXPECT_EQ(gd.fxD, 288);
    EXPECT_EQ(gd.fxAB, 288);
    EXPECT_EQ(gd.fxA, 0);
    EXPECT_EQ(High(gd.ptqD.x), 288);
    EXPECT_EQ(Low(gd.ptqD.x), 0u);
    EXPECT_EQ(gd.ptqD.y, 0);
    // Ascent 21 and descent 6, times 16. The ink bottom is negative because it lies below the
    // baseline.
    EXPECT_EQ(gd.fxInkTop, 336);
    EXPECT_EQ(gd.fxInkBottom, -96);
    EXPECT_EQ(gd.hg, hg);
    EXPECT_EQ(static_cast<ULONG>(gd.rclInk.left), kJunk32);  // not written
  }
}

TEST(GlyphData, ScalableFaceAdvancesByItsWidthTable) {
  FontDevice d(203, 8);
  const ULONG i = FindFace(d, u"Kavro  Scalable");
  RealizedFont f = Realized(d, i);
  // Code 200 lies outside the width table and gets the fallback width of 32.
  for (auto [hg, width] : {std::pair{HGLYPH{'W'}, 26}, std::pair{HGLYPH{'i'}, 10}, std::pair{HGLYPH{200}, 32},
                           std::pair{HGLYPH{' '}, 14}}) {
    SCOPED_TRACE(hg);
    const GLYPHDATA gd = Glyph(d, f, hg);
    EXPECT_EQ(gd.fxD, width * 16);
    EXPECT_EQ(High(gd.ptqD.x), width * 16);
    EXPECT_EQ(gd.fxInkTop, 24 * 16);
    EXPECT_EQ(gd.fxInkBottom, -9 * 16);
  }
}

TEST(GlyphData, ScalableFaceAtFivePixelsTurnedThirtyDegrees) {
  FontDevice d(203, 8);
  RealizedFont f = Realized(d, FindFace(d, u"Kavro  Scalable"), 5, 30);
  // The transform puts the 4096-unit baseline vector at (283779, 163840),
  // 327680 long.
  POINTL in{4096, 0};
  POINTFIX out{};
  // Checks the host's transform first, so a wrong number further down points to the driver's own
  // arithmetic. 4096 units times 5 times 16 give 327680, and the cosine and sine of 30 degrees
  // split that into the two parts below.
  ASSERT_TRUE(XFORMOBJ_bApplyXform(f.xform.object(), XF_LTOFX, 1, &in, &out));
  EXPECT_EQ(out.x, 283779);
  EXPECT_EQ(out.y, 163840);

  const GLYPHDATA gd = Glyph(d, f, 'M');
  // 'M' is 24 units wide: 24 * 5 * 16 = 1920, measured along the turned baseline.
  EXPECT_EQ(gd.fxD, 1920);
  EXPECT_EQ(gd.fxAB, 1920);
  EXPECT_EQ(gd.fxA, 0);
  // The exact part along x is about 1662.8, or 103.9 pixels. The result is expected in whole
  // pixels, 104 * 16 = 1664; along y it is 60 * 16 = 960. The signs are not pinned here.
  EXPECT_EQ(std::abs(High(gd.ptqD.x)), 1664);
  EXPECT_EQ(std::abs(High(gd.ptqD.y)), 960);
  EXPECT_EQ(Low(gd.ptqD.x), 0u);
  EXPECT_EQ(Low(gd.ptqD.y), 0u);
  // Ascent and descent are lengths across the baseline, whatever its angle.
  EXPECT_EQ(gd.fxInkTop, 24 * 5 * 16);
  EXPECT_EQ(gd.fxInkBottom, -9 * 5 * 16);
}

TEST(GlyphData, NoGlyphBufferMeansNothingToDo) {
  FontDevice d(203, 8);
  ASSERT_EQ(d.Count(), 109);
  RealizedFont f = Realized(d, 1);
  // The answer is 0, the same as for a filled glyph, and not the error value -1.
  EXPECT_EQ(DrvQueryFontData(d.dhpdev(), f.object(), QFD_GLYPHANDBITMAP, 'A', nullptr, nullptr, 0), 0);
}

TEST(QueryFontData, RefusesOutlinesUnknownModesAndFontsWithoutTransform) {
  FontDevice d(203, 8);
  ASSERT_EQ(d.Count(), 109);
  RealizedFont f = Realized(d, 1);
  GLYPHDATA gd{};
  FD_DEVICEMETRICS m{};
  EXPECT_EQ(DrvQueryFontData(d.dhpdev(), f.object(), QFD_GLYPHANDOUTLINE, 'A', &gd, nullptr, 0), -1);
  EXPECT_EQ(DrvQueryFontData(d.dhpdev(), f.object(), 99, 'A', &gd, nullptr, 0), -1);
  f.has_xform = false;
  // A font without a transform fails in all three modes, even with valid buffers for the answer.
  for (ULONG mode : {QFD_GLYPHANDBITMAP, QFD_GLYPHANDOUTLINE, QFD_MAXEXTENTS}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(DrvQueryFontData(d.dhpdev(), f.object(), mode, 'A', &gd, &m, sizeof m), -1);
  }
}

// ------------------------------------------------------------------ device extents
TEST(MaxExtents, WithoutBufferTellsTheSize) {
  FontDevice d(203, 8);
  ASSERT_EQ(d.Count(), 109);
  RealizedFont f = Realized(d, 1);
  EXPECT_EQ(DrvQueryFontData(d.dhpdev(), f.object(), QFD_MAXEXTENTS, 0, nullptr, nullptr, 0), 124);
}

TEST(MaxExtents, FontAMagnification3Unscaled) {
  FontDevice d(203, 8);
  ASSERT_EQ(d.Count(), 109);
  RealizedFont f = Realized(d, 1);
  const FD_DEVICEMETRICS m = Extents(d, f);
  EXPECT_EQ(m.flRealizedType, 0u);
  EXPECT_EQ(m.pteBase.x, FloatBits(1.0f));
  EXPECT_EQ(m.pteBase.y, FloatBits(0.0f));
  EXPECT_EQ(m.pteSide.x, FloatBits(0.0f));
  // Device y grows downwards, so the unit vector of the ascent points to -1.
  EXPECT_EQ(m.pteSide.y, FloatBits(-1.0f));
  // The width and lD are whole pixels, while the ascender and descender below are in sixteenths:
  // 21 * 16 = 336 and 6 * 16 = 96.
  EXPECT_EQ(m.cxMax, 18u);
  EXPECT_EQ(m.lD, 18);
  EXPECT_EQ(m.fxMaxAscender, 336);
  // Positive here, while fxInkBottom in the glyph data gives the same depth with a minus sign.
  EXPECT_EQ(m.fxMaxDescender, 96);
  EXPECT_EQ(m.lNonLinearExtLeading, 0);
  for (const POINTL& p : {m.ptlUnderline1, m.ptlStrikeOut, m.ptlULThickness, m.ptlSOThickness}) {
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
  }
  // Members the query does not answer keep what the engine had there.
  EXPECT_EQ(m.cyMax, kJunk32);
  EXPECT_EQ(m.cjGlyphMax, kJunk32);
  EXPECT_EQ(static_cast<ULONG>(m.lNonLinearIntLeading), kJunk32);
  EXPECT_EQ(static_cast<ULONG>(m.lMinD), kJunk32);
}

TEST(MaxExtents, ScalableFaceAtFivePixelsPerUnit) {
  FontDevice d(203, 8);
  RealizedFont f = Realized(d, FindFace(d, u"Kavro  Scalable"), 5);
  const FD_DEVICEMETRICS m = Extents(d, f);
  // The widest advance of 48 units times 5.
  EXPECT_EQ(m.cxMax, 240u);
  // lD is the one advance shared by all glyphs. Zero says that there is none, as widths vary in
  // this face.
  EXPECT_EQ(m.lD, 0);
  EXPECT_EQ(m.fxMaxAscender, 1920);
  EXPECT_EQ(m.fxMaxDescender, 720);
  EXPECT_EQ(m.pteBase.x, FloatBits(1.0f));
}

TEST(MaxExtents, TurnedFaceHasTurnedUnitVectors) {
  FontDevice d(203, 8);
  RealizedFont f = Realized(d, FindFace(d, u"Kavro  Scalable"), 5, 90);
  const FD_DEVICEMETRICS m = Extents(d, f);
  // The bit comparison demands an exact zero: a tiny remainder from the cosine of 90 degrees would
  // fail.
  EXPECT_EQ(m.pteBase.x, FloatBits(0.0f));
  EXPECT_EQ(m.pteBase.y, FloatBits(1.0f));
  EXPECT_EQ(m.pteSide.x, FloatBits(1.0f));
  EXPECT_EQ(m.pteSide.y, FloatBits(0.0f));
  EXPECT_EQ(m.fxMaxAscender, 1920);
  EXPECT_EQ(m.cxMax, 240u);
}

TEST(MaxExtents, ExternalLeadingMakesUpTheSuggestedLeading) {
  // The scalable face (box 33 units high) at 203 dpi: 1000 units are H
  // pixels, P points; the suggested leading in pixels less the internal
  // leading, in 1/16 pixels.
  struct Case {
    double scale;
    LONG leading;  // H, P: suggested points -> pixels; internal
  };
  // Traced for 0.03: 30 pixels at 203 dpi are 30 * 72 / 203 = 10.6, so 11 points. The suggested 2
  // points are 5.6, so 6 pixels. The internal leading is 33 * 0.03, so 1 pixel, which leaves 5
  // pixels or 80 sixteenths. When the internal leading is the larger one the result stops at 0 and
  // does not go negative.
  const Case cases[] = {
      {0.03, 80},   // H 30, P 11: 2 pt = 6 px; internal 1
      {0.037, 112}, // H 37, P 13: 3 pt = 8 px; internal 1
      {0.1, 128},   // H 100, P 35: 4 pt = 11 px; internal 3
      {1, 0},       // H 1000: internal 33 exceeds 11
  };
  FontDevice d(203, 8);
  const ULONG i = FindFace(d, u"Kavro  Scalable");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    RealizedFont f = Realized(d, i, c.scale);
    EXPECT_EQ(Extents(d, f).lNonLinearExtLeading, c.leading);
  }
}

// ------------------------------------------------------------------ arithmetic
TEST(iHipot, IsTheCeilingOfTheLength) {
  struct Case {
    LONG a, b, r;
  };
  // A length with a fraction goes up: 1, 1 is 1.41 and gives 2. 46341 is the first integer whose
  // square no longer fits a signed 32-bit number. INT_MAX, 1 is slightly longer than INT_MAX, and
  // the result stays there because the next integer would not fit. INT_MIN + 1 is the lowest value
  // whose magnitude fits.
  const Case cases[] = {
      {3, 4, 5},
      {1, 1, 2},
      {0, -7, 7},
      {-5, 0, 5},
      {0, 0, 0},
      {283780, 163840, 327681},  // squares beyond 32 bits
      {283779, 163840, 327680},
      {-283780, -163840, 327681},
      {46341, 46341, 65537},
      {1 << 30, 1 << 30, 1518500250},
      {INT_MAX, 1, INT_MAX},
      {INT_MIN + 1, 0, INT_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << ", " << c.b);
    EXPECT_EQ(iHipot(c.a, c.b), c.r);
    // Swapping the arguments must not matter, so each row covers both orders.
    EXPECT_EQ(iHipot(c.b, c.a), c.r);
  }
}

TEST(iHipot, AgreesWithTheStepwiseSearchOnRandomVectors) {
  // The smallest r >= M with r^2 - M^2 >= S, found by adding odd numbers.
  auto stepwise = [](int64_t a, int64_t b) {
    // Going from r to r + 1 adds 2r + 1 to the square. For 3, 4 the search starts at r = 4 and
    // needs 9; the first step adds 2 * 4 + 1 = 9 and ends at 5. The 64-bit arithmetic keeps the
    // squares from overflowing.
    const int64_t m = std::max(std::abs(a), std::abs(b)), s = std::min(std::abs(a), std::abs(b));
    if (s == 0) return m;
    int64_t r = m, sum = 0;
    while (sum < s * s) sum += 2 * r++ + 1;
    return r;
  };
  // A fixed seed repeats the same vectors on each run, so a failure can be reproduced.
  std::mt19937 rng(4242);
  std::uniform_int_distribution<LONG> small(-2000, 2000), large(-400000, 400000);
  for (int k = 0; k < 2000; ++k) {
    // Odd turns draw short vectors, where rounding up matters most relative to the length. Even
    // turns draw long ones, whose squares can exceed 32 bits.
    const LONG a = k % 2 ? small(rng) : large(rng), b = k % 2 ? small(rng) : large(rng);
    SCOPED_TRACE(testing::Message() << a << ", " << b);
    ASSERT_EQ(iHipot(a, b), stepwise(a, b));
  }
}

TEST(ScalableWidth, EveryRowOfTheWidthTable) {
  struct Row {
    LONG width;
    const char* chars;
  };
  // Together the rows hold the 96 codes from the space, 32, to 127, in groups of equal width.
  const Row rows[] = {
      {10, "!(),./:;I[]fijlt`"}, {12, "rs"}, {14, "?dz \"\\"}, {16, "#$'*0123456789JLacekovx"},
      {18, "ABCDFKPSTVXYZ^_bghnpqu{}|"}, {20, "&EGHNOQR"}, {22, "w"}, {24, "Mm"}, {26, "W"},
      {28, "@"}, {30, "%+-="}, {32, "<>~\x7f"}, {34, "Uy"},
  };
  int seen = 0;
  for (const Row& r : rows) {
    for (const char* c = r.chars; *c; ++c, ++seen) {
      SCOPED_TRACE(*c);
      EXPECT_EQ(ScalableWidth(static_cast<HGLYPH>(*c)), r.width);
    }
  }
  // Guards the table itself: a character dropped from a row would otherwise go untested without
  // notice.
  EXPECT_EQ(seen, 96);
}

// 0x10041 loses its upper half and becomes 'A', width 18. 0xFFFF reads as -1 and 0x8041 as a
// negative code, so both get the fallback of 32; looking at the low byte alone would turn 0x8041
// into 'A' as well. Codes below 32 and above 127 also give 32.
TEST(ScalableWidth, OnlyTheLowSixteenBitsCountAsASignedCode) {
  for (auto [hg, width] : {std::pair{HGLYPH{31}, 32}, std::pair{HGLYPH{128}, 32}, std::pair{HGLYPH{0}, 32},
                           std::pair{HGLYPH{0x10041}, 18}, std::pair{HGLYPH{0xFFFF0057}, 26},
                           std::pair{HGLYPH{0xFFFF}, 32}, std::pair{HGLYPH{0x8041}, 32}}) {
    SCOPED_TRACE(hg);
    EXPECT_EQ(ScalableWidth(hg), width);
  }
}
