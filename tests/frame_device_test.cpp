// The device lifecycle: what the engine is told about the device, and that a
// device is either whole or not there at all.
#include <gtest/gtest.h>

#include "output/entry.h"
#include "support/frame_fixture.h"

using namespace kavro::host;
using kavro::test::DirectDevice;
using kavro::test::EngineHoldings;

namespace {

std::u16string Face(const LOGFONTW& lf) { return std::u16string(lf.lfFaceName); }

// Sizes are in millimetres and resolutions in dots, both as seen after the page has been turned.
struct GdiCase {
  int16_t orientation;
  ULONG horzSize, vertSize, horzRes, vertRes;
};

class DeviceGdiInfo : public ::testing::TestWithParam<GdiCase> {};

TEST_P(DeviceGdiInfo, DescribesTheFourBySixLabel) {
  const GdiCase& c = GetParam();
  LabelSettings s;  // 8 dots per millimetre, 1016 x 1524
  s.orientation = c.orientation;
  s.form_name = u"";  // makes the driver rebuild the paper fields from the label size
  DirectDevice d(s);
  ASSERT_NE(d.Enable(), nullptr);
  const GDIINFO& g = d.gdi;
  EXPECT_EQ(g.ulVersion, 0x100u);
  EXPECT_EQ(g.ulTechnology, DT_RASPRINTER);
  // The label is 1016 by 1524 tenths of a millimetre. 101.6 becomes 101 mm, and 101.6 * 8 = 812.8
  // becomes 812 dots: both are cut off, not rounded. The dots come from the tenths, as 101 * 8
  // would give just 808.
  EXPECT_EQ(g.ulHorzSize, c.horzSize);
  EXPECT_EQ(g.ulVertSize, c.vertSize);
  EXPECT_EQ(g.ulHorzRes, c.horzRes);
  EXPECT_EQ(g.ulVertRes, c.vertRes);
  EXPECT_EQ(g.cBitsPixel, 1u);
  EXPECT_EQ(g.cPlanes, 1u);
  EXPECT_EQ(g.ulNumColors, 2u);
  // 8 dots per millimetre times 25.4 is 203.2, reported as 203.
  EXPECT_EQ(g.ulLogPixelsX, 203u);
  EXPECT_EQ(g.ulLogPixelsY, 203u);
  EXPECT_EQ(g.ulAspectX, 203u);
  EXPECT_EQ(g.ulAspectY, 203u);
  // The diagonal of 203 by 203 is 287.09. It is given as 287 here, not rounded up to 288.
  EXPECT_EQ(g.ulAspectXY, 287u);
  EXPECT_EQ(g.xStyleStep, 1);
  EXPECT_EQ(g.yStyleStep, 1);
  EXPECT_EQ(g.denStyleStep, 1);
  EXPECT_EQ(g.ptlPhysOffset.x, 0);
  EXPECT_EQ(g.ptlPhysOffset.y, 0);
  EXPECT_EQ(g.szlPhysSize.cx, LONG(c.horzRes));
  EXPECT_EQ(g.szlPhysSize.cy, LONG(c.vertRes));
  EXPECT_EQ(g.ulNumPalReg, 2u);
  EXPECT_EQ(g.ulPrimaryOrder, PRIMARY_ORDER_CBA);
  EXPECT_EQ(g.ulHTPatternSize, 7u);
  EXPECT_EQ(g.ulHTOutputFormat, HT_FORMAT_1BPP);
  EXPECT_EQ(g.flHTFlags, 6u);
  // No panning: the visible area equals the whole page.
  EXPECT_EQ(g.ulPanningHorzRes, c.horzRes);
  EXPECT_EQ(g.ulPanningVertRes, c.vertRes);
  // Not described: left as the engine handed them over.
  EXPECT_EQ(g.flRaster, 0u);
  EXPECT_EQ(g.flTextCaps, 0u);
  EXPECT_EQ(g.ulDevicePelsDPI, 0u);
  const COLORINFO zero{};
  EXPECT_EQ(std::memcmp(&g.ciDevice, &zero, sizeof zero), 0);
  EXPECT_EQ(d.dm.dm.dmPrintQuality, 203) << "rebuilt from 8 dots per millimetre";
}

// The second orientation swaps width and height in both units and leaves the other fields as they
// are.
INSTANTIATE_TEST_SUITE_P(Orientations, DeviceGdiInfo,
                         ::testing::Values(GdiCase{1, 101, 152, 812, 1219}, GdiCase{2, 152, 101, 1219, 812}));

TEST(DeviceInfoForEngine, FontsPaletteAndCapabilities) {
  DirectDevice d;
  DeviceInfo* pDev = d.Enable();
  ASSERT_NE(pDev, nullptr);
  const DEVINFO& di = d.devinfo;
  EXPECT_EQ(di.flGraphicsCaps, 0x00800430u);
  // All bits set means the number of fonts is not given yet; the engine learns it from the count
  // query of DrvQueryFont.
  EXPECT_EQ(di.cFonts, 0xFFFFFFFFu);
  EXPECT_EQ(di.iDitherFormat, BMF_1BPP);
  EXPECT_EQ(di.cxDither, 0);
  EXPECT_EQ(di.cyDither, 0);
  struct {
    const LOGFONTW& lf;
    std::u16string face;
  } fonts[] = {{di.lfDefaultFont, u"Kavro DEFAULT"}, {di.lfAnsiVarFont, u"Helvetica"}, {di.lfAnsiFixFont, u"Courier"}};
  for (const auto& f : fonts) {
    SCOPED_TRACE(std::string(f.face.begin(), f.face.end()));
    // Zeroed first because the whole structure is compared, including the members not set here and
    // the part of the face name behind its end.
    LOGFONTW expected{};
    expected.lfHeight = 9;
    expected.lfWeight = FW_NORMAL;
    expected.lfCharSet = DEFAULT_CHARSET;
    expected.lfOutPrecision = OUT_DEVICE_PRECIS;
    std::copy(f.face.begin(), f.face.end(), expected.lfFaceName);
    EXPECT_EQ(std::memcmp(&f.lf, &expected, sizeof expected), 0) << "face " << Face(f.lf).size();
  }
  ASSERT_NE(di.hpalDefault, nullptr);
  EXPECT_EQ(di.hpalDefault, pDev->hPalette);
  // The order matters: index 0 of the one-bit palette is black and index 1 is white.
  EXPECT_EQ(PaletteColors(di.hpalDefault), (std::vector<ULONG>{0x00000000, 0xFFFFFFFF}));

  // The record keeps what later calls need.
  EXPECT_EQ(pDev->pDevInfo, &d.devinfo);
  EXPECT_EQ(pDev->hPrinter, d.sink.handle());
  EXPECT_EQ(pDev->hdev, d.engine.handle());
  EXPECT_EQ(pDev->pGlyphSet, gpGlyphSet);
  EXPECT_NE(pDev->hModule, nullptr);
  // No font record exists yet; the first count query builds them.
  EXPECT_EQ(pDev->FontCount, 0);
}

TEST(DeviceInfoForEngine, SettingsThatReachTheEngine) {
  struct Case {
    bool noDeviceFonts;
    // The halftone setting is a signed 16-bit number that is widened with its sign, so -1 arrives
    // as 0xFFFFFFFF and not as 0xFFFF. Turning off device fonts gives a count of 0, not the open
    // count.
    int16_t halftone;
    ULONG cFonts, htPattern;
  } cases[] = {{false, 7, 0xFFFFFFFF, 7}, {true, 7, 0, 7}, {false, 0, 0xFFFFFFFF, 0}, {false, -1, 0xFFFFFFFF, 0xFFFFFFFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "NoDeviceFonts " << c.noDeviceFonts << " HalftonePattern " << c.halftone);
    LabelSettings s;
    s.no_device_fonts = c.noDeviceFonts;
    s.halftone_pattern = c.halftone;
    DirectDevice d(s);
    ASSERT_NE(d.Enable(), nullptr);
    EXPECT_EQ(d.devinfo.cFonts, c.cFonts);
    EXPECT_EQ(d.gdi.ulHTPatternSize, c.htPattern);
  }
}

TEST(DeviceLifecycle, RefusalsLeaveNothingBehind) {
  // Taken before the first attempt and compared once after the last. Each attempt has its own
  // scope, so its fixture is gone by then.
  const EngineHoldings before;
  {
    // The lambda is called on the spot to build settings with a zero width. The empty form name
    // makes the driver rebuild the paper fields from the label size, which is how the zero gets
    // there.
    DirectDevice noSize([] {
      LabelSettings s;
      s.label_width = 0;
      s.form_name = u"";
      return s;
    }());
    EXPECT_EQ(noSize.Enable(), nullptr);
    EXPECT_EQ(noSize.dm.dm.dmPaperWidth, 0) << "the caller's DEVMODE keeps the rebuilt fields";
    EXPECT_EQ(noSize.dm.dm.dmPaperLength, 1524);
  }
  {
    DirectDevice d;
    // Called directly, because this attempt passes no DEVMODE while the other arguments are valid.
    EXPECT_EQ(DrvEnablePDEV(nullptr, nullptr, 0, nullptr, sizeof d.gdi, &d.gdi, sizeof d.devinfo, &d.devinfo,
                            d.engine.handle(), nullptr, d.sink.handle()),
              nullptr);
  }
  {
    DirectDevice d;
    // Armed after the fixture is built, so the request that fails belongs to Enable. Each failure
    // is switched off again before the next block, which keeps the refusals independent.
    FailNthAllocation(1);
    EXPECT_EQ(d.Enable(), nullptr);
    FailNthAllocation(0);
  }
  {
    DirectDevice d;
    FailService(Service::LoadModule, true);
    EXPECT_EQ(d.Enable(), nullptr);
    FailService(Service::LoadModule, false);
  }
  {
    // Here the load fails because the path does not exist, not because the service was told to
    // fail.
    DirectDevice d({}, "/nonexistent/libkavro.so");
    EXPECT_EQ(d.Enable(), nullptr);
  }
  EXPECT_EQ(EngineHoldings(), before);
}

TEST(DeviceLifecycle, WithoutAPaletteTheDeviceIsEnabledAllTheSame) {
  // Stays on for the whole of Enable and is switched off before the first assertion, so that a
  // failed one cannot leave it on for later tests.
  FailService(Service::CreatePalette, true);
  DirectDevice d;
  DeviceInfo* pDev = d.Enable();
  FailService(Service::CreatePalette, false);
  ASSERT_NE(pDev, nullptr);
  EXPECT_TRUE(IsValidDeviceInfo(pDev));
  // Null in both the record and the DEVINFO tells that there is no palette. Unlike a failed module
  // load, this does not refuse the device.
  EXPECT_EQ(pDev->hPalette, nullptr);
  EXPECT_EQ(d.devinfo.hpalDefault, nullptr);
  EXPECT_EQ(d.devinfo.iDitherFormat, BMF_1BPP);
}

TEST(DeviceLifecycle, DisableReleasesSurfaceModulePaletteAndFontRecords) {
  const EngineHoldings before;
  DirectDevice d;
  DeviceInfo* pDev = d.Enable();
  ASSERT_NE(pDev, nullptr);
  ASSERT_NE(DrvEnableSurface(d.dhpdev()), nullptr);
  // Font records as the font queries leave them: the first FontCount slots.
  for (int i = 0; i < 3; ++i) pDev->pIFI[i] = static_cast<DEVFONT*>(kavro::AllocMem(880));
  // Must equal the number of slots filled above, since the count says how many of them hold
  // records. They come from the driver's allocator because the driver is the one to free them.
  pDev->FontCount = 3;
  // Shows that the snapshot does notice held objects; without this the final comparison could pass
  // while measuring nothing.
  EXPECT_NE(EngineHoldings(), before);
  d.Disable();
  EXPECT_EQ(EngineHoldings(), before);
}

// A document never ended (an engine out of order) leaves nothing either.
TEST(DeviceLifecycle, DisableInTheMiddleOfADocumentReleasesItsBuffers) {
  const EngineHoldings before;
  DirectDevice d;
  ASSERT_NE(d.Enable(), nullptr);
  const HSURF hsurf = DrvEnableSurface(d.dhpdev());
  ASSERT_NE(hsurf, nullptr);
  // A writable array, not a literal passed directly, because the parameter is not const.
  char16_t name[] = u"Label";
  // No end of the document follows. Whatever starting it allocated has to be released by Disable
  // alone.
  ASSERT_TRUE(DrvStartDoc(SurfaceObject(hsurf), name, 1));
  d.Disable();
  EXPECT_EQ(EngineHoldings(), before);
}

TEST(DeviceLifecycle, InvalidRecordsAreRefusedWithError87) {
  struct Junk {
    DeviceInfo record;
  };
  Junk junk;
  // Every member is zero except the signature set next, so a call that ignored the check would
  // work on null handles.
  std::memset(&junk, 0, sizeof junk);
  junk.record.Signature = 0x4445;
  // The two ways to be invalid: no record at all, and a readable record with the wrong signature.
  DHPDEV bad[] = {nullptr, reinterpret_cast<DHPDEV>(&junk.record)};
  const EngineHoldings before;
  for (DHPDEV dhpdev : bad) {
    SCOPED_TRACE(dhpdev ? "wrong signature" : "null");
    // Cleared before each call, because an error left over from the call before would let a silent
    // one pass.
    ClearLastError();
    DrvCompletePDEV(dhpdev, reinterpret_cast<HDEV>(&junk));
    EXPECT_EQ(LastError(), ERROR_INVALID_PARAMETER);
    // The refused call must not have stored the handle. This says something for the record with
    // the wrong signature; in the null case nothing points to it.
    EXPECT_EQ(junk.record.hdev, nullptr);
    ClearLastError();
    DrvDisablePDEV(dhpdev);
    EXPECT_EQ(LastError(), ERROR_INVALID_PARAMETER);
    ClearLastError();
    EXPECT_EQ(DrvEnableSurface(dhpdev), nullptr);
    EXPECT_EQ(LastError(), ERROR_INVALID_PARAMETER);
    ClearLastError();
    DrvDisableSurface(dhpdev);
    EXPECT_EQ(LastError(), ERROR_INVALID_PARAMETER);
    // No error code is expected from this one; it just has to return without touching anything,
    // which the comparison after the loop confirms for the engine's objects.
    ReleaseSurface(reinterpret_cast<DeviceInfo*>(dhpdev));
  }
  EXPECT_EQ(EngineHoldings(), before);
}

}  // namespace
