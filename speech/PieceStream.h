#pragma once

#include "Lexicon.h"
#include "SampleBlock.h"

#include <QByteArray>

#include <optional>
#include <vector>

// The sample blocks of one piece of a recording as a piece worker sends them to the program
// through a pipe: each block as a fixed header, its samples, its words and its failure text,
// all in the machine's own byte order (both ends are the same build on the same machine).
class PieceStream
{
public:
    static QByteArray encode(const SampleBlock& block);
    // Appends block to data as encode() gives it, without a copy of its own.
    static void encodeInto(const SampleBlock& block, QByteArray& data);
    // How many bytes encode() gives for block.
    static qsizetype encodedSize(const SampleBlock& block);
    // The pronunciations that go before a piece's text on the worker's standard input, and
    // taken back from there (false when data holds no complete list; lRead: its length).
    static QByteArray encodeLexicon(const QList<LexiconEntry>& entries);
    static bool decodeLexicon(const QByteArray& data, QList<LexiconEntry>& entries, qsizetype& lRead);
    // Sends a request for a worker over a SOCK_SEQPACKET socket: its arguments, separated by
    // NULs, with descriptors beside them. False when the socket did not take it whole.
    static bool sendRequest(int fdSocket, const QByteArrayList& args, const std::vector<int>& fds);

    // Takes bytes as they come, in any chunks.
    void feed(const char* pData, qsizetype lSize);
    // The next complete block, if one has come.
    std::optional<SampleBlock> next();
    // Whether a block was cut off: bytes are waiting that make no complete block.
    bool hasPartial() const { return m_lRead < m_buffer.size(); }
    // A header that makes no sense: what came is no piece stream.
    bool isCorrupt() const { return m_bCorrupt; }

private:
    QByteArray m_buffer;
    qsizetype m_lRead = 0;
    bool m_bCorrupt = false;
};
