// PDF pages as page pictures: the document opened and every page's size read
// when the job is checked, each page rendered when it is drawn.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "halftone.h"
#include "picture.h"

namespace kavro::host {

// True when the bytes start as a PDF file does.
bool IsPdf(std::string_view bytes);

// A PDF document: read through once when opened, for its pages' sizes, and
// opened again for rendering, from its first rendered page to its last. Not
// for use by several threads at once.
class PdfDocument {
 public:
  // Opens the document and reads the size of each of its pages; throws
  // std::runtime_error ("NAME: what is wrong") when it cannot be read, is
  // locked by a password or has no pages.
  static std::shared_ptr<PdfDocument> Open(const ImageInput& input);
  ~PdfDocument();
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  // The pages' sizes in points (1/72 in), as they are shown: turned when the
  // page asks to be.
  struct PageSize {
    double width = 0, height = 0;
  };
  const std::vector<PageSize>& pages() const { return pages_; }
  // The first of what poppler reported while opening a document it could
  // read all the same (a damaged cross-reference table it rebuilt, ...), ""
  // when it reported nothing.
  const std::string& repaired() const { return repaired_; }

  // Page `index` (from 0) rendered in grey levels at xres x yres dots per
  // inch, without anti-aliasing so that edges stay whole dots: its top left
  // width x height dots, white beyond the page. Throws std::runtime_error
  // when it cannot be rendered whole: poppler cannot make the image, or
  // reports a fault in what the page draws.
  GreyImage Render(size_t index, double xres, double yres, int32_t width, int32_t height) const;

  struct Impl;  // the open document, in pdf.cpp

 private:
  PdfDocument(ImageInput input, std::vector<PageSize> pages, std::string repaired);

  ImageInput input_;
  std::vector<PageSize> pages_;
  std::string repaired_;
  mutable std::unique_ptr<Impl> open_;  // while its pages are rendered
};

// Told on the rendering thread as each page starts (`started`) and ends
// rendering, `page` naming it ("NAME: page N"): for a command line's watch
// on pages that render too long, as poppler cannot be stopped once it
// renders. None unless set; not for programs that render on several threads.
using RenderHook = void (*)(const std::string& page, bool started);
void SetRenderHook(RenderHook hook);

// The page picture of one PDF page: rendered at xres x yres dots per inch into
// width x height dots and halftoned with a dither cell of `cell` dots, which
// leaves black and white as they are, when its page is drawn.
std::shared_ptr<const PictureSource> PdfPagePicture(std::shared_ptr<const PdfDocument> pdf, size_t index,
                                                    double xres, double yres, int32_t width, int32_t height,
                                                    int cell);

// The same picture of which only the top left shown_width x shown_height
// dots are rendered (all that a label shows of it); the rest reads as white,
// a band at a time, so that a page far larger than the label costs the
// label's part of it.
std::shared_ptr<const PictureSource> PdfPagePicture(std::shared_ptr<const PdfDocument> pdf, size_t index,
                                                    double xres, double yres, int32_t width, int32_t height,
                                                    int cell, int32_t shown_width, int32_t shown_height);

}  // namespace kavro::host
