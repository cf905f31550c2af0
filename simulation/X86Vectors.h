// The x86 vector intrinsics for the kernels that are compiled for AVX2 or
// AVX-512 and chosen at run time by asking the processor. Elsewhere
// VADARU_X86_VECTORS stays undefined and only the plain code is built.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__)
#define VADARU_X86_VECTORS 1
// GCC 12's AVX-512 header starts its "undefined" registers from themselves,
// which its own warning then reports wherever an intrinsic is inlined.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#define VADARU_AVX2 __attribute__((target("avx2")))
#define VADARU_AVX512 __attribute__((target("avx512f,popcnt")))
#endif
