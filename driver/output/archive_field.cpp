// The archive-compressed binary field: the label's image packed into a
// one-member lh5 archive that the printer unpacks.
//
// The archive is built in the device's output buffer, which always has room
// for the 2 x cjBits bytes offered to the compressor and one more. The count
// in the command leaves out the archive's final zero byte, which is sent all
// the same. Nothing is written unless the archive was made, so a failed
// attempt leaves the plain binary field to follow cleanly.
#include "archive/archive.h"
#include "output/graphic.h"
#include "output/label.h"

namespace kavro {
namespace {

constexpr LONG kSmallestArchivedImage = 81;  // bytes; smaller images go uncompressed
constexpr char kMemberName[] = "TMP.AR";

}  // namespace

BOOL SendArchiveField(DeviceInfo* pDev, SURFOBJ* pso, const BYTE* data, LONG n, LONG w, LONG x, LONG y) {
  if (n < kSmallestArchivedImage || !pDev->pOutput) return FALSE;
  ULONG cbStream = 0;  // S
  ARCompression(pDev->pOutput, static_cast<LONG>(2 * pso->cjBits), data, n, &cbStream, kMemberName);
  if (cbStream == 0) return FALSE;
  const LONG cbHeader = pDev->pOutput[0];  // H
  const LONG cbArchive = static_cast<LONG>(cbStream) + cbHeader + 3;

  Comment(pDev, kpl::kFxCompressed);
  WriteGraphicCommand(pDev, kpl::kArchiveField, cbArchive - 1, n, w, x, y);
  WriteBytes(pDev->hPrinter, pDev->pOutput, static_cast<size_t>(cbArchive));
  return TRUE;
}

}  // namespace kavro
