#pragma once

#include <QtGlobal>

#include <vector>

// Takes 22.05 kHz audio to 16 kHz, the first of two stages to 8 kHz; the half-band decimator
// is the second. Only the band below 3.6 kHz has to come through exact, and only what would
// fold into it has to be kept out: the decimator removes everything between 4.4 and 8 kHz. That
// leaves a transition 8.8 kHz wide, so 16 taps an output sample do what would take some 170 in
// one stage (8 for 8-bit output, whose rounding hides more). Output sample j stands where input
// sample j * 441 / 320 stands: no delay is added.
// The output is left unrounded for the next stage, and split as that stage takes it: the even
// output samples apart from the odd ones.
class PolyphaseResampler
{
public:
    // The ratio repeats every InPeriod input samples and OutPeriod output samples.
    static constexpr int InPeriod = 441;
    static constexpr int OutPeriod = 320;
    // Taps per output sample, half of them on either side: for 16-bit output and for 8-bit.
    static constexpr int Taps = 16;
    static constexpr int EightBitTaps = 8;
    static int tapsFor(int iBits);
    // Output samples are computed in groups of Lanes.
    static constexpr int Lanes = 16;
    static constexpr int Groups = OutPeriod / Lanes;
    static_assert(OutPeriod % Lanes == 0);
    // Output samples that may be held back between calls, at most.
    static constexpr int MaxHeld = OutPeriod + Lanes;

    // lPeriods periods of output from pIn, which holds the taps / 2 - 1 samples before each
    // period's first. pFirst gives, for each output sample of a period, the first input sample
    // of its window; pCoefs the taps, group by group, tap by tap, a lane each. The even output
    // samples go to pEven, the odd ones to pOdd.
    using Kernel = void (*)(const qint16* pIn, const qint32* pFirst, const float* pCoefs, qint64 lPeriods, float* pEven,
                            float* pOdd);
    struct NamedKernel
    {
        const char* pName;
        Kernel kernel;
    };
    // The ways of computing a period this processor can run for output of iBits bits, the
    // fastest last.
    static std::vector<NamedKernel> kernels(int iBits);

    // For output of iBits bits, which decides how long the filter is; with the fastest kernel.
    explicit PolyphaseResampler(int iBits = 16);
    PolyphaseResampler(int iBits, Kernel kernel);

    // Takes lCount samples and writes the output samples now complete, the even ones to pEven
    // and the odd ones to pOdd, which must each have room for half of lCount * OutPeriod /
    // InPeriod + MaxHeld; returns the number written, an even number.
    qint64 process(const qint16* pIn, qint64 lCount, float* pEven, float* pOdd);
    // Completes the samples still waiting (MaxHeld at most), as if silence followed: in all,
    // one output sample for each position j * 441 / 320 before the end of the input.
    qint64 flush(float* pEven, float* pOdd);

private:
    qint64 produce(float* pEven, float* pOdd, qint64 lPeriods);
    void reserve(qint64 lSamples);

    const Kernel m_kernel;
    const int m_iTaps;
    const int m_iHistory; // input samples kept from before each output sample's own
    const qint64 m_lReach; // input samples a period's output needs, from its first window on
    std::vector<qint32> m_first;
    std::vector<float> m_coefs;
    // Input from m_iHistory samples before the next period to compute; m_lIn of them are in.
    std::vector<qint16> m_in;
    qint64 m_lIn = 0;
    qint64 m_lTaken = 0;   // input samples taken
    qint64 m_lPeriods = 0; // periods computed
    bool m_bStarted = false;
};
