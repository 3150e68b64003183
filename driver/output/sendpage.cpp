// DrvSendPage: one label from the page the engine rendered. The page image is
// prepared in place (quarter turn, difference, crop, inversion) and handed to
// the graphic field writer.
#include <cstdlib>
#include <cstring>

#include "encode/encode.h"
#include "encode/isa.h"
#include "encode/load.h"
#include "output/entry.h"
#include "output/graphic.h"
#include "output/label.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace kavro {
namespace {

// The image being prepared: where its bytes are and how they are laid out.
struct Image {
  BYTE* data;
  LONG n;  // bytes
  LONG w;  // bytes per row
  LONG h;  // rows
  LONG x;  // left offset on the label, dots
  LONG y;  // top offset on the label, dots
};

// The byte-wise operations below run over whole words; the results are
// those of the byte-by-byte loops.
void Difference(BYTE* delta, BYTE* prev, const BYTE* data, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const uint64_t d = Load64(data + i);
    Store64(delta + i, ~(d ^ Load64(prev + i)));
    Store64(prev + i, d);
  }
  for (; i < n; ++i) {
    delta[i] = static_cast<BYTE>(~(data[i] ^ prev[i]));
    prev[i] = data[i];
  }
}

// The bytes an instruction set inverts with vectors, from the first on: 16
// (SSE2) or 32 (AVX2) at a time; returns how many bytes it did.
inline size_t InvertVectors(isa::Portable, BYTE*, size_t) { return 0; }
#if defined(__SSE2__)
inline size_t InvertVectors(isa::Sse2, BYTE* data, size_t n) {
  const __m128i ones = _mm_set1_epi8(-1);
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i* p = reinterpret_cast<__m128i*>(data + i);
    _mm_storeu_si128(p, _mm_xor_si128(_mm_loadu_si128(p), ones));
  }
  return i;
}

KAVRO_TARGET_AVX2 inline size_t InvertVectors(isa::Avx2, BYTE* data, size_t n) {
  const __m256i ones = _mm256_set1_epi8(-1);
  size_t i = 0;
  // Four vectors a turn: the loop's own steps would otherwise cost as much
  // as the work.
  for (; i + 128 <= n; i += 128) {
#pragma GCC unroll 4
    for (size_t k = 0; k < 128; k += 32) {
      __m256i* p = reinterpret_cast<__m256i*>(data + i + k);
      _mm256_storeu_si256(p, _mm256_xor_si256(_mm256_loadu_si256(p), ones));
    }
  }
  for (; i + 32 <= n; i += 32) {
    __m256i* p = reinterpret_cast<__m256i*>(data + i);
    _mm256_storeu_si256(p, _mm256_xor_si256(_mm256_loadu_si256(p), ones));
  }
  return i;
}
#endif

void Invert(BYTE* data, size_t n) {
  constexpr auto kInvert = [](auto tag, BYTE* bytes, size_t count) KAVRO_INLINE {
    return InvertVectors(tag, bytes, count);
  };
  size_t i = isa::Dispatch(BestIsa(), kInvert, data, n);
  for (; i + 8 <= n; i += 8) Store64(data + i, ~Load64(data + i));
  for (; i < n; ++i) data[i] = static_cast<BYTE>(~data[i]);
}

// First and last byte of a row that is not white (0xFF); false for a white row.
bool InkedSpan(const BYTE* row, LONG w, LONG& first, LONG& last) {
  constexpr uint64_t kWhite = ~uint64_t{0};
  LONG c = 0;
  for (; c + 8 <= w; c += 8)
    if (Load64(row + c) != kWhite) break;
  while (c < w && row[c] == 0xFF) ++c;
  if (c == w) return false;
  first = c;
  LONG e = w - 1;
  for (; e - 7 > c; e -= 8)
    if (Load64(row + e - 7) != kWhite) break;
  while (row[e] == 0xFF) --e;
  last = e;
  return true;
}

// Crops the image to the rectangle of its inked bytes.
void Crop(DeviceInfo* pDev, Image& img) {
  BYTE* pTmp = static_cast<BYTE*>(AllocMem(static_cast<size_t>(img.n)));
  if (!pTmp) return;  // the page goes out uncropped
  Comment(pDev, kpl::kFxCrop);
  std::memcpy(pTmp, img.data, static_cast<size_t>(img.n));

  LONG firstRow = -1, lastRow = -1, firstCol = img.w, lastCol = -1;
  for (LONG r = 0; r < img.h; ++r) {
    LONG f, l;
    if (!InkedSpan(pTmp + static_cast<size_t>(r) * img.w, img.w, f, l)) continue;
    if (firstRow < 0) firstRow = r;
    lastRow = r;
    if (f < firstCol) firstCol = f;
    if (l > lastCol) lastCol = l;
  }

  if (firstRow < 0) {
    // Nothing inked: one row of four white bytes at the top left. Written
    // directly, since the image may have fewer than four bytes to copy from.
    std::memset(img.data, 0xFF, 4);
    img = {img.data, 4, 4, 1, 0, 0};
  } else {
    const LONG w = lastCol - firstCol + 1;
    const LONG h = lastRow - firstRow + 1;
    for (LONG r = 0; r < h; ++r)
      std::memcpy(img.data + static_cast<size_t>(r) * w,
                  pTmp + static_cast<size_t>(firstRow + r) * img.w + firstCol, static_cast<size_t>(w));
    img = {img.data, w * h, w, h, 8 * firstCol, firstRow};
  }
  EngFreeMem(pTmp);
}

}  // namespace
}  // namespace kavro

using namespace kavro;

extern "C" BOOL DrvSendPage(SURFOBJ* pso) {
  ENGDEBUGPRINT("KAVRO: ", "DrvSendPage\n");
  DeviceInfo* pDev = reinterpret_cast<DeviceInfo*>(pso->dhpdev);
  if (!IsValidDeviceInfo(pDev)) return FALSE;
  Comment(pDev, kpl::kFxSendPage);
  if (pDev->WidthDots == 0 || pDev->Dpi == 0) return FALSE;

  // The application sent its own commands for this page; its bitmap is dropped.
  if (pDev->PassThrough) {
    pDev->PassThrough = 0;
    pDev->LabelOpen = 0;
    return TRUE;
  }

  ++pDev->PageCount;
  if (!pDev->LabelOpen) OpenLabel(pDev, pDev->PageCount == 1);

  Image img{static_cast<BYTE*>(pso->pvScan0), static_cast<LONG>(pso->cjBits), std::abs(pso->lDelta),
            pso->sizlBitmap.cy, 0, 0};

  // Landscape: turn the page a quarter anticlockwise and keep the label's
  // WidthDots rows; the first turned rows come from the spare bits at the
  // right end of the bitmap's rows. Without pOutput (a pass-through document
  // has no buffers) the page goes out unturned.
  if (pDev->Orientation == 2 && pDev->pOutput) {
    kRotateBitmap(pDev->pOutput, img.data, img.w, img.h);
    const LONG turnedRow = img.h / 8;
    const LONG skip = 8 * img.w - pDev->WidthDots > 0 ? 8 * img.w - pDev->WidthDots : 0;
    std::memcpy(img.data, pDev->pOutput + static_cast<size_t>(skip) * turnedRow,
                static_cast<size_t>(turnedRow) * pDev->WidthDots);
    img.w = turnedRow;
    img.h = pDev->WidthDots;
    img.n = img.w * img.h;
  }

  if (pDev->Delta && pDev->pDeltaBitmap && pDev->pPrevBitmap) {
    Comment(pDev, kpl::kFxDeltaing);
    Difference(pDev->pDeltaBitmap, pDev->pPrevBitmap, img.data, static_cast<size_t>(img.n));
    img.data = pDev->pDeltaBitmap;
  }

  if (pDev->Crop && pDev->pPrevBitmap) Crop(pDev, img);

  if (pDev->Copies > 1) {
    WriteText(pDev->hPrinter, kpl::kCopiesStart);
    WriteNumber(pDev->hPrinter, pDev->Copies);
    WriteText(pDev->hPrinter, kpl::kCopiesEnd);
  }

  Invert(img.data, static_cast<size_t>(img.n));
  WriteGraphic(pDev, pso, img.data, img.n, img.w, img.h, img.x, img.y);
  pDev->LabelOpen = 0;
  return TRUE;
}
