// The engine's code page 850 glyph set, checked against the C library's own
// conversion of the code page.
#include <gtest/gtest.h>
#include <iconv.h>

#include <set>

#include "engine/eng.h"
#include "engine_objects.h"

using namespace kavro::host;

namespace {

TEST(GlyphSet, Cp850TableAgreesWithTheSystemConverter) {
  iconv_t cd = iconv_open("UTF-16LE", "IBM850");
  if (cd == iconv_t(-1)) GTEST_SKIP() << "no code page 850 converter on this system";
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    char in = static_cast<char>(b);
    // Naming the byte order in "UTF-16LE" keeps iconv from writing a byte order mark, so one input
    // byte must yield exactly 2 of these 4 bytes.
    char out[4] = {};
    char* pin = &in;
    char* pout = out;
    size_t nin = 1, nout = sizeof out;
    ASSERT_NE(iconv(cd, &pin, &nin, &pout, &nout), size_t(-1));
    ASSERT_EQ(sizeof out - nout, 2u);
    // Low byte first: 0x80 converts to C7 00, giving U+00C7. The uint8_t casts stop bytes above
    // 0x7F from being sign-extended.
    const char16_t expected = char16_t(uint8_t(out[0]) | uint8_t(out[1]) << 8);
    EXPECT_EQ(Cp850ToUnicode()[b], expected);
  }
  iconv_close(cd);
}

TEST(GlyphSet, OneGlyphPerByteInSortedRunsSharedByAllCallers) {
  FD_GLYPHSET* gs = EngComputeGlyphSet(850, 0, 256);
  ASSERT_NE(gs, nullptr);
  EXPECT_EQ(EngComputeGlyphSet(850, 0, 256), gs);
  EXPECT_EQ(gs->cGlyphsSupported, 256u);
  EXPECT_EQ(gs->flAccel, GS_8BIT_HANDLES);
  // Header, runs and handles are counted as one block, with one handle for each of the 256 glyphs.
  EXPECT_EQ(gs->cjThis, offsetof(FD_GLYPHSET, awcrun) + gs->cRuns * sizeof(WCRUN) + 256 * sizeof(HGLYPH));

  std::set<HGLYPH> handles;
  ULONG glyphs = 0;
  // With -2, a first run starting at U+0000 still passes, since 0 > -1.
  int prevHigh = -2;  // no run before the first
  for (ULONG r = 0; r < gs->cRuns; ++r) {
    const WCRUN& run = gs->awcrun[r];
    SCOPED_TRACE(testing::Message() << "run " << r << " from U+" << std::hex << int(run.wcLow));
    // A run starting right after the previous one fails: after a run ending at U+007E, 0x7F > 0x7F
    // is false, because the two should be one run.
    EXPECT_GT(int(run.wcLow), prevHigh + 1) << "runs are sorted and maximal";
    for (USHORT i = 0; i < run.cGlyphs; ++i) {
      const HGLYPH hg = run.phg[i];
      ASSERT_LT(hg, 256u);
      EXPECT_EQ(Cp850ToUnicode()[hg], char16_t(run.wcLow + i));
      handles.insert(hg);
    }
    glyphs += run.cGlyphs;
    prevHigh = run.wcLow + run.cGlyphs - 1;
  }
  EXPECT_EQ(glyphs, 256u);
  // 256 distinct handles, all below 256, leave no byte out.
  EXPECT_EQ(handles.size(), 256u) << "every byte value has its glyph";
}

TEST(GlyphSet, OtherCodePagesAndRangesAreRefused) {
  EXPECT_EQ(EngComputeGlyphSet(1252, 0, 256), nullptr);
  // Starting at 1, 256 characters would run past byte 255; 128 from 128 below ends exactly there.
  EXPECT_EQ(EngComputeGlyphSet(850, 1, 256), nullptr);
  EXPECT_EQ(EngComputeGlyphSet(850, 0, 0), nullptr);
  FD_GLYPHSET* upper = EngComputeGlyphSet(850, 128, 128);
  ASSERT_NE(upper, nullptr);
  EXPECT_EQ(upper->cGlyphsSupported, 128u);
}

}  // namespace
