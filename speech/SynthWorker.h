#pragma once

#include "EspeakSynth.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

class SampleQueue;
class TextPositionMap;

// One speak request on its way to the synthesizer.
struct SynthJob
{
    int iStream = 0;
    SynthSettings settings;
    std::shared_ptr<const TextPositionMap> text;
    qint32 lOffset = 0;            // added to every word position (the markup prefix)
    SampleQueue* queue = nullptr;  // where the audio goes: the player or a file stream
};

// The voice's synthesis thread: runs queued requests one after the other through espeak-ng.
// espeak is never called from the thread that owns the voice.
class SynthWorker
{
public:
    // Starts the thread and waits until espeak-ng is ready there.
    SynthWorker();
    ~SynthWorker();
    SynthWorker(const SynthWorker&) = delete;
    SynthWorker& operator=(const SynthWorker&) = delete;

    bool isReady() const { return m_bReady; }
    void post(SynthJob job);
    // Drops queued requests up to iStream and stops the running one if it is among them.
    void purge(int iStream);
    bool isPurged(int iStream) const { return iStream <= m_iPurgedThrough.load(); }
    void stop();

    // For tests: the next request ends with this failure instead of being synthesized.
    static void failNextRequest(const QString& sReason);

private:
    void run();
    void runJob(const SynthJob& job);

    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<SynthJob> m_jobs;
    std::atomic<int> m_iPurgedThrough{0};
    std::atomic<bool> m_bStop{false};
    bool m_bReady = false;
};
