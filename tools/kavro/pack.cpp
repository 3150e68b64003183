// kavro pack: a file as the one-member lh5 archive the driver sends in a
// compressed graphic field.
#include <cstdio>

#include "cli.h"
#include "commands.h"

namespace kavro::cli {
namespace {

constexpr char kUsage[] =
    "usage: kavro pack INPUT OUTPUT [--name NAME]\n"
    "Writes INPUT (- for standard input) as a one-member lh5 archive, packed as\n"
    "the driver packs a graphic field, to OUTPUT (- for standard output).\n"
    "\n"
    "  --name NAME  member name, 1 to 230 printable ASCII characters [TMP.AR]\n"
    "  --help       this text\n";

// Longest member name the archive header can hold.
constexpr size_t kMaxName = 230;
// Inputs larger than this are refused (the compressor counts in 32 bits).
constexpr size_t kMaxPackBytes = size_t{256} << 20;

}  // namespace

int Pack(std::span<char* const> args) {
  const ParsedArgs parsed = ScanArgs("pack", args, {"--name"}, {"--help"});
  std::string name = "TMP.AR";
  for (const Option& o : parsed.options) {
    if (o.name == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (o.name == "--name") {
      if (o.value.empty() || o.value.size() > kMaxName) throw Usage("--name", "a member name has 1 to 230 characters");
      for (const char c : o.value)
        if (c < 0x21 || c > 0x7E) throw Usage("--name", "a member name is printable ASCII without blanks");
      name = o.value;
    }
  }
  if (parsed.operands.size() != 2) throw Usage("pack", "expected INPUT and OUTPUT (try 'kavro pack --help')");
  const std::string input = ReadInput(parsed.operands[0], kMaxPackBytes);
  (void)input;
  throw Error("pack", "the lh5 compressor is not in this build yet");
}

}  // namespace kavro::cli
