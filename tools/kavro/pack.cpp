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

constexpr char kHead[] =
    "usage: kavro pack [options] INPUT OUTPUT\n"
    "Writes INPUT (- for standard input) as a one-member lh5 archive, packed as\n"
    "the driver packs a graphic field, to OUTPUT (- for standard output).\n";

// Inputs larger than this are refused (the compressor counts in 32 bits).
constexpr size_t kMaxPackBytes = size_t{256} << 20;

}  // namespace

int Pack(std::span<char* const> args) {
  const CommandOptions opt = ParseCommandLine(kPack, args);
  if (opt.help) {
    std::fputs(HelpText(kPack, kHead).c_str(), stdout);
    return 0;
  }
  const std::vector<std::string>& operands = opt.operands;
  if (operands.size() != 2) throw Usage("pack", "expected INPUT and OUTPUT (try '" + HelpHint(kPack) + "')");
  const std::string input = ReadInput(operands[0], kMaxPackBytes);
  const std::string in_name = operands[0] == "-" ? "stdin" : operands[0];
  // A result that shrinks fits in the input's size plus the header.
  std::vector<BYTE> archive(input.size() + kavro::kHeaderBytes + 3);
  ULONG stream_bytes = 0;
  kavro::ARCompression(archive.data(), static_cast<LONG>(archive.size()),
                       reinterpret_cast<const BYTE*>(input.data()), static_cast<LONG>(input.size()), &stream_bytes,
                       opt.member_name.c_str());
  if (stream_bytes == 0) throw Error(in_name, "the data does not shrink when packed; nothing written");
  const size_t total = stream_bytes + archive[0] + 3;  // header size H is the first byte
  Output out(operands[1]);
  out.Write({archive.data(), total});
  out.Commit();
  return 0;
}

}  // namespace kavro::cli
