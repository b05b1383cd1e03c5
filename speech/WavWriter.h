#pragma once

#include "AudioFileWriter.h"
#include "RecordingFormats.h"
#include "WorkingFile.h"

#include <QString>

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

class HalfBandDecimator;
class HalfBandUpsampler;
class PolyphaseResampler;

struct soxr;

// Writes 16-bit mono speech into a wave file in one of the recording formats, resampling on
// the way and writing piece by piece: the whole recording is never held in memory.
//
// The recording goes to a file of its own in the target's folder and replaces the target only
// when close() completes it, so a failed, abandoned or interrupted recording leaves an existing
// file as it was. The file is an ordinary PCM wave file (a 16-byte "fmt " chunk, then "data");
// only a recording that outgrows what a RIFF file can address becomes RF64. Tags go into a
// LIST/INFO chunk after "data": before it, they would break readers that take the audio from
// byte 44 on, while every reader that walks the chunks (libsndfile, lame, flac, Python's wave,
// FFmpeg) skips a chunk behind the audio and gives the same samples.
class WavWriter : public AudioFileWriter
{
public:
    WavWriter();
    // Abandons a recording that was not closed.
    ~WavWriter() override;
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Prepares a recording that will replace sFileName in format iFormat (a recording format code).
    bool open(const QString& sFileName, int iFormat) override;
    // Adds lCount mono samples at iRate, the rate of the voice that spoke them.
    bool write(const qint16* pSamples, qint64 lCount, int iRate = kEngineSampleRate) override;
    // Flushes the resampler, completes the file and puts it in place of the target.
    bool close() override;
    // Drops the recording; an existing target stays as it was.
    void abandon() override;
    bool isOpen() const { return m_fd >= 0; }
    QString errorString() const override { return m_sError; }
    int outputRate() const override { return m_format ? m_format->iRate : 0; }

    // The header of a wave stream of unknown length in this format (both sizes at their
    // largest), for a reader that takes the audio through a pipe.
    static QByteArray streamHeader(const RecordingFormat& format);

    // Largest RIFF size written as a plain wave file; beyond it the file becomes RF64. Lowered
    // only to try the RF64 path on a small file.
    void setRiffLimit(quint64 lBytes) { m_lRiffLimit = lBytes; }
    // The file will be read again as soon as it is complete (to be converted): it stays in the
    // page cache instead of leaving it as a long recording otherwise does.
    void setReadBackSoon(bool bSoon) override { m_bReadBackSoon = bSoon; }
    // Also hands each piece of audio written to the file (the bytes after the header, as the file
    // holds them) to tee, on the writing thread: an encoder reads the recording as it is made.
    void setTee(std::function<void(const char*, size_t)> tee) { m_tee = std::move(tee); }

private:
    bool startResampler(int iRate);
    bool flushResampler();
    bool resample(const qint16* pSamples, qint64 lCount);
    bool upsample(const qint16* pSamples, qint64 lCount);
    bool decimate(const qint16* pSamples, qint64 lCount);
    bool decimateTwice(const qint16* pSamples, qint64 lCount);
    bool addFrames(const qint16* pFrames, qint64 lCount);
    // The file's length so far: header and audio written.
    quint64 fileEnd() const;
    size_t chunkBytes() const;
    // Writes the whole chunks waiting, or with bAll everything.
    bool flushOutput(bool bAll);
    bool writeAll(const char* pData, size_t lBytes);
    // Writes past the page cache, or through it again.
    void setDirect(bool bDirect);
    void handOnToDisk();
    bool becomeRf64();
    QByteArray header() const;
    // The LIST/INFO chunk for the tags set, empty without any.
    QByteArray infoChunk() const;
    bool placeFile();
    void closeFile();
    void fail(const QString& sReason);
    QString systemError(const char* pAction, int iErrno);

    WorkingFile m_file;
    int m_fd = -1; // the working file's, while the recording runs
    QString m_sTarget;
    const RecordingFormat* m_format = nullptr;
    int m_iInputRate = 0;
    soxr* m_pResampler = nullptr;
    std::unique_ptr<HalfBandUpsampler> m_upsampler; // for exactly twice the voice's rate
    std::unique_ptr<HalfBandDecimator> m_decimator; // for exactly half of it
    std::unique_ptr<PolyphaseResampler> m_polyphase; // before it, from 22.05 to 8 kHz
    std::vector<float> m_betweenEven;                // from the one to the other
    std::vector<float> m_betweenOdd;
    double m_dRatio = 1.0;
    std::vector<qint16> m_staged; // waiting for the resampler
    std::vector<qint16> m_resampled;
    struct FreeAligned {
        void operator()(char* p) const { std::free(p); }
    };
    std::unique_ptr<char[], FreeAligned> m_output; // converted frames waiting to be written
    size_t m_lOutputUsed = 0;
    quint64 m_lDataBytes = 0;     // written to the file so far
    quint64 m_lInfoBytes = 0;     // of the LIST chunk after the audio, once written
    quint64 m_lHandedOn = 0;      // file bytes handed on to the disk
    quint64 m_lRiffLimit = 0xFFFFFFFFull;
    bool m_bRf64 = false;
    bool m_bReadBackSoon = false;
    bool m_bDirectWell = false; // the file system takes writes past the page cache well
    bool m_bDirect = false;     // the file is open for them now
    std::function<void(const char*, size_t)> m_tee;
    QString m_sError;
};
