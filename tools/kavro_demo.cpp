// kavro-demo PAGE.pbm OUT.kpl: prints one page image as a label stream
// (8 dots per millimetre, run-length hexadecimal form).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "engine/engine.h"
#include "engine_host.h"
#include "output/device.h"
#include "output/entry.h"
#include "pbm.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kavro-demo PAGE.pbm OUT.kpl\n");
    return 2;
  }
  try {
    const kavro::host::Pbm img = kavro::host::ReadPbm(argv[1]);
    std::ofstream out(argv[2], std::ios::binary);
    if (!out) throw std::runtime_error(std::string(argv[2]) + ": cannot create");
    kavro::host::CallbackSink sink([&](std::span<const uint8_t> b) {
      out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    });

    KAVRODEVMODE dm{};
    dm.dm.dmSize = sizeof(DEVMODEW);
    dm.dm.dmDriverExtra = LABELSETTINGS_END - sizeof(DEVMODEW);
    dm.dm.dmOrientation = 1;
    dm.dm.dmCopies = 1;
    dm.ls.DotsPerMm = 8;
    dm.ls.LabelWidth = static_cast<int16_t>((img.width * 10 + 7) / 8);
    dm.ls.LabelLength = static_cast<int16_t>((img.height * 10 + 7) / 8);
    dm.ls.Compress = 1;
    if (!kavro::NormalizeDevmode(&dm.dm)) throw std::runtime_error("no label size");
    DeviceInfo dev{};
    kavro::CopySettings(&dev, &dm.dm);
    kavro::SetupGeometry(&dev, &dm.dm);
    dev.hPrinter = sink.handle();
    dev.Signature = DEVICEINFO_SIGNATURE;

    const LONG stride = (dev.WidthDots + 7) / 8;
    std::vector<BYTE> bits(static_cast<size_t>(stride) * dev.HeightDots);
    dev.pvSurface = bits.data();
    SURFOBJ so{};
    so.dhpdev = reinterpret_cast<DHPDEV>(&dev);
    so.sizlBitmap = {stride * 8, dev.HeightDots};
    so.lDelta = stride;
    so.cjBits = static_cast<ULONG>(bits.size());
    so.pvScan0 = so.pvBits = bits.data();

    DrvStartDoc(&so, nullptr, 1);
    DrvStartPage(&so);
    for (int y = 0; y < std::min(img.height, dev.HeightDots); ++y)
      for (int x = 0; x < std::min(img.width, dev.WidthDots); ++x)
        if (img.black(x, y)) bits[y * stride + x / 8] &= static_cast<BYTE>(~(0x80 >> (x % 8)));
    DrvSendPage(&so);
    DrvEndDoc(&so, 0);
    kavro::FreeMem(dev.pOutput);
    out.close();
    if (!out) throw std::runtime_error(std::string(argv[2]) + ": write failed");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kavro-demo: %s\n", e.what());
    return 1;
  }
  return 0;
}
