#include "HalfBandDecimator.h"
#include "HalfBandFilter.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

constexpr int Tile = HalfBandDecimator::Tile;

// Plain C++ for any processor; the compiler vectorizes what it can of the fixed-size loops.
template <int Pairs>
void decimatePortable(const float* pEven, const float* pOdd, const float* pTaps, qint64 lTiles, qint16* pOut)
{
    for (qint64 t = 0; t < lTiles; ++t, pEven += Tile, pOdd += Tile, pOut += Tile) {
        float acc[Tile] = {};
        for (int k = 0; k < Pairs; ++k) {
            const float tap = pTaps[k];
            for (int i = 0; i < Tile; ++i)
                acc[i] += tap * (pOdd[i - 1 - k] + pOdd[i + k]);
        }
        for (int i = 0; i < Tile; ++i) {
            // Adding and taking away 1.5 * 2^23 rounds to the nearest, ties to even, as the
            // vector conversions do.
            const float y = 0.5f * pEven[i] + acc[i];
            pOut[i] = qint16(std::clamp(int((y + 12582912.0f) - 12582912.0f), -32768, 32767));
        }
    }
}

#if defined(__x86_64__)

// As in the upsampler: a tile's sums stay in registers while the taps go by.

template <int Pairs>
[[gnu::target("avx2,fma")]] void decimateAvx2(const float* pEven, const float* pOdd, const float* pTaps, qint64 lTiles,
                                              qint16* pOut)
{
    constexpr int Lanes = 8;
    constexpr int Sums = 4;
    const __m256 half = _mm256_set1_ps(0.5f);
    for (qint64 s = 0; s < lTiles * Tile; s += Lanes * Sums) {
        const float* x = pOdd + s;
        __m256 acc[Sums];
        #pragma GCC unroll 8
        for (__m256& a : acc)
            a = _mm256_setzero_ps();
        for (int k = 0; k < Pairs; ++k) {
            const __m256 tap = _mm256_broadcast_ss(pTaps + k);
            #pragma GCC unroll 8
            for (int j = 0; j < Sums; ++j) {
                const __m256 pair = _mm256_add_ps(_mm256_loadu_ps(x + Lanes * j - 1 - k), _mm256_loadu_ps(x + Lanes * j + k));
                acc[j] = _mm256_fmadd_ps(tap, pair, acc[j]);
            }
        }
        #pragma GCC unroll 8
        for (int j = 0; j < Sums; j += 2) {
            const __m256i first = _mm256_cvtps_epi32(_mm256_fmadd_ps(half, _mm256_loadu_ps(pEven + s + Lanes * j), acc[j]));
            const __m256i second =
                _mm256_cvtps_epi32(_mm256_fmadd_ps(half, _mm256_loadu_ps(pEven + s + Lanes * (j + 1)), acc[j + 1]));
            // Packing saturates, but works within each 128-bit half: put the quarters in order.
            const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(first, second), 0xD8);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(pOut + s + Lanes * j), packed);
        }
    }
}

// GCC 12's AVX-512 headers start results from a deliberately undefined value, which it then
// warns about wherever they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
template <int Pairs>
[[gnu::target("avx512f")]] void decimateAvx512(const float* pEven, const float* pOdd, const float* pTaps, qint64 lTiles,
                                               qint16* pOut)
{
    constexpr int Lanes = 16;
    constexpr int Sums = 4;
    static_assert(Lanes * Sums == Tile && Pairs % 2 == 0);
    const __m512 half = _mm512_set1_ps(0.5f);
    for (qint64 s = 0; s < lTiles * Tile; s += Tile) {
        const float* x = pOdd + s;
        // Two sums for each, over alternate taps, so that each waits on the other's multiply
        // only half the time.
        __m512 acc[Sums];
        __m512 alt[Sums];
        #pragma GCC unroll 8
        for (int j = 0; j < Sums; ++j)
            acc[j] = alt[j] = _mm512_setzero_ps();
        #pragma GCC unroll 2
        for (int k = 0; k < Pairs; k += 2) {
            const __m512 tap = _mm512_set1_ps(pTaps[k]);
            const __m512 next = _mm512_set1_ps(pTaps[k + 1]);
            #pragma GCC unroll 8
            for (int j = 0; j < Sums; ++j) {
                const __m512 pair = _mm512_add_ps(_mm512_loadu_ps(x + Lanes * j - 1 - k), _mm512_loadu_ps(x + Lanes * j + k));
                acc[j] = _mm512_fmadd_ps(tap, pair, acc[j]);
                const __m512 nextPair =
                    _mm512_add_ps(_mm512_loadu_ps(x + Lanes * j - 2 - k), _mm512_loadu_ps(x + Lanes * j + k + 1));
                alt[j] = _mm512_fmadd_ps(next, nextPair, alt[j]);
            }
        }
        #pragma GCC unroll 8
        for (int j = 0; j < Sums; ++j)
            acc[j] = _mm512_add_ps(acc[j], alt[j]);
        #pragma GCC unroll 8
        for (int j = 0; j < Sums; ++j) {
            const __m512i rounded = _mm512_cvtps_epi32(_mm512_fmadd_ps(half, _mm512_loadu_ps(pEven + s + Lanes * j), acc[j]));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(pOut + s + Lanes * j), _mm512_cvtsepi32_epi16(rounded));
        }
    }
}
#pragma GCC diagnostic pop

#endif

} // namespace

namespace {

template <int Pairs>
std::vector<HalfBandDecimator::NamedKernel> kernelsWith()
{
    std::vector<HalfBandDecimator::NamedKernel> kernels{{"portable", decimatePortable<Pairs>}};
#if defined(__x86_64__)
    const VectorSupport support = vectorSupport();
    if (support.bAvx2)
        kernels.push_back({"avx2", decimateAvx2<Pairs>});
    if (support.bAvx512)
        kernels.push_back({"avx512", decimateAvx512<Pairs>});
#endif
    return kernels;
}

} // namespace

int HalfBandDecimator::pairsFor(int iBits)
{
    return iBits <= 8 ? EightBitPairs : Pairs;
}

std::vector<HalfBandDecimator::NamedKernel> HalfBandDecimator::kernels(int iBits)
{
    return pairsFor(iBits) == Pairs ? kernelsWith<Pairs>() : kernelsWith<EightBitPairs>();
}

HalfBandDecimator::HalfBandDecimator(int iBits) : HalfBandDecimator(iBits, kernels(iBits).back().kernel) {}

HalfBandDecimator::HalfBandDecimator(int iBits, Kernel kernel) : m_kernel(kernel), m_iPairs(pairsFor(iBits))
{
    // 28 pairs keep the band flat to nine tenths of the new Nyquist rate (4.95 kHz from
    // 22.05 kHz, 3.6 kHz from 16 kHz), and what would fold back below that stays some 80 dB
    // down; for 8-bit samples, 16 pairs keep both within their own rounding (0.02 dB, 53 dB).
    m_taps = halfBandTaps(m_iPairs, m_iPairs == Pairs ? 9.0 : 5.0);
    // Halved: the kept sample counts for a half as well.
    for (float& tap : m_taps)
        tap *= 0.5f;
}

void HalfBandDecimator::start()
{
    if (m_bStarted)
        return;
    // Silence before the first sample.
    m_lEven = 0;
    m_lOdd = m_iPairs;
    m_odd.assign(size_t(m_iPairs), 0.0f);
    m_lTaken = 0;
    m_bStarted = true;
}

void HalfBandDecimator::reserve(qint64 lEvenIn, qint64 lOddIn)
{
    if (qint64(m_even.size()) < m_lEven + lEvenIn)
        m_even.resize(size_t(m_lEven + lEvenIn));
    if (qint64(m_odd.size()) < m_lOdd + lOddIn)
        m_odd.resize(size_t(m_lOdd + lOddIn));
}

qint64 HalfBandDecimator::process(const qint16* pIn, qint64 lCount, qint16* pOut)
{
    start();
    const qint64 lEvenIn = (lCount + 1 - (m_lTaken & 1)) / 2;
    const qint64 lOddIn = lCount - lEvenIn;
    reserve(lEvenIn, lOddIn);
    float* pEven = m_even.data() + m_lEven;
    float* pOdd = m_odd.data() + m_lOdd;
    qint64 i = 0;
    if (m_lTaken & 1 && lCount > 0)
        *pOdd++ = float(pIn[i++]);
#if defined(__SSE2__)
    // Eight samples at a time, each pair one 32-bit lane: the kept sample its low half.
    for (; i + 8 <= lCount; i += 8, pEven += 4, pOdd += 4) {
        const __m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pIn + i));
        _mm_storeu_ps(pEven, _mm_cvtepi32_ps(_mm_srai_epi32(_mm_slli_epi32(pairs, 16), 16)));
        _mm_storeu_ps(pOdd, _mm_cvtepi32_ps(_mm_srai_epi32(pairs, 16)));
    }
#endif
    for (; i + 1 < lCount; i += 2) {
        *pEven++ = float(pIn[i]);
        *pOdd++ = float(pIn[i + 1]);
    }
    if (i < lCount)
        *pEven++ = float(pIn[i]);
    return taken(lEvenIn, lOddIn, pOut);
}

qint64 HalfBandDecimator::process(const float* pEven, const float* pOdd, qint64 lCount, qint16* pOut)
{
    start();
    Q_ASSERT(m_lTaken % 2 == 0);
    const qint64 lEvenIn = (lCount + 1) / 2;
    const qint64 lOddIn = lCount / 2;
    reserve(lEvenIn, lOddIn);
    std::copy_n(pEven, lEvenIn, m_even.begin() + m_lEven);
    std::copy_n(pOdd, lOddIn, m_odd.begin() + m_lOdd);
    return taken(lEvenIn, lOddIn, pOut);
}

qint64 HalfBandDecimator::taken(qint64 lEvenIn, qint64 lOddIn, qint16* pOut)
{
    m_lEven += lEvenIn;
    m_lOdd += lOddIn;
    m_lTaken += lEvenIn + lOddIn;
    // Output m is complete once the Pairs samples between kept ones after it are in.
    const qint64 lReady = std::min(m_lEven, m_lOdd - (2 * m_iPairs - 1));
    return lReady >= Tile ? produce(pOut, lReady / Tile) : 0;
}

qint64 HalfBandDecimator::flush(qint16* pOut)
{
    if (!m_bStarted)
        return 0;
    const qint64 lPending = m_lEven;
    if (lPending > 0) {
        // Silence after the last sample, to the end of the last tile.
        const qint64 lTiles = (lPending + Tile - 1) / Tile;
        m_even.resize(size_t(lTiles * Tile));
        std::fill(m_even.begin() + m_lEven, m_even.end(), 0.0f);
        m_odd.resize(size_t(m_iPairs + lTiles * Tile + m_iPairs));
        std::fill(m_odd.begin() + m_lOdd, m_odd.end(), 0.0f);
        std::vector<qint16> samples(size_t(lTiles * Tile));
        m_kernel(m_even.data(), m_odd.data() + m_iPairs, m_taps.data(), lTiles, samples.data());
        std::memcpy(pOut, samples.data(), size_t(lPending) * sizeof(qint16));
    }
    m_bStarted = false;
    m_even.clear();
    m_odd.clear();
    m_lEven = 0;
    m_lOdd = 0;
    return lPending;
}

qint64 HalfBandDecimator::produce(qint16* pOut, qint64 lTiles)
{
    m_kernel(m_even.data(), m_odd.data() + m_iPairs, m_taps.data(), lTiles, pOut);
    // Keep what the next samples still need.
    const qint64 lDone = lTiles * Tile;
    m_lEven -= lDone;
    m_lOdd -= lDone;
    std::memmove(m_even.data(), m_even.data() + lDone, size_t(m_lEven) * sizeof(float));
    std::memmove(m_odd.data(), m_odd.data() + lDone, size_t(m_lOdd) * sizeof(float));
    return lDone;
}
