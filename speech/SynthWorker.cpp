#include "SynthWorker.h"
#include "EngineRandom.h"
#include "LexiconRules.h"
#include "SampleQueue.h"

#include <algorithm>
#include <chrono>
#include <future>

namespace {
std::mutex s_failureMutex;
QString s_sNextFailure;

// Whether the request ends with this block because its cut is set: the block then keeps only
// what comes before the first word at or beyond the cut (nothing, when an earlier block already
// went past it). lLastWord is the furthest word handed on so far.
bool reachesCut(SampleBlock& block, qint32 lCut, qint32& lLastWord)
{
    if (lCut != SynthRequest::NoCut && lLastWord >= lCut) {
        block.samples.clear();
        block.words.clear();
        return true;
    }
    const auto it = std::find_if(block.words.begin(), block.words.end(),
                                 [&](const SynthWord& word) { return word.lPosition >= lCut; });
    if (it == block.words.end()) {
        for (const SynthWord& word : block.words)
            lLastWord = std::max(lLastWord, word.lPosition);
        return false;
    }
    const qint64 lKeep = std::clamp<qint64>(it->lSample - block.lStreamStart, 0, qint64(block.samples.size()));
    block.samples.resize(size_t(lKeep));
    block.words.erase(it, block.words.end());
    return true;
}
} // namespace

void SynthWorker::failNextRequest(const QString& sReason)
{
    std::lock_guard lock(s_failureMutex);
    s_sNextFailure = sReason;
}

QString SynthWorker::takeInjectedFailure()
{
    std::lock_guard lock(s_failureMutex);
    return std::exchange(s_sNextFailure, QString());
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

// Where a piece of a text that starts at lFrom may end once it holds lWanted characters: after
// the blank line of the first paragraph end beyond that, or after the first line that ends a
// sentence; the text's end when neither comes within a while. Speech pauses there anyway.
qsizetype SynthWorker::pieceEnd(const QString& sText, qsizetype lFrom, qsizetype lWanted)
{
    constexpr qsizetype Reach = 65536;
    const qsizetype lAt = lFrom + lWanted;
    if (lAt >= sText.size())
        return sText.size();
    const QStringView text(sText);
    const qsizetype lLimit = std::min(sText.size(), lAt + Reach);
    qsizetype lSentence = -1;
    for (qsizetype i = text.indexOf(u'\n', lAt); i >= 0 && i < lLimit; i = text.indexOf(u'\n', i + 1)) {
        qsizetype k = i + 1;
        while (k < sText.size() && (text[k] == u' ' || text[k] == u'\t' || text[k] == u'\r'))
            ++k;
        if (k < sText.size() && text[k] == u'\n')
            return k + 1;
        if (lSentence < 0) {
            qsizetype j = i;
            while (j > lFrom && text[j - 1].isSpace())
                --j;
            if (j > lFrom && QStringView(u".!?:;\"\u201d").contains(text[j - 1]))
                lSentence = i + 1;
        }
    }
    return lSentence > 0 ? lSentence : sText.size();
}

void SynthWorker::runRequest(const SynthRequest& written)
{
    Q_ASSERT(onThread());
    if (!written.sink && !written.queue->waitForTurn(written.iStream, written.iAfterStream))
        return;
    const auto push = [&](SampleBlock&& block) {
        return written.sink ? written.sink(std::move(block)) : written.queue->push(std::move(block));
    };
    qint64 lSamples = 0;
    int iRate = 0;
    qint32 lLastWord = -1;
    bool bCut = false;
    // Hands a block on unless the request's cut ends it here; false when synthesis should stop.
    const auto handOn = [&](SampleBlock&& block) {
        iRate = block.iRate;
        if (reachesCut(block, written.cutAt->load(), lLastWord)) {
            bCut = true;
            if (block.samples.empty() && block.words.empty())
                return false;
            lSamples = block.lStreamStart + qint64(block.samples.size());
            push(std::move(block));
            return false;
        }
        lSamples = block.lStreamStart + qint64(block.samples.size());
        return push(std::move(block));
    };
    // The same text with the same settings gives the same samples, whatever came before.
    EngineRandom random;
    QString sError = takeInjectedFailure();
    const bool bLexicon = written.lexicon && !written.lexicon->isEmpty();
    if (sError.isEmpty() && !bLexicon) {
        const BlockSink onBlock = [&](SampleBlock&& block) {
            if (m_bStop || isPurged(written.iStream))
                return false;
            // Handing on may keep the thread waiting for a while: others may draw meanwhile.
            const EngineRandom::Pause pause(random);
            return handOn(std::move(block));
        };
        const EngineRandom::Scope scope(random);
        sError = synthesize(written, onBlock);
    }
    // With pronunciations the text is spoken piece by piece, each piece read through the lexicon
    // just before it is synthesized: the first sound never waits for a long text's replacements.
    // The pieces grow, and end where speech pauses anyway. The engine's words are taken back to
    // the written text, and its samples counted on from the pieces before.
    const QString& sWritten = *written.text;
    qsizetype lWanted = 2048;
    for (qsizetype lFrom = 0; sError.isEmpty() && bLexicon && !bCut && lFrom < sWritten.size();) {
        const qsizetype lTo = pieceEnd(sWritten, lFrom, lWanted);
        lWanted = std::min<qsizetype>(lWanted * 4, 131072);
        SpokenText spoken = written.lexicon->apply(lFrom == 0 && lTo == sWritten.size() ? sWritten
                                                                                       : sWritten.mid(lFrom, lTo - lFrom));
        SynthRequest piece = written;
        piece.text = std::make_shared<const QString>(spoken.text());
        // Only the request's beginning waits for a first sound; later pieces follow a pause.
        piece.bAloud = written.bAloud && lFrom == 0;
        const qint64 lBase = lSamples;
        const BlockSink onBlock = [&](SampleBlock&& block) {
            if (m_bStop || isPurged(written.iStream))
                return false;
            std::vector<SynthWord> words;
            words.reserve(block.words.size());
            for (const SynthWord& word : block.words) {
                qint32 lPosition = 0;
                qint32 lLength = 0;
                if (spoken.toWritten(word.lPosition - written.lOffset, word.lLength, lPosition, lLength))
                    words.push_back({word.lSample + lBase, qint32(lFrom) + lPosition + written.lOffset, lLength});
            }
            block.words = std::move(words);
            block.lStreamStart += lBase;
            block.iPermille = int((lFrom * 1000 + qint64(block.iPermille) * (lTo - lFrom)) / sWritten.size());
            // Handing on may keep the thread waiting for a while: others may draw meanwhile.
            const EngineRandom::Pause pause(random);
            return handOn(std::move(block));
        };
        {
            const EngineRandom::Scope scope(random);
            sError = synthesize(piece, onBlock);
        }
        if (m_bStop || isPurged(written.iStream))
            return;
        lFrom = lTo;
    }
    if (m_bStop || isPurged(written.iStream))
        return;
    SampleBlock end;
    end.iStream = written.iStream;
    end.lStreamStart = lSamples;
    if (iRate > 0)
        end.iRate = iRate;
    end.iPermille = 1000;
    end.bEnd = true;
    // Whoever reads the failure learns which engine failed.
    if (!sError.isEmpty())
        end.sError = QStringLiteral("%1 cannot speak: %2").arg(name(), sError);
    push(std::move(end));
}
