// A device record with what the font code reads, for the font tests.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "engine/ddi_font.h"
#include "engine/engine.h"
#include "fonts/devfont.h"
#include "fonts/entry.h"
#include "frame/frame.h"
#include "output/device.h"

namespace kavro::test {

// Resolution, the DEVINFO's cFonts and a glyph set, in a record from the
// engine's pool; DrvDisablePDEV frees it and its font records on the way out.
class FontDevice {
 public:
  FontDevice(LONG dpi, LONG dotsPerMm, ULONG cFonts = 0xFFFFFFFF)
      : dev_(static_cast<DeviceInfo*>(kavro::AllocMem(sizeof(DeviceInfo)))),
        info_(std::make_unique<DEVINFO>()) {
    std::memset(dev_, 0, sizeof *dev_);
    dev_->Signature = DEVICEINFO_SIGNATURE;
    dev_->Dpi = dpi;
    dev_->DotsPerMm = dotsPerMm;
    info_->cFonts = cFonts;
    dev_->pDevInfo = info_.get();
    dev_->pGlyphSet = &glyphs_;
  }
  ~FontDevice() { Disable(); }
  FontDevice(const FontDevice&) = delete;
  FontDevice& operator=(const FontDevice&) = delete;

  DeviceInfo* dev() { return dev_; }
  DHPDEV dhpdev() { return reinterpret_cast<DHPDEV>(dev_); }
  // The device goes away as the engine ends it.
  void Disable() {
    if (dev_) DrvDisablePDEV(dhpdev());
    dev_ = nullptr;
  }
  const FD_GLYPHSET* glyphs() const { return &glyphs_; }

  // The count query.
  LONG Count() {
    ULONG_PTR id = 0;
    return static_cast<LONG>(reinterpret_cast<ULONG_PTR>(DrvQueryFont(dhpdev(), 0, 0, &id)));
  }
  // Face i's record, null beyond the list.
  DEVFONT* Face(ULONG i) {
    ULONG_PTR id = 0;
    return reinterpret_cast<DEVFONT*>(DrvQueryFont(dhpdev(), 0, i, &id));
  }

 private:
  DeviceInfo* dev_;
  std::unique_ptr<DEVINFO> info_;
  FD_GLYPHSET glyphs_{};
};

inline std::u16string NameOf(const DEVFONT* pdf) { return std::u16string(pdf->FaceName); }

// Index of the nth face of a name in face order (1: its smallest size); 0 when absent.
inline ULONG FindFace(FontDevice& d, std::u16string_view name, int nth = 1) {
  const LONG n = d.Count();
  for (LONG i = 1; i <= n; ++i)
    if (NameOf(d.Face(i)) == name && --nth == 0) return static_cast<ULONG>(i);
  return 0;
}

inline std::string Ascii(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) out.push_back(static_cast<char>(c));
  return out;
}

}  // namespace kavro::test
