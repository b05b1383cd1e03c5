#pragma once

#include "Lexicon.h"
#include "SampleBlock.h"

#include <QByteArray>

#include <optional>
#include <vector>

class PieceRing;

// The sample blocks of one piece of a recording as a piece worker sends them to the program
// through a ring (PieceRing): each block as a fixed header, its samples, its words and its
// failure text, all in the machine's own byte order (both ends are the same build on the same
// machine).
class PieceStream
{
public:
    // Appends block to ring, not yet published (PieceRing::publish); false once the ring is closed.
    static bool write(const SampleBlock& block, PieceRing& ring);
    // The pronunciations that go before a piece's text on the worker's standard input, and
    // taken back from there (false when data holds no complete list; lRead: its length).
    static QByteArray encodeLexicon(const QList<LexiconEntry>& entries);
    static bool decodeLexicon(const QByteArray& data, QList<LexiconEntry>& entries, qsizetype& lRead);
    // Sends a request for a worker over a SOCK_SEQPACKET socket: its arguments, separated by
    // NULs, with descriptors beside them. False when the socket did not take it whole.
    static bool sendRequest(int fdSocket, const QByteArrayList& args, const std::vector<int>& fds);

    // Takes bytes as they come, in any chunks. They are read where they are: pData must stay
    // as it is until next() has returned nothing.
    void feed(const char* pData, qsizetype lSize);
    // The next complete block, if one has come.
    std::optional<SampleBlock> next();
    // Whether a block was cut off: bytes are waiting that make no complete block.
    bool hasPartial() const { return !m_partial.isEmpty() || m_lFed > 0; }
    // A header that makes no sense: what came is no piece stream.
    bool isCorrupt() const { return m_bCorrupt; }

private:
    // The size of the block whose first lAvailable bytes are at p: 0 while its header is cut
    // off, -1 when the header makes no sense.
    static qsizetype blockSize(const char* p, qsizetype lAvailable);
    static SampleBlock decode(const char* p);

    QByteArray m_partial; // the start of a block that the bytes fed before cut off
    const char* m_pFed = nullptr;
    qsizetype m_lFed = 0;
    bool m_bCorrupt = false;
};
