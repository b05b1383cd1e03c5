#include "PieceRing.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// The counters both processes see. The futex words only change, to wake the other side; the
// positions say how far each side has come.
struct PieceRing::Shared
{
    std::atomic<uint64_t> lWritten;
    std::atomic<uint64_t> lRead;
    std::atomic<uint32_t> uData; // bumped whenever bytes are added
    std::atomic<uint32_t> uRoom; // bumped whenever bytes are taken, or the ring is closed
    std::atomic<uint32_t> uClosed;
    uint64_t lCapacity;
};

namespace {
// The counters have a page of their own, the bytes start after it.
constexpr size_t kHeaderBytes = 4096;
static_assert(std::atomic<uint64_t>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free);

uint32_t* word(std::atomic<uint32_t>& atomic)
{
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
    return reinterpret_cast<uint32_t*>(&atomic);
}

// Shared between processes: no private futexes.
void futexWait(std::atomic<uint32_t>& atomic, uint32_t uSeen, int iTimeoutMs)
{
    const timespec timeout{iTimeoutMs / 1000, long(iTimeoutMs % 1000) * 1000000L};
    ::syscall(SYS_futex, word(atomic), FUTEX_WAIT, uSeen, &timeout, nullptr, 0);
}

void futexWake(std::atomic<uint32_t>& atomic)
{
    ::syscall(SYS_futex, word(atomic), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}
} // namespace

PieceRing::PieceRing(int fd, Shared* pShared, size_t lCapacity)
    : m_fd(fd), m_pShared(pShared), m_pData(reinterpret_cast<char*>(pShared) + kHeaderBytes), m_lCapacity(lCapacity)
{
    static_assert(sizeof(Shared) <= kHeaderBytes);
}

PieceRing::~PieceRing()
{
    ::munmap(m_pShared, kHeaderBytes + m_lCapacity);
    ::close(m_fd);
}

std::unique_ptr<PieceRing> PieceRing::create(size_t lCapacity)
{
    const int fd = ::memfd_create("parlavox-piece-ring", MFD_CLOEXEC);
    if (fd < 0)
        return nullptr;
    void* p = MAP_FAILED;
    if (::ftruncate(fd, off_t(kHeaderBytes + lCapacity)) == 0)
        p = ::mmap(nullptr, kHeaderBytes + lCapacity, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        const int iError = errno;
        ::close(fd);
        errno = iError;
        return nullptr;
    }
    // A new memfd reads as zeros: the counters start at nought.
    auto* pShared = static_cast<Shared*>(p);
    pShared->lCapacity = lCapacity;
    return std::unique_ptr<PieceRing>(new PieceRing(fd, pShared, lCapacity));
}

std::unique_ptr<PieceRing> PieceRing::attach(int fd)
{
    struct stat info{};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || size_t(info.st_size) <= kHeaderBytes)
        return nullptr;
    void* p = ::mmap(nullptr, size_t(info.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED)
        return nullptr;
    auto* pShared = static_cast<Shared*>(p);
    if (pShared->lCapacity + kHeaderBytes != size_t(info.st_size)) {
        ::munmap(p, size_t(info.st_size));
        return nullptr;
    }
    return std::unique_ptr<PieceRing>(new PieceRing(::dup(fd), pShared, pShared->lCapacity));
}

bool PieceRing::append(const char* p, size_t lSize)
{
    while (lSize > 0) {
        // The room counter is read before the position: a take in between changes it, and the
        // wait below then returns at once.
        const uint32_t uRoom = m_pShared->uRoom.load(std::memory_order_acquire);
        if (m_pShared->uClosed.load(std::memory_order_acquire))
            return false;
        const uint64_t lFree = m_lCapacity - (m_lAppended - m_pShared->lRead.load(std::memory_order_acquire));
        if (lFree == 0) {
            // A full ring holds bytes the reader has not been given yet: it must have them to
            // make room.
            publish();
            futexWait(m_pShared->uRoom, uRoom, 1000);
            continue;
        }
        const size_t lAt = size_t(m_lAppended % m_lCapacity);
        const size_t lChunk = std::min({lSize, size_t(lFree), m_lCapacity - lAt});
        std::memcpy(m_pData + lAt, p, lChunk);
        m_lAppended += lChunk;
        p += lChunk;
        lSize -= lChunk;
    }
    return true;
}

void PieceRing::publish()
{
    if (m_pShared->lWritten.load(std::memory_order_relaxed) == m_lAppended)
        return;
    m_pShared->lWritten.store(m_lAppended, std::memory_order_release);
    m_pShared->uData.fetch_add(1, std::memory_order_release);
    futexWake(m_pShared->uData);
}

size_t PieceRing::peek(const char*& p) const
{
    const uint64_t lWritten = m_pShared->lWritten.load(std::memory_order_acquire);
    const uint64_t lRead = m_pShared->lRead.load(std::memory_order_relaxed);
    const size_t lAt = size_t(lRead % m_lCapacity);
    p = m_pData + lAt;
    return std::min(size_t(lWritten - lRead), m_lCapacity - lAt);
}

void PieceRing::consume(size_t lSize)
{
    if (lSize == 0)
        return;
    m_pShared->lRead.fetch_add(lSize, std::memory_order_release);
    m_pShared->uRoom.fetch_add(1, std::memory_order_release);
    futexWake(m_pShared->uRoom);
}

bool PieceRing::waitForData(int iTimeoutMs) const
{
    const auto waiting = [this] {
        return m_pShared->lWritten.load(std::memory_order_acquire) !=
               m_pShared->lRead.load(std::memory_order_relaxed);
    };
    const uint32_t uData = m_pShared->uData.load(std::memory_order_acquire);
    if (waiting())
        return true;
    futexWait(m_pShared->uData, uData, iTimeoutMs);
    return waiting();
}

void PieceRing::close()
{
    m_pShared->uClosed.store(1, std::memory_order_release);
    m_pShared->uRoom.fetch_add(1, std::memory_order_release);
    futexWake(m_pShared->uRoom);
}
