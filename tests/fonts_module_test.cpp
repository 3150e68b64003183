// Device fonts through the loaded libkavro.so, as an engine reaches them:
// the function table's font queries, on a device the module enabled.
#include <gtest/gtest.h>

#include "engine_host.h"
#include "fontmap.h"
#include "runner.h"

using namespace kavro::host;

namespace {

const DriverModule& Driver() {
  // A function-local static, so the module is loaded at the first call and shared by the tests of
  // this process.
  static DriverModule driver(KAVRO_MODULE_PATH);
  return driver;
}

LabelSettings AtDotsPerMm(int8_t dpmm) {
  LabelSettings s;
  s.dots_per_mm = dpmm;
  return s;
}

}  // namespace

TEST(ModuleFonts, TableCarriesTheThreeQueries) {
  // The queries are taken from the table the module filled in when it was enabled, not from
  // symbols linked into the test.
  const FontQueries q = FontQueriesFrom(Driver().enable_data());
  EXPECT_NE(q.pfnQueryFont, nullptr);
  EXPECT_NE(q.pfnQueryFontTree, nullptr);
  EXPECT_NE(q.pfnQueryFontData, nullptr);
}

TEST(ModuleFonts, FaceListOfAnEnabledDevice) {
  struct Case {
    int8_t dpmm;
    size_t faces;
    // 0 leaves the position unchecked.
    ULONG scalable;  // its face index
  };
  for (const Case& c : {Case{6, 82, 31}, Case{8, 109, 28}, Case{12, 148, 0}, Case{24, 180, 0}}) {
    SCOPED_TRACE(int(c.dpmm));
    RecordingSink sink;
    DeviceContext device(Driver(), AtDotsPerMm(c.dpmm), sink);
    const auto rows = ListDeviceFaces(FontQueriesFrom(Driver().enable_data()), device.dhpdev());
    ASSERT_EQ(rows.size(), c.faces);
    EXPECT_EQ(rows.back().name, "KV Postnet");
    if (c.scalable) {
      // Face indices count from 1 and rows from 0. The name has two spaces.
      EXPECT_EQ(rows[c.scalable - 1].name, "Kavro  Scalable");
    }
    EXPECT_TRUE(sink.pieces().empty());  // font queries write nothing to the printer
  }
}

TEST(ModuleFonts, MapperLaysOutTextInADeviceFace) {
  RecordingSink sink;
  DeviceContext device(Driver(), AtDotsPerMm(8), sink);
  DeviceFontMapper mapper(FontQueriesFrom(Driver().enable_data()), device.dhpdev());
  EXPECT_NE(mapper.GlyphSet(), nullptr);
  // Font D is offered at 36, 54, 72 and 90 dots at 203 dpi.
  auto font = mapper.Realize(u"Kavro Font D", 40);
  ASSERT_TRUE(font);
  // 40 is not an offered size. The mapper settles on 36, which is 4 away, against 14 for the next
  // size, 54.
  EXPECT_EQ(font->pifi->fwdUnitsPerEm, 36);
  // Advances are in sixteenths of a pixel: 24 pixels become 384.
  EXPECT_EQ(mapper.Advances(*font, "AB"), (std::vector<FIX>{24 * 16, 24 * 16}));
  const auto m = mapper.Extents(*font);
  ASSERT_TRUE(m);
  // Ascent 28 and descent 8 add up to the 36 units of the face, and the descent is reported as a
  // positive number.
  EXPECT_EQ(m->fxMaxAscender, 28 * 16);
  EXPECT_EQ(m->fxMaxDescender, 8 * 16);
}

TEST(ModuleFonts, SettingsWithoutPrinterFontsOfferNone) {
  LabelSettings s = AtDotsPerMm(8);
  s.no_device_fonts = true;
  RecordingSink sink;
  DeviceContext device(Driver(), s, sink);
  EXPECT_EQ(device.dev_info().cFonts, 0u);
  DeviceFontMapper mapper(FontQueriesFrom(Driver().enable_data()), device.dhpdev());
  EXPECT_TRUE(mapper.Faces().empty());
}

TEST(ModuleFonts, DisablingTheDeviceFreesEveryFontRecord) {
  // Loads the module before the snapshot; blocks taken while loading would otherwise look like a
  // leak of this device.
  Driver();
  const TagStats before = MemoryStats();
  RecordingSink sink;
  DeviceContext device(Driver(), AtDotsPerMm(24), sink);
  ASSERT_EQ(ListDeviceFaces(FontQueriesFrom(Driver().enable_data()), device.dhpdev()).size(), 180u);
  // At least 180, because the device holds blocks besides its font records.
  EXPECT_GE(MemoryStats().live_blocks, before.live_blocks + 180);
  // Called explicitly, since the comparison has to happen while the DeviceContext is still in
  // scope.
  device.Disable();
  EXPECT_EQ(MemoryStats().live_blocks, before.live_blocks);
  EXPECT_EQ(MemoryStats().live_bytes, before.live_bytes);
}
