#include "AudioPlayer.h"
#include "RecordingFormats.h"
#include "SampleQueue.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace {
// A second in the sound server (at the session's rate). A stop is still immediate (the stream
// is disconnected), and a smaller buffer makes PulseAudio's null sink stall for its idle
// latency (2 s) at every start.
constexpr int BufferSeconds = 1;
constexpr int TickMs = 10;
// How long a stopped sink is kept before it is freed: the local sound server answers within it.
constexpr int kSinkReplyMs = 250;

// What Qt Multimedia's error code means for the user.
QString outputError(QAudio::Error eError)
{
    switch (eError) {
    case QAudio::OpenError:
        return QStringLiteral("the audio device could not be opened.");
    case QAudio::IOError:
        return QStringLiteral("the audio device stopped taking sound.");
    case QAudio::UnderrunError:
        return QStringLiteral("the audio device ran out of sound.");
    case QAudio::FatalError:
        return QStringLiteral("the audio device failed.");
    case QAudio::NoError:
        break;
    }
    return QStringLiteral("the audio device did not start.");
}
} // namespace

#define ON_PLAYER_THREAD() Q_ASSERT(QThread::currentThread() == thread())

AudioPlayer::AudioPlayer(SampleQueue* queue, QObject* parent)
    : QObject(parent), m_queue(queue), m_timer(new QTimer(this))
{
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(TickMs);
    connect(m_timer, &QTimer::timeout, this, &AudioPlayer::tick);
}

AudioPlayer::~AudioPlayer() = default;

void AudioPlayer::setDevice(const QAudioDevice& device)
{
    ON_PLAYER_THREAD();
    if (device == m_device && m_sink)
        return;
    m_device = device;
    if (m_sink && !m_bSession)
        retireSink();
}

void AudioPlayer::addStream(int iStream)
{
    ON_PLAYER_THREAD();
    // A stream may have been played and ended before its announcement arrived here.
    if (m_bShutDown || iStream <= m_iLastEnded.load())
        return;
    m_streams.push_back(iStream);
    if (!m_timer->isActive())
        m_timer->start();
}

bool AudioPlayer::startSession(int iRate)
{
    ON_PLAYER_THREAD();
    // The sink opens at the voice's own rate; a voice at another rate gets a session of its own.
    if (m_sink && iRate != m_iRate)
        retireSink();
    m_iRate = iRate;
    m_lSessionBase = m_lWritten;
    m_lLastPlayed = m_lWritten;
    m_bPadded = false;
    m_bSilent = true;
    if (m_sink && m_sinkDevice != m_device)
        retireSink();
    if (!m_device.isNull()) {
        if (!m_sink) {
            QAudioFormat format;
            format.setSampleRate(m_iRate);
            format.setChannelCount(1);
            format.setSampleFormat(QAudioFormat::Int16);
            m_sink = new QAudioSink(m_device, format, this);
            m_sinkDevice = m_device;
            m_sink->setBufferSize(bufferSamples() * 2);
        }
        m_io = m_sink->start();
        if (m_io && m_sink->error() == QAudio::NoError) {
            m_bSilent = false;
        } else {
            emit OutputFailed(outputError(m_sink->error()));
            m_sink->stop();
        }
    } else {
        emit OutputFailed(QStringLiteral("no audio output device was found (is the sound server running?)."));
    }
    if (m_bSilent) {
        m_io = nullptr;
        m_lSilentPlayed = m_lWritten;
        m_clock.start();
        m_lClockNs = 0;
    }
    m_bSession = true;
    return true;
}

void AudioPlayer::stopSession()
{
    if (m_sink)
        retireSink();
    m_io = nullptr;
    m_bSession = false;
    m_bPadded = false;
}

qint64 AudioPlayer::played()
{
    if (!m_bSilent) {
        m_lLastPlayed = std::max(m_lLastPlayed, m_lSessionBase + m_sink->processedUSecs() * m_iRate / 1000000);
        return m_lLastPlayed;
    }
    // The silent clock runs like a sound card: it plays what is there at real-time pace and
    // waits (as in an underrun) when nothing is, or while paused.
    if (m_bPaused)
        return m_lSilentPlayed;
    const qint64 lNow = m_clock.nsecsElapsed();
    m_lSilentPlayed = std::min(m_lWritten, m_lSilentPlayed + (lNow - m_lClockNs) * m_iRate / 1000000000);
    m_lClockNs = lNow;
    return m_lSilentPlayed;
}

qint64 AudioPlayer::room()
{
    if (!m_bSilent)
        return m_sink->bytesFree() / 2;
    return std::max<qint64>(0, played() + bufferSamples() - m_lWritten);
}

qint64 AudioPlayer::output(const qint16* pSamples, qint64 lCount)
{
    if (m_bSilent)
        return lCount;
    const qint64 lBytes = m_io->write(reinterpret_cast<const char*>(pSamples), lCount * 2);
    return lBytes > 0 ? lBytes / 2 : 0;
}

void AudioPlayer::tick()
{
    ON_PLAYER_THREAD();
    if (m_bShutDown || m_bPaused)
        return;
    if (m_lFlushAt >= 0 && !flushAtCut())
        return;
    if (!m_bSession) {
        if (!m_current)
            takeNext();
        if (!m_current) {
            if (m_streams.empty())
                m_timer->stop();
            return; // the synthesizer has not delivered yet
        }
        startSession(m_current->iRate);
    }

    if (!m_bSilent && m_sink->state() == QAudio::StoppedState && m_sink->error() != QAudio::NoError) {
        // The device went away (or the server): go on against the silent clock from where the
        // sink stopped, so that the rest of the words and the end still come.
        emit OutputFailed(outputError(m_sink->error()));
        m_lSilentPlayed = std::max(m_lLastPlayed, m_lSessionBase);
        m_bSilent = true;
        m_io = nullptr;
        m_clock.start();
        m_lClockNs = 0;
    }

    qint64 lRoom = room();
    bool bOtherRate = false;
    while (lRoom > 0) {
        if (!m_current && !takeNext())
            break;
        if (!m_current->samples.empty() && m_current->iRate != m_iRate) {
            bOtherRate = true; // played once everything before it has been
            break;
        }
        if (!m_bRegistered) {
            // A cut asked for before this block was taken: the stream ends before the word.
            bool bCutHere = false;
            const auto pending = std::find_if(m_pendingCuts.begin(), m_pendingCuts.end(),
                                              [&](const auto& cut) { return cut.first == m_current->iStream; });
            if (pending != m_pendingCuts.end()) {
                std::vector<SynthWord>& words = m_current->words;
                const auto word = std::find_if(words.begin(), words.end(),
                                               [&](const SynthWord& w) { return w.lPosition >= pending->second; });
                if (word != words.end()) {
                    const qint64 lKeep = std::clamp<qint64>(word->lSample - m_current->lStreamStart, 0,
                                                            qint64(m_current->samples.size()));
                    m_current->samples.resize(size_t(lKeep));
                    words.erase(word, words.end());
                    bCutHere = true;
                }
                // At its end the synthesis stopped at the cut itself: nothing more to do.
                if (m_current->bEnd)
                    m_iCutEnded = m_current->iStream;
                if (bCutHere || m_current->bEnd)
                    m_pendingCuts.erase(pending);
            }
            m_lCurrentBase = m_lWritten - m_current->lStreamStart;
            for (const SynthWord& word : m_current->words)
                m_due.push_back({m_lCurrentBase + word.lSample, m_current->iStream, false, word.lSample,
                                 word.lPosition, word.lLength, QString()});
            m_bRegistered = true;
            if (bCutHere) {
                const qint64 lEnd = m_current->lStreamStart + qint64(m_current->samples.size());
                m_due.push_back({m_lCurrentBase + lEnd, m_current->iStream, true, lEnd, 0, 0, QString()});
                m_cutStreams.push_back(m_current->iStream);
                m_iCutEnded = m_current->iStream;
            }
            if (m_current->bEnd) {
                m_due.push_back(
                    {m_lWritten, m_current->iStream, true, m_current->lStreamStart, 0, 0, m_current->sError});
                m_current.reset();
                continue;
            }
        }
        const qint64 lLeft = qint64(m_current->samples.size() - m_iOffset);
        const qint64 lDone = lLeft > 0 ? output(m_current->samples.data() + m_iOffset, std::min(lRoom, lLeft)) : 0;
        if (lLeft > 0 && lDone <= 0)
            break;
        m_lWritten += lDone;
        m_iOffset += size_t(lDone);
        lRoom -= lDone;
        if (lDone > 0)
            m_bPadded = false;
        if (m_iOffset >= m_current->samples.size())
            m_current.reset();
    }

    // The sound server starts playing only once its buffer has filled; a short utterance
    // would never get there, so the end is followed by one buffer of silence.
    // A stream cut to go on in another is followed by that one at once: no padding between.
    const bool bFollowed = !m_due.empty() && m_due.back().iStream == m_iCutEnded && !m_streams.empty() &&
                           m_streams.back() > m_iCutEnded;
    if (!m_bSilent && !m_bPadded && (!m_current || bOtherRate) && !m_due.empty() && m_due.back().bEnd &&
        lRoom > 0 && (bOtherRate || (m_queue->isEmpty() && !bFollowed))) {
        const std::vector<qint16> silence(size_t(std::min(lRoom, bufferSamples())), 0);
        m_lWritten += output(silence.data(), qint64(silence.size()));
        m_bPadded = true;
    }

    deliver(played());

    if (bOtherRate && m_due.empty()) {
        stopSession(); // the next tick opens the sink at the next voice's rate
        return;
    }
    if (m_streams.empty() && m_due.empty() && !m_current && m_queue->isEmpty()) {
        stopSession();
        m_timer->stop();
    }
}

qint64 AudioPlayer::bufferSamples() const
{
    return qint64(m_iRate) * BufferSeconds;
}

void AudioPlayer::deliver(qint64 lPlayed)
{
    while (!m_due.empty() && m_due.front().lAt <= lPlayed) {
        const Due due = m_due.front();
        m_due.pop_front();
        if (due.bEnd) {
            endStream(due.iStream, due.lStreamSample, due.sError);
        } else {
            m_iHeardStream = due.iStream;
            m_lHeardPosition = due.lPosition;
            emit Word(due.iStream, due.lStreamSample, due.lPosition, due.lLength);
        }
    }
}

bool AudioPlayer::takeNext()
{
    for (;;) {
        m_current = m_queue->tryPop();
        m_iOffset = 0;
        m_bRegistered = false;
        if (!m_current)
            return false;
        const auto cut = std::find(m_cutStreams.begin(), m_cutStreams.end(), m_current->iStream);
        if (cut == m_cutStreams.end())
            return true;
        // What a cut stream made beyond its cut is never heard; its end was told at the cut.
        if (m_current->bEnd)
            m_cutStreams.erase(cut);
    }
}

bool AudioPlayer::cut(int iStream, qint32 lPosition)
{
    ON_PLAYER_THREAD();
    if (m_bShutDown || iStream <= m_iLastEnded.load() ||
        std::find(m_streams.begin(), m_streams.end(), iStream) == m_streams.end())
        return false;
    if (m_iHeardStream == iStream && m_lHeardPosition >= lPosition)
        return false;
    const auto sameStream = [&](const auto& cut) { return cut.first == iStream; };
    if (std::find(m_cutStreams.begin(), m_cutStreams.end(), iStream) != m_cutStreams.end() ||
        std::any_of(m_pendingCuts.begin(), m_pendingCuts.end(), sameStream))
        return false;
    const qint64 lPlayed = m_bSession ? played() : m_lWritten;
    bool bEndTaken = false;
    for (const Due& due : m_due) {
        if (due.iStream != iStream)
            continue;
        bEndTaken = bEndTaken || due.bEnd;
        if (due.bEnd || due.lPosition < lPosition)
            continue;
        // The word is about to be heard (the sink stops at most a tick late): too late for it.
        if (due.lAt <= lPlayed + qint64(m_iRate) * TickMs / 1000)
            return false;
        placeCut(iStream, due.lAt, due.lStreamSample);
        return true;
    }
    // All of the stream has been taken and no word lies there: it ends before that place anyway.
    if (bEndTaken) {
        m_iCutEnded = iStream;
        return true;
    }
    m_pendingCuts.emplace_back(iStream, lPosition);
    return true;
}

void AudioPlayer::placeCut(int iStream, qint64 lAt, qint64 lStreamSample)
{
    bool bEndTaken = false;
    std::erase_if(m_due, [&](const Due& due) {
        if (due.iStream != iStream || (!due.bEnd && due.lAt < lAt))
            return false;
        bEndTaken = bEndTaken || due.bEnd;
        return true;
    });
    m_due.push_back({lAt, iStream, true, lStreamSample, 0, 0, QString()});
    if (m_current && m_current->iStream == iStream) {
        const qint64 lBlockAt = m_lCurrentBase + m_current->lStreamStart; // where its first sample goes
        if (m_bRegistered && lAt >= m_lWritten)
            m_current->samples.resize(size_t(std::clamp<qint64>(lAt - lBlockAt, 0, qint64(m_current->samples.size()))));
        else
            m_current.reset();
    }
    if (!bEndTaken)
        m_cutStreams.push_back(iStream);
    m_iCutEnded = iStream;
    if (lAt < m_lWritten)
        m_lFlushAt = lAt;
}

// While the sink plays up to a cut inside what it holds, nothing more is written, and the cut
// stream's later blocks leave the queue at once: its synthesis ends and the next stream's begins.
// At the cut the sink is stopped, which drops the rest, and the output goes on from there. True
// once the cut has been reached.
bool AudioPlayer::flushAtCut()
{
    if (!m_current)
        takeNext();
    const qint64 lPlayed = m_bSession ? played() : m_lWritten;
    // Ticks come up to one tick apart: the sink stops up to a tick early, in the pause before
    // the word, rather than late with its first sound.
    if (lPlayed + qint64(m_iRate) * TickMs / 1000 < m_lFlushAt) {
        deliver(lPlayed);
        return false;
    }
    deliver(m_lFlushAt);
    if (m_bSession)
        stopSession();
    m_lWritten = m_lFlushAt;
    m_lFlushAt = -1;
    return true;
}

void AudioPlayer::endStream(int iStream, qint64 lSamples, const QString& sError)
{
    if (!sError.isEmpty())
        emit StreamFailed(iStream, sError);
    while (!m_streams.empty() && m_streams.front() <= iStream)
        m_streams.pop_front();
    m_iLastEnded = std::max(m_iLastEnded.load(), iStream);
    emit EndStream(iStream, lSamples);
}

void AudioPlayer::pause()
{
    ON_PLAYER_THREAD();
    if (m_bPaused || m_bShutDown)
        return;
    if (m_bSession && m_bSilent)
        played(); // the silent clock stops where it stands now
    m_bPaused = true;
    // Corking the stream silences it at once and keeps its buffer: nothing is lost or repeated.
    if (m_bSession && !m_bSilent && m_sink)
        m_sink->suspend();
}

void AudioPlayer::resume()
{
    ON_PLAYER_THREAD();
    if (!m_bPaused)
        return;
    m_bPaused = false;
    if (m_bSession && m_bSilent) {
        m_clock.start();
        m_lClockNs = 0;
    }
    if (m_bSession && !m_bSilent && m_sink)
        m_sink->resume();
    if (!m_streams.empty() || m_bSession)
        m_timer->start();
    tick();
}

void AudioPlayer::purge()
{
    ON_PLAYER_THREAD();
    m_bPaused = false;
    if (m_bSession)
        stopSession();
    m_current.reset();
    m_due.clear();
    m_pendingCuts.clear();
    m_cutStreams.clear();
    m_lFlushAt = -1;
    m_iHeardStream = 0;
    m_lHeardPosition = -1;
    const std::deque<int> streams = std::move(m_streams);
    m_streams.clear();
    for (int iStream : streams) {
        m_iLastEnded = std::max(m_iLastEnded.load(), iStream);
        emit EndStream(iStream, 0);
    }
}

// Qt 6.4's PulseAudio sink drains its stream on every underflow with itself as the callback's
// target, and closing the stream does not cancel that drain: its reply may still arrive after the
// sink is closed. A sink freed at once then takes the reply in freed memory. So a sink is stopped
// (which closes its stream and its callbacks) and freed only once the server has had time to
// answer. The sink's destructor lets events run, which must not re-enter tick(): it is never
// deleted from inside a tick.
void AudioPlayer::retireSink()
{
    QAudioSink* sink = m_sink;
    m_sink = nullptr;
    sink->stop();
    QTimer::singleShot(kSinkReplyMs, sink, &QObject::deleteLater);
}

void AudioPlayer::shutdown()
{
    m_bShutDown = true;
    m_timer->stop();
    purge();
    if (m_sink) {
        retireSink();
        // The retired sinks are this player's children and go with it: give the server's last
        // replies time to arrive first.
        QEventLoop wait;
        QTimer::singleShot(kSinkReplyMs, &wait, &QEventLoop::quit);
        wait.exec();
    }
}
