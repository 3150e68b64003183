// Archive container: one member with a level-1 header around the lh5 stream.
//
// Layout, all numbers little-endian, n the name length, H = 25 + n:
//
//   0      H, the header size counted from offset 2
//   1      checksum: sum of bytes 2 .. H + 1, modulo 256
//   2      method "-lh5-"              7   compressed size S
//   11     original size               15  time stamp, 0
//   19     attribute 0x20              20  header level 1
//   21     n, then the name (no terminator)
//   22+n   CRC-16 of the original bytes
//   24+n   system identifier 0x20      25+n  next extended header size, 0
//   27+n   the S bytes of the compressed stream
//   27+n+S end-of-archive byte 0
//
// The sizes are only known after compressing, so a provisional header
// reserves its H + 2 bytes first and the final one is written over it. The
// header goes through the CRC-taking writer, which also runs its bytes into
// `crc`; that never reaches the archive, because `crc` is cleared after the
// provisional header and taken into `file_crc` before the final one.
//
// All state lives in one ArArchive obtained from the engine for the call, so
// compressions for different devices can run at the same time.
#include "archive/archive.h"

#include <new>

#include "engine/engine.h"

namespace kavro {
namespace {

constexpr char kMethod[] = "-lh5-";
constexpr int kMethodBytes = 5;
constexpr int kNameOffset = 20;  // in header[], after the name-length byte

// The value's low `count` bytes, least significant first, at header[index].
void put_to_header(ArArchive& a, int index, int count, ULONG value) {
  for (int i = 0; i < count; ++i) {
    a.header[index + i] = static_cast<BYTE>(value);
    value >>= 8;
  }
}

BYTE calc_headersum(const ArArchive& a) {
  unsigned sum = 0;
  for (int i = 0; i < a.headersize; ++i) sum += a.header[i];
  return static_cast<BYTE>(sum);
}

// H, the checksum and the H header bytes at the current output position.
void write_header(ArArchive& a) {
  _putc(a.headersize, a.stream);
  put_to_header(a, a.headersize - 5, 2, a.file_crc);
  _putc(calc_headersum(a), a.stream);
  _fwrite_crc(a.header, a.headersize, a.stream);
}

}  // namespace

int add(ArArchive& a) {
  ArStream& s = a.stream;
  const BYTE name_len = _strlen(reinterpret_cast<const char*>(&a.header[kNameOffset]));
  a.header[kNameOffset - 1] = name_len;
  a.headersize = static_cast<BYTE>(name_len + kHeaderFixedBytes);
  _memcpy(a.header, kMethod, kMethodBytes);
  write_header(a);  // provisional: reserves the space

  s.compsize = s.origsize = 0;
  s.unpackable = 0;
  s.crc = 0;
  encode(a.encoder);
  if (s.WriteERROR || s.unpackable) {
    release_memory(a.encoder);
    return 0;
  }

  a.file_crc = s.crc;
  put_to_header(a, 5, 4, s.compsize);
  put_to_header(a, 9, 4, s.origsize);
  constexpr BYTE kStampAttrLevel[] = {0, 0, 0, 0, 0x20, 0x01};  // time stamp, attribute, level
  _memcpy(&a.header[13], kStampAttrLevel, sizeof kStampAttrLevel);
  constexpr BYTE kSystemExtSize[] = {0x20, 0, 0};  // system identifier, no extended header
  _memcpy(&a.header[a.headersize - 3], kSystemExtSize, sizeof kSystemExtSize);

  const LONG end_of_stream = s.IdxMemOut;
  s.IdxMemOut = 0;
  write_header(a);  // final, over the provisional one
  s.IdxMemOut = end_of_stream;

  const bool stored = _putc(0, s) != -1;  // end of archive
  release_memory(a.encoder);
  return stored ? 1 : 0;
}

ULONG ARCompression(BYTE* pOutput, LONG cbOutput, const BYTE* pInput, LONG cbInput, ULONG* pcbCompressed,
                    const char* pszName) {
  *pcbCompressed = 0;
  if (!pInput) return 0;
  void* pMem = AllocMem(sizeof(ArArchive));
  if (!pMem) return 0;
  ArArchive* pArc = ::new (pMem) ArArchive();  // value-initialised: all zero
  ArStream& s = pArc->stream;
  s.pMemOut = pOutput;
  s.MemOutSize = cbOutput;
  s.pMemIn = pInput;
  s.MemInSize = cbInput;
  pArc->encoder.pStream = &s;
  _strcpy(reinterpret_cast<char*>(&pArc->header[kNameOffset]), pszName);

  ULONG result = 0;
  if (add(*pArc)) {
    result = s.compsize;
    *pcbCompressed = result;
  }
  FreeMem(pArc);
  return result;
}

}  // namespace kavro
