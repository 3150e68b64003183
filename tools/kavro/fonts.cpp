// kavro fonts: the printer faces the driver offers at a resolution.
#include <cstdio>

#include "cli.h"
#include "commands.h"
#include "settings.h"

namespace kavro::cli {
namespace {

constexpr char kUsage[] =
    "usage: kavro fonts [--dpmm N] [--dpi N] [--json]\n"
    "Lists the printer faces offered at a resolution, in face-index order:\n"
    "index, name, em height, ascent, descent, average width, and for barcodes\n"
    "bar width, ratio and bar height (all in dots).\n"
    "\n"
    "  --dpmm 6|8|12|24  resolution class in dots per mm [8]\n"
    "  --dpi N           resolution in dots per inch [derived from --dpmm]\n"
    "  --json            a JSON array of objects instead of lines\n"
    "  --help            this text\n";

}  // namespace

int Fonts(std::span<char* const> args) {
  const ParsedArgs parsed = ScanArgs("fonts", args, {"--dpmm", "--dpi"}, {"--json", "--help"});
  SettingsSpec spec;
  int dpi = 0;
  bool json = false;
  for (const Option& o : parsed.options) {
    try {
      if (o.name == "--help") {
        std::fputs(kUsage, stdout);
        return 0;
      }
      if (o.name == "--dpmm") spec.dpmm = CheckDpmm(ParseInteger(o.name, o.value, 0, 255));
      if (o.name == "--dpi") dpi = static_cast<int>(ParseInteger(o.name, o.value, 1, 9999));
      if (o.name == "--json") json = true;
    } catch (const std::invalid_argument& e) {
      throw Usage(o.name, e.what());
    }
  }
  if (!parsed.operands.empty()) throw Usage("fonts", "unexpected argument '" + parsed.operands.front() + "'");
  (void)json;
  (void)dpi;
  throw Error("fonts", "the device face list is not in this build yet");
}

}  // namespace kavro::cli
