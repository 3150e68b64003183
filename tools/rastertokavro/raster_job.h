// rastertokavro's pieces: the job options a CUPS queue passes, the label
// settings a raster page header asks for, and the pages read from a CUPS
// raster stream as the one-bit images the job runner draws.
#pragma once

#include <cups/raster.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pbm.h"
#include "runner.h"

namespace kavro::filter {

// Input the filter refuses; what() is "WHERE: what is wrong", printed after
// "ERROR: rastertokavro: ".
class FilterError : public std::runtime_error {
 public:
  FilterError(const std::string& where, const std::string& what) : std::runtime_error(where + ": " + what) {}
};

// The graphic forms, in the order of their names: hex, rle, binary, lh5.
enum class Form { kHex, kRle, kBinary, kLh5 };

// What the queue and the job choose, beside the page itself.
struct JobOptions {
  Form form = Form::kRle;
  bool crop = false;
  bool delta = false;
  int copies = 1;
  std::string prefix;  // at most 80 bytes
  int halftone = 7;    // pattern size for grey pages
  // A label stock in tenths of a millimetre (across, along) that pages larger
  // than it are cropped onto (the inked rectangle, label_crop.h), as a
  // carrier's label on a Letter or A4 sheet; {0, 0}: none, the page is the label.
  std::pair<int, int> crop_to_label{0, 0};
};

// The option names, as in the PPD and in `lp -o NAME=VALUE`.
inline constexpr char kFormOption[] = "KavroFormat";
inline constexpr char kCropOption[] = "KavroCrop";
inline constexpr char kDeltaOption[] = "KavroDelta";
inline constexpr char kPrefixOption[] = "KavroPrefix";
inline constexpr char kHalftoneOption[] = "KavroHalftone";
inline constexpr char kLabelOnSheetOption[] = "KavroLabelOnSheet";

// The options: the defaults of the queue's PPD (its *Default lines; none
// when ppd_text is empty), then those of the job's options string, then
// the copies of the command line ("copies" argument, 1 to 32767). Throws
// FilterError for a value no option takes.
JobOptions ReadOptions(const std::string& ppd_text, const char* options, const char* copies);

// The dots-per-millimetre class of a resolution in dots per inch (the true
// 152, 203, 304, 609 and the nominal 150, 200, 300, 600); 0 for any other.
int DotsPerMm(unsigned dpi);

// The label settings for a page: the resolution's class, the page size
// (PageSize, in points) as the label size, grown to hold the raster when
// it is a dot or two larger (or, with crop_to_label, that label stock); portrait, as the raster is the label as
// printed. Throws FilterError for a header the printer cannot print
// (`page` names the page in the message). When the label had to grow, and
// `warning` is given, it says so there.
// An enumerated field of a header as the number the stream holds: a broken
// raster may hold numbers there that no enumerator names, which must not be
// read as the enumeration.
template <typename E>
uint32_t RawField(const E& field) {
  static_assert(sizeof(E) == sizeof(uint32_t));
  uint32_t v;
  std::memcpy(&v, &field, sizeof v);
  return v;
}

host::LabelSettings SettingsFor(const cups_page_header2_t& header, const JobOptions& options, unsigned page,
                                std::string* warning = nullptr);

// Reads the pixels of the page whose header was just read: 1-bit pages as
// they are (white is 0 in the K colour space, 1 in W and SW), 8-bit pages
// as grey levels halftoned with the pattern. Throws FilterError when the
// raster ends inside the page.
host::Pbm ReadPage(cups_raster_t* raster, const cups_page_header2_t& header, int halftone, unsigned page);

// The same from the page's pixels already read (cupsBytesPerLine times
// cupsHeight bytes), for a reader that gets the page a line at a time.
host::Pbm PageFromPixels(const cups_page_header2_t& header, std::vector<uint8_t> pixels, int halftone);

// The document's name for a job's title: "Label" for none, and never one
// that would make the document a pass-through one.
std::string DocumentName(const char* title);

// Sets one option by its name (kFormOption ...) from its text; "" leaves
// it as it is. Throws FilterError for a value it does not take.
void ApplyOption(JobOptions& options, std::string_view name, const std::string& value);

}  // namespace kavro::filter
