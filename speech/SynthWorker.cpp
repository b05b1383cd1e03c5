#include "SynthWorker.h"
#include "EngineRandom.h"
#include "SampleQueue.h"

#include <chrono>
#include <future>

namespace {
std::mutex s_failureMutex;
QString s_sNextFailure;

QString takeInjectedFailure()
{
    std::lock_guard lock(s_failureMutex);
    return std::exchange(s_sNextFailure, QString());
}
} // namespace

void SynthWorker::failNextRequest(const QString& sReason)
{
    std::lock_guard lock(s_failureMutex);
    s_sNextFailure = sReason;
}

SynthWorker::~SynthWorker()
{
    // The derived engine has stopped the thread already; this only catches a forgotten stop().
    Q_ASSERT(!m_thread.joinable());
}

bool SynthWorker::start()
{
    std::promise<bool> ready;
    std::future<bool> result = ready.get_future();
    m_thread = std::thread([this, ready = std::move(ready)]() mutable {
        ready.set_value(initialize());
        run();
    });
    return result.get();
}

void SynthWorker::post(SynthRequest request)
{
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(std::move(request));
    }
    m_cv.notify_one();
}

void SynthWorker::purge(int iStream)
{
    std::lock_guard lock(m_mutex);
    if (iStream > m_iPurgedThrough.load())
        m_iPurgedThrough = iStream;
    std::erase_if(m_requests, [&](const SynthRequest& request) { return request.iStream <= iStream; });
}

void SynthWorker::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_bStop = true;
        m_requests.clear();
    }
    m_cv.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void SynthWorker::run()
{
    for (;;) {
        SynthRequest request;
        {
            std::unique_lock lock(m_mutex);
            // Tidying waits until no request has come for a moment: one usually follows a purge.
            if (!m_cv.wait_for(lock, std::chrono::milliseconds(250), [&] { return m_bStop.load() || !m_requests.empty(); })) {
                lock.unlock();
                idle();
                lock.lock();
            }
            m_cv.wait(lock, [&] { return m_bStop.load() || !m_requests.empty(); });
            if (m_bStop)
                return;
            request = std::move(m_requests.front());
            m_requests.pop_front();
        }
        if (!isPurged(request.iStream))
            runRequest(request);
    }
}

void SynthWorker::runRequest(const SynthRequest& request)
{
    Q_ASSERT(onThread());
    if (!request.queue->waitForTurn(request.iStream, request.iAfterStream))
        return;
    qint64 lSamples = 0;
    int iRate = 0;
    // The same text with the same settings gives the same samples, whatever came before.
    EngineRandom random;
    const BlockSink onBlock = [&](SampleBlock&& block) {
        if (m_bStop || isPurged(request.iStream))
            return false;
        lSamples = block.lStreamStart + qint64(block.samples.size());
        iRate = block.iRate;
        // The queue may keep the thread waiting for a while: others may draw meanwhile.
        const EngineRandom::Pause pause(random);
        return request.queue->push(std::move(block));
    };
    QString sError = takeInjectedFailure();
    if (sError.isEmpty()) {
        const EngineRandom::Scope scope(random);
        sError = synthesize(request, onBlock);
    }
    if (m_bStop || isPurged(request.iStream))
        return;
    SampleBlock end;
    end.iStream = request.iStream;
    end.lStreamStart = lSamples;
    if (iRate > 0)
        end.iRate = iRate;
    end.iPermille = 1000;
    end.bEnd = true;
    end.sError = sError;
    request.queue->push(std::move(end));
}
