/*
 * Asks the processor which vector sets it runs and keeps the active choice in one process-wide
 * atomic. That choice starts as the widest supported set, and forceVectorIsa() replaces it only
 * after the same support check.
 */
#include "simulation/VectorIsa.h"

#include "simulation/X86Vectors.h"

#include <atomic>

namespace vadaru {

namespace {

VectorIsa widestSupported()
{
    return vectorIsaSupported(VectorIsa::avx512) ? VectorIsa::avx512
           : vectorIsaSupported(VectorIsa::avx2) ? VectorIsa::avx2
                                                 : VectorIsa::plain;
}

std::atomic<VectorIsa>& active()
{
    // Set up on the first call, so code running before main() also finds a value.
    static std::atomic<VectorIsa> isa{widestSupported()};
    return isa;
}

} // namespace

bool vectorIsaSupported(VectorIsa isa)
{
    switch (isa) {
    case VectorIsa::plain:
        return true;
#ifdef VADARU_X86_VECTORS
    case VectorIsa::avx2:
        // Kernels may be made before main(), when the processor model may
        // not have been read yet.
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2");
    case VectorIsa::avx512:
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("popcnt");
#endif
    // Without VADARU_X86_VECTORS, avx2 and avx512 end here, which makes widestSupported() return
    // plain.
    default:
        return false;
    }
}

bool vectorExtraSupported(VectorExtra extra)
{
    switch (extra) {
    case VectorExtra::none:
        return true;
#ifdef VADARU_X86_VECTORS
    case VectorExtra::bitalg:
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512bitalg") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512f");
#endif
    default:
        return false;
    }
}

VectorIsa activeVectorIsa()
{
    // Relaxed is enough: the value stands alone and publishes no other data.
    return active().load(std::memory_order_relaxed);
}

bool forceVectorIsa(std::optional<VectorIsa> isa)
{
    const VectorIsa wanted = isa.value_or(widestSupported());
    // Checked before the store, so a refused set leaves the active one in place.
    if (!vectorIsaSupported(wanted))
        return false;
    active().store(wanted, std::memory_order_relaxed);
    return true;
}

} // namespace vadaru
