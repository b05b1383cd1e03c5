#pragma once

#include "SampleBlock.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

// Bounded hand-over of synthesized blocks from the synthesis thread to whoever plays or writes
// them. The producer waits while the queue holds more than its capacity, so memory stays flat
// however long the text; a purge drops the blocks of the purged streams and wakes it.
class SampleQueue
{
public:
    explicit SampleQueue(qint64 lCapacitySamples);

    // Waits for room; false when the block's stream was purged or the queue closed.
    bool push(SampleBlock&& block);
    std::optional<SampleBlock> tryPop();
    // Engines each run on their own thread: a request waits here until the request before it
    // in this queue (iAfter, 0 for none) has ended or been purged, so that streams follow one
    // another whichever engine makes them. False when iStream was purged or the queue closed.
    bool waitForTurn(int iStream, int iAfter);
    // Waits until lBatchSamples are queued (or a request's end, or the close), then takes all
    // blocks; empty once the queue is closed and drained. Waking once per batch rather than
    // per block keeps thread switches off a long recording's bill.
    std::deque<SampleBlock> popBatch(qint64 lBatchSamples);
    bool isEmpty() const;

    // Drops every stream up to and including iStream, now and when it comes later.
    void purge(int iStream);
    bool isPurged(int iStream) const;
    void close();

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cvRoom;
    std::condition_variable m_cvData;
    std::deque<SampleBlock> m_blocks;
    qint64 m_lSamples = 0;
    int m_iEnds = 0; // end blocks waiting
    qint64 m_lBatch = 0; // what the waiting consumer asked for
    const qint64 m_lCapacity;
    int m_iPurgedThrough = 0;
    int m_iLastEnd = 0; // the last stream whose end was pushed
    bool m_bClosed = false;
};
