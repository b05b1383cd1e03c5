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
    static constexpr int Pairs = 24;

    explicit HalfBandUpsampler(int iChannels);

    // Takes lCount samples and writes the frames now complete (up to 2 per sample, the last
    // Pairs samples wait for what follows) to pOut; returns the number of frames written.
    qint64 process(const qint16* pIn, qint64 lCount, qint16* pOut);
    // Completes the frames still waiting (2 * Pairs at most), as if silence followed.
    qint64 flush(qint16* pOut);

private:
    qint64 produce(qint16* pOut, qint64 lReady);

    const int m_iChannels;
    std::array<float, Pairs> m_taps{};
    std::vector<float> m_window; // the samples still needed, as floats
    bool m_bStarted = false;
};
