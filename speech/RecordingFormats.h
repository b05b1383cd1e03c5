#pragma once

#include <QString>

#include <span>

// The rate the speech engine synthesizes at unless a voice says otherwise (SampleBlock::iRate).
inline constexpr int kEngineSampleRate = 22050;

// The recording format a new installation records in.
inline constexpr int kDefaultRecordingFormat = 22;

// The recording formats, by the code stored as RecordingFormat. The Options dialog lists them
// and the wave writer writes them; both read this one table.
struct RecordingFormat
{
    enum SampleType { Unsigned8, Signed16 };

    int iCode;
    const char* pCaption; // as the Options dialog lists it
    int iRate;
    int iChannels;
    SampleType sampleType;
    int iMp3Quality; // the MP3 quality (0 to 3) that suits it

    QString caption() const { return QString::fromLatin1(pCaption); }
    int bytesPerSample() const { return sampleType == Unsigned8 ? 1 : 2; }
};

std::span<const RecordingFormat> recordingFormats();
// The format with code iCode, or nullptr.
const RecordingFormat* findRecordingFormat(int iCode);
