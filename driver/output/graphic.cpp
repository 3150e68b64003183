// The graphic field of a label: binary, hexadecimal download, or hexadecimal
// with compressed rows (the archive form is tried first when asked for), then
// the closing sequence. The job may be cancelled between rows: the rest of the
// rows is replaced by a message and the label is closed as usual.
#include "output/graphic.h"

#include <cstring>

#include "encode/encode.h"
#include "output/label.h"

namespace kavro {
namespace {

// The first label of a difference document, and every label after it that
// goes out whole without printer fields (OpenLabel), switches the printer to
// keeping its image and printing the next label reversed into it. Without
// the difference buffers the labels go out whole, so the printer must not be
// switched: a whole label printed reversed over the one before is a wrong
// label.
void Close(const DeviceInfo* pDev, bool hex) {
  const bool firstDelta = pDev->WholeLabel && pDev->PrinterKeeps;
  const char* close = hex ? (firstDelta ? kpl::kCloseHexDelta : kpl::kCloseHex)
                          : (firstDelta ? kpl::kCloseBinaryDelta : kpl::kCloseBinary);
  WriteText(pDev->hPrinter, close);
}

// Asks the engine whether the job was cancelled; if so, says so in the stream.
bool Cancelled(const DeviceInfo* pDev, SURFOBJ* pso) {
  if (!EngCheckAbort(pso)) return false;
  WriteText(pDev->hPrinter, kpl::kAbortMessage);
  return true;
}

void WriteBinary(DeviceInfo* pDev, SURFOBJ* pso, const BYTE* data, LONG n, LONG w, LONG h, LONG x, LONG y) {
  Comment(pDev, kpl::kFxBinaryOutput);
  if (pDev->BinaryOutput && pDev->Compress && SendArchiveField(pDev, pso, data, n, w, x, y)) {
    Close(pDev, false);
    return;
  }
  Comment(pDev, kpl::kFxNonCompressed);
  WriteGraphicCommand(pDev, kpl::kBinaryField, n, n, w, x, y);
  const HANDLE hPrinter = pDev->hPrinter;
  const BYTE* row = data;
  for (LONG r = 0; r < h; ++r, row += w) {
    WriteBytes(hPrinter, row, static_cast<size_t>(w));
    if (Cancelled(pDev, pso)) [[unlikely]] break;
  }
  Close(pDev, false);
}

void WriteHex(DeviceInfo* pDev, SURFOBJ* pso, const BYTE* data, LONG w, LONG h, LONG x, LONG y) {
  Comment(pDev, kpl::kFxAsciiOutput);
  if (pDev->Compress) Comment(pDev, kpl::kFxCompression);
  char prefix[31];
  SetupPrefix(w, h, prefix);
  WriteText(pDev->hPrinter, prefix);

  const Isa isa = BestIsa();
  const HANDLE hPrinter = pDev->hPrinter;
  pDev->pTmp2[0] = '\0';
  if (pDev->Compress && w >= 8) {
    // Compressed rows straight from the bitmap: a row's text is made, in
    // pOutput, only when the row is not a repeat, and coded in place there.
    // Repeats are found on the bitmap rows, so pTmp2 is made once, at the
    // end, from the last row that was not a repeat: it then holds what
    // Compression leaves there. Nothing is allocated while the field goes out.
    char* const work = reinterpret_cast<char*>(pDev->pOutput);
    const BYTE* row = data;
    const BYTE* lastChanged = nullptr;
    for (LONG r = 0; r < h; ++r, row += w) {
      const BYTE* const prevRow = r > 0 ? row - w : nullptr;
      const size_t coded = CompressBitmapRow(isa, work, row, prevRow, size_t(w));
      if (work[0] != ':') lastChanged = row;
      WriteBytes(hPrinter, work, coded - 1);  // without its line feed
      if (Cancelled(pDev, pso)) break;
    }
    if (lastChanged != nullptr) HexRowsWith(isa, pDev->pTmp2, lastChanged, w, 1);
  } else {
    // The whole image becomes row text first; rows are then compressed one
    // at a time in the row buffers.
    HexRowsWith(isa, reinterpret_cast<char*>(pDev->pOutput), data, w, h);
    const size_t stride = 2 * static_cast<size_t>(w) + 2;
    for (LONG r = 0; r < h; ++r) {
      const char* row = reinterpret_cast<const char*>(pDev->pOutput) + r * stride;
      if (pDev->Compress) {
        // Compression and ADCompression in one pass, which also gives the
        // length of the coded row.
        const size_t coded = CompressRow(isa, pDev->pTmp3, row, pDev->pTmp2, 2 * w + 1);
        WriteBytes(hPrinter, pDev->pTmp3, coded - 1);  // without its line feed
      } else {
        WriteBytes(hPrinter, row, stride - 2);
        WriteText(hPrinter, kpl::kCrLf);
      }
      if (Cancelled(pDev, pso)) break;
    }
  }
  WriteText(pDev->hPrinter, kpl::kHexOrigin);
  WriteNumber(pDev->hPrinter, x);
  WriteText(pDev->hPrinter, kpl::kComma);
  WriteNumber(pDev->hPrinter, y);
  Close(pDev, true);
}

}  // namespace

void WriteNumber(HANDLE hPrinter, LONG value) {
  char num[11];
  WriteText(hPrinter, kltoa(value, num, 10));
}

void WriteGraphicCommand(const DeviceInfo* pDev, const char* field, LONG count, LONG n, LONG w, LONG x, LONG y) {
  char cmd[sizeof kpl::kFieldOrigin + 8 + 5 * 11 + 4];
  char* p = cmd;
  auto put = [&p](const char* s) {
    const size_t len = std::strlen(s);
    std::memcpy(p, s, len);
    p += len;
  };
  char num[11];
  put(kpl::kFieldOrigin);
  put(kltoa(x, num, 10));
  put(kpl::kComma);
  put(kltoa(y, num, 10));
  put(field);
  put(kltoa(count, num, 10));
  put(kpl::kComma);
  put(kltoa(n, num, 10));
  put(kpl::kComma);
  put(kltoa(w, num, 10));
  put(kpl::kComma);
  WriteBytes(pDev->hPrinter, cmd, static_cast<size_t>(p - cmd));
}

void WriteGraphic(DeviceInfo* pDev, SURFOBJ* pso, const BYTE* data, LONG n, LONG w, LONG h, LONG x, LONG y) {
  // The hexadecimal forms need the document's output and row buffers; a page
  // without them (a pass-through document has none) goes out as a binary field.
  const bool haveHexBuffers = pDev->pOutput && pDev->pTmp1 && pDev->pTmp2 && pDev->pTmp3;
  if (pDev->BinaryOutput || !haveHexBuffers) {
    WriteBinary(pDev, pso, data, n, w, h, x, y);
  } else {
    WriteHex(pDev, pso, data, w, h, x, y);
  }
}

}  // namespace kavro
