#include "HalfBandUpsampler.h"
#include "HalfBandFilter.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int Pairs = HalfBandUpsampler::Pairs;
constexpr int Tile = HalfBandUpsampler::Tile;

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "frames are stored as wave files keep them");

// Frame i of a tile as wave files keep it: the unchanged sample, then the one computed after
// it, each on every channel.
inline void storeFrames(qint16* pOut, qint64 i, qint16 even, qint16 odd, int iChannels)
{
    if (iChannels == 2) {
        const qint16 frames[4] = {even, even, odd, odd};
        std::memcpy(pOut + 4 * i, frames, sizeof frames);
    } else {
        pOut[2 * i] = even;
        pOut[2 * i + 1] = odd;
    }
}

// Plain C++ for any processor; the compiler vectorizes what it can of the fixed-size loops.
void filterPortable(const float* pCentre, const float* pTaps, qint64 lTiles, qint16* pOut, int iChannels)
{
    for (qint64 t = 0; t < lTiles; ++t, pCentre += Tile, pOut += 2 * iChannels * Tile) {
        float acc[Tile] = {};
        for (int k = 0; k < Pairs; ++k) {
            const float tap = pTaps[k];
            for (int i = 0; i < Tile; ++i)
                acc[i] += tap * (pCentre[i - k] + pCentre[i + 1 + k]);
        }
        for (int i = 0; i < Tile; ++i) {
            // Adding and taking away 1.5 * 2^23 rounds to the nearest, ties to even, as the
            // vector conversions do (the filter cannot overshoot anywhere near 2^22).
            const int r = std::clamp(int((acc[i] + 12582912.0f) - 12582912.0f), -32768, 32767);
            storeFrames(pOut, i, qint16(int(pCentre[i])), qint16(r), iChannels);
        }
    }
}

#if defined(__x86_64__)

// The vector kernels keep a tile's sums in registers while the taps go by, so each sample is
// loaded once per tap pair and the sums never travel through memory (the loops over the sums
// are unrolled for that, whatever the optimization level); the results are packed into frames
// (stereo included) before they are stored.

[[gnu::target("avx2,fma")]] void filterAvx2(const float* pCentre, const float* pTaps, qint64 lTiles, qint16* pOut,
                                            int iChannels)
{
    constexpr int Lanes = 8;
    constexpr int Sums = 4;
    const __m256i lowest = _mm256_set1_epi32(-32768);
    const __m256i highest = _mm256_set1_epi32(32767);
    const __m256i low16 = _mm256_set1_epi32(0xFFFF);
    for (qint64 s = 0; s < lTiles * Tile; s += Lanes * Sums) {
        const float* x = pCentre + s;
        __m256 acc[Sums];
        #pragma GCC unroll 8
        for (__m256& a : acc)
            a = _mm256_setzero_ps();
        for (int k = 0; k < Pairs; ++k) {
            const __m256 tap = _mm256_broadcast_ss(pTaps + k);
            #pragma GCC unroll 8
            for (int j = 0; j < Sums; ++j) {
                const __m256 pair = _mm256_add_ps(_mm256_loadu_ps(x + Lanes * j - k), _mm256_loadu_ps(x + Lanes * j + 1 + k));
                acc[j] = _mm256_fmadd_ps(tap, pair, acc[j]);
            }
        }
        #pragma GCC unroll 8
        for (int j = 0; j < Sums; ++j) {
            const __m256i odd = _mm256_min_epi32(_mm256_max_epi32(_mm256_cvtps_epi32(acc[j]), lowest), highest);
            const __m256i even = _mm256_and_si256(_mm256_cvtps_epi32(_mm256_loadu_ps(x + Lanes * j)), low16);
            const __m256i oddHigh = _mm256_slli_epi32(odd, 16);
            qint16* out = pOut + 2 * iChannels * (s + Lanes * j);
            if (iChannels == 2) {
                // 32 bits per sample doubled on both channels, then interleaved.
                const __m256i evens = _mm256_or_si256(even, _mm256_slli_epi32(even, 16));
                const __m256i odds = _mm256_or_si256(oddHigh, _mm256_srli_epi32(oddHigh, 16));
                const __m256i first = _mm256_unpacklo_epi32(evens, odds);
                const __m256i second = _mm256_unpackhi_epi32(evens, odds);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(first, second, 0x20));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16), _mm256_permute2x128_si256(first, second, 0x31));
            } else {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_or_si256(even, oddHigh));
            }
        }
    }
}

// GCC 12's AVX-512 headers start results from a deliberately undefined value, which it then
// warns about wherever they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
[[gnu::target("avx512f")]] void filterAvx512(const float* pCentre, const float* pTaps, qint64 lTiles, qint16* pOut,
                                             int iChannels)
{
    constexpr int Lanes = 16;
    constexpr int Sums = 4;
    static_assert(Lanes * Sums == Tile);
    const __m512i lowest = _mm512_set1_epi32(-32768);
    const __m512i highest = _mm512_set1_epi32(32767);
    const __m512i low16 = _mm512_set1_epi32(0xFFFF);
    const __m512i firstHalf = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const __m512i secondHalf = _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    for (qint64 s = 0; s < lTiles * Tile; s += Tile) {
        const float* x = pCentre + s;
        __m512 acc[Sums];
        #pragma GCC unroll 8
        for (__m512& a : acc)
            a = _mm512_setzero_ps();
        for (int k = 0; k < Pairs; ++k) {
            const __m512 tap = _mm512_set1_ps(pTaps[k]);
            #pragma GCC unroll 8
            for (int j = 0; j < Sums; ++j) {
                const __m512 pair = _mm512_add_ps(_mm512_loadu_ps(x + Lanes * j - k), _mm512_loadu_ps(x + Lanes * j + 1 + k));
                acc[j] = _mm512_fmadd_ps(tap, pair, acc[j]);
            }
        }
        #pragma GCC unroll 8
        for (int j = 0; j < Sums; ++j) {
            const __m512i odd = _mm512_min_epi32(_mm512_max_epi32(_mm512_cvtps_epi32(acc[j]), lowest), highest);
            const __m512i even = _mm512_and_si512(_mm512_cvtps_epi32(_mm512_loadu_ps(x + Lanes * j)), low16);
            const __m512i oddHigh = _mm512_slli_epi32(odd, 16);
            qint16* out = pOut + 2 * iChannels * (s + Lanes * j);
            if (iChannels == 2) {
                const __m512i evens = _mm512_or_si512(even, _mm512_slli_epi32(even, 16));
                const __m512i odds = _mm512_or_si512(oddHigh, _mm512_srli_epi32(oddHigh, 16));
                _mm512_storeu_si512(out, _mm512_permutex2var_epi32(evens, firstHalf, odds));
                _mm512_storeu_si512(out + 32, _mm512_permutex2var_epi32(evens, secondHalf, odds));
            } else {
                _mm512_storeu_si512(out, _mm512_or_si512(even, oddHigh));
            }
        }
    }
}
#pragma GCC diagnostic pop

#endif

} // namespace

std::vector<HalfBandUpsampler::NamedKernel> HalfBandUpsampler::kernels()
{
    std::vector<NamedKernel> kernels{{"portable", filterPortable}};
#if defined(__x86_64__)
    const VectorSupport support = vectorSupport();
    if (support.bAvx2)
        kernels.push_back({"avx2", filterAvx2});
    if (support.bAvx512)
        kernels.push_back({"avx512", filterAvx512});
#endif
    return kernels;
}

HalfBandUpsampler::HalfBandUpsampler(int iChannels) : HalfBandUpsampler(iChannels, kernels().back().kernel) {}

HalfBandUpsampler::HalfBandUpsampler(int iChannels, Kernel kernel) : m_iChannels(iChannels), m_kernel(kernel)
{
    // With 20 pairs the pass band is flat to some 9.4 kHz, past where speech from a 22.05 kHz
    // voice carries anything that matters; more pairs would sharpen only the edge between there
    // and 12.6 kHz, above which the images stay some 90 dB down.
    const std::vector<float> taps = halfBandTaps(Pairs, 9.0);
    std::copy(taps.begin(), taps.end(), m_taps.begin());
}

qint64 HalfBandUpsampler::process(const qint16* pIn, qint64 lCount, qint16* pOut)
{
    if (!m_bStarted) {
        // Silence before the first sample.
        m_lFilled = Pairs - 1;
        m_window.assign(size_t(m_lFilled), 0.0f);
        m_bStarted = true;
    }
    if (qint64(m_window.size()) < m_lFilled + lCount)
        m_window.resize(size_t(m_lFilled + lCount));
    float* pWindow = m_window.data() + m_lFilled;
    qint64 i = 0;
#if defined(__SSE2__)
    // Eight at a time: one by one, the conversion costs a tenth of the filter itself.
    for (; i + 8 <= lCount; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pIn + i));
        _mm_storeu_ps(pWindow + i, _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16)));
        _mm_storeu_ps(pWindow + i + 4, _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16)));
    }
#endif
    for (; i < lCount; ++i)
        pWindow[i] = float(pIn[i]);
    m_lFilled += lCount;
    // Sample n (at index n + Pairs - 1) is complete once Pairs samples follow it.
    const qint64 lReady = m_lFilled - (2 * Pairs - 1);
    return lReady >= Tile ? produce(pOut, lReady - lReady % Tile) : 0;
}

qint64 HalfBandUpsampler::flush(qint16* pOut)
{
    if (!m_bStarted)
        return 0;
    const qint64 lPending = m_lFilled - (Pairs - 1);
    qint64 lFrames = 0;
    if (lPending > 0) {
        // Silence after the last sample, to the end of the last tile.
        const qint64 lTiles = (lPending + Tile - 1) / Tile;
        m_window.resize(size_t(Pairs - 1 + lTiles * Tile + Pairs));
        std::fill(m_window.begin() + m_lFilled, m_window.end(), 0.0f);
        std::vector<qint16> frames(size_t(2 * m_iChannels * lTiles * Tile));
        m_kernel(m_window.data() + (Pairs - 1), m_taps.data(), lTiles, frames.data(), m_iChannels);
        lFrames = 2 * lPending;
        std::memcpy(pOut, frames.data(), size_t(lFrames * m_iChannels) * sizeof(qint16));
    }
    m_bStarted = false;
    m_window.clear();
    m_lFilled = 0;
    return lFrames;
}

qint64 HalfBandUpsampler::produce(qint16* pOut, qint64 lReady)
{
    m_kernel(m_window.data() + (Pairs - 1), m_taps.data(), lReady / Tile, pOut, m_iChannels);
    // Keep what the next samples still need.
    m_lFilled -= lReady;
    std::memmove(m_window.data(), m_window.data() + lReady, size_t(m_lFilled) * sizeof(float));
    return 2 * lReady;
}
