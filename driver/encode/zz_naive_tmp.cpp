// Straightforward byte-wise encoders, written from their definitions; the
// optimised encoders take their place.
#include <cstring>
#include "encode/encode.h"
static const char Small[] = "GHIJKLMNOPQRSTUVWXY";
static const char Large[] = "ghijklmnopqrstuvwxy";
char* kltoa(LONG v, char* psz, INT radix) {
  if (radix != 10 && radix != 16) return nullptr;
  char s[32]; int i = 32;
  // Digits come lowest first, so they fill s from its end; the do-while still gives 0 one digit.
  do { int d = v % radix; s[--i] = char(d < 10 ? '0' + d : 'A' + d - 10); v /= radix; } while (v);
  std::memcpy(psz, s + i, 32 - i); psz[32 - i] = 0; return psz;
}
void SetupPrefix(LONG w, LONG h, char* p) {
  char n[12]; std::strcpy(p, "~DGTMP,"); std::strcat(p, kltoa(w * h, n, 10)); std::strcat(p, ",");
  std::strcat(p, kltoa(w, n, 10)); std::strcat(p, ",\n");
}
// Both out and prev need L + 1 bytes for the NUL. The row's last character is left out of the run
// search.
void Compression(char* out, const char* row, char* prev, LONG L) {
  if (std::memcmp(row, prev, L) == 0) { std::strcpy(out, ":\n"); return; }
  std::memcpy(prev, row, L); prev[L] = 0; std::memcpy(out, row, L); out[L] = 0;
  LONG n = L - 1; if (n <= 0) return;
  char d = row[n - 1]; char fill;
  if (d == '0') fill = ','; else if (d == 'F') fill = '!'; else return;
  LONG s = n - 1; while (s > 0 && row[s - 1] == d) --s;
  LONG r = n - s; if (r == 1 || n == 2) return;
  // An odd run keeps one digit, so fill replaces an even number: "12000" plus a final character
  // becomes "120,\n".
  LONG o = s; if (r & 1) out[o++] = d; out[o++] = fill; out[o++] = '\n'; out[o] = 0;
}
void ADCompression(char* out, const char* in, LONG L) {
  if (L < 3) { std::memcpy(out, in, L); out[L] = 0; return; }
  LONG i = 0, o = 0;
  while (i < L) { char c = in[i]; LONG k = 1; while (i + k < L && in[i + k] == c && k < 399) ++k;
    // The cap of 399 keeps both indexes within 0 to 18. A run of 45 F's gives "hKF", one of 40
    // just "hF".
    if (k >= 2) { if (k / 20) out[o++] = Large[k / 20 - 1]; if (k % 20) out[o++] = Small[k % 20 - 1]; }
    out[o++] = c; i += k; }
  out[o] = 0;
}
// Each row takes 2 * w + 2 characters, its newline and NUL included.
void HexRows(char* out, const BYTE* d, LONG w, LONG h) {
  char n[10];
  for (LONG r = 0; r < h; ++r) { for (LONG c = 0; c < w; ++c) { BYTE b = d[r * w + c];
    *out++ = *kltoa(b >> 4, n, 16); *out++ = *kltoa(b & 15, n, 16); } *out++ = '\n'; *out++ = 0; }
}
// Turns the bitmap a quarter counterclockwise into 8 * w rows of R / 8 bytes; rows past the last
// multiple of 8 are dropped. Clearing comes first because bits are only ORed in.
void kRotateBitmap(BYTE* dst, const BYTE* src, LONG w, LONG rows) {
  LONG R = rows / 8 * 8; kavro::_clrmem(dst, R * w);
  for (LONG i = 0; i < R; ++i) for (LONG j = 0; j < w; ++j) { BYTE b = src[i * w + (w - 1 - j)];
    for (int bit = 0; bit < 8; ++bit) if (b >> bit & 1) dst[(8 * j + bit) * (R / 8) + i / 8] |= BYTE(0x80 >> (i % 8)); }
}
namespace kavro { void _clrmem(void* p, LONG cb) { if (cb > 0) std::memset(p, 0, cb); } }
