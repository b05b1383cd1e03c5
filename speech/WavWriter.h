#pragma once

#include <QString>

#include <optional>
#include <vector>

struct sf_private_tag;
struct soxr;

// Writes 16-bit mono speech (at the voice's rate) into a wave file in one of the recording formats,
// resampling on the way (libsoxr, high quality) and writing piece by piece (libsndfile):
// the whole recording is never held in memory. A recording too large for a WAV file is
// kept as RF64; anything smaller comes out as an ordinary WAV file.
class WavWriter
{
public:
    struct Format
    {
        int iRate;
        int iChannels;
        int iSubtype; // libsndfile sample type
    };
    // The recording format codes (RecordingFormats.h).
    static std::optional<Format> formatFor(int iType);

    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    bool open(const QString& sFileName, int iType);
    // Adds lCount mono samples at iRate, the rate of the voice that spoke them.
    bool write(const qint16* pSamples, qint64 lCount, int iRate);
    // Flushes the resampler and completes the file.
    bool close();
    bool isOpen() const { return m_pFile != nullptr; }
    QString errorString() const { return m_sError; }

private:
    bool startResampler(int iRate);
    bool resample(const qint16* pSamples, qint64 lCount);
    bool writeFrames(const qint16* pFrames, qint64 lCount);
    void fail(const QString& sReason);

    sf_private_tag* m_pFile = nullptr;
    soxr* m_pResampler = nullptr;
    Format m_format{};
    int m_iInputRate = 0;
    double m_dRatio = 1.0;
    std::vector<qint16> m_resampled;
    std::vector<qint16> m_stereo;
    QString m_sFileName;
    QString m_sError;
};
