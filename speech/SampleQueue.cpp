/*
 * Passes blocks of audio from producers to a consumer through a deque guarded by one mutex.
 * Producers wait on m_cvRoom, in push for space and in waitForTurn for another stream to end;
 * popBatch waits on m_cvData for enough samples or an end block. Purging a stream number also
 * shuts out all lower ones for good, and closing releases the waiters.
 */
#include "SampleQueue.h"

#include <algorithm>

SampleQueue::SampleQueue(qint64 lCapacitySamples) : m_lCapacity(lCapacitySamples) {}

bool SampleQueue::push(SampleBlock&& block)
{
    std::unique_lock lock(m_mutex);
    // The new block's own size isn't counted, so the queue can overshoot: with 900 of 1000 samples
    // queued, a block of 300 still goes in.
    m_cvRoom.wait(lock, [&] {
        return m_bClosed || block.iStream <= m_iPurgedThrough || m_lSamples < m_lCapacity;
    });
    if (m_bClosed || block.iStream <= m_iPurgedThrough)
        return false;
    m_lSamples += qint64(block.samples.size());
    m_iEnds += block.bEnd ? 1 : 0;
    const bool bEnd = block.bEnd;
    // Kept after the end block is popped, so waitForTurn can still tell that the stream has ended.
    if (bEnd)
        m_iLastEnd = std::max(m_iLastEnd, block.iStream);
    m_blocks.push_back(std::move(block));
    const bool bWake = m_lSamples >= m_lBatch || m_iEnds > 0;
    lock.unlock();
    if (bWake)
        m_cvData.notify_one();
    if (bEnd)
        m_cvRoom.notify_all(); // a request of another engine may be waiting for its turn
    return true;
}

bool SampleQueue::waitForTurn(int iStream, int iAfter)
{
    std::unique_lock lock(m_mutex);
    m_cvRoom.wait(lock, [&] {
        return m_bClosed || iStream <= m_iPurgedThrough || iAfter <= m_iPurgedThrough || iAfter <= m_iLastEnd;
    });
    return !m_bClosed && iStream > m_iPurgedThrough;
}

std::optional<SampleBlock> SampleQueue::tryPop()
{
    std::unique_lock lock(m_mutex);
    if (m_blocks.empty())
        return std::nullopt;
    SampleBlock block = std::move(m_blocks.front());
    m_blocks.pop_front();
    m_lSamples -= qint64(block.samples.size());
    m_iEnds -= block.bEnd ? 1 : 0;
    lock.unlock();
    m_cvRoom.notify_one();
    return block;
}

std::deque<SampleBlock> SampleQueue::popBatch(qint64 lBatchSamples)
{
    std::unique_lock lock(m_mutex);
    // Never wait for more than the producer may queue.
    m_lBatch = std::min(lBatchSamples, m_lCapacity);
    // An end block cuts the wait short, as a stream's tail may never fill a batch. After close the
    // result may be empty.
    m_cvData.wait(lock, [&] { return m_bClosed || m_iEnds > 0 || (!m_blocks.empty() && m_lSamples >= m_lBatch); });
    m_lBatch = 0;
    std::deque<SampleBlock> blocks = std::move(m_blocks);
    m_blocks.clear();
    m_lSamples = 0;
    m_iEnds = 0;
    lock.unlock();
    m_cvRoom.notify_one();
    return blocks;
}

bool SampleQueue::isEmpty() const
{
    std::lock_guard lock(m_mutex);
    return m_blocks.empty();
}

void SampleQueue::purge(int iStream)
{
    {
        std::lock_guard lock(m_mutex);
        m_iPurgedThrough = std::max(m_iPurgedThrough, iStream);
        std::erase_if(m_blocks, [&](const SampleBlock& b) { return b.iStream <= m_iPurgedThrough; });
        // Both totals are recounted from the blocks that remain, as push and popBatch wait on
        // them.
        m_lSamples = 0;
        m_iEnds = 0;
        for (const SampleBlock& b : m_blocks) {
            m_lSamples += qint64(b.samples.size());
            m_iEnds += b.bEnd ? 1 : 0;
        }
    }
    m_cvRoom.notify_all();
}

bool SampleQueue::isPurged(int iStream) const
{
    std::lock_guard lock(m_mutex);
    return iStream <= m_iPurgedThrough;
}

void SampleQueue::close()
{
    {
        std::lock_guard lock(m_mutex);
        m_bClosed = true;
    }
    m_cvRoom.notify_all();
    m_cvData.notify_all();
}
