// What the machine at hand allows for the kinds of work a run is made of,
// measured on one core in processor time of the measuring thread:
// streaming through a byte array, random 4-byte read-modify-writes in
// arrays of the sizes a run touches (2 MB, as much as one core's cache
// holds; the 10 MB bitmap; the 82 MB grid; the 328 MB order), and one draw
// of the generator. bench_limits prints them; bench_phases --grenzen sets
// each phase of a run against them.
#pragma once

#include "simulation/Random.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <vector>

namespace vadaru::bench {

struct MachineLimits {
    double streamNsPerByte = 0; // reading a byte array front to back
    // Nanoseconds per random 4-byte read-modify-write, independent of each
    // other (the processor may overlap them), by array size.
    struct RandomAccess {
        std::size_t bytes;
        double ns;
    };
    std::vector<RandomAccess> randomAccess;
    double drawNs = 0; // one Random::below
    double randomAccessNs(std::size_t bytes) const
    {
        for (const RandomAccess& r : randomAccess)
            if (r.bytes >= bytes)
                return r.ns;
        return randomAccess.back().ns;
    }
};

namespace limits_detail {

// Seconds of this thread's processor time: on a machine shared with other
// work, the time the thread waited for a core is not the work's.
inline double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

template <typename Work>
double bestOf(int times, Work&& work)
{
    double best = 1e30;
    for (int k = 0; k < times; ++k) {
        const double start = threadSeconds();
        work();
        best = std::min(best, threadSeconds() - start);
    }
    return best;
}

// Memory of `bytes` bytes, faulted in (in huge pages where the kernel has
// them, as the population's arrays are).
struct Mapped {
    explicit Mapped(std::size_t n) : bytes(n)
    {
        void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        data = p == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(p);
        if (data) {
            madvise(data, n, MADV_HUGEPAGE);
            std::memset(data, 1, n);
        }
    }
    ~Mapped()
    {
        if (data)
            munmap(data, bytes);
    }
    Mapped(const Mapped&) = delete;
    Mapped& operator=(const Mapped&) = delete;
    std::size_t bytes;
    std::uint8_t* data;
};

inline std::uint64_t g_sink; // keeps the sums from being optimised away

} // namespace limits_detail

inline MachineLimits measureMachineLimits()
{
    using namespace limits_detail;
    MachineLimits limits;
    {
        Mapped array(std::size_t{328} << 20);
        const std::size_t words = array.bytes / 8;
        const double s = bestOf(3, [&] {
            std::uint64_t sum = 0;
            const auto* w = reinterpret_cast<const std::uint64_t*>(array.data);
            for (std::size_t k = 0; k < words; ++k)
                sum += w[k];
            g_sink += sum;
        });
        limits.streamNsPerByte = s * 1e9 / static_cast<double>(array.bytes);
    }
    for (const std::size_t megabytes : {2, 10, 82, 328}) {
        Mapped array(megabytes << 20);
        auto* cells = reinterpret_cast<std::uint32_t*>(array.data);
        const auto n = static_cast<std::uint64_t>(array.bytes / 4);
        constexpr std::uint64_t accesses = std::uint64_t{1} << 24;
        // Four independent generators of indices (a multiply each), so that
        // making the index is not what is timed.
        const double s = bestOf(3, [&] {
            std::uint64_t x[4] = {1, 2, 3, 4};
            for (std::uint64_t k = 0; k < accesses; k += 4)
                for (int j = 0; j < 4; ++j) {
                    x[j] = x[j] * 6364136223846793005ull + 1442695040888963407ull;
                    cells[((x[j] >> 32) * n) >> 32] += 1;
                }
        });
        limits.randomAccess.push_back({array.bytes, s * 1e9 / static_cast<double>(accesses)});
    }
    {
        Random random(7);
        constexpr int draws = 1 << 26;
        const double s = bestOf(3, [&] {
            std::uint64_t sum = 0;
            for (int k = 0; k < draws; ++k)
                sum += random.below(82'000'000u);
            g_sink += sum;
        });
        limits.drawNs = s * 1e9 / draws;
    }
    return limits;
}

} // namespace vadaru::bench
