#include "WavWriter.h"
#include "RecordingFormats.h"

#include <QFile>

#include <sndfile.h>
#include <soxr.h>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

std::optional<WavWriter::Format> WavWriter::formatFor(int iType)
{
    const RecordingFormat* format = findRecordingFormat(iType);
    if (!format)
        return std::nullopt;
    return Format{format->iRate, format->iChannels,
                  format->sampleType == RecordingFormat::Unsigned8 ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_16};
}

WavWriter::~WavWriter()
{
    close();
}

void WavWriter::fail(const QString& sReason)
{
    if (m_sError.isEmpty())
        m_sError = sReason;
}

bool WavWriter::open(const QString& sFileName, int iType)
{
    close();
    m_sError.clear();
    m_sFileName = sFileName;
    const std::optional<Format> format = formatFor(iType);
    if (!format) {
        fail(QStringLiteral("Unsupported recording format %1.").arg(iType));
        return false;
    }
    m_format = *format;

    // Opened here rather than by libsndfile so that the reason for a failure is the system's own.
    const int fd = ::open(QFile::encodeName(sFileName).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        fail(QStringLiteral("Cannot create \"%1\": %2.").arg(sFileName, qt_error_string(errno)));
        return false;
    }
    SF_INFO info{};
    info.samplerate = m_format.iRate;
    info.channels = m_format.iChannels;
    info.format = SF_FORMAT_RF64 | m_format.iSubtype;
    m_pFile = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (!m_pFile) {
        ::close(fd);
        fail(QStringLiteral("Cannot create \"%1\": %2").arg(sFileName, QString::fromUtf8(sf_strerror(nullptr))));
        return false;
    }
    // RF64 only when the recording outgrows what a WAV file can address.
    sf_command(m_pFile, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);

    m_iInputRate = 0;
    return true;
}

bool WavWriter::startResampler(int iRate)
{
    if (m_pResampler) {
        resample(nullptr, 0);
        soxr_delete(m_pResampler);
        m_pResampler = nullptr;
    }
    m_iInputRate = iRate;
    if (iRate == m_format.iRate)
        return true;
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    m_pResampler = soxr_create(iRate, m_format.iRate, 1, &error, &io, &quality, nullptr);
    if (!m_pResampler) {
        fail(QStringLiteral("Cannot resample from %1 Hz to %2 Hz: %3")
                 .arg(iRate)
                 .arg(m_format.iRate)
                 .arg(QString::fromUtf8(error)));
        return false;
    }
    m_dRatio = double(m_format.iRate) / iRate;
    return true;
}

bool WavWriter::write(const qint16* pSamples, qint64 lCount, int iRate)
{
    if (!m_pFile || !m_sError.isEmpty())
        return false;
    if (lCount <= 0)
        return true;
    // The voice's rate decides the resampling; a new rate mid-recording starts a new resampler.
    if (iRate != m_iInputRate && !startResampler(iRate))
        return false;
    return m_pResampler ? resample(pSamples, lCount) : writeFrames(pSamples, lCount);
}

bool WavWriter::resample(const qint16* pSamples, qint64 lCount)
{
    // pSamples == nullptr flushes what the resampler still holds.
    const size_t room = size_t(std::ceil(double(pSamples ? lCount : 4096) * m_dRatio)) + 64;
    m_resampled.resize(room);
    size_t consumed = 0;
    for (;;) {
        size_t taken = 0;
        size_t produced = 0;
        const soxr_error_t error =
            soxr_process(m_pResampler, pSamples ? pSamples + consumed : nullptr, pSamples ? size_t(lCount) - consumed : 0,
                         &taken, m_resampled.data(), room, &produced);
        if (error) {
            fail(QStringLiteral("Cannot resample: %1").arg(QString::fromUtf8(error)));
            return false;
        }
        consumed += taken;
        if (produced > 0 && !writeFrames(m_resampled.data(), qint64(produced)))
            return false;
        if (pSamples ? consumed >= size_t(lCount) && produced < room : produced == 0)
            return true;
    }
}

bool WavWriter::writeFrames(const qint16* pFrames, qint64 lCount)
{
    const short* pOut = pFrames;
    if (m_format.iChannels == 2) {
        m_stereo.resize(size_t(lCount) * 2);
        for (qint64 i = 0; i < lCount; ++i)
            m_stereo[size_t(2 * i)] = m_stereo[size_t(2 * i + 1)] = pFrames[i];
        pOut = m_stereo.data();
    }
    if (sf_writef_short(m_pFile, pOut, lCount) != lCount) {
        fail(QStringLiteral("Cannot write \"%1\": %2").arg(m_sFileName, QString::fromUtf8(sf_strerror(m_pFile))));
        return false;
    }
    return true;
}

bool WavWriter::close()
{
    if (m_pResampler) {
        if (m_pFile && m_sError.isEmpty())
            resample(nullptr, 0);
        soxr_delete(m_pResampler);
        m_pResampler = nullptr;
    }
    if (m_pFile) {
        if (sf_close(m_pFile) != 0)
            fail(QStringLiteral("Cannot complete \"%1\".").arg(m_sFileName));
        m_pFile = nullptr;
    }
    return m_sError.isEmpty();
}
