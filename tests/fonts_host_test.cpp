// The stand-in engine's side of device fonts: transforms, engine floats and
// MulDiv, and the font mapper that asks the driver what an engine asks.
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <set>
#include <cstddef>

#include "engine/eng.h"
#include "fontmap.h"
#include "fonts/catalogue.h"
#include "support/fonts_fixture.h"

using namespace kavro::host;
using kavro::test::FontDevice;

namespace {

// Takes the entry points straight from the linked driver; the test of the function table further
// down covers finding them by index.
FontQueries LinkedQueries() { return FontQueries{&DrvQueryFont, &DrvQueryFontTree, &DrvQueryFontData}; }

// The mapper reads the parameter block of a face record by its own layout;
// it must be the driver's.
#define KAVRO_SAME_FIELD(host, driver)                                        \
  static_assert(offsetof(DeviceFaceParams, host) == offsetof(FONTPARAM, driver) && \
                sizeof(DeviceFaceParams::host) == sizeof(FONTPARAM::driver))
// Each line compares offset and size only, so a change of signedness at equal width would still
// compile.
KAVRO_SAME_FIELD(tag, Tag);
KAVRO_SAME_FIELD(face_index, iFace);
KAVRO_SAME_FIELD(bar_width, BarWidth);
KAVRO_SAME_FIELD(bar_ratio, BarRatio);
KAVRO_SAME_FIELD(font_id, FontId);
KAVRO_SAME_FIELD(command_letter, CmdLetter);
KAVRO_SAME_FIELD(human_readable, HumanReadable);
KAVRO_SAME_FIELD(postnet_height, PostnetHeight);
KAVRO_SAME_FIELD(cell_height, CellHeight);
KAVRO_SAME_FIELD(cell_width, CellWidth);
KAVRO_SAME_FIELD(cell_ascent, CellAscent);
// Catches a field added at the end of one structure, which the offset checks cannot see.
static_assert(sizeof(DeviceFaceParams) == sizeof(FONTPARAM));
#undef KAVRO_SAME_FIELD

}  // namespace

TEST(HostXform, RoundsToTheNearestDeviceUnit) {
  struct Case {
    double scale, degrees;
    ULONG mode;
    POINTL in, out;
  };
  // XF_LTOFX yields FIX values, 16 to the device unit: 5 * 4096 * cos 30 * 16 is 283779.2, rounded
  // to 283779. XF_LTOL yields whole units.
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
    // The output starts at -99, a value no case expects, so a call that reports success without
    // writing is noticed.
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
  // 1000 * 72 / 203 is 354.7 and gives 355; 7 * 1 / 2 is 3.5 and gives 4. INT_MAX * 2 / 2
  // overflows 32 bits only on the way, so it succeeds. A quotient too large for the result, or a
  // zero divisor, gives -1, which is also a possible genuine quotient.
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
  // The object is loaded with the numerator and then divided in place, so SetLong has to come
  // first.
  for (auto [n, d, f] : {std::tuple{16000, 16000, 1.0f}, std::tuple{-80000, 80000, -1.0f},
                         std::tuple{0, 7, 0.0f}, std::tuple{1, 3, 1.0f / 3}, std::tuple{-3, 4, -0.75f}}) {
    SCOPED_TRACE(testing::Message() << n << " / " << d);
    FLOATOBJ fo;
    FLOATOBJ_SetLong(&fo, n);
    FLOATOBJ_DivLong(&fo, d);
    // FLOATOBJ_GetFloat returns the bit pattern, not a number; a plain conversion would turn 1.0f
    // into 1065353216. The comparison is exact, so 1 / 3 must round as the compiler rounds it.
    EXPECT_EQ(std::bit_cast<float>(FLOATOBJ_GetFloat(&fo)), f);
  }
}

// What the mapper makes of the records it is handed, against the driver's own
// catalogue: the face's name and kind and its parameter block.
TEST(FontMapper, LearnsEveryFaceFromItsRecordAlone) {
  for (auto [dpi, dpmm] : {std::pair{152, 6}, std::pair{203, 8}, std::pair{304, 12}, std::pair{609, 24}}) {
    SCOPED_TRACE(testing::Message() << dpi << " dpi");
    // Declared before the mapper that is given its handle, so it is destroyed after it.
    FontDevice d(dpi, dpmm);
    DeviceFontMapper mapper(LinkedQueries(), d.dhpdev());
    ASSERT_EQ(mapper.Faces().size(), static_cast<size_t>(d.Count()));
    std::set<kavro::host::FaceKind> kinds;
    for (const DeviceFace& f : mapper.Faces()) {
      SCOPED_TRACE(f.iFace);
      const DEVFONT* rec = d.Face(f.iFace);
      // Font ids start at 1 and the resident table at 0.
      const kavro::ResidentFace& truth = kavro::lpResidentFontName[rec->Param.FontId - 1];
      EXPECT_EQ(f.name, std::u16string(rec->FaceName));
      EXPECT_EQ(f.name, std::u16string(truth.Name));
      // The host and the driver each have their own enum, so the enumerators must keep the same
      // numeric values on both sides.
      EXPECT_EQ(static_cast<int>(f.kind), static_cast<int>(truth.Kind));
      // Compares addresses, not contents: the mapper has to find the block inside the driver's own
      // record.
      EXPECT_EQ(FaceParamsOf(f.pifi), reinterpret_cast<const DeviceFaceParams*>(&rec->Param));
      kinds.insert(f.kind);
    }
    // Every kind but the symbol face, which is never offered.
    EXPECT_EQ(kinds.size(), 9u);
    // With nine kinds counted above, this rules out the symbol kind standing in for one that is
    // absent.
    EXPECT_FALSE(kinds.count(kavro::host::FaceKind::Symbol));
  }
}

TEST(FontMapper, RecordsWithoutAParameterBlockAreBitmapFaces) {
  FontDevice d(203, 8);
  ASSERT_EQ(d.Count(), 109);
  // A copy, so the damage done below stays out of the device's own list.
  DEVFONT rec = *d.Face(29);  // a barcode
  // Shows the untouched copy is recognised, so the later results come from the damage alone.
  ASSERT_EQ(FaceKindOf(&rec.ifi), kavro::host::FaceKind::Code39);
  rec.Param.Tag[0] = 'X';
  EXPECT_EQ(FaceParamsOf(&rec.ifi), nullptr);
  EXPECT_EQ(FaceKindOf(&rec.ifi), kavro::host::FaceKind::Bitmap);
  // Restores the tag, so that only the length is wrong in the next check.
  rec = *d.Face(29);
  // cjThis must cover the metrics and the whole parameter block; one byte less is enough to refuse
  // it.
  rec.ifi.cjThis = sizeof(IFIMETRICS) + sizeof(DeviceFaceParams) - 1;  // too short to hold one
  EXPECT_EQ(FaceParamsOf(&rec.ifi), nullptr);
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
  // 35 falls back to the 27-dot face and 44 to the 36-dot one, while 500 takes the largest, 45. A
  // height of 5 is below every size and still gets the smallest face instead of failing.
  for (const Case& c : {Case{27, 1}, Case{35, 1}, Case{36, 2}, Case{44, 2}, Case{500, 3}, Case{5, 1}}) {
    SCOPED_TRACE(c.height);
    auto font = mapper.Realize(u"Kavro Font A", c.height);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->fo.iFace, c.face);
    EXPECT_EQ(font->fo.flFontType, DEVICE_FONTTYPE);
    EXPECT_EQ(font->fo.sizLogResPpi.cx, 203);
    // Six dots per magnification: face 1 is magnification 3, so 18 * 3 / 3 = 18 dots, and the
    // advance below is 16 * 18 = 288 in FIX.
    EXPECT_EQ(font->fo.cxMax, static_cast<ULONG>(18 * (c.face + 2) / 3));
    // A bitmap face prints at its own size.
    EXPECT_EQ(mapper.Advances(*font, "AB"), (std::vector<FIX>{FIX(16 * 6 * (c.face + 2)), FIX(16 * 6 * (c.face + 2))}));
  }
  // A name outside the catalogue and a name that is never offered both end in null; there is no
  // substitute face.
  EXPECT_EQ(mapper.Realize(u"Kavro Font Z", 30), nullptr);
  EXPECT_EQ(mapper.Realize(u"Kavro Symbol", 30), nullptr);
}

TEST(FontMapper, RealisesTheScalableFaceAtTheRequestedHeight) {
  FontDevice d(203, 8);
  DeviceFontMapper mapper(LinkedQueries(), d.dhpdev());
  // The em is 33 units, so 165 / 33 gives the 5 pixels.
  auto font = mapper.Realize(u"Kavro  Scalable", 165);  // 5 pixels per unit
  ASSERT_TRUE(font);
  EXPECT_EQ(font->fo.iFace, 28u);
  EXPECT_EQ(font->fo.cxMax, 240u);
  // 165 * 72 / 203 is 58.5 points, rounded to 59.
  EXPECT_EQ(font->fo.ulStyleSize, 59u);  // 165 dots at 203 dpi
  const auto m = mapper.Extents(*font);
  ASSERT_TRUE(m);
  // 24 units of ascent * 5 pixels * 16 FIX = 1920; the descent is 9 * 5 * 16 = 720.
  EXPECT_EQ(m->fxMaxAscender, 1920);
  EXPECT_EQ(m->fxMaxDescender, 720);
  // One unit is 5 * 16 = 80 FIX, so each product is the glyph's width in units times 80. The
  // widths differ by letter, unlike those of Font A above.
  EXPECT_EQ(mapper.Advances(*font, "Wi M"), (std::vector<FIX>{26 * 80, 10 * 80, 14 * 80, 24 * 80}));

  auto turned = mapper.Realize(u"Kavro  Scalable", 165, 30);
  ASSERT_TRUE(turned);
  const auto gd = mapper.Glyph(*turned, 'M');
  ASSERT_TRUE(gd);
  // The advance is measured along the baseline, so turning by 30 degrees leaves M at 24 * 80 =
  // 1920.
  EXPECT_EQ(gd->fxD, 1920);
  // Two realisations of one face need different iUniq values, or anything keyed on that number
  // would mix the upright and turned glyphs.
  EXPECT_NE(turned->fo.iUniq, font->fo.iUniq);
}

TEST(FontMapper, AsksForTheGlyphSetAndThroughATableOfEntries) {
  FontDevice d(203, 8);
  // The first entry is not a font function and has a null pointer, so the lookup must go by index,
  // not by position.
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

  // The count of 1 hides the three font entries although they sit in the same array. The lookup
  // must stop at the count, and a mapper left without functions must stay empty and not call
  // through null.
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
  // Faces 29 and 33 are the first and last heights of one name, and 34 starts the next. Going from
  // 2:1 to 3:1 widens the three wide elements of a Code 39 character by one 2-dot bar each, so the
  // average rises from 32 to 38. In every row ascent and descent add up to the em.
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
    // Rows are in face order, so face n is at n - 1; the first check below confirms it.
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
