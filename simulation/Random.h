// The program's pseudo-random generator: xoshiro256** with an unbiased
// bounded integer draw (Lemire's multiply-and-reject) and a 53-bit real in
// [0, 1). Written out here rather than taken from <random>, whose
// distributions differ between library versions: one seed must give one
// result everywhere.
#pragma once

#include <array>
#include <cstdint>

namespace vadaru {

class Random {
public:
    explicit Random(std::uint64_t seed = 0) { setSeed(seed); }

    // Expands the seed with splitmix64, as the generator's authors advise.
    void setSeed(std::uint64_t seed)
    {
        for (auto& word : m_s) {
            seed += 0x9E3779B97F4A7C15ull;
            std::uint64_t z = seed;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            word = z ^ (z >> 31);
        }
    }

    std::uint64_t next()
    {
        const std::uint64_t result = rotl(m_s[1] * 5, 7) * 9;
        const std::uint64_t t = m_s[1] << 17;
        m_s[2] ^= m_s[0];
        m_s[3] ^= m_s[1];
        m_s[1] ^= m_s[2];
        m_s[0] ^= m_s[3];
        m_s[2] ^= t;
        m_s[3] = rotl(m_s[3], 45);
        return result;
    }

    // Uniform in [0, n), n >= 1; from the upper 32 bits of one or more outputs.
    std::uint32_t below(std::uint32_t n)
    {
        std::uint64_t m = (next() >> 32) * n;
        auto low = static_cast<std::uint32_t>(m);
        if (low < n) {
            const std::uint32_t threshold = (0u - n) % n;
            while (low < threshold) {
                m = (next() >> 32) * n;
                low = static_cast<std::uint32_t>(m);
            }
        }
        return static_cast<std::uint32_t>(m >> 32);
    }

    // The four state words, for code that moves the generator by other means
    // than stepping it (the bulk draws jump ahead through the output stream).
    // An all-zero state is not a valid one.
    std::array<std::uint64_t, 4> state() const { return {m_s[0], m_s[1], m_s[2], m_s[3]}; }
    void setState(const std::array<std::uint64_t, 4>& s)
    {
        for (std::size_t i = 0; i < 4; ++i)
            m_s[i] = s[i];
    }

    // Same state: the same draws from here on.
    bool operator==(const Random&) const = default;

    // Uniform in [0, 1) with 53 random bits.
    double real() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

private:
    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    std::uint64_t m_s[4];
};

} // namespace vadaru
