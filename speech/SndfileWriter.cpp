/*
 * Takes one-channel 16-bit samples at whatever rate each call names and turns them into a finished
 * audio file through libsndfile. open() settles rate, channels and sample width and connects the
 * library to the working file; write() sends samples through soxr when the rates differ, and
 * addFrames() widens and encodes them. close() drains the resampler, closes the library handle and
 * only then replaces the target, while abandon() drops everything. The first failure stays in
 * m_sError until the next open(), and while it is set write() refuses audio and close() discards
 * the file.
 */
#include "SndfileWriter.h"

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The resampler costs less per sample when it gets many at a time.
constexpr size_t ResampleStep = 16 * 1024;

} // namespace

// Only a reference to the format is kept, so the format must outlive the writer.
SndfileWriter::SndfileWriter(const OutputFormat& format) : m_output(format) {}

SndfileWriter::~SndfileWriter()
{
    abandon();
}

// Keeps the first reason, since failures reported later are often just its consequences.
void SndfileWriter::fail(const QString& sReason)
{
    if (m_sError.isEmpty())
        m_sError = sReason;
}

// Returns false in every case, so that a caller can report and return in one statement.
bool SndfileWriter::libraryFailed(const char* pAction, int iCode)
{
    // The reason the user can act on (a full disk, a file too large) is the system's.
    if (m_iWriteErrno != 0)
        fail(m_file.systemError(pAction, m_iWriteErrno));
    else
        fail(QStringLiteral("%1 \"%2\": %3.")
                 .arg(QLatin1String(pAction), m_file.target(), QString::fromUtf8(sf_error_number(iCode))));
    return false;
}

std::int64_t SndfileWriter::fileLength(void* pThis)
{
    struct stat file
    {
    };
    return ::fstat(static_cast<SndfileWriter*>(pThis)->m_file.fd(), &file) == 0 ? file.st_size : -1;
}

std::int64_t SndfileWriter::seekFile(std::int64_t lOffset, int iWhence, void* pThis)
{
    return ::lseek(static_cast<SndfileWriter*>(pThis)->m_file.fd(), off_t(lOffset), iWhence);
}

std::int64_t SndfileWriter::readFile(void* pData, std::int64_t lBytes, void* pThis)
{
    const ssize_t n = ::read(static_cast<SndfileWriter*>(pThis)->m_file.fd(), pData, size_t(lBytes));
    return n < 0 ? 0 : n;
}

// Loops because write(2) may take only part of the data: if 4096 of 8192 bytes go out, the next
// turn starts at p + 4096. An interrupted call is repeated. Any other failure ends the loop with a
// short count, and its errno is kept for libraryFailed(); a write that takes nothing counts as a
// full disk.
std::int64_t SndfileWriter::writeFile(const void* pData, std::int64_t lBytes, void* pThis)
{
    auto* self = static_cast<SndfileWriter*>(pThis);
    const char* p = static_cast<const char*>(pData);
    std::int64_t lDone = 0;
    while (lDone < lBytes) {
        const ssize_t n = ::write(self->m_file.fd(), p + lDone, size_t(lBytes - lDone));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (self->m_iWriteErrno == 0)
                self->m_iWriteErrno = n < 0 ? errno : ENOSPC;
            break;
        }
        lDone += n;
    }
    return lDone;
}

std::int64_t SndfileWriter::tellFile(void* pThis)
{
    return ::lseek(static_cast<SndfileWriter*>(pThis)->m_file.fd(), 0, SEEK_CUR);
}

bool SndfileWriter::open(const QString& sFileName, int iFormat)
{
    abandon();
    m_sError.clear();
    const RecordingFormat* recording = findRecordingFormat(iFormat);
    if (!recording) {
        fail(QStringLiteral("Unsupported recording format %1.").arg(iFormat));
        return false;
    }
    if (!m_output.isAvailable()) {
        fail(QStringLiteral("Cannot write \"%1\": the installed libsndfile cannot write %2 files.")
                 .arg(sFileName, m_output.name()));
        return false;
    }
    // A rate fixed by the output format wins over the recording format's. SpFileStream reads the
    // result through outputRate() once open() has succeeded, to place words in the file.
    m_iRate = m_output.iFixedRate > 0 ? m_output.iFixedRate : recording->iRate;
    m_iChannels = m_output.bMono ? 1 : recording->iChannels;
    SF_INFO info{};
    info.samplerate = m_iRate;
    info.channels = m_iChannels;
    info.format = m_output.iSndfileFormat;
    m_bEightBit = false;
    // No subformat means that the output format leaves the sample width to the recording format.
    // Eight-bit recordings are unsigned there but signed here, hence PCM_S8.
    if ((info.format & SF_FORMAT_SUBMASK) == 0) {
        m_bEightBit = recording->sampleType == RecordingFormat::Unsigned8;
        info.format |= m_bEightBit ? SF_FORMAT_PCM_S8 : SF_FORMAT_PCM_16;
    }
    // Checked before the working file is created, so a refused combination leaves nothing to
    // remove.
    if (!sf_format_check(&info)) {
        fail(QStringLiteral("Cannot write \"%1\": %2 does not take %3 Hz with %4 channel(s).")
                 .arg(sFileName, m_output.name())
                 .arg(m_iRate)
                 .arg(m_iChannels));
        return false;
    }
    if (!m_file.create(sFileName)) {
        fail(m_file.errorString());
        return false;
    }
    // Reset after abandon(), whose sf_close may have written and failed, and before the new handle
    // can write.
    m_iWriteErrno = 0;
    // The order is fixed by SF_VIRTUAL_IO: length, seek, read, write, tell. The callbacks get this
    // object back as their last argument, so it must stay at its address while the handle is open.
    static SF_VIRTUAL_IO io{&fileLength, &seekFile, &readFile, &writeFile, &tellFile};
    m_pHandle = sf_open_virtual(&io, SFM_WRITE, &info, this);
    if (!m_pHandle) {
        fail(QStringLiteral("Cannot create \"%1\": %2.")
                 .arg(sFileName, QString::fromUtf8(sf_strerror(nullptr))));
        abandon();
        return false;
    }
    // A negative setting leaves the library's default in place.
    if (m_output.dCodecSetting >= 0) {
        double dValue = m_output.dCodecSetting;
        const int iCommand = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_VORBIS
                                 ? SFC_SET_VBR_ENCODING_QUALITY
                                 : SFC_SET_COMPRESSION_LEVEL;
        sf_command(m_pHandle, iCommand, &dValue, sizeof dValue);
    }
    // Tags go into the header, which is written with the first audio.
    const auto setString = [this](int iType, const QString& sValue) {
        if (!sValue.isEmpty())
            sf_set_string(m_pHandle, iType, sValue.toUtf8().constData());
    };
    setString(SF_STR_TITLE, m_tags.sTitle);
    setString(SF_STR_ARTIST, m_tags.sArtist);
    setString(SF_STR_ALBUM, m_tags.sAlbum);
    if (m_tags.iTrack > 0)
        setString(SF_STR_TRACKNUMBER, QString::number(m_tags.iTrack));
    setString(SF_STR_SOFTWARE, QStringLiteral("Parlavox"));
    // No input rate yet, so the first samples go through startResampler().
    m_iInputRate = 0;
    return true;
}

// Drains the old resampler before m_iInputRate changes, because resample() sizes its buffer from
// that rate. With equal rates m_pResampler stays null and write() passes samples straight on.
bool SndfileWriter::startResampler(int iRate)
{
    if (!flushResampler())
        return false;
    m_iInputRate = iRate;
    if (iRate == m_iRate)
        return true;
    soxr_error_t error = nullptr;
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    // Rounded, not dithered: the encoders that follow shape their own noise.
    io.flags |= SOXR_NO_DITHER;
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_16_BITQ, 0);
    m_pResampler = soxr_create(iRate, m_iRate, 1, &error, &io, &quality, nullptr);
    if (!m_pResampler) {
        fail(QStringLiteral("Cannot resample from %1 Hz to %2 Hz: %3")
                 .arg(iRate)
                 .arg(m_iRate)
                 .arg(QString::fromUtf8(error)));
        return false;
    }
    return true;
}

// The resampler is deleted even when draining fails; after an earlier error it is not drained at
// all.
bool SndfileWriter::flushResampler()
{
    if (!m_pResampler)
        return true;
    const bool bOk = m_sError.isEmpty() && resample(nullptr, 0);
    soxr_delete(m_pResampler);
    m_pResampler = nullptr;
    return bOk;
}

bool SndfileWriter::write(const qint16* pSamples, qint64 lCount, int iRate)
{
    if (!m_pHandle || !m_sError.isEmpty())
        return false;
    // Comes before the rate check, so an empty block never splits a stretch;
    // SpFileStream::timeWords() counts the same way.
    if (lCount <= 0)
        return true;
    if (iRate != m_iInputRate && !startResampler(iRate))
        return false;
    if (!m_pResampler)
        return addFrames(pSamples, size_t(lCount));
    for (qint64 lDone = 0; lDone < lCount; lDone += qint64(ResampleStep)) {
        if (!resample(pSamples + lDone, size_t(std::min<qint64>(lCount - lDone, ResampleStep))))
            return false;
    }
    return true;
}

bool SndfileWriter::resample(const qint16* pSamples, size_t lCount)
{
    // pSamples == nullptr flushes what the resampler still holds.
    const double dRatio = double(m_iRate) / m_iInputRate;
    // Room for the expected output and a little more: 16384 samples from 22050 Hz to 48000 Hz give
    // 35666 + 64 = 35730. A flush has no input count and assumes 4096; the loop fetches whatever
    // does not fit.
    const size_t room = size_t(std::ceil(double(pSamples ? lCount : 4096) * dRatio)) + 64;
    m_resampled.resize(room);
    size_t consumed = 0;
    for (;;) {
        size_t taken = 0;
        size_t produced = 0;
        const soxr_error_t error =
            soxr_process(m_pResampler, pSamples ? pSamples + consumed : nullptr,
                         pSamples ? lCount - consumed : 0, &taken, m_resampled.data(), room, &produced);
        if (error) {
            fail(QStringLiteral("Cannot resample: %1").arg(QString::fromUtf8(error)));
            return false;
        }
        consumed += taken;
        if (produced > 0 && !addFrames(m_resampled.data(), produced))
            return false;
        // With input, a completely filled buffer may mean more output is waiting, so the loop goes
        // on even when all is consumed. A flush ends at the first call that yields nothing.
        if (pSamples ? consumed >= lCount && produced < room : produced == 0)
            return true;
    }
}

bool SndfileWriter::addFrames(const qint16* pSamples, size_t lCount)
{
    // As libsndfile's full-scale ints; an 8-bit file gets each sample rounded to its nearest
    // step (libsndfile would cut the low bits off).
    m_frames.resize(lCount * size_t(m_iChannels));
    int* pOut = m_frames.data();
    for (size_t i = 0; i < lCount; ++i) {
        int v = pSamples[i];
        // For 8 bits, 300 becomes (300 + 128) >> 8 = 1. 32767 would round to 128, which overflows
        // once shifted, so it is held at 127.
        v = m_bEightBit ? std::min((v + 128) >> 8, 127) << 24 : v << 16;
        for (int c = 0; c < m_iChannels; ++c)
            *pOut++ = v;
    }
    // sf_writef_int counts frames, not single ints. A recorded write error fails the call even if
    // the count agrees.
    if (sf_writef_int(m_pHandle, m_frames.data(), sf_count_t(lCount)) != sf_count_t(lCount) ||
        m_iWriteErrno != 0)
        return libraryFailed("Cannot write", sf_error(m_pHandle));
    return true;
}

bool SndfileWriter::close()
{
    if (!m_pHandle)
        return false;
    if (m_sError.isEmpty() && flushResampler()) {
        // The codecs write their last pages, and FLAC its stream header, on closing.
        const int iCode = sf_close(m_pHandle);
        // Cleared at once, so that abandon() cannot close the handle a second time.
        m_pHandle = nullptr;
        if (iCode != 0 || m_iWriteErrno != 0)
            libraryFailed("Cannot write", iCode);
    }
    // The target is touched only here, after the handle has closed without error.
    if (m_sError.isEmpty() && !m_file.replaceTarget())
        fail(m_file.errorString());
    if (!m_sError.isEmpty()) {
        abandon();
        return false;
    }
    return true;
}

void SndfileWriter::closeHandle()
{
    if (m_pHandle) {
        sf_close(m_pHandle);
        m_pHandle = nullptr;
    }
    if (m_pResampler) {
        soxr_delete(m_pResampler);
        m_pResampler = nullptr;
    }
    m_iInputRate = 0;
}

void SndfileWriter::abandon()
{
    // The handle goes first: sf_close may still write through m_file's descriptor.
    closeHandle();
    m_file.discard();
}
