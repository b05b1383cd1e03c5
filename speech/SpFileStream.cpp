#include "SpFileStream.h"
#include "SampleQueue.h"
#include "WavWriter.h"

#include <cmath>

namespace {
// About ten seconds of speech may wait between synthesis and the writer: enough to keep both
// cores busy, small enough to keep memory flat. The writer takes half of that at a time: each
// wake-up of an idle core costs more than the writing of a second of speech.
constexpr qint64 QueueSamples = kEngineSampleRate * 10;
constexpr qint64 BatchSamples = kEngineSampleRate * 5;
// Each report wakes the UI thread, which takes a core from synthesis for a moment; a recording
// made in parallel passes a batch many times faster than a progress bar can show.
constexpr std::chrono::milliseconds ReportEvery{50};
}

SpFileStream::SpFileStream() = default;

SpFileStream::~SpFileStream()
{
    Abandon();
}

bool SpFileStream::Open(const QString& sFileName, int iMode, bool bDoEvents)
{
    Q_UNUSED(bDoEvents);
    Abandon();
    m_sError.clear();
    m_sSynthError.clear();
    m_sFileName = sFileName;
    m_bAbandoned = false;
    m_bFailed = false;
    if (iMode != SSFMCreateForWrite) {
        m_sError = QStringLiteral("Cannot open \"%1\": only writing is supported.").arg(sFileName);
        return false;
    }
    if (m_pGivenWriter) {
        m_writer = m_pGivenWriter;
    } else {
        m_ownWriter = outputFormat(m_outputFormat).createWriter();
        if (!m_ownWriter)
            m_ownWriter = std::make_unique<WavWriter>();
        m_writer = m_ownWriter.get();
        m_writer->setReadBackSoon(m_bReadBackSoon);
        m_writer->setTags(m_tags);
    }
    if (!m_writer->open(sFileName, m_iFormatType)) {
        m_sError = m_writer->errorString();
        releaseWriter();
        return false;
    }
    m_queue = std::make_shared<SampleQueue>(QueueSamples);
    m_words.clear();
    m_iStream = -1;
    m_lStreamBase = m_lInput = 0;
    m_iSegmentRate = 0;
    m_lSegmentInput = m_lSegmentOutput = 0;
    m_iOutputRate = m_writer->outputRate();
    m_lOutputFrames = 0;
    m_iLastStream = 0;
    m_iPermille = 0;
    m_iReportedPermille = m_iReportedStream = -1;
    m_lastReport = {};
    m_thread = std::thread([this] { writeLoop(); });
    return true;
}

void SpFileStream::setProgressReceiver(std::function<void(int, int)> receiver)
{
    std::lock_guard lock(m_receiverMutex);
    m_receiver = std::move(receiver);
}

void SpFileStream::writeLoop()
{
    for (;;) {
        std::deque<SampleBlock> blocks = m_queue->popBatch(BatchSamples);
        if (blocks.empty())
            return;
        for (const SampleBlock& block : blocks) {
            timeWords(block);
            if (!m_writer->write(block.samples.data(), qint64(block.samples.size()), block.iRate)) {
                // Synthesizing on into a file that cannot take it is futile: refuse the rest
                // of the audio, which stops the voice at its next piece.
                m_bFailed = true;
                m_queue->close();
                report(true);
                return;
            }
            if (block.bEnd) {
                if (!block.sError.isEmpty() && m_sSynthError.isEmpty())
                    m_sSynthError = block.sError;
                m_iPermille = 1000;
                m_iLastStream = block.iStream;
            } else {
                m_iPermille = block.iPermille;
            }
        }
        report(false);
    }
}

qint64 SpFileStream::outputFrame(qint64 lInput) const
{
    // Each stretch of one voice's rate is resampled on its own, to as many frames as its length
    // at the file's rate.
    if (m_iSegmentRate <= 0)
        return m_lSegmentOutput;
    return m_lSegmentOutput +
           std::llround(double(lInput - m_lSegmentInput) * m_iOutputRate / m_iSegmentRate);
}

void SpFileStream::timeWords(const SampleBlock& block)
{
    if (block.iStream != m_iStream) {
        m_iStream = block.iStream;
        m_lStreamBase = m_lInput - block.lStreamStart;
    }
    if (!block.samples.empty() && block.iRate != m_iSegmentRate) {
        m_lSegmentOutput = outputFrame(m_lInput);
        m_lSegmentInput = m_lInput;
        m_iSegmentRate = block.iRate;
    }
    for (const SynthWord& word : block.words)
        m_words.push_back({outputFrame(m_lStreamBase + word.lSample), word.lPosition, word.lLength});
    m_lInput += qint64(block.samples.size());
    m_lOutputFrames = outputFrame(m_lInput);
}

void SpFileStream::report(bool bAlways)
{
    const int iPermille = m_iPermille.load();
    const int iLastStream = m_iLastStream.load();
    const auto now = std::chrono::steady_clock::now();
    if (!bAlways && iLastStream == m_iReportedStream &&
        (iPermille == m_iReportedPermille || now - m_lastReport < ReportEvery))
        return;
    m_iReportedPermille = iPermille;
    m_iReportedStream = iLastStream;
    m_lastReport = now;
    std::lock_guard lock(m_receiverMutex);
    if (m_receiver)
        m_receiver(iPermille, iLastStream);
}

void SpFileStream::stopWriter()
{
    if (m_thread.joinable())
        m_thread.join();
}

bool SpFileStream::Close()
{
    if (!m_writer)
        return !m_bAbandoned && m_sError.isEmpty();
    m_queue->close();
    stopWriter();
    if (!m_sSynthError.isEmpty()) {
        // The text was not spoken to its end: what came of it is no recording, and a file it
        // was to replace stays as it was.
        m_writer->abandon();
        m_sError = QStringLiteral("Cannot record \"%1\": %2").arg(m_sFileName, m_sSynthError);
    } else if (!m_writer->close()) {
        m_sError = m_writer->errorString();
    }
    releaseWriter();
    m_queue.reset();
    return m_sError.isEmpty();
}

void SpFileStream::Abandon()
{
    if (!m_writer)
        return;
    m_bAbandoned = true;
    m_bFailed = true;
    m_queue->close();
    stopWriter();
    m_writer->abandon();
    releaseWriter();
    m_queue.reset();
}

void SpFileStream::releaseWriter()
{
    m_writer = nullptr;
    m_ownWriter.reset();
}

QString SpFileStream::ErrorString() const
{
    return m_sError;
}
