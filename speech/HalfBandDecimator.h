#pragma once

#include <QtGlobal>

#include <vector>

// Halves the rate of 16-bit mono audio (22.05 to 11.025 kHz, or 16 to 8 kHz) with a linear-phase
// half-band filter: only the kept samples are computed, and every other tap of the filter is
// zero, so it costs a fraction of a general resampler. Output sample m stands where input sample 2m stood:
// no delay is added, so sample positions stay exact.
class HalfBandDecimator
{
public:
    // Pairs of taps on each side of a kept sample, for 16-bit output and for 8-bit output.
    static constexpr int Pairs = 28;
    static constexpr int EightBitPairs = 16;
    static int pairsFor(int iBits);
    // Samples are computed a tile at a time; what does not fill one waits for what follows.
    static constexpr int Tile = 64;
    // Output samples that may be held back between calls, at most.
    static constexpr int MaxHeld = Tile + Pairs;

    // lTiles * Tile output samples from the kept samples at pEven and the samples between
    // them at pOdd (pOdd[m] the one after pEven[m]), whose window reaches the kernel's pairs to
    // either side.
    using Kernel = void (*)(const float* pEven, const float* pOdd, const float* pTaps, qint64 lTiles, qint16* pOut);
    struct NamedKernel
    {
        const char* pName;
        Kernel kernel;
    };
    // The ways of computing a tile this processor can run for output of iBits bits, the
    // fastest last.
    static std::vector<NamedKernel> kernels(int iBits);

    // For output of iBits bits, which decides how long the filter is; with the fastest kernel.
    explicit HalfBandDecimator(int iBits = 16);
    HalfBandDecimator(int iBits, Kernel kernel);

    // Takes lCount samples and writes the output samples now complete to pOut, which must have
    // room for lCount / 2 + MaxHeld; returns the number written.
    qint64 process(const qint16* pIn, qint64 lCount, qint16* pOut);
    // The same from samples not yet rounded (on the 16-bit scale) and already split: the
    // (lCount + 1) / 2 to keep at pEven, the lCount / 2 between them at pOdd. Only the last
    // call may take an odd number.
    qint64 process(const float* pEven, const float* pOdd, qint64 lCount, qint16* pOut);
    // Completes the samples still waiting (MaxHeld at most), as if silence followed.
    qint64 flush(qint16* pOut);

private:
    void start();
    void reserve(qint64 lEvenIn, qint64 lOddIn);
    qint64 taken(qint64 lEvenIn, qint64 lOddIn, qint16* pOut);
    qint64 produce(qint16* pOut, qint64 lTiles);

    const Kernel m_kernel;
    const int m_iPairs;
    std::vector<float> m_taps;
    // The kept samples from the first one still to be computed, and the samples between them
    // from m_iPairs before it; m_lEven of the first are in, and m_lOdd of the others.
    std::vector<float> m_even;
    std::vector<float> m_odd;
    qint64 m_lEven = 0;
    qint64 m_lOdd = 0;
    qint64 m_lTaken = 0; // input samples taken, for which of the two comes next
    bool m_bStarted = false;
};
