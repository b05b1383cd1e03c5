#pragma once

#include "AudioFileWriter.h"
#include "OutputFormats.h"
#include "WorkingFile.h"

#include <cstdint>
#include <vector>

struct sf_private_tag;
struct soxr;

// Writes a recording as FLAC, Ogg Vorbis or Ogg Opus through libsndfile, in-process and piece
// by piece, into a working file that replaces the target only when close() completes it. FLAC
// keeps the recording format's rate, width and channels; Vorbis and Opus are one channel, Opus
// at its own rate of 48 kHz.
class SndfileWriter : public AudioFileWriter
{
public:
    explicit SndfileWriter(const OutputFormat& format);
    ~SndfileWriter() override;
    SndfileWriter(const SndfileWriter&) = delete;
    SndfileWriter& operator=(const SndfileWriter&) = delete;

    bool open(const QString& sFileName, int iFormat) override;
    bool write(const qint16* pSamples, qint64 lCount, int iRate = kEngineSampleRate) override;
    bool close() override;
    void abandon() override;
    QString errorString() const override { return m_sError; }
    int outputRate() const override { return m_iRate; }

private:
    bool startResampler(int iRate);
    bool flushResampler();
    bool resample(const qint16* pSamples, size_t lCount);
    bool addFrames(const qint16* pSamples, size_t lCount);
    bool libraryFailed(const char* pAction, int iCode);
    // libsndfile reaches the working file through these, so that a failing write(2) keeps its
    // reason (libsndfile's codecs would turn it into an "internal error").
    static std::int64_t fileLength(void* pThis);
    static std::int64_t seekFile(std::int64_t lOffset, int iWhence, void* pThis);
    static std::int64_t readFile(void* pData, std::int64_t lBytes, void* pThis);
    static std::int64_t writeFile(const void* pData, std::int64_t lBytes, void* pThis);
    static std::int64_t tellFile(void* pThis);
    void fail(const QString& sReason);
    void closeHandle();

    const OutputFormat& m_output;
    WorkingFile m_file;
    sf_private_tag* m_pHandle = nullptr;
    int m_iRate = 0;
    int m_iChannels = 1;
    bool m_bEightBit = false;
    int m_iInputRate = 0;
    soxr* m_pResampler = nullptr;
    std::vector<qint16> m_resampled;
    std::vector<int> m_frames; // interleaved, as libsndfile's int samples
    int m_iWriteErrno = 0;     // the first write(2) that failed
    QString m_sError;
};
