// The machine's floors for the kinds of work a run is made of, on one core
// (see MachineLimits.h):
//
//   bench_limits
#include "bench/MachineLimits.h"

#include <cstdio>

int main()
{
    const vadaru::bench::MachineLimits limits = vadaru::bench::measureMachineLimits();
    std::printf("streaming a byte array: %.3f ns a byte (%.1f GB/s)\n", limits.streamNsPerByte,
                1.0 / limits.streamNsPerByte);
    for (const auto& r : limits.randomAccess)
        std::printf("random 4-byte read-modify-write in %zu MB: %.2f ns\n", r.bytes >> 20, r.ns);
    std::printf("one draw of the generator (below n): %.2f ns\n", limits.drawNs);
    return 0;
}
