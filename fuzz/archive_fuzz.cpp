// libFuzzer target: random input packed by ARCompression and unpacked by the
// printer stand-in's lh5 decoder gives the input back.
//
// The first byte chooses how the data is laid out and how much room the
// archive gets; the rest is the data. Bit 0-3: the data is the rest repeated
// that many times plus one (long inputs that reach the window's slides and
// many blocks from short seeds); bits 4-5: the room is ample, exactly what a
// compressed graphic field gives (twice the data), just under the archive
// the ample room made, or a few bytes; bits 6-7: the member name. The output
// is a heap block of exactly that room, so a write past it is caught.
// Checked: an archive that is made fits its room, says its size, and unpacks
// to the input with its CRC; a compression that gives up reports 0 with
// nothing held; no work memory is left with the engine.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "archive/archive.h"
#include "fuzz_driver.h"
#include "printer/lh5.h"

namespace {

using namespace kavro;

// Packs data into room bytes; the archive (S + H + 3 bytes) or nothing.
std::vector<uint8_t> Pack(const std::vector<uint8_t>& data, LONG room, const char* name, ULONG* pSize) {
  std::unique_ptr<BYTE[]> out(new BYTE[std::max<LONG>(room, 1)]);
  ULONG count = 0xDEADBEEF;
  const ULONG size = ARCompression(out.get(), room, data.data(), static_cast<LONG>(data.size()), &count, name);
  FUZZ_CHECK(count == size);
  *pSize = size;
  if (size == 0) return {};
  const size_t total = size_t{size} + out[0] + 3;
  FUZZ_CHECK(out[0] == kHeaderFixedBytes + std::strlen(name));
  FUZZ_CHECK(total <= static_cast<size_t>(room));
  return std::vector<uint8_t>(out.get(), out.get() + total);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 1) return 0;
  const uint8_t choice = bytes[0];
  std::vector<uint8_t> data;
  for (int i = 0; i <= (choice & 15); ++i) data.insert(data.end(), bytes + 1, bytes + size);
  static const char* kNames[] = {"TMP.AR", "", "A", "LABEL-WITH-A-LONGER-NAME.BIN"};
  const char* name = kNames[choice >> 6];
  const LONG ample = static_cast<LONG>(2 * data.size() + kHeaderBytes + 64);

  ULONG packed = 0;
  const std::vector<uint8_t> archive = Pack(data, ample, name, &packed);
  fuzz::CheckNothingHeld();
  if (packed != 0) {
    // The data comes back from the printer's own decoder, CRC checked.
    const printer::Unpacked u = printer::Unpack(archive, data.size());
    if (!u.ok) std::fprintf(stderr, "unpack: %s\n", u.error.c_str());
    FUZZ_CHECK(u.ok);
    FUZZ_CHECK(u.data == data);
    FUZZ_CHECK(u.name == name);
    FUZZ_CHECK(u.consumed == archive.size());
  }

  // The same data in less room: either the same archive or nothing.
  LONG room = ample;
  switch ((choice >> 4) & 3) {
    case 0: room = static_cast<LONG>(2 * data.size()); break;
    case 1: room = static_cast<LONG>(archive.size()); break;
    case 2: room = std::max<LONG>(static_cast<LONG>(archive.size()) - 1, 0); break;
    case 3: room = static_cast<LONG>(choice & 15); break;
  }
  ULONG again = 0;
  const std::vector<uint8_t> tight = Pack(data, room, name, &again);
  fuzz::CheckNothingHeld();
  if (again != 0) FUZZ_CHECK(tight == archive);
  if (packed != 0 && static_cast<size_t>(room) >= archive.size()) FUZZ_CHECK(again == packed);
  return 0;
}
