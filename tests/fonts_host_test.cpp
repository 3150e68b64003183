// The stand-in engine's side of device fonts: transforms, engine floats and
// MulDiv, and the font mapper that asks the driver what an engine asks.
#include <gtest/gtest.h>

#include <bit>
#include <climits>

#include "engine/eng.h"
#include "fontmap.h"
#include "support/fonts_fixture.h"

using namespace kavro::host;
using kavro::test::FontDevice;

namespace {

FontQueries LinkedQueries() { return FontQueries{&DrvQueryFont, &DrvQueryFontTree, &DrvQueryFontData}; }

}  // namespace

TEST(HostXform, RoundsToTheNearestDeviceUnit) {
  struct Case {
    double scale, degrees;
    ULONG mode;
    POINTL in, out;
  };
  const Case cases[] = {
      {5, 30, XF_LTOFX, {4096, 0}, {283779, 163840}},
      {5, 30, XF_LTOFX, {0, 4096}, {-163840, 283779}},
      {1, 0, XF_LTOFX, {21, -6}, {336, -96}},
      {0.5, 0, XF_LTOL, {3, 0}, {2, 0}},      // 1.5: halves away from zero
      {0.5, 0, XF_LTOL, {-3, 0}, {-2, 0}},
      {0.5, 0, XF_LTOL, {0, 5}, {0, 3}},
      {1.0 / 32, 0, XF_LTOFX, {1, 0}, {1, 0}},  // half a FIX unit
      {2, 90, XF_LTOL, {7, 0}, {0, 14}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.scale << " x " << c.degrees << " deg, (" << c.in.x << ", " << c.in.y
                                    << ")");
    Xform x = ScaleRotateXform(c.scale, c.degrees);
    POINTL in = c.in, out{-99, -99};
    ASSERT_TRUE(XFORMOBJ_bApplyXform(x.object(), c.mode, 1, &in, &out));
    EXPECT_EQ(out.x, c.out.x);
    EXPECT_EQ(out.y, c.out.y);
  }
  Xform x = ScaleRotateXform(1);
  POINTL in{1, 1}, out{};
  EXPECT_FALSE(XFORMOBJ_bApplyXform(x.object(), 1, 1, &in, &out));  // an inverse mode
}

TEST(HostMulDiv, UsesA64BitProductAndRoundsHalvesAway) {
  struct Case {
    INT a, b, c, r;
  };
  const Case cases[] = {
      {27, 1000, 1000, 27},   {4, 203, 72, 11},       {1000, 72, 203, 355},  {7, 1, 2, 4},
      {-7, 1, 2, -4},         {7, -1, -2, 4},         {INT_MAX, 2, 2, INT_MAX}, {100000, 100000, 100000, 100000},
      {INT_MAX, 4, 1, -1},    {1, 1, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " * " << c.b << " / " << c.c);
    EXPECT_EQ(EngMulDiv(c.a, c.b, c.c), c.r);
  }
}

TEST(HostFloat, QuotientsAsSinglePrecisionBits) {
  for (auto [n, d, f] : {std::tuple{16000, 16000, 1.0f}, std::tuple{-80000, 80000, -1.0f},
                         std::tuple{0, 7, 0.0f}, std::tuple{1, 3, 1.0f / 3}, std::tuple{-3, 4, -0.75f}}) {
    SCOPED_TRACE(testing::Message() << n << " / " << d);
    FLOATOBJ fo;
    FLOATOBJ_SetLong(&fo, n);
    FLOATOBJ_DivLong(&fo, d);
    EXPECT_EQ(std::bit_cast<float>(FLOATOBJ_GetFloat(&fo)), f);
  }
}

TEST(FontMapper, ChoosesTheLargestSizeNotAboveTheHeight) {
  FontDevice d(203, 8);
  DeviceFontMapper mapper(LinkedQueries(), d.dhpdev());
  ASSERT_EQ(mapper.Faces().size(), 109u);
  // Font A is offered at 27, 36 and 45 dots (faces 1 to 3).
  struct Case {
    LONG height;
    ULONG face;
  };
  for (const Case& c : {Case{27, 1}, Case{35, 1}, Case{36, 2}, Case{44, 2}, Case{500, 3}, Case{5, 1}}) {
    SCOPED_TRACE(c.height);
    auto font = mapper.Realize(u"Kavro Font A", c.height);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->fo.iFace, c.face);
    EXPECT_EQ(font->fo.flFontType, DEVICE_FONTTYPE);
    EXPECT_EQ(font->fo.sizLogResPpi.cx, 203);
    EXPECT_EQ(font->fo.cxMax, static_cast<ULONG>(18 * (c.face + 2) / 3));
    // A bitmap face prints at its own size.
    EXPECT_EQ(mapper.Advances(*font, "AB"), (std::vector<FIX>{FIX(16 * 6 * (c.face + 2)), FIX(16 * 6 * (c.face + 2))}));
  }
  EXPECT_EQ(mapper.Realize(u"Kavro Font Z", 30), nullptr);
  EXPECT_EQ(mapper.Realize(u"Kavro Symbol", 30), nullptr);
}

TEST(FontMapper, RealisesTheScalableFaceAtTheRequestedHeight) {
  FontDevice d(203, 8);
  DeviceFontMapper mapper(LinkedQueries(), d.dhpdev());
  auto font = mapper.Realize(u"Kavro  Scalable", 165);  // 5 pixels per unit
  ASSERT_TRUE(font);
  EXPECT_EQ(font->fo.iFace, 28u);
  EXPECT_EQ(font->fo.cxMax, 240u);
  EXPECT_EQ(font->fo.ulStyleSize, 59u);  // 165 dots at 203 dpi
  const auto m = mapper.Extents(*font);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->fxMaxAscender, 1920);
  EXPECT_EQ(m->fxMaxDescender, 720);
  EXPECT_EQ(mapper.Advances(*font, "Wi M"), (std::vector<FIX>{26 * 80, 10 * 80, 14 * 80, 24 * 80}));

  auto turned = mapper.Realize(u"Kavro  Scalable", 165, 30);
  ASSERT_TRUE(turned);
  const auto gd = mapper.Glyph(*turned, 'M');
  ASSERT_TRUE(gd);
  EXPECT_EQ(gd->fxD, 1920);
  EXPECT_NE(turned->fo.iUniq, font->fo.iUniq);
}

TEST(FontMapper, AsksForTheGlyphSetAndThroughATableOfEntries) {
  FontDevice d(203, 8);
  DRVFN fns[] = {
      {INDEX_DrvEnablePDEV, nullptr},
      {INDEX_DrvQueryFont, reinterpret_cast<PFN>(&DrvQueryFont)},
      {INDEX_DrvQueryFontTree, reinterpret_cast<PFN>(&DrvQueryFontTree)},
      {INDEX_DrvQueryFontData, reinterpret_cast<PFN>(&DrvQueryFontData)},
  };
  DRVENABLEDATA ded{DDI_DRIVER_VERSION_NT4, 4, fns};
  const FontQueries q = FontQueriesFrom(ded);
  EXPECT_EQ(q.pfnQueryFont, &DrvQueryFont);
  EXPECT_EQ(q.pfnQueryFontTree, &DrvQueryFontTree);
  EXPECT_EQ(q.pfnQueryFontData, &DrvQueryFontData);
  DeviceFontMapper mapper(q, d.dhpdev());
  EXPECT_EQ(mapper.GlyphSet(), d.glyphs());

  DeviceFontMapper none(FontQueriesFrom(DRVENABLEDATA{DDI_DRIVER_VERSION_NT4, 1, fns}), d.dhpdev());
  EXPECT_TRUE(none.Faces().empty());
  EXPECT_EQ(none.GlyphSet(), nullptr);
}

TEST(ListDeviceFaces, RowsAt203Dpi) {
  FontDevice d(203, 8);
  const std::vector<DeviceFaceRow> rows = ListDeviceFaces(LinkedQueries(), d.dhpdev());
  ASSERT_EQ(rows.size(), 109u);
  struct Expected {
    ULONG face;
    const char* name;
    LONG em, ascent, descent, avg;
    bool barcode;
    LONG barWidth, ratio, barHeight;
  };
  const Expected expected[] = {
      {1, "Kavro Font A", 27, 21, 6, 18, false, 0, 0, 0},
      {28, "Kavro  Scalable", 33, 24, 9, 12, false, 0, 0, 0},
      {29, "KV 39* 10mil/2:1", 67, 67, 0, 32, true, 2, 2, 67},
      {33, "KV 39* 10mil/2:1", 473, 473, 0, 32, true, 2, 2, 473},
      {34, "KV 39* 10mil/3:1", 67, 67, 0, 38, true, 2, 3, 67},
      {109, "KV Postnet", 25, 20, 5, 51, true, 4, 0, 25},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.face);
    const DeviceFaceRow& r = rows[e.face - 1];
    EXPECT_EQ(r.face_index, e.face);
    EXPECT_EQ(r.name, e.name);
    EXPECT_EQ(r.em, e.em);
    EXPECT_EQ(r.ascent, e.ascent);
    EXPECT_EQ(r.descent, e.descent);
    EXPECT_EQ(r.avg_width, e.avg);
    EXPECT_EQ(r.barcode, e.barcode);
    EXPECT_EQ(r.bar_width, e.barWidth);
    EXPECT_EQ(r.bar_ratio, e.ratio);
    EXPECT_EQ(r.bar_height, e.barHeight);
  }
}
