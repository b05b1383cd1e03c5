#include "HalfBandUpsampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The samples computed per pass: a fixed count lets the compiler vectorize the inner loop.
constexpr qint64 Block = 256;

double besselI0(double x)
{
    double dSum = 1.0;
    double dTerm = 1.0;
    for (int k = 1; k < 64; ++k) {
        dTerm *= (x / (2.0 * k)) * (x / (2.0 * k));
        dSum += dTerm;
    }
    return dSum;
}

// One block of samples: the unchanged ones and those between them, rounded. Fixed counts and
// plain loops let the compiler vectorize it, and AVX2 where the processor has it.
[[gnu::target_clones("avx2", "default")]] void filterBlock(const float* __restrict x, const float* __restrict taps,
                                                            qint16* __restrict even, qint16* __restrict odd)
{
    float acc[Block] = {};
    for (int k = 0; k < HalfBandUpsampler::Pairs; ++k) {
        const float tap = taps[k];
        const float* __restrict before = x - k;
        const float* __restrict after = x + 1 + k;
        for (qint64 i = 0; i < Block; ++i)
            acc[i] += tap * (before[i] + after[i]);
    }
    for (qint64 i = 0; i < Block; ++i) {
        // Adding and taking away 1.5 * 2^23 rounds to the nearest whole number without a branch
        // (the filter cannot overshoot anywhere near 2^22).
        int r = int((acc[i] + 12582912.0f) - 12582912.0f);
        r = r < -32768 ? -32768 : r;
        odd[i] = qint16(r > 32767 ? 32767 : r);
        even[i] = qint16(int(x[i]));
    }
}

} // namespace

HalfBandUpsampler::HalfBandUpsampler(int iChannels) : m_iChannels(iChannels)
{
    // A Kaiser-windowed sinc cut at the input's Nyquist rate. Its odd taps are all that a
    // half-band filter has besides the centre; beta 9 keeps images some 90 dB down, below
    // what 16-bit samples hold.
    constexpr double Beta = 9.0;
    const double dHalfLength = 2.0 * Pairs;
    double dSum = 0.0;
    for (int k = 0; k < Pairs; ++k) {
        const double t = 2.0 * k + 1.0;
        const double dWindow = besselI0(Beta * std::sqrt(1.0 - (t / dHalfLength) * (t / dHalfLength))) / besselI0(Beta);
        const double dTap = (k % 2 ? -1.0 : 1.0) * 2.0 / (M_PI * t) * dWindow;
        m_taps[size_t(k)] = float(dTap);
        dSum += 2.0 * dTap;
    }
    // Exactly unity at DC.
    for (float& tap : m_taps)
        tap = float(tap / dSum);
}

qint64 HalfBandUpsampler::process(const qint16* pIn, qint64 lCount, qint16* pOut)
{
    if (!m_bStarted) {
        // Silence before the first sample.
        m_window.assign(size_t(Pairs - 1), 0.0f);
        m_bStarted = true;
    }
    const size_t old = m_window.size();
    m_window.resize(old + size_t(lCount));
    for (qint64 i = 0; i < lCount; ++i)
        m_window[old + size_t(i)] = float(pIn[i]);
    // Sample n (at index n + Pairs - 1) is complete once Pairs samples follow it.
    const qint64 lReady = qint64(m_window.size()) - (2 * Pairs - 1);
    return lReady > 0 ? produce(pOut, lReady) : 0;
}

qint64 HalfBandUpsampler::flush(qint16* pOut)
{
    if (!m_bStarted)
        return 0;
    const qint64 lPending = qint64(m_window.size()) - (Pairs - 1);
    m_window.resize(m_window.size() + size_t(Pairs), 0.0f);
    const qint64 lFrames = lPending > 0 ? produce(pOut, lPending) : 0;
    m_bStarted = false;
    m_window.clear();
    return lFrames;
}

qint64 HalfBandUpsampler::produce(qint16* pOut, qint64 lReady)
{
    // Room for whole blocks, so that the last one may run past lReady on padding.
    const size_t needed = size_t(((lReady + Block - 1) / Block) * Block + 2 * Pairs);
    const size_t used = m_window.size();
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "frames are stored as wave files keep them");
    if (m_window.size() < needed)
        m_window.resize(needed, 0.0f);
    const float* pCentre = m_window.data() + (Pairs - 1);
    qint16 even[Block];
    qint16 odd[Block];
    for (qint64 lStart = 0; lStart < lReady; lStart += Block) {
        filterBlock(pCentre + lStart, m_taps.data(), even, odd);
        const qint64 lCount = std::min(Block, lReady - lStart);
        if (m_iChannels == 2) {
            // Both channels as one 64-bit store per sample: stereo costs no pass of its own.
            for (qint64 i = 0; i < lCount; ++i) {
                const quint64 e = quint16(even[i]);
                const quint64 o = quint16(odd[i]);
                const quint64 frames = e | e << 16 | o << 32 | o << 48;
                std::memcpy(pOut + 4 * (lStart + i), &frames, sizeof frames);
            }
        } else {
            for (qint64 i = 0; i < lCount; ++i) {
                pOut[2 * (lStart + i)] = even[i];
                pOut[2 * (lStart + i) + 1] = odd[i];
            }
        }
    }
    // Keep what the next samples still need.
    m_window.resize(used);
    m_window.erase(m_window.begin(), m_window.begin() + lReady);
    return 2 * lReady;
}
