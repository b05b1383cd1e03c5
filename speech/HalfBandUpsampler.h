#pragma once

#include <QtGlobal>

#include <array>
#include <vector>

// Doubles the rate of 16-bit mono audio (22.05 to 44.1 kHz) with a linear-phase half-band
// filter. Every input sample passes unchanged and only the samples between them are computed,
// which costs a fraction of a general resampler. Input sample n comes out as output sample 2n:
// no delay is added, so sample positions stay exact. The frames come out with each sample on
// iChannels channels, written in the same pass.
class HalfBandUpsampler
{
public:
    // Pairs of taps on each side of a computed sample.
    static constexpr int Pairs = 20;
    // Samples are computed a tile at a time; what does not fill one waits for what follows.
    static constexpr int Tile = 64;
    // Input samples that may be held back between calls, at most.
    static constexpr int MaxHeld = Tile - 1 + Pairs;

    // Computes lTiles * Tile samples from pCentre on, whose window reaches Pairs samples to
    // either side, and writes them with the samples themselves as frames to pOut.
    using Kernel = void (*)(const float* pCentre, const float* pTaps, qint64 lTiles, qint16* pOut, int iChannels);
    struct NamedKernel
    {
        const char* pName;
        Kernel kernel;
    };
    // The ways of computing a tile this processor can run, the fastest last.
    static std::vector<NamedKernel> kernels();

    // With the fastest kernel.
    explicit HalfBandUpsampler(int iChannels);
    HalfBandUpsampler(int iChannels, Kernel kernel);

    // Takes lCount samples and writes the frames now complete to pOut, which must have room
    // for 2 * (lCount + MaxHeld) frames; returns the number of frames written.
    qint64 process(const qint16* pIn, qint64 lCount, qint16* pOut);
    // Completes the frames still waiting (2 * MaxHeld at most), as if silence followed.
    qint64 flush(qint16* pOut);

private:
    qint64 produce(qint16* pOut, qint64 lReady);

    const int m_iChannels;
    const Kernel m_kernel;
    std::array<float, Pairs> m_taps{};
    // The samples still needed, as floats, from Pairs - 1 samples before the first one still
    // to be computed; m_lFilled of them are in use.
    std::vector<float> m_window;
    qint64 m_lFilled = 0;
    bool m_bStarted = false;
};
