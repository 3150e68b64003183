// Numbers as KPL text: the formatter behind every numeric field of every
// command, and the download prefix that opens a hexadecimal graphic.
//
// kltoa produces its digits from the least significant end into a scratch
// area filled from its end, then copies them out most significant first, so
// that no digit count has to be known up front and the caller's buffer is
// only written once the radix is known to be valid.
#include <cstring>

#include "encode/encode.h"
#include "encode/tables.h"

namespace {

// The fixed text around the two numbers of the download prefix.
constexpr char kPrefixHead[] = "~DGTMP,";
constexpr char kPrefixTail[] = ",\n";

}  // namespace

char* kltoa(LONG value, char* psz, INT radix) {
  if (radix != 10 && radix != 16) return nullptr;
  // A negative value is written as its magnitude: there is no sign, and the
  // magnitude is taken unsigned so that the most negative value is exact.
  uint32_t v = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  const uint32_t base = static_cast<uint32_t>(radix);
  char scratch[32];
  char* p = scratch + sizeof scratch;
  do {
    *--p = kavro::kHexDigits[v % base];
    v /= base;
  } while (v != 0);
  const size_t n = static_cast<size_t>(scratch + sizeof scratch - p);
  std::memcpy(psz, p, n);
  psz[n] = '\0';
  return psz;
}

void SetupPrefix(LONG bytesPerRow, LONG rows, char* psz) {
  // The product is taken modulo 2^32, as a 32-bit multiply gives it; page
  // sizes never come near that.
  const LONG total = static_cast<LONG>(static_cast<uint32_t>(bytesPerRow) * static_cast<uint32_t>(rows));
  char* p = psz;
  std::memcpy(p, kPrefixHead, sizeof kPrefixHead - 1);
  p += sizeof kPrefixHead - 1;
  kltoa(total, p, 10);
  p += std::strlen(p);
  *p++ = ',';
  kltoa(bytesPerRow, p, 10);
  p += std::strlen(p);
  std::memcpy(p, kPrefixTail, sizeof kPrefixTail);
}
