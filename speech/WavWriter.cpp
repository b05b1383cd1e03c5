#include "WavWriter.h"
#include "HalfBandDecimator.h"
#include "HalfBandUpsampler.h"
#include "PolyphaseResampler.h"

#include <QFile>
#include <QtEndian>

#include <soxr.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

// Audio goes to the file in chunks that end on multiples of this: whole, aligned chunks can
// go straight to the disk, and cost the page cache less where they go through it. A quarter
// MiB is a large write for any disk, and keeps the buffer of each recording at once small.
constexpr size_t OutputBytes = 256 * 1024;
// Room past a full chunk, so that a step of the resampler never has to stop half-way.
constexpr size_t SlackBytes = 16 * 1024;
constexpr size_t BufferBytes = OutputBytes + SlackBytes;
// What writes past the page cache need of the buffer's address, the offset and the length:
// no disk asks for more than a page.
constexpr size_t DirectAlign = 4096;
// Samples gathered for the resampler before it runs.
constexpr qint64 StagedSamples = 32 * 1024;
constexpr qint64 WaveHeaderBytes = 44;
constexpr qint64 Rf64HeaderBytes = 80;
// A long recording goes to the disk a step at a time, and leaves the page cache once it is
// this far behind the end.
constexpr quint64 CacheStepBytes = 4 * 1024 * 1024;
constexpr quint64 CachedBytes = 16 * 1024 * 1024;

void put16(QByteArray& out, quint16 v)
{
    char bytes[2];
    qToLittleEndian(v, bytes);
    out.append(bytes, 2);
}

void put32(QByteArray& out, quint32 v)
{
    char bytes[4];
    qToLittleEndian(v, bytes);
    out.append(bytes, 4);
}

void put64(QByteArray& out, quint64 v)
{
    char bytes[8];
    qToLittleEndian(v, bytes);
    out.append(bytes, 8);
}

// The filter recipe for each output: 16-bit accuracy is all a 16-bit file keeps; an 8-bit file
// keeps far less, but the low recipe's early roll-off would still show above its steps.
unsigned long recipeFor(const RecordingFormat& format)
{
    return format.sampleType == RecordingFormat::Unsigned8 ? SOXR_MQ : SOXR_16_BITQ;
}

// Local disk file systems whose writes past the page cache are plain block I/O. Elsewhere (a
// network or FUSE file system, tmpfs) they may be slower, synchronous round trips, or refused.
bool writesDirectWell(int fd)
{
    struct statfs fs{};
    if (::fstatfs(fd, &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

} // namespace

WavWriter::WavWriter() = default;

WavWriter::~WavWriter()
{
    abandon();
}

void WavWriter::fail(const QString& sReason)
{
    if (m_sError.isEmpty())
        m_sError = sReason;
}

QString WavWriter::systemError(const char* pAction, int iErrno)
{
    return QStringLiteral("%1 \"%2\": %3.").arg(QLatin1String(pAction), m_sTarget, qt_error_string(iErrno));
}

bool WavWriter::open(const QString& sFileName, int iFormat)
{
    abandon();
    m_sError.clear();
    m_sTarget = sFileName;
    m_format = findRecordingFormat(iFormat);
    if (!m_format) {
        fail(QStringLiteral("Unsupported recording format %1.").arg(iFormat));
        return false;
    }
    if (!m_file.create(sFileName)) {
        fail(m_file.errorString());
        return false;
    }
    m_fd = m_file.fd();
    m_iInputRate = 0;
    m_lDataBytes = 0;
    m_lInfoBytes = 0;
    m_lHandedOn = 0;
    m_bRf64 = false;
    m_bDirect = false;
    m_bDirectWell = writesDirectWell(m_fd);
    if (!m_output) {
        m_output.reset(static_cast<char*>(std::aligned_alloc(DirectAlign, BufferBytes)));
        if (!m_output) {
            fail(systemError("Cannot write", ENOMEM));
            abandon();
            return false;
        }
    }
    m_lOutputUsed = 0;
    const QByteArray placeholder = header();
    if (!writeAll(placeholder.constData(), size_t(placeholder.size()))) {
        abandon();
        return false;
    }
    return true;
}

QByteArray WavWriter::header() const
{
    const quint16 iBlockAlign = quint16(m_format->iChannels * m_format->bytesPerSample());
    // The pad byte of an odd-sized data chunk, and the tags behind it.
    const quint64 lTail = (m_lDataBytes & 1) + m_lInfoBytes;
    QByteArray out;
    out.reserve(Rf64HeaderBytes);
    if (m_bRf64) {
        out.append("RF64");
        put32(out, 0xFFFFFFFFu);
        out.append("WAVE");
        out.append("ds64");
        put32(out, 28);
        put64(out, quint64(Rf64HeaderBytes) - 8 + m_lDataBytes + lTail);
        put64(out, m_lDataBytes);
        put64(out, m_lDataBytes / iBlockAlign);
        put32(out, 0); // no table
    } else {
        out.append("RIFF");
        put32(out, quint32(WaveHeaderBytes - 8 + m_lDataBytes + lTail));
        out.append("WAVE");
    }
    out.append("fmt ");
    put32(out, 16);
    put16(out, 1); // PCM
    put16(out, quint16(m_format->iChannels));
    put32(out, quint32(m_format->iRate));
    put32(out, quint32(m_format->iRate) * iBlockAlign);
    put16(out, iBlockAlign);
    put16(out, quint16(8 * m_format->bytesPerSample()));
    out.append("data");
    put32(out, m_bRf64 ? 0xFFFFFFFFu : quint32(m_lDataBytes));
    return out;
}

QByteArray WavWriter::infoChunk() const
{
    // Each text ends in a null and is padded to an even size, as RIFF readers expect. UTF-8: what
    // the readers that show these tags now take them as.
    QByteArray info;
    const auto add = [&info](const char* pId, const QString& sValue) {
        QByteArray text = sValue.toUtf8();
        text.truncate(text.indexOf('\0') < 0 ? text.size() : text.indexOf('\0'));
        if (text.isEmpty())
            return;
        text.append('\0');
        info.append(pId, 4);
        put32(info, quint32(text.size()));
        info.append(text);
        if (text.size() & 1)
            info.append('\0');
    };
    add("INAM", m_tags.sTitle);
    add("IART", m_tags.sArtist);
    add("IPRD", m_tags.sAlbum);
    if (m_tags.iTrack > 0)
        add("ITRK", QString::number(m_tags.iTrack));
    if (info.isEmpty())
        return info;
    QByteArray out("LIST");
    put32(out, quint32(4 + info.size()));
    out.append("INFO");
    out.append(info);
    return out;
}

QByteArray WavWriter::streamHeader(const RecordingFormat& format)
{
    const quint16 iBlockAlign = quint16(format.iChannels * format.bytesPerSample());
    QByteArray out;
    out.append("RIFF");
    put32(out, 0xFFFFFFFFu);
    out.append("WAVE");
    out.append("fmt ");
    put32(out, 16);
    put16(out, 1); // PCM
    put16(out, quint16(format.iChannels));
    put32(out, quint32(format.iRate));
    put32(out, quint32(format.iRate) * iBlockAlign);
    put16(out, iBlockAlign);
    put16(out, quint16(8 * format.bytesPerSample()));
    out.append("data");
    put32(out, 0xFFFFFFFFu);
    return out;
}

bool WavWriter::startResampler(int iRate)
{
    if (!flushResampler())
        return false;
    m_iInputRate = iRate;
    if (iRate == m_format->iRate)
        return true;
    if (iRate * 2 == m_format->iRate && m_format->sampleType == RecordingFormat::Signed16) {
        m_upsampler = std::make_unique<HalfBandUpsampler>(m_format->iChannels);
        return true;
    }
    // Filters as long as the output's sample size needs.
    const int iBits = 8 * m_format->bytesPerSample();
    if (iRate == 2 * m_format->iRate) {
        m_decimator = std::make_unique<HalfBandDecimator>(iBits);
        return true;
    }
    if (qint64(iRate) * PolyphaseResampler::OutPeriod == qint64(2 * m_format->iRate) * PolyphaseResampler::InPeriod) {
        // In two stages: a short filter takes the rate to twice the target's, and the half-band
        // filter halves it.
        m_polyphase = std::make_unique<PolyphaseResampler>(iBits);
        m_decimator = std::make_unique<HalfBandDecimator>(iBits);
        return true;
    }
    soxr_error_t error = nullptr;
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    // Rounded, not dithered: dither would add twice the rounding noise.
    io.flags |= SOXR_NO_DITHER;
    const soxr_quality_spec_t quality = soxr_quality_spec(recipeFor(*m_format), 0);
    m_pResampler = soxr_create(iRate, m_format->iRate, 1, &error, &io, &quality, nullptr);
    if (!m_pResampler) {
        fail(QStringLiteral("Cannot resample from %1 Hz to %2 Hz: %3")
                 .arg(iRate)
                 .arg(m_format->iRate)
                 .arg(QString::fromUtf8(error)));
        return false;
    }
    m_dRatio = double(m_format->iRate) / iRate;
    return true;
}

bool WavWriter::flushResampler()
{
    bool bOk = true;
    if (m_upsampler) {
        if (m_sError.isEmpty())
            bOk = upsample(nullptr, 0);
        m_upsampler.reset();
    }
    if (m_decimator) {
        if (m_sError.isEmpty())
            bOk = decimate(nullptr, 0);
        m_decimator.reset();
        m_polyphase.reset();
    }
    if (m_pResampler) {
        if (m_sError.isEmpty() && !m_staged.empty())
            bOk = resample(m_staged.data(), qint64(m_staged.size()));
        m_staged.clear();
        if (bOk && m_sError.isEmpty())
            bOk = resample(nullptr, 0);
        soxr_delete(m_pResampler);
        m_pResampler = nullptr;
    }
    return bOk;
}

bool WavWriter::write(const qint16* pSamples, qint64 lCount, int iRate)
{
    if (m_fd < 0 || !m_sError.isEmpty())
        return false;
    if (lCount <= 0)
        return true;
    // The voice's rate decides the resampling; a new voice mid-recording starts a new resampler.
    if (iRate != m_iInputRate && !startResampler(iRate))
        return false;
    if (m_upsampler)
        return upsample(pSamples, lCount);
    if (m_decimator)
        return decimate(pSamples, lCount);
    if (m_pResampler) {
        // The resampler costs a good deal less per sample when it gets many at a time than
        // when it gets a voice's pieces one by one.
        m_staged.insert(m_staged.end(), pSamples, pSamples + lCount);
        if (qint64(m_staged.size()) < StagedSamples)
            return true;
        const bool bOk = resample(m_staged.data(), qint64(m_staged.size()));
        m_staged.clear();
        return bOk;
    }
    return addFrames(pSamples, lCount);
}

bool WavWriter::upsample(const qint16* pSamples, qint64 lCount)
{
    // The upsampler writes finished frames straight into the output buffer: two frames per
    // sample taken, plus those of the samples it held back.
    const qint64 lFrameBytes = 2 * m_format->iChannels;
    qint64 lDone = 0;
    do {
        const qint64 lRoom = qint64(BufferBytes - m_lOutputUsed) / lFrameBytes;
        auto* pOut = reinterpret_cast<qint16*>(m_output.get() + m_lOutputUsed);
        qint64 lFrames = 0;
        if (pSamples) {
            const qint64 lTake = std::min(lCount - lDone, lRoom / 2 - HalfBandUpsampler::MaxHeld);
            lFrames = m_upsampler->process(pSamples + lDone, lTake, pOut);
            lDone += lTake;
        } else {
            lFrames = m_upsampler->flush(pOut);
        }
        m_lOutputUsed += size_t(lFrames * lFrameBytes);
        if (!flushOutput(false))
            return false;
    } while (lDone < lCount);
    return true;
}

bool WavWriter::decimate(const qint16* pSamples, qint64 lCount)
{
    // pSamples == nullptr completes what the decimator (and the stage before it) still holds.
    if (m_polyphase) {
        if (!pSamples)
            return decimateTwice(nullptr, 0);
        // In pieces small enough that what passes between the stages stays in the processor's
        // cache.
        constexpr qint64 Piece = 20 * PolyphaseResampler::InPeriod;
        for (qint64 lDone = 0; lDone < lCount; lDone += Piece) {
            if (!decimateTwice(pSamples + lDone, std::min(Piece, lCount - lDone)))
                return false;
        }
        return true;
    }
    m_resampled.resize(size_t(lCount / 2 + HalfBandDecimator::MaxHeld));
    const qint64 lDone = pSamples ? m_decimator->process(pSamples, lCount, m_resampled.data())
                                  : m_decimator->flush(m_resampled.data());
    return addFrames(m_resampled.data(), lDone);
}

bool WavWriter::decimateTwice(const qint16* pSamples, qint64 lCount)
{
    const size_t half =
        size_t(lCount * PolyphaseResampler::OutPeriod / PolyphaseResampler::InPeriod / 2 + PolyphaseResampler::MaxHeld);
    m_betweenEven.resize(half);
    m_betweenOdd.resize(half);
    const qint64 lBetween = pSamples ? m_polyphase->process(pSamples, lCount, m_betweenEven.data(), m_betweenOdd.data())
                                     : m_polyphase->flush(m_betweenEven.data(), m_betweenOdd.data());
    m_resampled.resize(size_t(lBetween / 2 + HalfBandDecimator::MaxHeld));
    qint64 lDone = m_decimator->process(m_betweenEven.data(), m_betweenOdd.data(), lBetween, m_resampled.data());
    if (!pSamples) {
        if (!addFrames(m_resampled.data(), lDone))
            return false;
        lDone = m_decimator->flush(m_resampled.data());
    }
    return addFrames(m_resampled.data(), lDone);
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
        if (produced > 0 && !addFrames(m_resampled.data(), qint64(produced)))
            return false;
        if (pSamples ? consumed >= size_t(lCount) && produced < room : produced == 0)
            return true;
    }
}

bool WavWriter::addFrames(const qint16* pFrames, qint64 lCount)
{
    const int iChannels = m_format->iChannels;
    const size_t frameBytes = size_t(iChannels * m_format->bytesPerSample());
    qint64 lDone = 0;
    while (lDone < lCount) {
        const qint64 lFit = qint64((BufferBytes - m_lOutputUsed) / frameBytes);
        const qint64 lTake = std::min(lFit, lCount - lDone);
        const qint16* pIn = pFrames + lDone;
        char* pOut = m_output.get() + m_lOutputUsed;
        if (m_format->sampleType == RecordingFormat::Unsigned8) {
            // Rounded to the nearest 8-bit step, offset to unsigned as wave files keep it.
            auto* pBytes = reinterpret_cast<quint8*>(pOut);
            qint64 i = 0;
#if defined(__SSE2__)
            // Sixteen at a time: the addition saturates where the sum would pass the top step.
            const __m128i half = _mm_set1_epi16(128);
            const __m128i offset = _mm_set1_epi8(char(0x80));
            for (; i + 16 <= lTake; i += 16) {
                const __m128i low = _mm_srai_epi16(
                    _mm_adds_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pIn + i)), half), 8);
                const __m128i high = _mm_srai_epi16(
                    _mm_adds_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pIn + i + 8)), half), 8);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(pBytes + i), _mm_xor_si128(_mm_packs_epi16(low, high), offset));
            }
#endif
            for (; i < lTake; ++i)
                pBytes[i] = quint8(std::min((int(pIn[i]) + 128) >> 8, 127) + 128);
        } else if (iChannels == 2) {
            // Both channels in the same pass: stereo costs no second walk over the audio.
            for (qint64 i = 0; i < lTake; ++i) {
                const quint32 v = quint16(qToLittleEndian(pIn[i]));
                const quint32 pair = v | (v << 16);
                std::memcpy(pOut + 4 * i, &pair, 4);
            }
        } else {
            std::memcpy(pOut, pIn, size_t(lTake) * 2); // little-endian hosts only, as the header
        }
        m_lOutputUsed += size_t(lTake) * frameBytes;
        lDone += lTake;
        if (!flushOutput(false))
            return false;
    }
    return true;
}

quint64 WavWriter::fileEnd() const
{
    return quint64(m_bRf64 ? Rf64HeaderBytes : WaveHeaderBytes) + m_lDataBytes;
}

size_t WavWriter::chunkBytes() const
{
    // What brings the file to the next multiple of OutputBytes.
    return OutputBytes - size_t(fileEnd() % OutputBytes);
}

bool WavWriter::flushOutput(bool bAll)
{
    // While more audio is to come, only whole chunks go; the rest waits for the next ones.
    for (;;) {
        const size_t lChunk = chunkBytes();
        const size_t lBytes = std::min(lChunk, m_lOutputUsed);
        if (lBytes == 0 || (!bAll && lBytes < lChunk))
            return true;
        // One spare byte for the pad byte an odd-sized data chunk needs.
        if (!m_bRf64 && quint64(WaveHeaderBytes) - 8 + m_lDataBytes + lBytes + 1 > m_lRiffLimit) {
            if (!becomeRf64())
                return false;
            continue; // the header grew: the chunks end elsewhere now
        }
        // A recording that nobody reads back soon has no business in the page cache: passing
        // through it, gigabytes take fresh memory and the kernel's time at every step and push
        // out what the rest of the desktop has cached. Only whole chunks at whole offsets can
        // go past it; the first chunk, the last and the header go through it.
        const quint64 lAt = fileEnd();
        setDirect(m_bDirectWell && !m_bReadBackSoon && lAt % DirectAlign == 0 && lBytes % DirectAlign == 0);
        if (!writeAll(m_output.get(), lBytes))
            return false;
        if (m_tee)
            m_tee(m_output.get(), lBytes);
        m_lDataBytes += lBytes;
        m_lOutputUsed -= lBytes;
        std::memmove(m_output.get(), m_output.get() + lBytes, m_lOutputUsed);
        handOnToDisk();
    }
}

void WavWriter::handOnToDisk()
{
    // Where a long recording goes through the page cache all the same, each step starts going
    // to the disk once complete, and leaves the cache once well behind, so that the next steps
    // reuse its pages. Both are only advice: what the kernel declines stays cached as before.
    // The first step, with the header that closing rewrites, stays, and so does all of a file
    // about to be converted.
    const quint64 lEnd = fileEnd();
    if (m_bReadBackSoon)
        return;
    if (m_bDirect) {
        // Already on the disk, and never cached.
        m_lHandedOn = std::max(m_lHandedOn, lEnd / CacheStepBytes * CacheStepBytes);
        return;
    }
    while (lEnd >= m_lHandedOn + CacheStepBytes) {
#ifdef SYNC_FILE_RANGE_WRITE
        ::sync_file_range(m_fd, off_t(m_lHandedOn), off_t(CacheStepBytes), SYNC_FILE_RANGE_WRITE);
#endif
        m_lHandedOn += CacheStepBytes;
        if (m_lHandedOn >= CachedBytes + 2 * CacheStepBytes)
            ::posix_fadvise(m_fd, off_t(m_lHandedOn - CachedBytes - CacheStepBytes), off_t(CacheStepBytes),
                            POSIX_FADV_DONTNEED);
    }
}

void WavWriter::setDirect(bool bDirect)
{
    if (bDirect == m_bDirect)
        return;
    const int iFlags = ::fcntl(m_fd, F_GETFL);
    if (iFlags >= 0 && ::fcntl(m_fd, F_SETFL, bDirect ? iFlags | O_DIRECT : iFlags & ~O_DIRECT) == 0)
        m_bDirect = bDirect;
    else if (bDirect)
        m_bDirectWell = false; // refused: the page cache it is
}

bool WavWriter::writeAll(const char* pData, size_t lBytes)
{
    while (lBytes > 0) {
        const ssize_t n = ::write(m_fd, pData, lBytes);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EINVAL && m_bDirect) {
                // The file system wants other alignments after all, or a short write left the
                // rest out of step: the rest goes through the page cache.
                m_bDirectWell = false;
                setDirect(false);
                if (!m_bDirect)
                    continue;
            }
            fail(systemError("Cannot write", errno));
            return false;
        }
        pData += n;
        lBytes -= size_t(n);
    }
    return true;
}

bool WavWriter::becomeRf64()
{
    // The ds64 chunk must come before "fmt ", so the audio written so far moves 36 bytes on,
    // into a new working file; this happens once, at 4 GiB, and the kernel does the copying.
    // Read past the page cache, the copy would have to start at a whole offset.
    setDirect(false);
    int oldFd = -1;
    if (!m_file.recreate(oldFd)) {
        fail(m_file.errorString());
        return false;
    }
    m_bRf64 = true;
    const QByteArray head = header();
    const int fd = m_file.fd();
    m_fd = fd;
    bool bOk = writeAll(head.constData(), size_t(head.size()));
    loff_t in = WaveHeaderBytes;
    quint64 lLeft = m_lDataBytes;
    while (bOk && lLeft > 0) {
        const ssize_t n = ::copy_file_range(oldFd, &in, fd, nullptr, size_t(std::min<quint64>(lLeft, 1u << 30)), 0);
        if (n <= 0) {
            fail(systemError("Cannot write", n < 0 ? errno : EIO));
            bOk = false;
        } else {
            lLeft -= quint64(n);
        }
    }
    // The copy goes to the disk at the kernel's own pace, as an ordinary write would: handing
    // gigabytes on at once would hold the recording up for as long as the disk takes.
    m_lHandedOn = fileEnd() / CacheStepBytes * CacheStepBytes;
    ::close(oldFd);
    return bOk;
}

bool WavWriter::close()
{
    if (m_fd < 0)
        return m_sError.isEmpty();
    if (m_sError.isEmpty() && flushResampler() && flushOutput(true)) {
        setDirect(false);
        const QByteArray info = infoChunk();
        const quint64 lPad = m_lDataBytes & 1;
        if (!m_bRf64 &&
            quint64(WaveHeaderBytes) - 8 + m_lDataBytes + lPad + quint64(info.size()) > m_lRiffLimit)
            becomeRf64();
        if (m_sError.isEmpty() && lPad)
            writeAll("", 1);
        if (m_sError.isEmpty() && !info.isEmpty() && writeAll(info.constData(), size_t(info.size())))
            m_lInfoBytes = quint64(info.size());
        const QByteArray head = header();
        if (m_sError.isEmpty() && ::pwrite(m_fd, head.constData(), size_t(head.size()), 0) != head.size())
            fail(systemError("Cannot write", errno));
    }
    if (m_sError.isEmpty())
        placeFile();
    if (!m_sError.isEmpty()) {
        abandon();
        return false;
    }
    closeFile();
    return true;
}

bool WavWriter::placeFile()
{
    if (!m_file.replaceTarget()) {
        fail(m_file.errorString());
        return false;
    }
    m_fd = -1;
    return true;
}

void WavWriter::closeFile()
{
    m_upsampler.reset();
    m_decimator.reset();
    m_staged.clear();
    if (m_pResampler) {
        soxr_delete(m_pResampler);
        m_pResampler = nullptr;
    }
    m_file.discard();
    m_fd = -1;
    m_iInputRate = 0;
    m_lOutputUsed = 0;
}

void WavWriter::abandon()
{
    closeFile();
}
