// One-member archive of lh5-compressed bytes, built in a caller's buffer.
#pragma once

#include "archive/lh5.h"
#include "archive/stream.h"
#include "engine/ddi.h"

namespace kavro {

inline constexpr int kHeaderBytes = 256;      // room for the member header
inline constexpr int kMaxMemberName = 230;    // longest member name, so that H fits a byte
inline constexpr int kHeaderFixedBytes = 25;  // H less the name length

// Compresses cbInput bytes at pInput into a one-member archive at pOutput
// (room cbOutput bytes) under the member name pszName (NUL-terminated,
// requires at most kMaxMemberName characters). Returns the size S of the
// compressed stream, also stored at *pcbCompressed, which is set to 0 first;
// the archive is then S + H + 3 bytes, H = 25 + name length being its first
// byte. Returns 0 when the input is null, the work memory cannot be had, the
// data does not shrink, or the archive does not fit. The output past the
// archive, and all of it after a failure, is unspecified.
ULONG ARCompression(BYTE* pOutput, LONG cbOutput, const BYTE* pInput, LONG cbInput, ULONG* pcbCompressed,
                    const char* pszName);

// All state of one compression; allocated from the engine per call.
struct ArArchive {
  ArStream stream;             // input, output, CRC and counters
  Lh5Encoder encoder;          // the compressed stream's state
  BYTE header[kHeaderBytes];   // member header from its method field on
  BYTE headersize;             // H: bytes of header in use, 25 + name length
  USHORT file_crc;             // CRC-16 of the member data, as stored in the header
};

// Writes one member into the stream of `a`: header, compressed stream, final
// header, end byte. 1 on success, 0 on failure; the encoder's work areas are
// given back either way.
int add(ArArchive& a);

}  // namespace kavro
