// kavro fonts: the printer faces the driver offers at a resolution.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli.h"
#include "commands.h"
#include "fontmap.h"
#include "runner.h"
#include "settings.h"

namespace kavro::cli {
namespace {

constexpr char kHead[] =
    "usage: kavro fonts [options]\n"
    "Lists the printer faces offered at a resolution, in face-index order:\n"
    "index, name, em height, ascent, descent, average width, and for barcodes\n"
    "bar width, ratio and bar height (all in dots).\n";

}  // namespace

// Parses the options, opens a device context on the driver with the resolved settings, copies out
// its face rows, then prints them as JSON or text. Help returns before any driver is looked for,
// and failures leave as exceptions, so the only return value is 0.
int Fonts(std::span<char* const> args) {
  const CommandOptions opt = ParseCommandLine(kFonts, args);
  if (opt.help) {
    std::fputs(HelpText(kFonts, kHead).c_str(), stdout);
    return 0;
  }
  if (!opt.operands.empty()) throw Usage("fonts", "unexpected argument '" + opt.operands.front() + "'");

  host::LabelSettings settings = Resolve(opt.settings, std::nullopt);
  if (opt.dpi) {
    // The driver keeps a print quality of its own only when it trusts the
    // public paper fields, which a "Label Stock" form makes it do.
    settings.form_name = u"Label Stock";
    // Both fields have to be set before the device context below is built from these settings;
    // without a dpi option they stay as resolved.
    settings.print_quality = static_cast<int16_t>(opt.dpi);
  }
  const std::string module_path = FindModule();
  // Declared outside the try block because the rows are printed after the device, sink and driver
  // are gone; those are destroyed in reverse order, the device first.
  std::vector<host::DeviceFaceRow> rows;
  try {
    const host::DriverModule driver(module_path);
    host::CountingSink sink;
    const host::DeviceContext device(driver, settings, sink);
    rows = host::ListDeviceFaces(host::FontQueriesFrom(driver.enable_data()), device.dhpdev());
  } catch (const host::DriverError& e) {
    throw Error(module_path, e.what());
  }

  if (opt.json) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& r : rows) {
      nlohmann::ordered_json face = {{"index", r.face_index}, {"name", r.name},       {"em", r.em},
                                     {"ascent", r.ascent},    {"descent", r.descent}, {"avg_width", r.avg_width}};
      // Other faces get null here, so each JSON object has the same nine keys, whereas a text line
      // has nine fields for a barcode and six otherwise.
      face["bar_width"] = r.barcode ? nlohmann::ordered_json(r.bar_width) : nullptr;
      face["bar_ratio"] = r.barcode ? nlohmann::ordered_json(r.bar_ratio) : nullptr;
      face["bar_height"] = r.barcode ? nlohmann::ordered_json(r.bar_height) : nullptr;
      list.push_back(std::move(face));
    }
    std::puts(list.dump(1).c_str());
  } else {
    // Tab-separated, as names hold blanks.
    for (const auto& r : rows) {
      std::printf("%lu\t%s\t%ld\t%ld\t%ld\t%ld", static_cast<unsigned long>(r.face_index), r.name.c_str(),
                  static_cast<long>(r.em), static_cast<long>(r.ascent), static_cast<long>(r.descent),
                  static_cast<long>(r.avg_width));
      if (r.barcode)
        std::printf("\t%ld\t%ld\t%ld", static_cast<long>(r.bar_width), static_cast<long>(r.bar_ratio),
                    static_cast<long>(r.bar_height));
      std::putchar('\n');
    }
  }
  // Output is buffered, so a full disk may show only at the flush; ferror also catches a write
  // that failed earlier.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) throw Error("stdout", "write failed");
  return 0;
}

}  // namespace kavro::cli
