#include "PolyphaseResampler.h"
#include "HalfBandFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr int InPeriod = PolyphaseResampler::InPeriod;
constexpr int OutPeriod = PolyphaseResampler::OutPeriod;
constexpr int Lanes = PolyphaseResampler::Lanes;
constexpr int Groups = PolyphaseResampler::Groups;

constexpr qint64 firstInput(qint64 lOutput)
{
    return lOutput * InPeriod / OutPeriod;
}

// Input samples kept from before each output sample's own.
constexpr int history(int iTaps)
{
    return iTaps / 2 - 1;
}

// Input samples a period's output needs, from its first window on.
constexpr qint64 periodReach(int iTaps)
{
    return firstInput(OutPeriod - 1) + iTaps;
}

// What a kernel may read past that, to fill its vectors.
constexpr qint64 Overread = 64;

// How far apart the windows of a group's first and last sample start, at most.
constexpr int maxSpread()
{
    qint64 lSpread = 0;
    for (int g = 0; g < Groups; ++g)
        lSpread = std::max(lSpread, firstInput(g * Lanes + Lanes - 1) - firstInput(g * Lanes));
    return int(lSpread);
}

// Plain C++ for any processor, summing in the order of the vector kernel.
template <int Taps>
void resamplePortable(const qint16* pIn, const qint32* pFirst, const float* pCoefs, qint64 lPeriods, float* pEven,
                      float* pOdd)
{
    for (qint64 p = 0; p < lPeriods; ++p, pIn += InPeriod) {
        for (int g = 0; g < Groups; ++g) {
            const qint32* first = pFirst + g * Lanes;
            const float* coefs = pCoefs + g * Taps * Lanes;
            float even[Lanes] = {};
            float odd[Lanes] = {};
            for (int k = 0; k < Taps; k += 2) {
                for (int l = 0; l < Lanes; ++l) {
                    even[l] += float(pIn[first[l] + k]) * coefs[k * Lanes + l];
                    odd[l] += float(pIn[first[l] + k + 1]) * coefs[(k + 1) * Lanes + l];
                }
            }
            for (int l = 0; l < Lanes; l += 2) {
                *pEven++ = even[l] + odd[l];
                *pOdd++ = even[l + 1] + odd[l + 1];
            }
        }
    }
}

#if defined(__x86_64__)

// GCC 12's AVX-512 headers start results from a deliberately undefined value, which it then
// warns about wherever they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
[[gnu::target("avx512f"), gnu::always_inline]] inline __m512 loadSamples(const qint16* p)
{
    return _mm512_cvtepi32_ps(_mm512_cvtepi16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))));
}

// A group's sixteen windows all lie in 32 samples for a run of Span taps: two loads cover them,
// and one permutation a tap hands each lane its sample. The group is computed for Periods
// periods at once, which then share each load of the taps.
template <int Taps, int Periods>
[[gnu::target("avx512f"), gnu::always_inline]] inline void groupAvx512(const qint16* pIn, const qint32* first,
                                                                       const float* coefs, __m512 (&sums)[Periods])
{
    static_assert(Lanes == 16);
    constexpr int Span = 2 * Lanes - maxSpread();
    static_assert(Span >= 2);
    const __m512i one = _mm512_set1_epi32(1);
    const __m512i spread = _mm512_sub_epi32(_mm512_loadu_si512(first), _mm512_set1_epi32(first[0]));
    // Two sums each, so that each waits on the other's multiply only half the time.
    __m512 even[Periods];
    __m512 odd[Periods];
    #pragma GCC unroll 8
    for (int p = 0; p < Periods; ++p)
        even[p] = odd[p] = _mm512_setzero_ps();
    __m512 low[Periods];
    __m512 high[Periods];
    __m512i index = spread;
    #pragma GCC unroll 16
    for (int k = 0; k < Taps; ++k) {
        if (k % Span == 0) {
            #pragma GCC unroll 8
            for (int p = 0; p < Periods; ++p) {
                low[p] = loadSamples(pIn + p * InPeriod + first[0] + k);
                high[p] = loadSamples(pIn + p * InPeriod + first[0] + k + Lanes);
            }
            index = spread;
        }
        const __m512 coef = _mm512_loadu_ps(coefs + k * Lanes);
        #pragma GCC unroll 8
        for (int p = 0; p < Periods; ++p) {
            const __m512 x = _mm512_permutex2var_ps(low[p], index, high[p]);
            if (k % 2 == 0)
                even[p] = _mm512_fmadd_ps(x, coef, even[p]);
            else
                odd[p] = _mm512_fmadd_ps(x, coef, odd[p]);
        }
        index = _mm512_add_epi32(index, one);
    }
    #pragma GCC unroll 8
    for (int p = 0; p < Periods; ++p)
        sums[p] = _mm512_add_ps(even[p], odd[p]);
}

template <int Taps, int Periods>
[[gnu::target("avx512f"), gnu::always_inline]] inline void periodsAvx512(const qint16* pIn, const qint32* pFirst,
                                                                         const float* pCoefs, float* pEven, float* pOdd)
{
    static_assert(Groups % 2 == 0);
    const __m512i evens = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i odds = _mm512_add_epi32(evens, _mm512_set1_epi32(1));
    for (int g = 0; g < Groups; g += 2) {
        __m512 a[Periods];
        __m512 b[Periods];
        groupAvx512<Taps, Periods>(pIn, pFirst + g * Lanes, pCoefs + g * Taps * Lanes, a);
        groupAvx512<Taps, Periods>(pIn, pFirst + (g + 1) * Lanes, pCoefs + (g + 1) * Taps * Lanes, b);
        #pragma GCC unroll 8
        for (int p = 0; p < Periods; ++p) {
            const qint64 lAt = p * (OutPeriod / 2) + g / 2 * Lanes;
            _mm512_storeu_ps(pEven + lAt, _mm512_permutex2var_ps(a[p], evens, b[p]));
            _mm512_storeu_ps(pOdd + lAt, _mm512_permutex2var_ps(a[p], odds, b[p]));
        }
    }
}

template <int Taps>
[[gnu::target("avx512f")]] void resampleAvx512(const qint16* pIn, const qint32* pFirst, const float* pCoefs,
                                               qint64 lPeriods, float* pEven, float* pOdd)
{
    // Four periods at a time load each tap a quarter as often; more would not fit the registers.
    constexpr int Together = 4;
    qint64 p = 0;
    for (; p + Together <= lPeriods; p += Together)
        periodsAvx512<Taps, Together>(pIn + p * InPeriod, pFirst, pCoefs, pEven + p * (OutPeriod / 2), pOdd + p * (OutPeriod / 2));
    for (; p < lPeriods; ++p)
        periodsAvx512<Taps, 1>(pIn + p * InPeriod, pFirst, pCoefs, pEven + p * (OutPeriod / 2), pOdd + p * (OutPeriod / 2));
}
#pragma GCC diagnostic pop

#endif

template <int Taps>
std::vector<PolyphaseResampler::NamedKernel> kernelsWith()
{
    std::vector<PolyphaseResampler::NamedKernel> kernels{{"portable", resamplePortable<Taps>}};
#if defined(__x86_64__)
    if (vectorSupport().bAvx512)
        kernels.push_back({"avx512", resampleAvx512<Taps>});
#endif
    return kernels;
}

} // namespace

int PolyphaseResampler::tapsFor(int iBits)
{
    return iBits <= 8 ? EightBitTaps : Taps;
}

std::vector<PolyphaseResampler::NamedKernel> PolyphaseResampler::kernels(int iBits)
{
    return tapsFor(iBits) == Taps ? kernelsWith<Taps>() : kernelsWith<EightBitTaps>();
}

PolyphaseResampler::PolyphaseResampler(int iBits) : PolyphaseResampler(iBits, kernels(iBits).back().kernel) {}

PolyphaseResampler::PolyphaseResampler(int iBits, Kernel kernel)
    : m_kernel(kernel), m_iTaps(tapsFor(iBits)), m_iHistory(history(m_iTaps)), m_lReach(periodReach(m_iTaps))
{
    // A Kaiser-windowed sinc cut at 8 kHz, halfway across the transition: flat to 3.6 kHz and
    // some 95 dB down from 12.4 kHz, where images would fold below 3.6 kHz at 16 kHz. For
    // 8-bit samples half the taps and a wider window keep it below their own rounding.
    constexpr double dCutoff = 8000.0 / 22050.0; // of the input rate
    const double dBeta = m_iTaps == Taps ? 10.0 : 5.0;
    m_first.resize(OutPeriod);
    m_coefs.resize(size_t(OutPeriod * m_iTaps));
    std::vector<double> taps(static_cast<size_t>(m_iTaps));
    for (int r = 0; r < OutPeriod; ++r) {
        m_first[size_t(r)] = qint32(firstInput(r));
        const double dPhase = double(qint64(r) * InPeriod % OutPeriod) / OutPeriod;
        double dSum = 0.0;
        for (int k = 0; k < m_iTaps; ++k) {
            // From the output sample to this input sample, in input samples.
            const double d = k - m_iHistory - dPhase;
            const double x = 2.0 * dCutoff * d;
            const double dSinc = x == 0.0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
            taps[size_t(k)] = dSinc * kaiserWindow(d / (m_iTaps / 2), dBeta);
            dSum += taps[size_t(k)];
        }
        // Unity gain at DC in every phase.
        const int g = r / Lanes;
        const int l = r % Lanes;
        for (int k = 0; k < m_iTaps; ++k)
            m_coefs[size_t((g * m_iTaps + k) * Lanes + l)] = float(taps[size_t(k)] / dSum);
    }
}

void PolyphaseResampler::reserve(qint64 lSamples)
{
    if (qint64(m_in.size()) < lSamples + Overread)
        m_in.resize(size_t(lSamples + Overread));
}

qint64 PolyphaseResampler::process(const qint16* pIn, qint64 lCount, float* pEven, float* pOdd)
{
    if (!m_bStarted) {
        // Silence before the first sample.
        m_in.assign(size_t(m_iHistory + Overread), 0);
        m_lIn = m_iHistory;
        m_lTaken = 0;
        m_lPeriods = 0;
        m_bStarted = true;
    }
    reserve(m_lIn + lCount);
    std::copy(pIn, pIn + lCount, m_in.begin() + m_lIn);
    m_lIn += lCount;
    m_lTaken += lCount;
    if (m_lIn < m_lReach)
        return 0;
    return produce(pEven, pOdd, (m_lIn - m_lReach) / InPeriod + 1);
}

qint64 PolyphaseResampler::flush(float* pEven, float* pOdd)
{
    if (!m_bStarted)
        return 0;
    // One output sample for each position j * 441 / 320 below the number of samples taken.
    const qint64 lTotal = (m_lTaken * OutPeriod + InPeriod - 1) / InPeriod;
    const qint64 lPending = lTotal - m_lPeriods * OutPeriod;
    if (lPending > 0) {
        const qint64 lPeriods = (lPending + OutPeriod - 1) / OutPeriod;
        reserve((lPeriods - 1) * InPeriod + m_lReach);
        std::fill(m_in.begin() + m_lIn, m_in.end(), 0);
        std::vector<float> even(size_t(lPeriods * OutPeriod / 2));
        std::vector<float> odd(even.size());
        m_kernel(m_in.data(), m_first.data(), m_coefs.data(), lPeriods, even.data(), odd.data());
        std::copy_n(even.begin(), (lPending + 1) / 2, pEven);
        std::copy_n(odd.begin(), lPending / 2, pOdd);
    }
    m_bStarted = false;
    m_in.clear();
    m_lIn = 0;
    return std::max<qint64>(lPending, 0);
}

qint64 PolyphaseResampler::produce(float* pEven, float* pOdd, qint64 lPeriods)
{
    m_kernel(m_in.data(), m_first.data(), m_coefs.data(), lPeriods, pEven, pOdd);
    // Keep what the next periods still need.
    const qint64 lUsed = lPeriods * InPeriod;
    m_lIn -= lUsed;
    std::memmove(m_in.data(), m_in.data() + lUsed, size_t(m_lIn) * sizeof(qint16));
    m_lPeriods += lPeriods;
    return lPeriods * OutPeriod;
}
