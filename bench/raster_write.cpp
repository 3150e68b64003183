// Makes the input of bench/cli_filter.sh: a P4 page repeated as a CUPS
// raster job of PAGES pages at DPI, 1 bit black, each dot made SCALE x SCALE
// dots (3 turns a 203 dpi page into its 609 dpi twin), written with
// libcups' compressed raster writer as CUPS' own filters write it. With
// "pwg" after the scale, the same pages as 8-bit grey (0 black, 255 white)
// in a PWG raster stream, as an IPP client sends them to kavro server.
// Usage: raster_write IN.pbm OUT.ras PAGES DPI [SCALE [pwg]]
#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 5 || argc > 7) {
    std::fprintf(stderr, "usage: raster_write IN.pbm OUT.ras PAGES DPI [SCALE [pwg]]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string pbm((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  unsigned w = 0, h = 0;
  int at = 0;
  if (std::sscanf(pbm.c_str(), "P4 %u %u%n", &w, &h, &at) != 2 || w == 0 || h == 0) {
    std::fprintf(stderr, "raster_write: %s is not a P4 image\n", argv[1]);
    return 1;
  }
  const unsigned pages = unsigned(std::atoi(argv[3])), dpi = unsigned(std::atoi(argv[4]));
  const unsigned scale = argc >= 6 ? unsigned(std::atoi(argv[5])) : 1;
  const bool pwg = argc == 7 && std::string(argv[6]) == "pwg";
  const size_t src_line = (w + 7) / 8;
  const unsigned char* src = reinterpret_cast<const unsigned char*>(pbm.data()) + at + 1;

  cups_page_header2_t hdr{};
  hdr.HWResolution[0] = hdr.HWResolution[1] = dpi;
  hdr.cupsWidth = w * scale;
  hdr.cupsHeight = h * scale;
  hdr.PageSize[0] = unsigned((hdr.cupsWidth * 72 + dpi / 2) / dpi);
  hdr.PageSize[1] = unsigned((hdr.cupsHeight * 72 + dpi / 2) / dpi);
  hdr.cupsBitsPerColor = hdr.cupsBitsPerPixel = 1;
  hdr.cupsBytesPerLine = (hdr.cupsWidth + 7) / 8;
  hdr.cupsColorSpace = CUPS_CSPACE_K;
  hdr.cupsColorOrder = CUPS_ORDER_CHUNKED;
  hdr.cupsNumColors = 1;
  hdr.NumCopies = 1;
  if (pwg) {
    hdr.cupsBitsPerColor = hdr.cupsBitsPerPixel = 8;
    hdr.cupsBytesPerLine = hdr.cupsWidth;
    hdr.cupsColorSpace = CUPS_CSPACE_SW;
    hdr.cupsInteger[CUPS_RASTER_PWG_TotalPageCount] = pages;
  }
  std::vector<unsigned char> page(size_t(hdr.cupsBytesPerLine) * hdr.cupsHeight, pwg ? 255 : 0);
  for (unsigned y = 0; y < hdr.cupsHeight; ++y)
    for (unsigned x = 0; x < hdr.cupsWidth; ++x) {
      const unsigned sx = x / scale, sy = y / scale;
      if (!(src[sy * src_line + sx / 8] >> (7 - sx % 8) & 1)) continue;
      if (pwg)
        page[y * hdr.cupsBytesPerLine + x] = 0;
      else
        page[y * hdr.cupsBytesPerLine + x / 8] |= 0x80 >> (x % 8);
    }

  const int fd = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  cups_raster_t* r = fd < 0 ? nullptr : cupsRasterOpen(fd, pwg ? CUPS_RASTER_WRITE_PWG : CUPS_RASTER_WRITE_COMPRESSED);
  if (!r) {
    std::fprintf(stderr, "raster_write: cannot write %s\n", argv[2]);
    return 1;
  }
  for (unsigned p = 0; p < pages; ++p)
    if (!cupsRasterWriteHeader2(r, &hdr) || cupsRasterWritePixels(r, page.data(), unsigned(page.size())) != page.size()) {
      std::fprintf(stderr, "raster_write: write failed\n");
      return 1;
    }
  cupsRasterClose(r);
  return close(fd) == 0 ? 0 : 1;
}
