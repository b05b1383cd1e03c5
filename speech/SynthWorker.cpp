#include "SynthWorker.h"
#include "SampleQueue.h"
#include "TextPositionMap.h"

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

SynthWorker::SynthWorker()
{
    std::promise<bool> ready;
    std::future<bool> result = ready.get_future();
    m_thread = std::thread([this, ready = std::move(ready)]() mutable {
        ready.set_value(EspeakSynth::initialize());
        run();
    });
    m_bReady = result.get();
}

SynthWorker::~SynthWorker()
{
    stop();
}

void SynthWorker::post(SynthJob job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_cv.notify_one();
}

void SynthWorker::purge(int iStream)
{
    std::lock_guard lock(m_mutex);
    if (iStream > m_iPurgedThrough.load())
        m_iPurgedThrough = iStream;
    std::erase_if(m_jobs, [&](const SynthJob& job) { return job.iStream <= iStream; });
}

void SynthWorker::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_bStop = true;
        m_jobs.clear();
    }
    m_cv.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void SynthWorker::run()
{
    for (;;) {
        SynthJob job;
        {
            std::unique_lock lock(m_mutex);
            m_cv.wait(lock, [&] { return m_bStop.load() || !m_jobs.empty(); });
            if (m_bStop)
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        if (!isPurged(job.iStream))
            runJob(job);
    }
}

void SynthWorker::runJob(const SynthJob& job)
{
    qint64 lSamples = 0;
    const auto onBlock = [&](SampleBlock&& block) {
        if (m_bStop || isPurged(job.iStream))
            return false;
        lSamples = block.lStreamStart + qint64(block.samples.size());
        return job.queue->push(std::move(block));
    };
    QString sError = takeInjectedFailure();
    if (sError.isEmpty())
        sError = EspeakSynth::synthesize(job.settings, *job.text, job.lOffset, job.iStream, onBlock);
    if (m_bStop || isPurged(job.iStream))
        return;
    SampleBlock end;
    end.sError = sError;
    end.iStream = job.iStream;
    end.lStreamStart = lSamples;
    end.iPermille = 1000;
    end.bEnd = true;
    job.queue->push(std::move(end));
}
