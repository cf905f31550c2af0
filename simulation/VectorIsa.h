// The processor's vector code, chosen in one place. Kernels with a vector
// form are compiled for the instruction sets below (on x86-64; elsewhere
// only the plain code exists) and each takes the widest form it has up to
// activeVectorIsa(): the widest set this processor runs, asked once, or the
// one a test or benchmark forced, so that every path can be run and
// compared on one machine. All forms give the same results.
//
// Every kernel follows one idiom: its forms go into a VectorKernel, which
// works out once which form serves each set, and the call site calls the
// kernel without asking which set is active.
#pragma once

#include <array>
#include <cstddef>
#include <optional>

namespace vadaru {

enum class VectorIsa { plain, avx2, avx512 };
inline constexpr std::size_t VectorIsaCount = 3;

// Whether this processor (and this build) runs the set.
bool vectorIsaSupported(VectorIsa isa);

// The set the kernels use now.
VectorIsa activeVectorIsa();

// Makes the kernels use `isa`, or with nullopt the processor's widest set
// again. For tests and benchmarks, never while kernels run; false, and
// nothing changed, where the processor lacks the set.
bool forceVectorIsa(std::optional<VectorIsa> isa);

// Instructions a form may need beyond its set (checked once, here).
enum class VectorExtra {
    none,
    bitalg // AVX-512 BITALG and BW: bit counts per byte and word lane
};
bool vectorExtraSupported(VectorExtra extra);

// One kernel in its forms: the plain form, and a form for each set that has
// one (nullptr where it has none); `avx512Needs` names what the AVX-512 form
// needs beyond AVX-512F. The form for each active set is the widest form up
// to that set that the processor runs, decided when the kernel is made.
template <typename Signature>
class VectorKernel;

template <typename R, typename... Args>
class VectorKernel<R(Args...)> {
public:
    using Form = R (*)(Args...);
    struct Forms {
        Form plain;
        Form avx2 = nullptr;
        Form avx512 = nullptr;
        VectorExtra avx512Needs = VectorExtra::none;
    };

    explicit VectorKernel(const Forms& forms)
    {
        Form widest = forms.plain;
        m_forms[static_cast<std::size_t>(VectorIsa::plain)] = widest;
        if (forms.avx2 && vectorIsaSupported(VectorIsa::avx2))
            widest = forms.avx2;
        m_forms[static_cast<std::size_t>(VectorIsa::avx2)] = widest;
        if (forms.avx512 && vectorIsaSupported(VectorIsa::avx512) &&
            vectorExtraSupported(forms.avx512Needs))
            widest = forms.avx512;
        m_forms[static_cast<std::size_t>(VectorIsa::avx512)] = widest;
    }

    R operator()(Args... args) const { return form()(args...); }

    // The form that serves the active set, or a given one.
    Form form(VectorIsa isa = activeVectorIsa()) const
    {
        return m_forms[static_cast<std::size_t>(isa)];
    }
    // Whether a vector form serves the active set; for callers whose layout
    // of the work depends on it (pairs of blocks, whole words).
    bool vectorized() const { return form() != m_forms[0]; }

private:
    std::array<Form, VectorIsaCount> m_forms{};
};

} // namespace vadaru
