// The bulk draws against Random::below, draw for draw and state for state,
// with every instruction set the processor has.
#include "simulation/BulkDraws.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace vadaru;

namespace vadaru {
// For the names of the tests and of their parameter in messages.
void PrintTo(VectorIsa isa, std::ostream* os)
{
    switch (isa) {
    case VectorIsa::avx512:
        *os << "avx512";
        break;
    case VectorIsa::avx2:
        *os << "avx2";
        break;
    case VectorIsa::plain:
        *os << "plain";
        break;
    }
}
} // namespace vadaru

namespace {

constexpr std::uint64_t kSeeds[] = {1, 2026, 0x9E3779B97F4A7C15ull};

TEST(BulkDraws, JumpAheadMatchesStepping)
{
    // 1 and 2 stretches use the jump from lane to lane, 7 the jump past the
    // other lanes, 9 both.
    for (const unsigned stretches : {0u, 1u, 2u, 7u, 9u}) {
        Random stepped(kSeeds[1]);
        const Random jumped = jumpedAhead(stepped, stretches);
        for (std::size_t i = 0; i < stretches * BulkDraws::kStretch; ++i)
            stepped.next();
        EXPECT_TRUE(jumped == stepped) << stretches << " stretches";
    }
}

class BulkDrawsOn : public ::testing::TestWithParam<VectorIsa> {
protected:
    void SetUp() override
    {
        if (!vectorIsaSupported(GetParam()))
            GTEST_SKIP() << "the processor lacks this instruction set";
    }
};

// The draws of each call and the state after it, from 0 draws on, for
// bounds with no, rare and near one-half rejections, and calls of single
// draws, of sizes around the groups, lanes and batches, and of whole blocks
// of the shuffle.
TEST_P(BulkDrawsOn, DrawsAndStateMatchBelow)
{
    const std::uint32_t bounds[] = {1,        2,           3,           7,           1000,
                                    82011136, 0x80000000u, 0x80000001u, 0xC0000001u, 0xFFFFFFFFu};
    const std::vector<std::size_t> patterns[] = {
        std::vector<std::size_t>(300, 1),
        {0, 1, 15, 16, 17, 31, 0, 4095, 4097, 32767, 32769, 70001, 3},
        {131072, 131072},
    };
    for (const std::uint32_t n : bounds) {
        for (const auto& counts : patterns) {
            for (const std::uint64_t seed : kSeeds) {
                SCOPED_TRACE("n " + std::to_string(n) + ", seed " + std::to_string(seed) +
                             ", first call " + std::to_string(counts[0]));
                Random scalar(seed);
                BulkDraws bulk(scalar, n, GetParam());
                ASSERT_TRUE(bulk.state() == scalar);
                std::size_t drawn = 0;
                for (const std::size_t count : counts) {
                    std::vector<std::uint32_t> got(count);
                    bulk.fill(got.data(), count);
                    for (std::size_t i = 0; i < count; ++i) {
                        const std::uint32_t expected = scalar.below(n);
                        ASSERT_EQ(got[i], expected) << "draw " << drawn + i;
                    }
                    drawn += count;
                    ASSERT_TRUE(bulk.state() == scalar) << "after " << drawn << " draws";
                }
            }
        }
    }
}

// The state after a call whose last draw came right after a rejected raw
// output, or is followed by one (which the state must not have passed), at
// the start and around the lanes' and batches' boundaries, each in a single
// call, which reads the outputs in groups.
TEST_P(BulkDrawsOn, StateAroundRejections)
{
    for (const std::uint32_t n : {82011136u, 0x80000001u}) {
        SCOPED_TRACE("n " + std::to_string(n));
        // The raw output index of each draw, by the rule below() follows.
        const std::uint32_t threshold = (0u - n) % n;
        const std::size_t raws = 3 * BulkDraws::kLanes * BulkDraws::kStretch;
        std::vector<std::size_t> rawOf;
        Random walk(kSeeds[0]);
        for (std::size_t r = 0; r < raws; ++r)
            if (static_cast<std::uint32_t>((walk.next() >> 32) * n) >= threshold)
                rawOf.push_back(r);
        std::vector<std::size_t> cases; // numbers of draws
        std::size_t early = 0;
        for (std::size_t k = 2; k + 1 < rawOf.size(); ++k) {
            const bool after = rawOf[k - 1] > rawOf[k - 2] + 1;
            const bool before = rawOf[k] > rawOf[k - 1] + 1;
            const std::size_t offset = rawOf[k - 1] % BulkDraws::kStretch;
            const bool nearBoundary = offset < 3 || offset >= BulkDraws::kStretch - 3;
            if ((after || before) && (nearBoundary || early < 8)) {
                cases.push_back(k);
                early += k >= 16;
            }
        }
        ASSERT_GE(cases.size(), 8u);
        Random scalar(kSeeds[0]);
        std::size_t drawn = 0;
        std::vector<std::uint32_t> out(rawOf.size());
        for (const std::size_t k : cases) {
            for (; drawn < k; ++drawn)
                scalar.below(n);
            const Random start(kSeeds[0]);
            BulkDraws bulk(start, n, GetParam());
            bulk.fill(out.data(), k);
            EXPECT_TRUE(bulk.state() == scalar) << "after " << k << " draws";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Isas, BulkDrawsOn,
                         ::testing::Values(VectorIsa::avx512, VectorIsa::avx2, VectorIsa::plain),
                         ::testing::PrintToStringParamName());

} // namespace
