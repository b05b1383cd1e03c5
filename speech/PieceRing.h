#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// The bytes of a piece worker's stream (PieceStream) on their way to the program: a ring in
// memory both processes map, over a memfd the worker gets as its standard output. A book's
// samples pass through it without the two copies in the kernel a pipe makes, and the worker
// waits when the ring is full, as it would on a full pipe. One process writes, one reads.
class PieceRing
{
public:
    // What the ring holds: a worker writes a third of it at a time, the program is woken once per
    // such batch. A long piece's bigger batches save hours of speech many wake-ups; a short one's
    // smaller ring keeps the memory of several recordings at once small.
    static constexpr size_t DefaultCapacity = 256 * 1024;
    static constexpr size_t LongCapacity = 768 * 1024;

    // A new ring; fd() is the descriptor to hand the worker. Null when it cannot be made (errno).
    static std::unique_ptr<PieceRing> create(size_t lCapacity = DefaultCapacity);
    // The ring behind fd, made by create() in another process; null when fd is none.
    static std::unique_ptr<PieceRing> attach(int fd);
    ~PieceRing();
    PieceRing(const PieceRing&) = delete;
    PieceRing& operator=(const PieceRing&) = delete;

    int fd() const { return m_fd; }
    size_t capacity() const { return m_lCapacity; }

    // The writer's side: appends lSize bytes, waiting for room as the reader takes them, and lets
    // the reader have them. False once the reader has closed the ring.
    bool write(const char* p, size_t lSize) { return append(p, lSize) && (publish(), true); }
    // Appends lSize bytes the reader gets only at the next publish(), or once the ring is full:
    // one wake-up for many appends.
    bool append(const char* p, size_t lSize);
    void publish();

    // The reader's side: the bytes waiting in one piece (those before the ring's end come first;
    // the rest on the next call). Empty when nothing waits.
    size_t peek(const char*& p) const;
    // lSize of the bytes peek() showed are taken: the writer may use their room.
    void consume(size_t lSize);
    // Waits up to iTimeoutMs for bytes to come; true when some are waiting.
    bool waitForData(int iTimeoutMs) const;
    // Tells a writer that waits for room that none will come.
    void close();

private:
    struct Shared;
    PieceRing(int fd, Shared* pShared, size_t lCapacity);

    int m_fd = -1;
    Shared* m_pShared = nullptr;
    char* m_pData = nullptr;
    size_t m_lCapacity = 0;
    uint64_t m_lAppended = 0; // the writer's: how far it has appended
};
