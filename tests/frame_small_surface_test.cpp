// Pages a few dots wide on the driver's own surface: every page output must
// stay inside the memory DrvEnableSurface allocated. Also built under
// AddressSanitizer, where a write past the surface fails the test.
#include <gtest/gtest.h>

#include "support/frame_fixture.h"
#include "output/entry.h"

using namespace kavro::host;
using kavro::test::DirectDevice;

TEST(SmallSurfaces, PageOutputStaysInsideTheSurface) {
  const uint64_t baseline = MemoryStats().live_blocks;
  for (int form = 0; form < 4; ++form)
    for (int16_t orientation : {1, 2})
      for (int16_t width = 2; width <= 30; width += 1)
        for (int16_t length : {2, 5, 12}) {
          SCOPED_TRACE(testing::Message() << "form " << form << " orientation " << orientation << " label "
                                          << width << "x" << length);
          LabelSettings s;
          s.label_width = width;
          s.label_length = length;
          s.orientation = orientation;
          s.binary_output = form & 2;
          s.compress = form & 1;
          s.crop = true;
          DirectDevice d(s);
          ASSERT_NE(d.Enable(), nullptr);
          HSURF hsurf = DrvEnableSurface(d.dhpdev());
          if (!hsurf) continue;  // no dots
          SURFOBJ* so = SurfaceObject(hsurf);
          ASSERT_NE(so, nullptr);
          ASSERT_TRUE(DrvStartDoc(so, nullptr, 1));
          for (int page = 0; page < 2; ++page) {
            ASSERT_TRUE(DrvStartPage(so));
            if (page == 1) static_cast<BYTE*>(so->pvScan0)[0] = 0x7F;  // one black dot
            ASSERT_TRUE(DrvSendPage(so));
          }
          ASSERT_TRUE(DrvEndDoc(so, 0));
          DrvDisableSurface(d.dhpdev());
          d.Disable();
          ASSERT_EQ(MemoryStats().live_blocks, baseline);
        }
}
