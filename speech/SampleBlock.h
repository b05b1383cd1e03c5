#pragma once

#include "RecordingFormats.h"

#include <QString>

#include <vector>

// A word as the synthesizer reports it: first sample within its stream, and its place in the
// text handed to SpVoice::Speak (UTF-16 offset, markup prefix counted).
struct SynthWord
{
    qint64 lSample = 0;
    qint32 lPosition = 0;
    qint32 lLength = 0;
};

// One piece of a speak request's audio (16-bit mono at iRate, the voice's own rate) with the
// words that start in it. The last block of a request carries bEnd and no samples.
struct SampleBlock
{
    int iStream = 0;
    int iRate = kEngineSampleRate;
    qint64 lStreamStart = 0; // index of samples[0] within the stream
    std::vector<qint16> samples;
    std::vector<SynthWord> words;
    int iPermille = 0; // share of the request's text synthesized up to this block
    bool bEnd = false;
    QString sError; // on the last block: why synthesis failed, empty when it did not
};
