// Transform and float objects of the stand-in engine, and its MulDiv.
#include "xform.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "engine/eng.h"

namespace kavro::host {

Xform ScaleRotateXform(double scale, double degrees) {
  const double rad = degrees * std::numbers::pi / 180.0;
  Xform x;
  x.m11 = scale * std::cos(rad);
  x.m12 = scale * std::sin(rad);
  x.m21 = -scale * std::sin(rad);
  x.m22 = scale * std::cos(rad);
  return x;
}

namespace {

// An engine float keeps a double in its eight bytes.
static_assert(sizeof(FLOATOBJ) == sizeof(double));
double Get(const FLOATOBJ* pf) {
  double d;
  std::memcpy(&d, pf, sizeof d);
  return d;
}
void Put(FLOATOBJ* pf, double d) { std::memcpy(pf, &d, sizeof d); }

}  // namespace
}  // namespace kavro::host

using kavro::host::Xform;

extern "C" BOOL APIENTRY XFORMOBJ_bApplyXform(XFORMOBJ* pxo, ULONG iMode, ULONG cPoints, PVOID pvIn, PVOID pvOut) {
  if (!pxo || !pvIn || !pvOut || (iMode != XF_LTOFX && iMode != XF_LTOL)) return FALSE;
  const Xform* x = Xform::From(pxo);
  const double unit = iMode == XF_LTOFX ? 16.0 : 1.0;
  const auto* in = static_cast<const POINTL*>(pvIn);
  auto* out = static_cast<POINTL*>(pvOut);  // POINTFIX has the same layout
  for (ULONG i = 0; i < cPoints; ++i) {
    const double px = in[i].x, py = in[i].y;
    out[i].x = static_cast<LONG>(std::llround((px * x->m11 + py * x->m21) * unit));
    out[i].y = static_cast<LONG>(std::llround((px * x->m12 + py * x->m22) * unit));
  }
  return TRUE;
}

extern "C" void APIENTRY FLOATOBJ_SetLong(FLOATOBJ* pf, LONG l) { kavro::host::Put(pf, l); }

extern "C" void APIENTRY FLOATOBJ_DivLong(FLOATOBJ* pf, LONG l) { kavro::host::Put(pf, kavro::host::Get(pf) / l); }

extern "C" ULONG APIENTRY FLOATOBJ_GetFloat(FLOATOBJ* pf) {
  const float f = static_cast<float>(kavro::host::Get(pf));
  ULONG bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

// a * b / c through a 64-bit product, rounded to nearest, halves away from
// zero; -1 when c is 0 or the quotient does not fit.
extern "C" INT APIENTRY EngMulDiv(INT a, INT b, INT c) {
  if (c == 0) return -1;
  const int64_t p = int64_t{a} * b;
  const bool negative = (p < 0) != (c < 0);
  const uint64_t up = p < 0 ? 0 - static_cast<uint64_t>(p) : static_cast<uint64_t>(p);
  const uint64_t uc = c < 0 ? 0 - static_cast<uint64_t>(int64_t{c}) : static_cast<uint64_t>(c);
  const uint64_t q = (up + uc / 2) / uc;
  if (q > (negative ? 0x80000000u : 0x7FFFFFFFu)) return -1;
  return negative ? static_cast<INT>(0 - q) : static_cast<INT>(q);
}
