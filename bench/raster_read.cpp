// The baseline of bench/cli_filter.sh: what reading a CUPS raster job costs
// by itself, every page header and every pixel through libcups
// (cupsRasterReadHeader2, cupsRasterReadPixels) and nothing else.
// Usage: raster_read FILE.ras
#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: raster_read FILE.ras\n");
    return 2;
  }
  const int fd = open(argv[1], O_RDONLY);
  cups_raster_t* r = fd < 0 ? nullptr : cupsRasterOpen(fd, CUPS_RASTER_READ);
  if (!r) {
    std::fprintf(stderr, "raster_read: cannot read %s\n", argv[1]);
    return 1;
  }
  cups_page_header2_t h;
  std::vector<unsigned char> page;
  unsigned pages = 0;
  while (cupsRasterReadHeader2(r, &h)) {
    page.resize(size_t(h.cupsBytesPerLine) * h.cupsHeight);
    if (cupsRasterReadPixels(r, page.data(), unsigned(page.size())) != page.size()) {
      std::fprintf(stderr, "raster_read: page %u is cut short\n", pages + 1);
      return 1;
    }
    ++pages;
  }
  cupsRasterClose(r);
  close(fd);
  return pages ? 0 : 1;
}
