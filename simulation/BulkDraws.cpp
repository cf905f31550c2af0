// The bulk draws: the jump matrices, a batch of the lanes made with AVX-512
// or with AVX2, and the reading of draws out of a batch. Without either the
// draws are made one at a time.
#include "simulation/BulkDraws.h"

#include "simulation/VectorIsa.h"

#include "simulation/X86Vectors.h"

#include <bit>
#include <cassert>
#include <stdexcept>
#include <type_traits>

namespace vadaru {

namespace {

using Words = std::array<std::uint64_t, 4>;

constexpr std::size_t kStretch = BulkDraws::kStretch;
constexpr std::size_t kLanes = BulkDraws::kLanes;
constexpr std::size_t kBatch = kLanes * kStretch;
static_assert(kLanes == 8, "the kernels hold one word of all lanes in one 512-bit register");
static_assert(kStretch % 8 == 0, "the kernels make 8 steps at a time");

// No draw is 2^32 - 1, as n is at most that, so the value marks a rejected
// raw output in a batch.
constexpr std::uint32_t kRejected = 0xFFFFFFFFu;

// A linear map of states over GF(2): column j is the image of the state
// that has only bit j % 64 of word j / 64 set.
struct Matrix {
    std::array<Words, 256> col;
};

Words apply(const Matrix& m, const Words& v)
{
    Words r{};
    for (std::size_t w = 0; w < 4; ++w) {
        for (std::uint64_t bits = v[w]; bits; bits &= bits - 1) {
            const Words& c = m.col[w * 64 + static_cast<std::size_t>(std::countr_zero(bits))];
            for (std::size_t x = 0; x < 4; ++x)
                r[x] ^= c[x];
        }
    }
    return r;
}

// The map a after b.
Matrix product(const Matrix& a, const Matrix& b)
{
    Matrix r;
    for (std::size_t j = 0; j < 256; ++j)
        r.col[j] = apply(a, b.col[j]);
    return r;
}

Matrix power(Matrix m, std::size_t e)
{
    Matrix r;
    for (std::size_t j = 0; j < 256; ++j) {
        r.col[j] = Words{};
        r.col[j][j / 64] = 1ull << (j % 64);
    }
    while (e) {
        if (e & 1)
            r = product(m, r);
        e >>= 1;
        if (e)
            m = product(m, m);
    }
    return r;
}

struct Jumps {
    Matrix stretch; // kStretch outputs ahead: from one lane's start to the next one's
    Matrix others;  // past the stretches of the other lanes, to the lane's next start
};

// Computed once, on first use, in about a millisecond; they depend on
// nothing but the generator.
const Jumps& jumps()
{
    static const Jumps j = [] {
        Matrix step;
        for (std::size_t bit = 0; bit < 256; ++bit) {
            // The generator's own transition, stepped from a unit state.
            Words e{};
            e[bit / 64] = 1ull << (bit % 64);
            Random unit;
            unit.setState(e);
            unit.next();
            step.col[bit] = unit.state();
        }
        Jumps r;
        r.stretch = power(step, kStretch);
        r.others = power(r.stretch, kLanes - 1);
        return r;
    }();
    return j;
}

// A batch: each lane L writes the outputs of its stretch, from the state in
// lanes[w * kLanes + L], to raw[L * kStretch, (L + 1) * kStretch), and then
// moves on to its next start by the map `others`.
using BatchFn = void (*)(std::uint64_t* lanes, const Matrix& others, std::uint32_t n,
                         std::uint32_t threshold, std::uint32_t* raw);

// Reading draws out of a batch: copies the draws among src[0, available) to
// dst until `wanted` are written or the outputs run out, and stops right
// after the output that gave the last draw, so that a rejected output after
// it stays unread (below() would not have taken it yet either). The kernels
// take groups of 16 outputs while 16 or more draws are wanted: a group then
// ends with the last draw only if all 16 are draws, and never writes past
// the wanted ones. The rest go one at a time.
struct Progress {
    std::size_t read = 0;
    std::size_t written = 0;
};
using CompactFn = Progress (*)(const std::uint32_t* src, std::size_t available, std::uint32_t* dst,
                               std::size_t wanted);

#ifdef VADARU_X86_VECTORS

// A group of 16 outputs with a rejected one among them, without a branch on
// each: every output is written, and the end moves past the draws only. dst
// has room for 16.
inline std::size_t compactGroup(const std::uint32_t* src, std::uint32_t* dst)
{
    std::size_t w = 0;
    for (std::size_t k = 0; k < 16; ++k) {
        dst[w] = src[k];
        w += src[k] != kRejected;
    }
    return w;
}

// The last few, one output at a time.
inline Progress finish(const std::uint32_t* src, std::size_t available, std::uint32_t* dst,
                       std::size_t wanted, Progress p)
{
    while (p.read < available && p.written < wanted) {
        const std::uint32_t v = src[p.read++];
        if (v != kRejected)
            dst[p.written++] = v;
    }
    return p;
}

// --- AVX2: a word of all lanes in two registers, lanes 0-3 and 4-7 ---

VADARU_AVX2 inline __m256i rotl(__m256i x, int k)
{
    return _mm256_or_si256(_mm256_slli_epi64(x, k), _mm256_srli_epi64(x, 64 - k));
}

// One step of four lanes; returns their outputs as marked draws, each in the
// upper half of its 64 bits.
VADARU_AVX2 inline __m256i stepAvx2(__m256i& s0, __m256i& s1, __m256i& s2, __m256i& s3, __m256i n,
                                    __m256i threshold, __m256i lowHalf)
{
    const __m256i five = _mm256_add_epi64(s1, _mm256_slli_epi64(s1, 2));
    const __m256i r = rotl(five, 7);
    const __m256i x = _mm256_add_epi64(r, _mm256_slli_epi64(r, 3));
    const __m256i t = _mm256_slli_epi64(s1, 17);
    s2 = _mm256_xor_si256(s2, s0);
    s3 = _mm256_xor_si256(s3, s1);
    s1 = _mm256_xor_si256(s1, s2);
    s0 = _mm256_xor_si256(s0, s3);
    s2 = _mm256_xor_si256(s2, t);
    s3 = rotl(s3, 45);
    const __m256i m = _mm256_mul_epu32(_mm256_srli_epi64(x, 32), n);
    // Signed compare: both sides are below 2^32.
    const __m256i rejected = _mm256_cmpgt_epi64(threshold, _mm256_and_si256(m, lowHalf));
    return _mm256_or_si256(m, rejected);
}

VADARU_AVX2 void batchAvx2(std::uint64_t* lanes, const Matrix& others, std::uint32_t n,
                           std::uint32_t threshold, std::uint32_t* raw)
{
    __m256i s[4][2];
    for (std::size_t w = 0; w < 4; ++w)
        for (std::size_t h = 0; h < 2; ++h)
            s[w][h] =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes + w * kLanes + 4 * h));
    const __m256i nv = _mm256_set1_epi64x(n);
    const __m256i thresholdv = _mm256_set1_epi64x(threshold);
    const __m256i lowHalf = _mm256_set1_epi64x(0xFFFFFFFF);
    // The packing below leaves the lanes in this order within a row.
    constexpr std::size_t columnLane[8] = {0, 1, 4, 5, 2, 3, 6, 7};
    for (std::size_t i = 0; i < kStretch; i += 8) {
        // Row k: step k of all lanes, the upper halves of both registers.
        __m256i r[8];
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) {
            const __m256i a = stepAvx2(s[0][0], s[1][0], s[2][0], s[3][0], nv, thresholdv, lowHalf);
            const __m256i b = stepAvx2(s[0][1], s[1][1], s[2][1], s[3][1], nv, thresholdv, lowHalf);
            r[k] = _mm256_castps_si256(_mm256_shuffle_ps(
                _mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(3, 1, 3, 1)));
        }
        // 8 x 8 transpose: column c becomes the 8 steps of one lane.
        __m256i t[8], u[8];
#pragma GCC unroll 4
        for (int k = 0; k < 8; k += 2) {
            t[k] = _mm256_unpacklo_epi32(r[k], r[k + 1]);
            t[k + 1] = _mm256_unpackhi_epi32(r[k], r[k + 1]);
        }
#pragma GCC unroll 2
        for (int k = 0; k < 8; k += 4) {
            u[k] = _mm256_unpacklo_epi64(t[k], t[k + 2]);
            u[k + 1] = _mm256_unpackhi_epi64(t[k], t[k + 2]);
            u[k + 2] = _mm256_unpacklo_epi64(t[k + 1], t[k + 3]);
            u[k + 3] = _mm256_unpackhi_epi64(t[k + 1], t[k + 3]);
        }
#pragma GCC unroll 4
        for (std::size_t c = 0; c < 4; ++c) {
            const __m256i low = _mm256_permute2x128_si256(u[c], u[c + 4], 0x20);
            const __m256i high = _mm256_permute2x128_si256(u[c], u[c + 4], 0x31);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(raw + columnLane[c] * kStretch + i),
                                low);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(raw + columnLane[c + 4] * kStretch + i),
                                high);
        }
    }
    // The jump: the sum of the columns of `others` for the bits set in each lane.
    __m256i acc[4][2];
    for (auto& word : acc)
        word[0] = word[1] = _mm256_setzero_si256();
    const __m256i one = _mm256_set1_epi64x(1);
    for (std::size_t w = 0; w < 4; ++w) {
        __m256i bits[2] = {s[w][0], s[w][1]};
        for (std::size_t b = 0; b < 64; ++b) {
            const Words& c = others.col[w * 64 + b];
#pragma GCC unroll 2
            for (std::size_t h = 0; h < 2; ++h) {
                const __m256i set =
                    _mm256_sub_epi64(_mm256_setzero_si256(), _mm256_and_si256(bits[h], one));
                bits[h] = _mm256_srli_epi64(bits[h], 1);
#pragma GCC unroll 4
                for (std::size_t x = 0; x < 4; ++x)
                    acc[x][h] = _mm256_xor_si256(
                        acc[x][h],
                        _mm256_and_si256(set, _mm256_set1_epi64x(static_cast<long long>(c[x]))));
            }
        }
    }
    for (std::size_t w = 0; w < 4; ++w)
        for (std::size_t h = 0; h < 2; ++h)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes + w * kLanes + 4 * h), acc[w][h]);
}

VADARU_AVX2 Progress compactAvx2(const std::uint32_t* src, std::size_t available,
                                 std::uint32_t* dst, std::size_t wanted)
{
    Progress p;
    const __m256i mark = _mm256_set1_epi32(-1);
    for (; available - p.read >= 16 && wanted - p.written >= 16; p.read += 16) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + p.read));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + p.read + 8));
        const __m256i rejected =
            _mm256_or_si256(_mm256_cmpeq_epi32(a, mark), _mm256_cmpeq_epi32(b, mark));
        if (_mm256_testz_si256(rejected, rejected)) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + p.written), a);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + p.written + 8), b);
            p.written += 16;
        } else {
            p.written += compactGroup(src + p.read, dst + p.written);
        }
    }
    return finish(src, available, dst, wanted, p);
}

// --- AVX-512: a word of all lanes in one register ---

// Index vectors for _mm512_permutex2var_epi32, which takes entries 16 and up
// from its second operand. With s = 4 s2 + 2 s1 + s0 a step of the 8 made
// together and L = 4 L2 + 2 L1 + L0 a lane:
struct Permutes {
    // Two steps' registers (the draw in the upper half of each lane's 64
    // bits) to one of 16 draws at position 8 s0 + L.
    alignas(64) std::int32_t narrow[16];
    // Steps s2 = 0 and 1, for lanes with L2 = h, to position 8 s2 + 4 s0 + 2 L1 + L0.
    alignas(64) std::int32_t byHalf[2][16];
    // Steps s1 = 0 and 1, for lanes with L1 = h, to position 8 L0 + s: the 8
    // steps of lanes 2 l and 2 l + 1, l = 2 L2 + L1.
    alignas(64) std::int32_t byQuarter[2][16];
};

constexpr Permutes makePermutes()
{
    Permutes p{};
    for (int pos = 0; pos < 16; ++pos) {
        const int s0 = pos >> 3, lane = pos & 7;
        p.narrow[pos] = 16 * s0 + 2 * lane + 1;
    }
    for (int h = 0; h < 2; ++h) {
        for (int pos = 0; pos < 16; ++pos) {
            const int s2 = pos >> 3, s0 = (pos >> 2) & 1, low = pos & 3;
            p.byHalf[h][pos] = 16 * s2 + 8 * s0 + 4 * h + low;
            const int l0 = pos >> 3, t2 = (pos >> 2) & 1, t1 = (pos >> 1) & 1, t0 = pos & 1;
            p.byQuarter[h][pos] = 16 * t1 + 8 * t2 + 4 * t0 + 2 * h + l0;
        }
    }
    return p;
}

constexpr Permutes kPermutes = makePermutes();

VADARU_AVX512 inline __m512i load(const std::int32_t* p)
{
    return _mm512_load_si512(p);
}

VADARU_AVX512 void batchAvx512(std::uint64_t* lanes, const Matrix& others, std::uint32_t n,
                               std::uint32_t threshold, std::uint32_t* raw)
{
    __m512i s0 = _mm512_loadu_si512(lanes);
    __m512i s1 = _mm512_loadu_si512(lanes + kLanes);
    __m512i s2 = _mm512_loadu_si512(lanes + 2 * kLanes);
    __m512i s3 = _mm512_loadu_si512(lanes + 3 * kLanes);
    const __m512i nv = _mm512_set1_epi64(n);
    // Compared with the products in 32-bit halves: the upper halves are 0,
    // which no draw is below.
    const __m512i thresholdv = _mm512_set1_epi64(threshold);
    const __m512i ones = _mm512_set1_epi32(-1);
    const __m512i narrow = load(kPermutes.narrow);
    const __m512i byHalf[2] = {load(kPermutes.byHalf[0]), load(kPermutes.byHalf[1])};
    const __m512i byQuarter[2] = {load(kPermutes.byQuarter[0]), load(kPermutes.byQuarter[1])};
    constexpr int kXor3 = 0x96; // ternary logic: a ^ b ^ c
    for (std::size_t i = 0; i < kStretch; i += 8) {
        __m512i v[8];
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) {
            const __m512i five = _mm512_add_epi64(s1, _mm512_slli_epi64(s1, 2));
            const __m512i r = _mm512_rol_epi64(five, 7);
            const __m512i x = _mm512_add_epi64(r, _mm512_slli_epi64(r, 3));
            const __m512i t = _mm512_slli_epi64(s1, 17);
            const __m512i n1 = _mm512_ternarylogic_epi64(s1, s2, s0, kXor3);
            const __m512i n0 = _mm512_ternarylogic_epi64(s0, s3, s1, kXor3);
            const __m512i n2 = _mm512_ternarylogic_epi64(s2, s0, t, kXor3);
            s3 = _mm512_rol_epi64(_mm512_xor_si512(s3, s1), 45);
            s0 = n0;
            s1 = n1;
            s2 = n2;
            const __m512i m = _mm512_mul_epu32(_mm512_srli_epi64(x, 32), nv);
            // The mark goes into the draw's half, next to the low half that failed.
            const __mmask16 rejected = _mm512_cmplt_epu32_mask(m, thresholdv);
            v[k] = _mm512_mask_mov_epi32(m, static_cast<__mmask16>(rejected << 1), ones);
        }
        __m512i pairs[4];
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j)
            pairs[j] = _mm512_permutex2var_epi32(v[2 * j], narrow, v[2 * j + 1]);
        __m512i halves[2][2];
#pragma GCC unroll 2
        for (int h = 0; h < 2; ++h)
#pragma GCC unroll 2
            for (int s1Bit = 0; s1Bit < 2; ++s1Bit)
                halves[h][s1Bit] =
                    _mm512_permutex2var_epi32(pairs[s1Bit], byHalf[h], pairs[s1Bit + 2]);
#pragma GCC unroll 2
        for (std::size_t h = 0; h < 2; ++h) {
#pragma GCC unroll 2
            for (std::size_t q = 0; q < 2; ++q) {
                const __m512i two =
                    _mm512_permutex2var_epi32(halves[h][0], byQuarter[q], halves[h][1]);
                const std::size_t lane = 4 * h + 2 * q;
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(raw + lane * kStretch + i),
                                    _mm512_castsi512_si256(two));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(raw + (lane + 1) * kStretch + i),
                                    _mm512_extracti64x4_epi64(two, 1));
            }
        }
    }
    // The jump: the sum of the columns of `others` for the bits set in each lane.
    const __m512i s[4] = {s0, s1, s2, s3};
    __m512i acc[4] = {_mm512_setzero_si512(), _mm512_setzero_si512(), _mm512_setzero_si512(),
                      _mm512_setzero_si512()};
    const __m512i one = _mm512_set1_epi64(1);
    for (std::size_t w = 0; w < 4; ++w) {
        __m512i bits = s[w];
        for (std::size_t b = 0; b < 64; ++b) {
            const __mmask8 set = _mm512_test_epi64_mask(bits, one);
            bits = _mm512_srli_epi64(bits, 1);
            const Words& c = others.col[w * 64 + b];
#pragma GCC unroll 4
            for (std::size_t x = 0; x < 4; ++x)
                acc[x] = _mm512_mask_xor_epi64(acc[x], set, acc[x],
                                               _mm512_set1_epi64(static_cast<long long>(c[x])));
        }
    }
    for (std::size_t w = 0; w < 4; ++w)
        _mm512_storeu_si512(lanes + w * kLanes, acc[w]);
}

VADARU_AVX512 Progress compactAvx512(const std::uint32_t* src, std::size_t available,
                                     std::uint32_t* dst, std::size_t wanted)
{
    Progress p;
    const __m512i mark = _mm512_set1_epi32(-1);
    for (; available - p.read >= 16 && wanted - p.written >= 16; p.read += 16) {
        const __m512i v = _mm512_loadu_si512(src + p.read);
        const __mmask16 draws = _mm512_cmpneq_epi32_mask(v, mark);
        if (draws == 0xFFFF) {
            _mm512_storeu_si512(dst + p.written, v);
            p.written += 16;
        } else {
            _mm512_storeu_si512(dst + p.written, _mm512_maskz_compress_epi32(draws, v));
            p.written += static_cast<std::size_t>(_mm_popcnt_u32(draws));
        }
    }
    return finish(src, available, dst, wanted, p);
}

#else
constexpr std::nullptr_t batchAvx2 = nullptr;
constexpr std::nullptr_t batchAvx512 = nullptr;
constexpr std::nullptr_t compactAvx2 = nullptr;
constexpr std::nullptr_t compactAvx512 = nullptr;
#endif // VADARU_X86_VECTORS

// Lanes exist in vector form only; without a form BulkDraws draws one at a
// time.
const VectorKernel<std::remove_pointer_t<BatchFn>>
    batchKernel({.plain = nullptr, .avx2 = batchAvx2, .avx512 = batchAvx512});
const VectorKernel<std::remove_pointer_t<CompactFn>>
    compactKernel({.plain = nullptr, .avx2 = compactAvx2, .avx512 = compactAvx512});

} // namespace

BulkDraws::BulkDraws(const Random& random, std::uint32_t n, std::optional<VectorIsa> isa)
    : m_isa(isa.value_or(activeVectorIsa())), m_n(n), m_threshold((0u - n) % n), m_random(random),
      m_cursor(kBatch), m_anchor(random.state())
{
    if (!vectorIsaSupported(m_isa))
        throw std::invalid_argument("BulkDraws: the processor lacks the instruction set asked for");
    m_hasLanes = batchKernel.form(m_isa) != nullptr;
    if (!m_hasLanes)
        return;
    m_raw.resize(kBatch);
    // The lanes start a stretch apart.
    Words s = m_anchor;
    for (std::size_t lane = 0; lane < kLanes; ++lane) {
        for (std::size_t w = 0; w < 4; ++w)
            m_lanes[w * kLanes + lane] = s[w];
        s = apply(jumps().stretch, s);
    }
}

void BulkDraws::nextBatch()
{
    for (std::size_t lane = 0; lane < kLanes; ++lane)
        for (std::size_t w = 0; w < 4; ++w)
            m_starts[lane][w] = m_lanes[w * kLanes + lane];
    batchKernel.form(m_isa)(m_lanes.data(), jumps().others, m_n, m_threshold, m_raw.data());
    m_cursor = 0;
}

void BulkDraws::fill(std::uint32_t* out, std::size_t count)
{
    if (!m_hasLanes) {
        // Copies stay in registers, whatever the writes to out touch.
        Random random = m_random;
        const std::uint32_t n = m_n;
        for (std::size_t i = 0; i < count; ++i)
            out[i] = random.below(n);
        m_random = random;
        return;
    }
    if (count == 0)
        return;
    const CompactFn compact = compactKernel.form(m_isa);
    std::size_t written = 0;
    for (;;) {
        if (m_cursor == kBatch)
            nextBatch();
        const Progress p =
            compact(m_raw.data() + m_cursor, kBatch - m_cursor, out + written, count - written);
        m_cursor += p.read;
        written += p.written;
        if (written == count)
            break;
    }
    // The compaction stopped right after the output that gave the last draw.
    const std::size_t last = m_cursor - 1;
    assert(m_raw[last] != kRejected);
    m_anchor = m_starts[last / kStretch];
    m_anchorSteps = last % kStretch + 1;
}

Random BulkDraws::state() const
{
    if (!m_hasLanes)
        return m_random;
    Random r;
    r.setState(m_anchor);
    for (std::size_t i = 0; i < m_anchorSteps; ++i)
        r.next();
    return r;
}

Random jumpedAhead(const Random& random, unsigned stretches)
{
    Words s = random.state();
    for (; stretches >= kLanes - 1; stretches -= static_cast<unsigned>(kLanes - 1))
        s = apply(jumps().others, s);
    for (; stretches > 0; --stretches)
        s = apply(jumps().stretch, s);
    Random r;
    r.setState(s);
    return r;
}

} // namespace vadaru
