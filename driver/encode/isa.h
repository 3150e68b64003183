// The instruction-set seam of the raster code. An Isa value (encode.h)
// picks one of the tag types below, and Dispatch runs a routine written once
// as a template over the tag, compiled for that instruction set.
//
// Per instruction set there are only thin inline wrappers over its
// primitives (encode/x86/*_impl.h, with a portable form beside each). The
// routine over them is inlined whole into the entry Dispatch makes for its
// tag, so the AVX2 wrappers end up in a function built for AVX2 while the
// rest of the driver stays baseline x86-64 (no global -mavx2). A routine is
// a lambda without captures, marked KAVRO_INLINE, taking the tag by value
// and then the arguments Dispatch passes on; the templates it calls are
// KAVRO_INLINE too, or inline. Without captures, the arguments reach the
// entry in registers, as in a plain call.
#pragma once

#include <type_traits>

#include "encode/encode.h"

// Inlined into every caller, compiled for the caller's instruction set.
#define KAVRO_INLINE __attribute__((always_inline))

namespace kavro::isa {

struct Portable {};
#if defined(__SSE2__)
struct Sse2 {};  // baseline on x86-64: no target attribute needed
struct Avx2 {};
// AVX-512 with byte and word elements. Only routines with a form of their
// own for it take this tag (DispatchAvx512); the others run their AVX2 form
// on such a machine, built for AVX2 alone: GCC's code for the wider set adds
// nothing to them but mask registers used as spill slots.
struct Avx512 {};

// AVX2 and the bit instructions that come with it; IsaSupported(Isa::kAvx2)
// asks for exactly these, and IsaSupported(Isa::kAvx512) for these and the
// AVX-512 ones.
#define KAVRO_TARGET_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt")))
#define KAVRO_TARGET_AVX512 __attribute__((target("avx2,bmi,bmi2,popcnt,avx512f,avx512bw")))
#endif

namespace detail {
// The entries: one function per instruction set and routine.
template <class Tag, class F, class... A>
[[gnu::noinline]] decltype(auto) Run(A... args) {
  return F{}(Tag{}, args...);
}
#if defined(__SSE2__)
template <class F, class... A>
[[gnu::noinline]] KAVRO_TARGET_AVX2 decltype(auto) RunAvx2(A... args) {
  return F{}(Avx2{}, args...);
}
template <class F, class... A>
[[gnu::noinline]] KAVRO_TARGET_AVX512 decltype(auto) RunAvx512(A... args) {
  return F{}(Avx512{}, args...);
}
#endif
}  // namespace detail

// f(tag, args...) for the tag of isa, run in an entry of its own built for
// that instruction set: the caller keeps only the choice and one call, and
// none of the routine's frame. isa must be one IsaSupported accepts.
template <class F, class... A>
KAVRO_INLINE inline decltype(auto) Dispatch(Isa isa, F, A... args) {
  static_assert(std::is_empty_v<F>, "a dispatched routine takes its values as arguments, not captures");
#if defined(__SSE2__)
  if (isa == Isa::kAvx2 || isa == Isa::kAvx512) return detail::RunAvx2<F>(args...);
  if (isa == Isa::kSse2) return detail::Run<Sse2, F>(args...);
#endif
  (void)isa;
  return detail::Run<Portable, F>(args...);
}

// Dispatch for a routine that has a form of its own for AVX-512 (f takes
// the Avx512 tag too): that form, in an entry built for AVX-512.
template <class F, class... A>
KAVRO_INLINE inline decltype(auto) DispatchAvx512(Isa isa, F f, A... args) {
#if defined(__SSE2__)
  if (isa == Isa::kAvx512) return detail::RunAvx512<F>(args...);
#endif
  return Dispatch(isa, f, args...);
}

// The same for short steps, inlined into the caller instead: only code that
// needs no target attribute can be, so AVX2 and AVX-512 are served by the
// SSE2 forms.
template <class F, class... A>
KAVRO_INLINE inline decltype(auto) DispatchInline(Isa isa, F f, A... args) {
#if defined(__SSE2__)
  if (isa != Isa::kPortable) return f(Sse2{}, args...);
#endif
  (void)isa;
  return f(Portable{}, args...);
}

}  // namespace kavro::isa
