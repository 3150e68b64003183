// Pages of a few dots in every form and option: the buffers of such pages are
// tiny, and a blank cropped row, a turned page under 8 dots high or the row
// text of a one-byte-wide page must all stay inside them. This test is also
// built under AddressSanitizer, which turns any stray access into a failure.
#include <gtest/gtest.h>

#include <random>

#include "support/label_device.h"

using kavro::test::LabelDevice;
using kavro::test::Options;

TEST(SmallPages, EveryFormAndOptionStaysInsideItsBuffers) {
  std::mt19937 rng(7);
  const uint64_t baseline = kavro::host::MemoryStats().live_blocks;
  for (short orientation : {1, 2})
    for (int form = 0; form < 4; ++form)
      for (int options = 0; options < 4; ++options)
        for (int width = 1; width <= 20; ++width)
          for (int length = 1; length <= 20; ++length) {
            SCOPED_TRACE(testing::Message() << "orientation " << orientation << " form " << form << " options "
                                            << options << " " << width << "x" << length);
            Options o;
            o.width = width, o.length = length, o.orientation = orientation;
            o.binary = form & 2, o.compress = form & 1, o.crop = options & 1, o.delta = options & 2;
            LabelDevice d(o);
            const LONG pageWidth = d.so.sizlBitmap.cx, pageHeight = d.so.sizlBitmap.cy;
            ASSERT_TRUE(DrvStartDoc(&d.so, nullptr, 1));
            for (int page = 0; page < 2; ++page) {
              ASSERT_TRUE(DrvStartPage(&d.so));
              for (int dot = 0; dot < 3; ++dot)
                d.Black(static_cast<int>(rng() % pageWidth), static_cast<int>(rng() % pageHeight));
              ASSERT_TRUE(DrvSendPage(&d.so));
            }
            ASSERT_TRUE(DrvEndDoc(&d.so, 0));
            ASSERT_EQ(d.pieces().back(), "^XA^MCY^LRN^XZ\r\n");
          }
  EXPECT_EQ(kavro::host::MemoryStats().live_blocks, baseline);
}
