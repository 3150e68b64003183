// kavro: the command-line face of the label driver. One program with
// subcommands; every error ends as one line "kavro: WHERE: WHAT" and a
// nonzero exit status.
#include <cstdio>
#include <exception>
#include <span>
#include <string_view>

#include "cli.h"
#include "commands.h"

namespace {

constexpr char kUsage[] =
    "usage: kavro COMMAND [options] [ARGS]\n"
    "\n"
    "  print   print page images or a job file as a label stream\n"
    "  fonts   list the printer faces offered at a resolution\n"
    "  pack    pack a file as a one-member lh5 archive\n"
    "\n"
    "'kavro COMMAND --help' describes a command; 'kavro --version' the version.\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace kavro::cli;
  const std::span<char* const> all(argv, static_cast<size_t>(argc));
  try {
    if (argc < 2) throw Usage("", "no command given (try 'kavro --help')");
    const std::string_view command = argv[1];
    const auto rest = all.subspan(2);
    if (command == "--help" || command == "-h" || command == "help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (command == "--version") {
      std::printf("kavro %s\n", KAVRO_VERSION);
      return 0;
    }
    if (command == "print") return Print(rest);
    if (command == "fonts") return Fonts(rest);
    if (command == "pack") return Pack(rest);
    throw Usage("", "unknown command '" + std::string(command) + "' (try 'kavro --help')");
  } catch (const Error& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "kavro: %s\n", e.what());
    return e.status();
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "kavro: out of memory\n");
    return kExitFailure;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kavro: %s\n", e.what());
    return kExitFailure;
  }
}
