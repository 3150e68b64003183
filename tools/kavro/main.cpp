// kavro: the command-line face of the label driver. One program with
// subcommands; every error ends as one line "kavro: WHERE: WHAT" and a
// nonzero exit status.
#include <cstdio>
#include <exception>
#include <span>
#include <string>
#include <string_view>

#include "cli.h"
#include "commands.h"

namespace {

constexpr char kHead[] =
    "usage: kavro COMMAND [options] [ARGS]\n"
    "\n"
    "  print   print page images or a job file as a label stream\n"
    "  view    show a label stream as the printer prints it, as PNG images\n"
    "  fonts   list the printer faces offered at a resolution\n"
    "  pack    pack a file as a one-member lh5 archive\n"
    "  server  run the printers as IPP Everywhere printers (PWG raster, PNG, JPEG)\n";

std::string MainHelp() {
  using namespace kavro::cli;
  return HelpText(kKavro, kHead) + "\n'kavro help COMMAND' or 'kavro COMMAND " +
         std::string(RowOf(&CommandOptions::help).alias) + "' describes a command.\n";
}

// Runs one command with its arguments.
int Run(std::string_view command, std::span<char* const> args) {
  using namespace kavro::cli;
  if (command == "print") return Print(args);
  if (command == "fonts") return Fonts(args);
  if (command == "pack") return Pack(args);
  if (command == "view") return View(args);
  if (command == "server") return Server(args);
  throw Usage("", "unknown command '" + std::string(command) + "' (try '" + HelpHint(kKavro) + "')");
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kavro::cli;
  const std::span<char* const> all(argv, static_cast<size_t>(argc));
  try {
    if (argc < 2) throw Usage("", "no command given (try '" + HelpHint(kKavro) + "')");
    const std::string_view command = argv[1];
    // The argc check above keeps argv[1] and subspan(2) in range; with argc 2 this is an empty
    // span, so a command given without arguments still runs.
    const auto rest = all.subspan(2);
    // "kavro help COMMAND" is that command's own help.
    if (command == "help" && argc == 3) {
      // Run takes mutable char pointers as argv holds them, so the option's name is copied into a
      // string that lives until the command returns. "kavro help print" thus runs Print with that
      // option as its single argument.
      std::string flag(RowOf(&CommandOptions::help).name);
      char* help[] = {flag.data()};
      return Run(argv[2], help);
    }
    // Options before any command are the program's own.
    if (command == "help" || (command.size() > 1 && command[0] == '-')) {
      // One argument at most is parsed: subspan(1, 1) leaves whatever follows a leading option
      // unread, and for "help" the span is empty, which ends in the general help. A lone "-" does
      // not get here; Run refuses it as an unknown command.
      const CommandOptions opt = ParseCommandLine(kKavro, all.subspan(1, command == "help" ? 0 : 1));
      if (opt.version && !opt.help)
        std::printf("kavro %s\n", KAVRO_VERSION);
      else
        std::fputs(MainHelp().c_str(), stdout);
      return 0;
    }
    return Run(command, rest);
  } catch (const Error& e) {
    // Pushes out what was already printed, so that it precedes the error line when both streams
    // share a destination.
    std::fflush(stdout);
    std::fprintf(stderr, "kavro: %s\n", e.what());
    return e.status();
  } catch (const std::bad_alloc&) {
    // std::bad_alloc derives from std::exception, so this handler must stand before the general
    // one.
    std::fprintf(stderr, "kavro: out of memory\n");
    return kExitFailure;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kavro: %s\n", e.what());
    return kExitFailure;
  }
}
