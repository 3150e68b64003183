// The page surface: its bitmap as the engine reports it, the memory behind it,
// and its release.
#include <gtest/gtest.h>

#include "support/frame_fixture.h"

using namespace kavro::host;
using kavro::test::DirectDevice;
using kavro::test::EngineHoldings;

namespace {

struct SurfaceCase {
  int16_t labelWidth, labelLength;  // tenths of a millimetre at 8 dots per millimetre
  LONG widthDots, heightDots;
  LONG pixelsWide, rowBytes;
  uint64_t bytes;  // allocated for the bits
};

class PageSurface : public ::testing::TestWithParam<SurfaceCase> {};

TEST_P(PageSurface, IsAOneBitTopDownBitmapOverTheDriversMemory) {
  const SurfaceCase& c = GetParam();
  LabelSettings s;
  s.label_width = c.labelWidth;
  s.label_length = c.labelLength;
  DirectDevice d(s);
  DeviceInfo* pDev = d.Enable();
  ASSERT_NE(pDev, nullptr);
  ASSERT_EQ(pDev->WidthDots, c.widthDots);
  ASSERT_EQ(pDev->HeightDots, c.heightDots);

  const uint64_t bytesBefore = MemoryStats().live_bytes;
  HSURF hsurf = DrvEnableSurface(d.dhpdev());
  ASSERT_NE(hsurf, nullptr);
  EXPECT_EQ(MemoryStats().live_bytes - bytesBefore, c.bytes);
  EXPECT_EQ(pDev->hBitmap, hsurf);

  const SURFOBJ* so = SurfaceObject(hsurf);
  ASSERT_NE(so, nullptr);
  EXPECT_EQ(so->sizlBitmap.cx, c.pixelsWide);
  EXPECT_EQ(so->sizlBitmap.cy, c.heightDots);
  EXPECT_EQ(so->lDelta, c.rowBytes);
  EXPECT_EQ(so->cjBits, ULONG(c.rowBytes * c.heightDots));
  EXPECT_LE(so->cjBits, c.bytes) << "the rows fit in the memory behind them";
  EXPECT_EQ(so->pvScan0, pDev->pvSurface);
  EXPECT_EQ(so->pvBits, pDev->pvSurface);
  EXPECT_EQ(so->iBitmapFormat, BMF_1BPP);
  EXPECT_EQ(so->fjBitmap, BMF_TOPDOWN);
  EXPECT_EQ(so->dhpdev, d.dhpdev());
  EXPECT_EQ(so->hdev, d.engine.handle());
  EXPECT_EQ(SurfaceHooks(hsurf), HOOK_TEXTOUT);
}

INSTANTIATE_TEST_SUITE_P(
    Widths, PageSurface,
    ::testing::Values(
        // The four-by-six label: 812 x 1219 dots, a quarter byte per dot.
        SurfaceCase{1016, 1524, 812, 1219, 816, 102, 812 * 1219 / 4},
        // A width of whole bytes has no spare pixels.
        SurfaceCase{1000, 100, 800, 80, 800, 100, 800 * 80 / 4},
        // Pages one to three dots wide: a quarter byte per dot is less than
        // their rows, and less than the four-byte blank row of a cropped page.
        SurfaceCase{2, 2, 1, 1, 8, 1, 4}, SurfaceCase{3, 10, 2, 8, 8, 1, 8}, SurfaceCase{4, 100, 3, 80, 8, 1, 80}));

TEST(PageSurfaceLifecycle, SecondDisableReleasesNothing) {
  DirectDevice d;
  DeviceInfo* pDev = d.Enable();
  ASSERT_NE(pDev, nullptr);
  const EngineHoldings withoutSurface;
  ASSERT_NE(DrvEnableSurface(d.dhpdev()), nullptr);
  pDev->pOutput = static_cast<BYTE*>(kavro::AllocMem(64));  // as a document leaves it
  ClearLastError();
  DrvDisableSurface(d.dhpdev());
  EXPECT_EQ(EngineHoldings(), withoutSurface);
  EXPECT_EQ(pDev->pvSurface, nullptr);
  EXPECT_EQ(pDev->hBitmap, nullptr);
  EXPECT_EQ(pDev->pOutput, nullptr);
  DrvDisableSurface(d.dhpdev());
  EXPECT_EQ(EngineHoldings(), withoutSurface);
  EXPECT_EQ(LastError(), 0u);
  EXPECT_TRUE(IsValidDeviceInfo(pDev)) << "the record stays for DrvDisablePDEV";
}

// An engine that enables the surface twice gets the same one back; nothing
// of the first is left behind.
TEST(PageSurfaceLifecycle, SecondEnableGivesTheSameSurface) {
  DirectDevice d;
  DeviceInfo* pDev = d.Enable();
  ASSERT_NE(pDev, nullptr);
  const EngineHoldings withoutSurface;
  const HSURF first = DrvEnableSurface(d.dhpdev());
  ASSERT_NE(first, nullptr);
  const EngineHoldings withSurface;
  EXPECT_EQ(DrvEnableSurface(d.dhpdev()), first);
  EXPECT_EQ(EngineHoldings(), withSurface);
  DrvDisableSurface(d.dhpdev());
  EXPECT_EQ(EngineHoldings(), withoutSurface);
}

TEST(PageSurfaceLifecycle, FailuresReleaseWhatWasMadeAndKeepTheRecord) {
  struct Case {
    const char* what;
    Service service;  // the engine service that fails, unless memory does
    bool memory;
  } cases[] = {{"memory", Service::CreateBitmap, true},
               {"bitmap", Service::CreateBitmap, false},
               {"association", Service::AssociateSurface, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DirectDevice d;
    DeviceInfo* pDev = d.Enable();
    ASSERT_NE(pDev, nullptr);
    const EngineHoldings before;
    if (c.memory) FailNthAllocation(1);
    else FailService(c.service, true);
    ClearLastError();
    EXPECT_EQ(DrvEnableSurface(d.dhpdev()), nullptr);
    FailNthAllocation(0);
    FailService(c.service, false);
    EXPECT_EQ(EngineHoldings(), before);
    EXPECT_EQ(LastError(), 0u);
    EXPECT_EQ(pDev->pvSurface, nullptr);
    EXPECT_EQ(pDev->hBitmap, nullptr);
    EXPECT_TRUE(IsValidDeviceInfo(pDev));
    EXPECT_NE(pDev->hPalette, nullptr) << "the palette goes with the device";
    // The engine may try again.
    EXPECT_NE(DrvEnableSurface(d.dhpdev()), nullptr);
  }
}

TEST(PageSurfaceLifecycle, NoPageSizeNoSurfaceAndNoError) {
  struct Case {
    const char* what;
    int8_t dotsPerMm;
    int16_t width;
  } cases[] = {{"no dots per millimetre", 0, 1016}, {"a width under one dot", 8, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LabelSettings s;
    s.dots_per_mm = c.dotsPerMm;
    s.label_width = c.width;
    DirectDevice d(s);
    DeviceInfo* pDev = d.Enable();
    ASSERT_NE(pDev, nullptr) << "valid but useless";
    EXPECT_EQ(pDev->WidthDots, 0);
    const EngineHoldings before;
    ClearLastError();
    EXPECT_EQ(DrvEnableSurface(d.dhpdev()), nullptr);
    EXPECT_EQ(LastError(), 0u);
    EXPECT_EQ(EngineHoldings(), before);
  }
}

}  // namespace
