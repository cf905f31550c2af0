// The processor's vector code, chosen in one place. Kernels with a vector
// form are compiled for the instruction sets below (on x86-64; elsewhere
// only the plain code exists) and each takes the widest form it has up to
// activeVectorIsa(): the widest set this processor runs, asked once, or the
// one a test or benchmark forced, so that every path can be run and
// compared on one machine. All forms give the same results.
#pragma once

#include <optional>

namespace vadaru {

enum class VectorIsa { plain, avx2, avx512 };

// Whether this processor (and this build) runs the set.
bool vectorIsaSupported(VectorIsa isa);

// The set the kernels use now.
VectorIsa activeVectorIsa();

// Makes the kernels use `isa`, or with nullopt the processor's widest set
// again. For tests and benchmarks, never while kernels run; false, and
// nothing changed, where the processor lacks the set.
bool forceVectorIsa(std::optional<VectorIsa> isa);

} // namespace vadaru
