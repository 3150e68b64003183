// PDF pages in a build without poppler (Windows): a PDF is recognised and
// refused, saying why.
#include <stdexcept>

#include "pdf.h"

namespace kavro::host {

// The marker must be the very first bytes: empty or shorter input gives false, and so does a PDF
// with anything ahead of its header.
bool IsPdf(std::string_view bytes) { return bytes.starts_with("%PDF-"); }

// Empty because Open and Render both throw before they would need any parsed state.
struct PdfDocument::Impl {};

PdfDocument::PdfDocument(ImageInput input, std::vector<PageSize> pages, std::string repaired)
    : input_(std::move(input)), pages_(std::move(pages)), repaired_(std::move(repaired)) {}

PdfDocument::~PdfDocument() = default;

std::shared_ptr<PdfDocument> PdfDocument::Open(const ImageInput& input) {
  throw std::runtime_error(input.name + ": PDF pages are not available in this build");
}

// The hook is dropped, not stored, since Render here throws before drawing a page.
void SetRenderHook(RenderHook) {}

GreyImage PdfDocument::Render(size_t, double, double, int32_t, int32_t) const {
  throw std::runtime_error(input_.name + ": PDF pages are not available in this build");
}

std::shared_ptr<const PictureSource> PdfPagePicture(std::shared_ptr<const PdfDocument> pdf, size_t index, double xres,
                                                    double yres, int32_t width, int32_t height, int cell) {
  // The closure holds its own share of the document, so `pdf` stays alive as long as the closure
  // does. Render's exception surfaces wherever the closure is run.
  return std::make_shared<const MadePicture>(width, height, [pdf = std::move(pdf), index, xres, yres, width, height,
                                                             cell] {
    return Halftone(pdf->Render(index, xres, yres, width, height), cell);
  });
}

// The last two numbers are unnamed and ignored, so the picture is the same as from the overload
// without them.
std::shared_ptr<const PictureSource> PdfPagePicture(std::shared_ptr<const PdfDocument> pdf, size_t index, double xres,
                                                    double yres, int32_t width, int32_t height, int cell, int32_t,
                                                    int32_t) {
  return PdfPagePicture(std::move(pdf), index, xres, yres, width, height, cell);
}

}  // namespace kavro::host
