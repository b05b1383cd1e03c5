/*
 * Flattens sample blocks into the bytes a PieceRing carries and rebuilds them on the other side,
 * whatever chunks they arrive in. A worker's write() puts a header with the counts before the
 * variable parts, and blockSize() gets a block's length back from those counts. The reader
 * alternates feed() and next(): blocks lying whole in the fed bytes are decoded in place, and one
 * cut off is collected in m_partial across feeds. A header that fails its checks ends decoding for
 * good. The lexicon coding and the worker request are separate, stateless helpers for starting a
 * worker.
 */
#include "PieceStream.h"

#include "PieceRing.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>

namespace {
constexpr quint32 Magic = 0x50564243; // marks every header: a torn stream shows at once

// Copied as raw memory, so the layout is the format: 40 bytes, with iReserved filling what would
// otherwise be padding at the end. Writer and reader must change together.
struct Header
{
    quint32 uMagic;
    qint32 iRate;
    qint64 lStreamStart;
    qint32 iSamples;
    qint32 iWords;
    qint32 iPermille;
    qint32 iEnd;
    qint32 iErrorChars;
    qint32 iReserved;
};

// A SynthWord as it travels: 16 bytes without padding, whatever layout SynthWord itself has.
struct Word
{
    qint64 lSample;
    qint32 lPosition;
    qint32 lLength;
};

// No block of a worker comes near this; beyond it the header is garbage.
constexpr qint32 MaxCount = 1 << 26;
} // namespace

// The order of the four appends is the order decode() reads. The first one refused stops the rest,
// so a closed ring can be left with part of a block. Empty parts append nothing. Counts must stay
// within MaxCount, or the reader takes the header for garbage.
bool PieceStream::write(const SampleBlock& block, PieceRing& ring)
{
    const Header header{Magic,
                        block.iRate,
                        block.lStreamStart,
                        qint32(block.samples.size()),
                        qint32(block.words.size()),
                        block.iPermille,
                        block.bEnd ? 1 : 0,
                        qint32(block.sError.size()),
                        0};
    std::vector<Word> words;
    words.reserve(block.words.size());
    for (const SynthWord& word : block.words)
        words.push_back({word.lSample, word.lPosition, word.lLength});
    return ring.append(reinterpret_cast<const char*>(&header), sizeof header) &&
           ring.append(reinterpret_cast<const char*>(block.samples.data()), block.samples.size() * sizeof(qint16)) &&
           ring.append(reinterpret_cast<const char*>(words.data()), words.size() * sizeof(Word)) &&
           ring.append(reinterpret_cast<const char*>(block.sError.utf16()),
                       size_t(block.sError.size()) * sizeof(char16_t));
}

// Replaces the pointer and length without copying, so bytes next() has not yet taken from an
// earlier feed would be lost.
void PieceStream::feed(const char* pData, qsizetype lSize)
{
    m_pFed = pData;
    m_lFed = lSize;
}

qsizetype PieceStream::blockSize(const char* p, qsizetype lAvailable)
{
    if (lAvailable < qsizetype(sizeof(Header)))
        return 0;
    Header header;
    std::memcpy(&header, p, sizeof header);
    // The limits are checked before the counts are used as sizes. The rate must be positive in end
    // blocks too.
    if (header.uMagic != Magic || header.iSamples < 0 || header.iSamples > MaxCount || header.iWords < 0 ||
        header.iWords > MaxCount || header.iErrorChars < 0 || header.iErrorChars > MaxCount || header.iRate <= 0)
        return -1;
    // For example 1000 samples, 3 words and no error text make 40 + 2000 + 48 = 2088 bytes.
    return qsizetype(sizeof header) + qsizetype(header.iSamples) * qsizetype(sizeof(qint16)) +
           qsizetype(header.iWords) * qsizetype(sizeof(Word)) +
           qsizetype(header.iErrorChars) * qsizetype(sizeof(char16_t));
}

// Needs a whole block at p whose header blockSize() has accepted; nothing is checked again here.
SampleBlock PieceStream::decode(const char* p)
{
    Header header;
    std::memcpy(&header, p, sizeof header);
    p += sizeof header;
    SampleBlock block;
    block.iRate = header.iRate;
    block.lStreamStart = header.lStreamStart;
    block.iPermille = header.iPermille;
    block.bEnd = header.iEnd != 0;
    block.samples.resize(size_t(header.iSamples));
    // An end block has no samples: memcpy may not be handed the empty vector's null data.
    if (!block.samples.empty())
        std::memcpy(block.samples.data(), p, block.samples.size() * sizeof(qint16));
    p += block.samples.size() * sizeof(qint16);
    block.words.reserve(size_t(header.iWords));
    for (qint32 i = 0; i < header.iWords; ++i) {
        Word w;
        // Copied out because p may not be aligned for a Word: after 3 samples the words start at
        // byte 46.
        std::memcpy(&w, p, sizeof w);
        p += sizeof w;
        block.words.push_back({w.lSample, w.lPosition, w.lLength});
    }
    block.sError.resize(header.iErrorChars);
    if (header.iErrorChars > 0)
        std::memcpy(block.sError.data(), p, size_t(header.iErrorChars) * sizeof(char16_t));
    return block;
}

std::optional<SampleBlock> PieceStream::next()
{
    // Without a valid header there is no telling where the next block starts, so later feeds are
    // not looked at either.
    if (m_bCorrupt)
        return std::nullopt;
    // A block cut off before is completed from what was fed: its header first, then the rest.
    while (!m_partial.isEmpty() && m_lFed > 0) {
        const qsizetype lSize = blockSize(m_partial.constData(), m_partial.size());
        if (lSize < 0) {
            m_bCorrupt = true;
            return std::nullopt;
        }
        // Takes no more than the current goal, so bytes of the following block stay in the fed
        // data. With 30 bytes held and the 2088-byte block above, the first round takes 10 to fill
        // the header, the second the remaining 2048.
        const qsizetype lTake = std::min(m_lFed, (lSize > 0 ? lSize : qsizetype(sizeof(Header))) - m_partial.size());
        m_partial.append(m_pFed, lTake);
        m_pFed += lTake;
        m_lFed -= lTake;
        if (lSize > 0 && m_partial.size() == lSize) {
            SampleBlock block = decode(m_partial.constData());
            m_partial.clear();
            return block;
        }
    }
    // The fed bytes are used up and the block is still waiting for more.
    if (!m_partial.isEmpty())
        return std::nullopt;
    const qsizetype lSize = blockSize(m_pFed, m_lFed);
    if (lSize < 0) {
        m_bCorrupt = true;
        return std::nullopt;
    }
    if (lSize == 0 || lSize > m_lFed) {
        // The rest waits for more: what was fed need not outlive this call.
        m_partial.append(m_pFed, m_lFed);
        m_lFed = 0;
        return std::nullopt;
    }
    SampleBlock block = decode(m_pFed);
    m_pFed += lSize;
    m_lFed -= lSize;
    return block;
}

namespace {
void appendNumber(QByteArray& data, quint32 u)
{
    data.append(reinterpret_cast<const char*>(&u), sizeof u);
}

// The length goes first, in UTF-16 units rather than bytes.
void appendText(QByteArray& data, const QString& sText)
{
    appendNumber(data, quint32(sText.size()));
    data.append(reinterpret_cast<const char*>(sText.utf16()), sText.size() * qsizetype(sizeof(char16_t)));
}

bool takeNumber(const QByteArray& data, qsizetype& lAt, quint32& u)
{
    if (data.size() - lAt < qsizetype(sizeof u))
        return false;
    std::memcpy(&u, data.constData() + lAt, sizeof u);
    lAt += sizeof u;
    return true;
}

bool takeText(const QByteArray& data, qsizetype& lAt, QString& sText)
{
    quint32 uChars = 0;
    // Compared in characters, so an odd byte left over does not count: 7 bytes left hold at most
    // 3.
    if (!takeNumber(data, lAt, uChars) ||
        (data.size() - lAt) / qsizetype(sizeof(char16_t)) < qsizetype(uChars))
        return false;
    sText = QString(reinterpret_cast<const QChar*>(data.constData() + lAt), qsizetype(uChars));
    lAt += qsizetype(uChars) * qsizetype(sizeof(char16_t));
    return true;
}
} // namespace

QByteArray PieceStream::encodeLexicon(const QList<LexiconEntry>& entries)
{
    QByteArray data;
    appendNumber(data, quint32(entries.size()));
    for (const LexiconEntry& entry : entries) {
        // The flags share one number: an entry with bAnywhere and bRegex set gives 1 + 4 = 5.
        // decodeLexicon() tests the same bits.
        appendNumber(data,
                     (entry.bAnywhere ? 1u : 0u) | (entry.bMatchCase ? 2u : 0u) | (entry.bRegex ? 4u : 0u));
        appendText(data, entry.sWritten);
        appendText(data, entry.sSpoken);
        appendText(data, entry.sLanguage);
    }
    return data;
}

// Bytes after the list are ignored, since the piece's text follows it; lRead tells where that
// begins. On failure lRead is untouched, but entries may already hold the first few.
bool PieceStream::decodeLexicon(const QByteArray& data, QList<LexiconEntry>& entries, qsizetype& lRead)
{
    qsizetype lAt = 0;
    quint32 uCount = 0;
    if (!takeNumber(data, lAt, uCount))
        return false;
    entries.clear();
    for (quint32 i = 0; i < uCount; ++i) {
        LexiconEntry entry;
        quint32 uFlags = 0;
        if (!takeNumber(data, lAt, uFlags) || !takeText(data, lAt, entry.sWritten) ||
            !takeText(data, lAt, entry.sSpoken) || !takeText(data, lAt, entry.sLanguage))
            return false;
        entry.bAnywhere = uFlags & 1u;
        entry.bMatchCase = uFlags & 2u;
        entry.bRegex = uFlags & 4u;
        entries.append(entry);
    }
    lRead = lAt;
    return true;
}

// The receiver gets its own duplicates of the descriptors, in the order of fds, so the caller
// still owns and closes its own.
bool PieceStream::sendRequest(int fdSocket, const QByteArrayList& args, const std::vector<int>& fds)
{
    QByteArray payload;
    // The last argument gets its NUL too: "--rate" and "175" make 11 bytes.
    for (const QByteArray& sArg : args)
        payload += sArg + '\0';
    iovec io{payload.data(), size_t(payload.size())};
    // CMSG_SPACE counts the padding after the descriptors, which the buffer needs; cmsg_len below
    // takes CMSG_LEN, without it.
    std::vector<char> control(CMSG_SPACE(fds.size() * sizeof(int)));
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    cmsghdr* part = CMSG_FIRSTHDR(&message);
    part->cmsg_level = SOL_SOCKET;
    part->cmsg_type = SCM_RIGHTS;
    part->cmsg_len = CMSG_LEN(fds.size() * sizeof(int));
    std::memcpy(CMSG_DATA(part), fds.data(), fds.size() * sizeof(int));
    ssize_t n = -1;
    // MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE could end the whole
    // program. An interrupted call has sent nothing and is repeated.
    do
        n = ::sendmsg(fdSocket, &message, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n == payload.size();
}
