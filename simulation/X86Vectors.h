// The x86 vector intrinsics for the kernels that have vector forms, compiled
// for SSE2 (the x86-64 baseline), AVX2 or AVX-512 (with BITALG where a form
// needs it), one of which a VectorKernel (VectorIsa.h) picks at run time. Elsewhere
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
#define VADARU_BITALG __attribute__((target("avx512f,avx512bw,avx512bitalg")))
#endif
