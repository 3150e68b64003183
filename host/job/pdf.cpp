// PDF pages through poppler. Poppler reports problems through one callback
// for the whole process; they are gathered while a call on a document runs,
// so that the first can explain a failure, and never reach standard error
// themselves.
#include "pdf.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace kavro::host {
namespace {

[[noreturn]] void Fail(const std::string& name, const std::string& what) {
  throw std::runtime_error(name + ": " + what);
}

// Poppler's messages while the current thread calls it, or nowhere.
thread_local std::vector<std::string>* t_messages = nullptr;

void OnPopplerMessage(const std::string& message, void*) {
  if (t_messages && t_messages->size() < 8) t_messages->push_back(message);
}

// Gathers poppler's messages for its lifetime.
class Messages {
 public:
  Messages() {
    static std::once_flag once;
    std::call_once(once, [] { poppler::set_debug_error_function(OnPopplerMessage, nullptr); });
    t_messages = &list_;
  }
  ~Messages() { t_messages = nullptr; }
  Messages(const Messages&) = delete;
  Messages& operator=(const Messages&) = delete;
  // The first message, "" when there was none.
  std::string First() const {
    if (list_.empty()) return "";
    std::string m = list_.front();
    if (m.starts_with("error: ")) m.erase(0, 7);
    return m;
  }
  bool empty() const { return list_.empty(); }
  // " (the first message)", or nothing.
  std::string Why() const { return list_.empty() ? "" : " (" + First() + ")"; }

 private:
  std::vector<std::string> list_;
};

}  // namespace

bool IsPdf(std::string_view bytes) { return bytes.starts_with("%PDF-"); }

namespace {
RenderHook g_render_hook = nullptr;
}  // namespace

void SetRenderHook(RenderHook hook) { g_render_hook = hook; }

struct PdfDocument::Impl {
  std::unique_ptr<poppler::document> doc;
  std::vector<std::unique_ptr<poppler::page>> pages;
  std::vector<PageSize> sizes;
};

namespace {

// Opens a document and its pages, reading their sizes; `messages` gathers
// what poppler says meanwhile.
std::unique_ptr<PdfDocument::Impl> Load(const ImageInput& input, const Messages& messages) {
  auto impl = std::make_unique<PdfDocument::Impl>();
  if (input.bytes) {
    // Poppler reads the bytes where they are; `input` keeps them alive.
    if (input.bytes->size() > size_t(INT32_MAX)) Fail(input.name, "PDF too large");
    impl->doc.reset(poppler::document::load_from_raw_data(input.bytes->data(), int(input.bytes->size())));
  } else {
    impl->doc.reset(poppler::document::load_from_file(input.path));
  }
  if (!impl->doc) Fail(input.name, "not a readable PDF" + messages.Why());
  if (impl->doc->is_locked()) Fail(input.name, "the PDF is locked by a password");
  const int count = impl->doc->pages();
  if (count <= 0) Fail(input.name, "the PDF has no pages");
  for (int i = 0; i < count; ++i) {
    std::unique_ptr<poppler::page> page(impl->doc->create_page(i));
    const std::string which = "page " + std::to_string(i + 1);
    if (!page) Fail(input.name, which + " cannot be read" + messages.Why());
    const poppler::rectf box = page->page_rect(poppler::crop_box);
    PdfDocument::PageSize size{std::abs(box.width()), std::abs(box.height())};
    if (!(size.width >= 1 && size.height >= 1 && size.width < 1e6 && size.height < 1e6))
      Fail(input.name, which + " has no usable size");
    const auto turn = page->orientation();
    if (turn == poppler::page::landscape || turn == poppler::page::seascape) std::swap(size.width, size.height);
    impl->sizes.push_back(size);
    impl->pages.push_back(std::move(page));
  }
  return impl;
}

}  // namespace

PdfDocument::PdfDocument(ImageInput input, std::vector<PageSize> pages, std::string repaired)
    : input_(std::move(input)), pages_(std::move(pages)), repaired_(std::move(repaired)) {}

PdfDocument::~PdfDocument() = default;

std::shared_ptr<PdfDocument> PdfDocument::Open(const ImageInput& input) {
  // Closed again once its pages are known: a job of many PDFs holds one open
  // at a time, as it prints.
  Messages messages;
  std::unique_ptr<Impl> impl = Load(input, messages);
  return std::shared_ptr<PdfDocument>(new PdfDocument(input, std::move(impl->sizes), messages.First()));
}

GreyImage PdfDocument::Render(size_t index, double xres, double yres, int32_t width, int32_t height) const {
  const std::string which = "page " + std::to_string(index + 1);
  if (index >= pages_.size()) Fail(input_.name, which + " is not in the PDF");
  if (!open_) {
    // Opened again for the pages that follow; what it said when it was
    // checked was a warning then.
    std::string why;
    try {
      Messages messages;
      open_ = Load(input_, messages);
    } catch (const std::runtime_error& e) {
      std::string what = e.what();
      if (what.starts_with(input_.name + ": ")) what.erase(0, input_.name.size() + 2);
      why = " (" + what + ")";
    }
    const auto same = [&] {
      for (size_t i = 0; i < pages_.size(); ++i)
        if (open_->sizes[i].width != pages_[i].width || open_->sizes[i].height != pages_[i].height) return false;
      return true;
    };
    if (!open_ || open_->sizes.size() != pages_.size() || !same()) {
      open_.reset();
      Fail(input_.name, which + ": the PDF changed while the job was printing" + why);
    }
  }
  Messages messages;
  poppler::page_renderer renderer;
  renderer.set_image_format(poppler::image::format_gray8);
  renderer.set_render_hints(0);  // no anti-aliasing: an edge is on a dot or off it
  renderer.set_paper_color(0xFFFFFFFF);
  if (g_render_hook) g_render_hook(input_.name + ": " + which, true);
  const poppler::image image = renderer.render_page(open_->pages[index].get(), xres, yres, 0, 0, width, height);
  if (g_render_hook) g_render_hook(input_.name + ": " + which, false);
  // The last page closes the document (pages print in order; a page drawn
  // again opens it again).
  if (index + 1 == pages_.size()) open_.reset();
  // Poppler draws what it can of a page whose content it cannot read whole;
  // any complaint of it while drawing fails the page, as the label would
  // otherwise print with something missing.
  if (!messages.empty() || !image.is_valid() || image.format() != poppler::image::format_gray8 ||
      image.width() != width || image.height() != height)
    Fail(input_.name, which + " cannot be rendered" + messages.Why());
  GreyImage grey;
  grey.width = width;
  grey.height = height;
  grey.luma.resize(size_t(width) * size_t(height));
  const char* rows = image.const_data();
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(&grey.luma[size_t(y) * size_t(width)], rows + size_t(y) * size_t(image.bytes_per_row()),
                size_t(width));
  return grey;
}

std::shared_ptr<const PictureSource> PdfPagePicture(std::shared_ptr<const PdfDocument> pdf, size_t index,
                                                    double xres, double yres, int32_t width, int32_t height,
                                                    int cell) {
  return std::make_shared<const MadePicture>(width, height, [pdf = std::move(pdf), index, xres, yres, width, height,
                                                             cell] {
    return Halftone(pdf->Render(index, xres, yres, width, height), cell);
  });
}

namespace {

// A page picture whose top left part alone is made (rendered), the rest white.
class ShownPart : public PictureSource {
 public:
  ShownPart(int32_t width, int32_t height, std::shared_ptr<const PictureSource> part)
      : PictureSource(width, height), part_(std::move(part)) {}

  void ReadRows(const RowsFn& rows) const override {
    const size_t row_bytes = (size_t(width()) + 7) / 8, part_bytes = (size_t(part_->width()) + 7) / 8;
    constexpr int32_t kBand = 64;
    std::vector<uint8_t> band(row_bytes * kBand, 0);
    int32_t y = 0;
    part_->ReadRows([&](const uint8_t* part_rows, int32_t count) {
      for (int32_t done = 0; done < count;) {
        const int32_t n = std::min(kBand, count - done);
        std::fill(band.begin(), band.end(), 0);
        for (int32_t r = 0; r < n; ++r)
          std::memcpy(&band[size_t(r) * row_bytes], part_rows + size_t(done + r) * part_bytes, part_bytes);
        rows(band.data(), n);
        done += n;
        y += n;
      }
    });
    std::fill(band.begin(), band.end(), 0);
    for (; y < height(); y += kBand) rows(band.data(), std::min(kBand, height() - y));
  }

 private:
  std::shared_ptr<const PictureSource> part_;
};

}  // namespace

std::shared_ptr<const PictureSource> PdfPagePicture(std::shared_ptr<const PdfDocument> pdf, size_t index,
                                                    double xres, double yres, int32_t width, int32_t height,
                                                    int cell, int32_t shown_width, int32_t shown_height) {
  shown_width = std::clamp(shown_width, 1, width);
  shown_height = std::clamp(shown_height, 1, height);
  if (shown_width == width && shown_height == height)
    return PdfPagePicture(std::move(pdf), index, xres, yres, width, height, cell);
  return std::make_shared<const ShownPart>(
      width, height, PdfPagePicture(std::move(pdf), index, xres, yres, shown_width, shown_height, cell));
}

}  // namespace kavro::host
