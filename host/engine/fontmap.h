// The stand-in engine's font mapper for device faces: what an engine asks a
// printer driver about its own fonts before it lays text out in them.
//
// The mapper reaches the driver only through the three query entries it is
// handed, so it can serve a loaded driver module as well as one linked in.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ddi_font.h"
#include "fontobj.h"

namespace kavro::host {

struct FontQueries {
  PFN_DrvQueryFont pfnQueryFont = nullptr;
  PFN_DrvQueryFontTree pfnQueryFontTree = nullptr;
  PFN_DrvQueryFontData pfnQueryFontData = nullptr;
};

// The font queries in a driver's function table; those it lacks stay null.
FontQueries FontQueriesFrom(const DRVENABLEDATA& ded);

// What the driver's face records carry after their metrics: a block in the
// record's last 56 bytes (by its size, cjThis) that names the printer command
// of the face and, for barcodes, its bar sizes. The mapper reads the fields
// below; the rest is the driver's.
struct DeviceFaceParams {
  char tag[16];          // "FontParam", NUL-padded, when the block is there
  SHORT face_index;
  SHORT bar_width;       // narrow bar in dots; 0 for text faces
  SHORT bar_ratio;       // wide-to-narrow ratio; 0 for text faces and POSTNET
  SHORT font_id;
  SHORT command_letter;  // ASCII letter of the font or barcode command; 0: never printed
  SHORT human_readable;  // low byte 'Y' or 'N' for barcodes, 0 for text faces
  SHORT postnet_height;  // POSTNET bar height in dots, else 0
  SHORT cell_height, cell_width, cell_ascent;
  BYTE reserved[20];
};
static_assert(sizeof(DeviceFaceParams) == 56);

// The parameter block of a face record; null when the record has none.
const DeviceFaceParams* FaceParamsOf(const IFIMETRICS* pifi);

// What a device face prints: text in one of the printer's fonts, or a barcode.
enum class FaceKind : BYTE { Bitmap, OcrB, OcrA, Symbol, Scalable, Code39, Code128, Ean13, UpcA, Postnet };

// The kind of a face record: barcodes by their command letter, text faces by
// their letter or, for the scalable face, by its arbitrary transforms. A
// record without a parameter block is a bitmap face.
FaceKind FaceKindOf(const IFIMETRICS* pifi);

// One face of the device, as the driver described it.
struct DeviceFace {
  ULONG iFace = 0;  // 1 to the number of faces
  IFIMETRICS* pifi = nullptr;
  std::u16string name;  // the face name the record points at
  FaceKind kind = FaceKind::Bitmap;
};

class DeviceFontMapper {
 public:
  DeviceFontMapper(FontQueries queries, DHPDEV dhpdev) : q_(queries), dhpdev_(dhpdev) {}

  // The device's faces in face-index order; asked for once.
  const std::vector<DeviceFace>& Faces();

  // The glyph set every face maps its characters through.
  const FD_GLYPHSET* GlyphSet();

  // The face of this name for a text height in device pixels, realised: the
  // size whose em is the largest not above the height, else the smallest;
  // the scalable face (one record) scaled to the height. Names match as
  // SameFaceName says. Null when the device has no face of that name.
  // degrees turns the baseline.
  std::unique_ptr<RealizedFont> Realize(std::u16string_view face, LONG height_px, double degrees = 0);

  // The realised face's device metrics; nothing when the driver refuses.
  std::optional<FD_DEVICEMETRICS> Extents(RealizedFont& font);
  // One glyph's advance and ink extent; nothing when the driver refuses.
  std::optional<GLYPHDATA> Glyph(RealizedFont& font, HGLYPH hg);
  // Advances (FIX) of a string of code page 850 bytes, one glyph per byte.
  std::vector<FIX> Advances(RealizedFont& font, std::string_view text);

 private:
  FontQueries q_;
  DHPDEV dhpdev_;
  bool listed_ = false;
  std::vector<DeviceFace> faces_;
  std::vector<std::u16string> keys_;  // the faces' names as SameFaceName compares them
  ULONG next_uniq_ = 1;
};

// Whether a face name as an application spells it names a device face:
// ASCII letters match in either case, and any run of blanks (spaces, tabs)
// matches any other run, blanks at either end being ignored. "kavro  font d"
// names "Kavro Font D", and "Kavro Scalable" the face listed with two spaces.
bool SameFaceName(std::u16string_view asked, std::u16string_view listed);

// One row of a device's face list.
struct DeviceFaceRow {
  ULONG face_index = 0;
  std::string name;  // the face name, in ASCII
  LONG em = 0, ascent = 0, descent = 0, avg_width = 0;  // device dots
  bool barcode = false;
  LONG bar_width = 0, bar_ratio = 0, bar_height = 0;  // barcodes only
};

// The face list of an enabled device (the font queries as above).
std::vector<DeviceFaceRow> ListDeviceFaces(FontQueries queries, DHPDEV dhpdev);

}  // namespace kavro::host
