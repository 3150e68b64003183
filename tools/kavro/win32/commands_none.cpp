// The commands and pieces of kavro that a Windows build leaves out: view,
// fonts, pack and server, and the preview of `print --view` (the printer
// stand-in). Each says so in one line.
#include "cli.h"
#include "commands.h"

namespace kavro::cli {
namespace {

[[noreturn]] void Unavailable(const std::string& what) { throw Error(what, "not available in this build"); }

}  // namespace

int Fonts(std::span<char* const>) { Unavailable("fonts"); }
int Pack(std::span<char* const>) { Unavailable("pack"); }
int View(std::span<char* const>) { Unavailable("view"); }
int Server(std::span<char* const>) { Unavailable("server"); }

size_t ViewStream(std::span<const uint8_t>, const std::string&, const printer::ViewOptions&, const std::string&, bool,
                  std::FILE*) {
  Unavailable("--view");
}

void MakeFolder(const std::string&) { Unavailable("--view"); }

}  // namespace kavro::cli
