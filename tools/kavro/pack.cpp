// kavro pack: a file as the one-member lh5 archive the driver sends in a
// compressed graphic field.
#include <cstdio>
#include <vector>

#include "archive/archive.h"
#include "cli.h"
#include "commands.h"
#include "output.h"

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
  const std::string in_name = parsed.operands[0] == "-" ? "stdin" : parsed.operands[0];
  // A result that shrinks fits in the input's size plus the header.
  std::vector<BYTE> archive(input.size() + kavro::kHeaderBytes + 3);
  ULONG stream_bytes = 0;
  kavro::ARCompression(archive.data(), static_cast<LONG>(archive.size()),
                       reinterpret_cast<const BYTE*>(input.data()), static_cast<LONG>(input.size()), &stream_bytes,
                       name.c_str());
  if (stream_bytes == 0) throw Error(in_name, "the data does not shrink when packed; nothing written");
  const size_t total = stream_bytes + archive[0] + 3;  // header size H is the first byte
  Output out(parsed.operands[1]);
  out.Write({archive.data(), total});
  out.Commit();
  return 0;
}

}  // namespace kavro::cli
