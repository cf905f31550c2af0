// Bounded draws in bulk: the same numbers, and the same generator state
// afterwards, as calling Random::below(n) once per draw, in a fraction of the
// time. The shuffle of the vaccination order takes one draw per person, 82
// million on the full grid, and one generator stepped draw by draw cannot go
// faster than the chain from each state to the next allows.
//
// How: kLanes copies of the generator run side by side in the lanes of SIMD
// registers, each on its own stretch of kStretch consecutive raw outputs, so
// that a batch covers kLanes × kStretch outputs of the one stream. The
// generator's transition is linear over GF(2), so the state a fixed number of
// outputs ahead is a fixed 256 × 256 bit matrix times the state; the lanes
// start a stretch apart, and after a batch each jumps past the stretches of
// the others. Whether a raw output gives a draw depends on its own value
// only, so each lane marks its rejected outputs in place; the draws are the
// unmarked outputs read in stream order.
#pragma once

#include "simulation/Random.h"
#include "simulation/VectorIsa.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vadaru {

class BulkDraws {
public:
    // Raw outputs per lane and batch, and lanes per batch: a batch's outputs
    // take 128 KB, which stay in the L2 cache beside the caller's buffer, and
    // the jumps between batches, some 1500 vector instructions, are spread
    // over 32768 outputs.
    static constexpr std::size_t kStretch = 4096;
    static constexpr std::size_t kLanes = 8;

    // Draws as random.below(n) would, n >= 1, starting where `random` stands,
    // with the lanes in the instruction set `isa`, by default the one
    // activeVectorIsa() names; all give the same draws. Without vector units
    // (VectorIsa::plain) there are no lanes: it draws one at a time with
    // Random::below, which is as fast as lanes get there. Throws
    // std::invalid_argument for an instruction set the processor lacks.
    explicit BulkDraws(const Random& random, std::uint32_t n,
                       std::optional<VectorIsa> isa = std::nullopt);

    // Writes the next `count` draws to out.
    void fill(std::uint32_t* out, std::size_t count);

    // The generator's state after the draws handed out so far, exactly as if
    // each had been made with random.below(n). Steps a generator through up
    // to kStretch outputs, so it is meant for the end of a run of draws.
    Random state() const;

private:
    using Words = std::array<std::uint64_t, 4>;

    void nextBatch();

    VectorIsa m_isa; // the set whose kernels make the batches
    bool m_hasLanes; // false: drawn one at a time, without lanes
    std::uint32_t m_n;
    std::uint32_t m_threshold; // raw outputs whose low product is below it are rejected
    Random m_random;           // the generator itself, drawn from when plain
    // Where each lane starts its next stretch, word by word: word w of lane L
    // at [w * kLanes + L], so that one word of all lanes fills a register.
    std::array<std::uint64_t, 4 * kLanes> m_lanes{};
    std::array<Words, kLanes> m_starts{}; // where the lanes started the batch at hand
    // The batch's raw outputs in stream order: the draw, or a mark where the
    // output was rejected. Read from m_cursor on.
    std::vector<std::uint32_t> m_raw;
    std::size_t m_cursor;
    // state() is m_anchor stepped m_anchorSteps times: the start of the lane
    // whose output gave the last draw, and the outputs up to that one.
    Words m_anchor;
    std::size_t m_anchorSteps = 0;
};

// The generator `stretches` × BulkDraws::kStretch raw outputs ahead of
// `random`, by the jump matrices the lanes use; for the tests.
Random jumpedAhead(const Random& random, unsigned stretches);

} // namespace vadaru
