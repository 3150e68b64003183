// In-memory streams of one compression.
//
// The compressor was written against files; here its input is the page
// bitmap and its output the caller's buffer, so these routines stand in for
// the file calls. Reads pull bytes from pMemIn until MemInSize; writes push
// bytes into pMemOut until MemOutSize and then fail with WriteERROR set.
// IdxMemOut only moves backwards while the container rewrites its final
// header, so once the buffer has been full every later write fails and a
// stream that overflowed ends with WriteERROR set. The reading and writing
// variants with a CRC keep `crc` over the member data, and the counters
// `origsize` and `compsize` let the bit writer give up as soon as the
// compressed stream would not be shorter than the input read so far.
#pragma once

#include "engine/ddi.h"

namespace kavro {

struct ArStream {
  const BYTE* pMemIn;  // input bytes (the bitmap)
  LONG MemInSize;      // number of input bytes
  LONG IdxMemIn;       // index of the next input byte to read
  BYTE* pMemOut;       // output buffer (the archive)
  LONG MemOutSize;     // capacity of pMemOut in bytes
  LONG IdxMemOut;      // index of the next output byte to write
  LONG WriteERROR;     // nonzero when the last write found the output full
  USHORT crc;          // running CRC-16 of the bytes read (and header bytes written)
  ULONG origsize;      // input bytes read so far
  ULONG compsize;      // compressed stream bytes emitted so far
  SHORT unpackable;    // nonzero once the compression has given up
};

// Appends one byte; returns it, or -1 (WriteERROR set) when the output is full.
// Inline: the bit writer emits every byte of the compressed stream with it.
inline int _putc(int c, ArStream& s) {
  s.WriteERROR = 0;
  if (s.IdxMemOut >= s.MemOutSize) {
    s.WriteERROR = 1;
    return -1;
  }
  s.pMemOut[s.IdxMemOut++] = static_cast<BYTE>(c);
  return c & 0xFF;
}
// Appends size * count bytes, as many as fit; returns the number stored, or
// -1 (WriteERROR set) when the output was already full.
LONG _fwrite(const void* p, LONG size, LONG count, ArStream& s);
// _fwrite of cb bytes; the CRC takes them in only when all were stored.
LONG _fwrite_crc(const void* p, LONG cb, ArStream& s);
// Copies up to size * count input bytes to p; returns the number copied,
// 0 once the input is exhausted.
LONG _fread(void* p, LONG size, LONG count, ArStream& s);
// _fread of up to cb bytes, counted in origsize and taken into the CRC.
LONG _fread_crc(BYTE* p, LONG cb, ArStream& s);

// Length of a NUL-terminated text, modulo 256.
BYTE _strlen(const char* psz);
// Copies a NUL-terminated text with its terminator.
void _strcpy(char* pszDst, const char* pszSrc);
// Copies cb bytes front to back; returns pDst.
void* _memcpy(void* pDst, const void* pSrc, LONG cb);
// Moves cb bytes of possibly overlapping areas in place, with no temporary
// block, so the window slide allocates nothing. Returns pDst.
void* _memmove(void* pDst, const void* pSrc, LONG cb);

}  // namespace kavro
