// In-memory streams of one compression: see stream.h.
#include "archive/stream.h"

#include <cstring>

#include "archive/crc16.h"

namespace kavro {

LONG _fwrite(const void* p, LONG size, LONG count, ArStream& s) {
  s.WriteERROR = 0;
  // A write that only partly fits leaves WriteERROR at 0: with 4 bytes free, writing 10 stores 4
  // and returns 4, and the next write returns -1 with the flag set.
  if (s.IdxMemOut >= s.MemOutSize) {
    s.WriteERROR = 1;
    return -1;
  }
  const BYTE* pb = static_cast<const BYTE*>(p);
  const LONG cb = size * count;
  LONG done = 0;
  while (done < cb && s.IdxMemOut < s.MemOutSize) s.pMemOut[s.IdxMemOut++] = pb[done++];
  return done;
}

LONG _fwrite_crc(const void* p, LONG cb, ArStream& s) {
  const LONG done = _fwrite(p, 1, cb, s);
  if (done == cb) s.crc = UpdateCrc(s.crc, static_cast<const BYTE*>(p), cb);
  return done;
}

LONG _fread(void* p, LONG size, LONG count, ArStream& s) {
  if (s.IdxMemIn >= s.MemInSize) return 0;
  LONG want = size * count;
  // Positive after the check above, so the clamp keeps IdxMemIn from passing MemInSize.
  const LONG left = s.MemInSize - s.IdxMemIn;
  if (want > left) want = left;
  _memcpy(p, s.pMemIn + s.IdxMemIn, want);
  s.IdxMemIn += want;
  return want;
}

LONG _fread_crc(BYTE* p, LONG cb, ArStream& s) {
  const LONG done = _fread(p, 1, cb, s);
  // Counts done rather than cb, so a short last read adds just the bytes copied.
  s.origsize += static_cast<ULONG>(done);
  s.crc = UpdateCrc(s.crc, p, done);
  return done;
}

BYTE _strlen(const char* psz) {
  const char* p = psz;
  while (*p) ++p;
  // The cast wraps: 300 characters give 44.
  return static_cast<BYTE>(p - psz);
}

void _strcpy(char* pszDst, const char* pszSrc) {
  while ((*pszDst++ = *pszSrc++) != '\0') {
  }
}

void* _memcpy(void* pDst, const void* pSrc, LONG cb) {
  // A negative cb would become a huge size_t, hence the test.
  if (cb > 0) std::memcpy(pDst, pSrc, static_cast<size_t>(cb));  // callers never overlap
  return pDst;
}

void* _memmove(void* pDst, const void* pSrc, LONG cb) {
  // RefNextMatch's slide overlaps by kMaxMatch bytes.
  if (cb > 0) std::memmove(pDst, pSrc, static_cast<size_t>(cb));  // exact for overlapping areas
  return pDst;
}

}  // namespace kavro
