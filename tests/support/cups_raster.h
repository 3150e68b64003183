// Helpers of the CUPS tests: raster pages written with libcups' own raster
// writer, the filter run as CUPS runs it, and label pictures compared with
// the pages they came from.
#pragma once

#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "halftone.h"
#include "pbm.h"
#include "printer/bitmap.h"
#include "support/cli_run.h"
#include "support/printer_view.h"

namespace kavro::test {

// One raster page: its header fields and its pixels as libcups stores them.
struct RasterPage {
  unsigned dpi_x = 203, dpi_y = 203;
  unsigned bits = 1;                      // per colour and per pixel
  cups_cspace_t space = CUPS_CSPACE_K;    // K: 1 = ink; W and SW: 1 = light
  unsigned width = 0, height = 0;         // dots
  float points_w = 0, points_h = 0;       // the page size; 0: the raster's
  std::vector<uint8_t> data;              // bytes_per_line() * height
  // When nonzero, written in place of `space` and the chunked order as they
  // are: numbers that no enumerator names, as a broken raster may hold.
  uint32_t raw_space = 0, raw_order = 0;
  unsigned bytes_per_line() const { return (width * bits + 7) / 8; }
};

// A 1-bit page of a picture (1 = black), in K or, inverted, in W.
inline RasterPage OneBitPage(const host::Pbm& pbm, unsigned dpi, cups_cspace_t space = CUPS_CSPACE_K) {
  RasterPage p;
  p.dpi_x = p.dpi_y = dpi;
  p.space = space;
  p.width = unsigned(pbm.width);
  p.height = unsigned(pbm.height);
  p.data = pbm.bits;
  if (space != CUPS_CSPACE_K)
    for (uint8_t& b : p.data) b = uint8_t(~b);
  return p;
}

// An 8-bit page of grey levels (255 white), as W or, as ink, as K.
inline RasterPage GreyPage(const host::GreyImage& grey, unsigned dpi, cups_cspace_t space = CUPS_CSPACE_W) {
  RasterPage p;
  p.dpi_x = p.dpi_y = dpi;
  p.bits = 8;
  p.space = space;
  p.width = unsigned(grey.width);
  p.height = unsigned(grey.height);
  p.data = grey.luma;
  if (space == CUPS_CSPACE_K)
    for (uint8_t& v : p.data) v = uint8_t(255 - v);
  return p;
}

inline cups_page_header2_t HeaderOf(const RasterPage& p) {
  cups_page_header2_t h{};
  h.HWResolution[0] = p.dpi_x;
  h.HWResolution[1] = p.dpi_y;
  h.cupsWidth = p.width;
  h.cupsHeight = p.height;
  const float w = p.points_w > 0 ? p.points_w : float(p.width) * 72.0f / float(p.dpi_x);
  const float l = p.points_h > 0 ? p.points_h : float(p.height) * 72.0f / float(p.dpi_y);
  h.cupsPageSize[0] = w;
  h.cupsPageSize[1] = l;
  h.PageSize[0] = unsigned(w + 0.5f);
  h.PageSize[1] = unsigned(l + 0.5f);
  h.cupsBitsPerColor = h.cupsBitsPerPixel = p.bits;
  h.cupsBytesPerLine = p.bytes_per_line();
  h.cupsColorSpace = p.space;
  h.cupsColorOrder = CUPS_ORDER_CHUNKED;
  if (p.raw_space) std::memcpy(&h.cupsColorSpace, &p.raw_space, sizeof p.raw_space);
  if (p.raw_order) std::memcpy(&h.cupsColorOrder, &p.raw_order, sizeof p.raw_order);
  h.cupsNumColors = 1;
  h.NumCopies = 1;
  return h;
}

// Writes the pages as a raster stream into `path` with libcups (compressed,
// as CUPS' filters write it, unless `mode` says otherwise). The last page
// may be cut to `last_page_bytes` of pixels to make a stream that ends
// inside it.
inline void WriteRaster(const std::string& path, const std::vector<RasterPage>& pages,
                        cups_mode_t mode = CUPS_RASTER_WRITE_COMPRESSED, size_t last_page_bytes = SIZE_MAX) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  cups_raster_t* r = cupsRasterOpen(fd, mode);
  for (size_t i = 0; i < pages.size(); ++i) {
    cups_page_header2_t h = HeaderOf(pages[i]);
    cupsRasterWriteHeader2(r, &h);
    const size_t n = i + 1 == pages.size() ? std::min(last_page_bytes, pages[i].data.size()) : pages[i].data.size();
    // Whole lines only: libcups writes a line once it has all of it.
    cupsRasterWritePixels(r, const_cast<uint8_t*>(pages[i].data.data()), unsigned(n));
  }
  cupsRasterClose(r);
  close(fd);
}

// A page to recognise: a frame, bars of several widths and seeded noise.
inline host::Pbm TestPicture(int32_t w, int32_t h, uint32_t seed) {
  host::Pbm p;
  p.width = w;
  p.height = h;
  p.bits.assign(p.row_bytes() * size_t(h), 0);
  auto set = [&](int32_t x, int32_t y) { p.bits[size_t(y) * p.row_bytes() + size_t(x / 8)] |= uint8_t(0x80 >> (x % 8)); };
  std::mt19937 rng(seed);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const bool frame = x < 3 || y < 3 || x >= w - 3 || y >= h - 3;
      const bool bars = y > h / 4 && y < h / 2 && (x / (1 + x % 7 + 2)) % 2 == 0;
      const bool noise = y > h / 2 && rng() % 5 == 0;
      if (frame || bars || noise) set(x, y);
    }
  return p;
}

// Grey levels to halftone: a ramp across (reversed on odd `variant`s) and a
// disc of mid grey.
inline host::GreyImage TestGrey(int32_t w, int32_t h, int variant) {
  host::GreyImage g;
  g.width = w;
  g.height = h;
  g.luma.resize(size_t(w) * size_t(h));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const int32_t dx = x - w / 2, dy = y - h / 2;
      const bool disc = dx * dx + dy * dy < (w / 4) * (w / 4);
      g.luma[size_t(y) * size_t(w) + size_t(x)] = disc ? 128 : uint8_t((variant % 2 ? w - 1 - x : x) * 255 / (w - 1));
    }
  return g;
}

// A picture placed at the top left of a canvas of w x h dots.
inline printer::Bitmap OnCanvas(const host::Pbm& pbm, int32_t w, int32_t h) {
  printer::Bitmap b(w, h);
  for (int32_t y = 0; y < pbm.height && y < h; ++y)
    for (int32_t x = 0; x < pbm.width && x < w; ++x)
      if (pbm.black(x, y)) b.Set(x, y);
  return b;
}

// Where a label first differs from a page printed at its top left (the
// rest white), "" when it shows the page exactly.
inline std::string PageDifference(const printer::Bitmap& label, const host::Pbm& page) {
  if (label.width < page.width || label.height < page.height)
    return "the label (" + std::to_string(label.width) + " x " + std::to_string(label.height) +
           ") is smaller than the page (" + std::to_string(page.width) + " x " + std::to_string(page.height) + ")";
  return FirstDifference(label, OnCanvas(page, label.width, label.height));
}

// The filter's command line as CUPS gives it: job-id user title copies
// options [file].
inline std::vector<std::string> FilterArgs(const std::string& copies, const std::string& options,
                                           const std::string& file = "") {
  std::vector<std::string> a{"7", "tester", "label job", copies, options};
  if (!file.empty()) a.push_back(file);
  return a;
}

}  // namespace kavro::test
