// The archive-compressed binary field: the label's image packed into a
// one-member lh5 archive that the printer unpacks.
//
// The archive is built in the device's output buffer, which always has room
// for the 2 x cjBits bytes offered to the compressor and one more. The count
// in the command leaves out the archive's final zero byte, which is sent all
// the same. Nothing is written unless the archive was made, so a failed
// attempt leaves the plain binary field to follow cleanly.
#include <cstring>

#include "archive/archive.h"
#include "encode/encode.h"
#include "output/graphic.h"
#include "output/label.h"

namespace kavro {
namespace {

constexpr LONG kSmallestArchivedImage = 81;  // bytes; smaller images go uncompressed
constexpr char kMemberName[] = "TMP.AR";

// Copies a NUL-terminated text to p without its NUL; returns the end.
char* Append(char* p, const char* psz) {
  const size_t len = std::strlen(psz);
  std::memcpy(p, psz, len);
  return p + len;
}

// Appends value in decimal; returns the end.
char* AppendNumber(char* p, LONG value) {
  char num[11];
  return Append(p, kltoa(value, num, 10));
}

}  // namespace

BOOL SendArchiveField(DeviceInfo* pDev, SURFOBJ* pso, const BYTE* data, LONG n, LONG w, LONG x, LONG y) {
  if (n < kSmallestArchivedImage) return FALSE;
  ULONG cbStream = 0;  // S
  ARCompression(pDev->pOutput, static_cast<LONG>(2 * pso->cjBits), data, n, &cbStream, kMemberName);
  if (cbStream == 0) return FALSE;
  const LONG cbHeader = pDev->pOutput[0];  // H
  const LONG cbArchive = static_cast<LONG>(cbStream) + cbHeader + 3;

  Comment(pDev, kpl::kFxCompressed);
  // "^FO<x>,<y>^GFC,<S + H + 2>,<n>,<w>," in one piece.
  char cmd[sizeof kpl::kFieldOrigin + sizeof kpl::kArchiveField + 5 * 11 + 4];
  char* p = Append(cmd, kpl::kFieldOrigin);
  p = Append(AppendNumber(p, x), kpl::kComma);
  p = Append(AppendNumber(p, y), kpl::kArchiveField);
  p = Append(AppendNumber(p, cbArchive - 1), kpl::kComma);
  p = Append(AppendNumber(p, n), kpl::kComma);
  p = Append(AppendNumber(p, w), kpl::kComma);
  WriteBytes(pDev->hPrinter, cmd, static_cast<size_t>(p - cmd));
  WriteBytes(pDev->hPrinter, pDev->pOutput, static_cast<size_t>(cbArchive));
  return TRUE;
}

}  // namespace kavro
