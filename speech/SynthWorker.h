#pragma once

#include "SampleBlock.h"
#include "SpeechEngine.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// An engine with one synthesis thread that runs its requests one after the other. The engine's
// library is only ever called from that thread (start() included), which suits libraries with
// global state. A derived engine calls start() at the end of its constructor and stop() at the
// start of its destructor.
class SynthWorker : public SpeechEngine
{
public:
    SynthWorker() = default;
    ~SynthWorker() override;
    SynthWorker(const SynthWorker&) = delete;
    SynthWorker& operator=(const SynthWorker&) = delete;

    void post(SynthRequest request) override;
    void purge(int iStream) override;
    void stop() override;

    bool isPurged(int iStream) const { return iStream <= m_iPurgedThrough.load(); }

    // For tests: the next request of any engine ends with this failure instead of being synthesized.
    static void failNextRequest(const QString& sReason);
    // The failure failNextRequest set, taken: the next request, wherever it is spoken, fails with it.
    static QString takeInjectedFailure();

protected:
    using BlockSink = std::function<bool(SampleBlock&&)>;

    // Starts the thread, runs initialize() there and waits for its result.
    bool start();
    bool onThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

    // On the engine's thread: prepares the library (false when it cannot speak at all).
    virtual bool initialize() = 0;
    // On the engine's thread: synthesizes one request, handing its blocks (no end block) to
    // onBlock, which returns false when the request was purged: then stop at once. Returns
    // why the request could not be spoken, or nothing.
    virtual QString synthesize(const SynthRequest& request, const BlockSink& onBlock) = 0;
    // On the engine's thread, once no request has come for a quarter of a second: tidying that
    // may wait.
    virtual void idle() {}

private:
    void run();
    void runRequest(const SynthRequest& written);
    static qsizetype pieceEnd(const QString& sText, qsizetype lFrom, qsizetype lWanted);

    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<SynthRequest> m_requests;
    std::atomic<int> m_iPurgedThrough{0};
    std::atomic<bool> m_bStop{false};
};
