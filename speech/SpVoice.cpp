#include "SpVoice.h"
#include "EspeakEngine.h"
#include "FliteEngine.h"
#include "LexiconRules.h"
#include "PieceSynth.h"
#include "RecordingFormats.h"
#include "SampleQueue.h"
#include "SoundPlayer.h"
#include "SpFileStream.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <QThread>

#include <algorithm>
#include <cmath>

namespace {

// Half a second of speech may wait for the sound card: memory stays flat, a purge stays quick.
constexpr qint64 AudioQueueSamples = kEngineSampleRate / 2;
// How long a worker made ready for the next recording waits once the last one has ended: long
// enough for the step between two recordings (a conversion, a question), short enough that an
// idle program keeps no process.
constexpr int ReadyWorkerIdleMs = 15000;

#define ON_UI_THREAD() Q_ASSERT(QThread::currentThread() == thread())

// Reads a leading <PITCH MIDDLE="n"> (the engine's own markup). Gives the element's length.
bool leadingPitch(const QString& sText, int& iMiddle, qsizetype& lLength)
{
    static const QLatin1String open("<PITCH MIDDLE=\"");
    if (!sText.startsWith(open, Qt::CaseInsensitive))
        return false;
    const qsizetype close = sText.indexOf(QLatin1String("\">"), open.size());
    if (close < 0)
        return false;
    bool bOk = false;
    const int iValue = QStringView(sText).mid(open.size(), close - open.size()).toInt(&bOk);
    if (!bOk)
        return false;
    iMiddle = iValue;
    lLength = close + 2;
    return true;
}

} // namespace

SpVoice::SpVoice(QObject* parent) : QObject(parent)
{
    m_engines.push_back(std::make_unique<EspeakEngine>());
    m_engines.push_back(std::make_unique<FliteEngine>());
    m_pieces = std::make_unique<PieceSynth>();
    m_readyWorkerTimer.setSingleShot(true);
    m_readyWorkerTimer.setInterval(ReadyWorkerIdleMs);
    connect(&m_readyWorkerTimer, &QTimer::timeout, this, &SpVoice::dropReadyWorker);
    const QByteArray sLocale = qgetenv("LANG");
    QList<EngineVoice> voices;
    for (const auto& engine : m_engines) {
        voices += engine->voices();
        if (m_sVoiceId.isEmpty())
            m_sVoiceId = engine->voiceForLocale(sLocale);
        if (m_sEngineError.isEmpty() && engine->voices().isEmpty())
            m_sEngineError = QStringLiteral("%1 cannot speak: %2").arg(engine->name(), engine->startError());
    }
    m_voices = VoiceOrder::ordered(voices, sLocale);

    m_audioQueue = std::make_shared<SampleQueue>(AudioQueueSamples);
    // The player and the sound output are made when they are first needed: an engine that only
    // records never loads the sound module nor opens the sound system.
}

SoundPlayer* SpVoice::player() const
{
    if (m_player || m_bShutDown || !m_sPlayerError.isEmpty())
        return m_player.get();
    // Its reports come on the audio thread and reach the voice queued, as signals between threads do.
    SpVoice* self = const_cast<SpVoice*>(this);
    SoundEvents events;
    events.word = [self](int iStream, qint64 lSample, qint32 lPosition, qint32 lLength) {
        QMetaObject::invokeMethod(self, [=] { emit self->Word(iStream, lSample * 2, lPosition, lLength); },
                                  Qt::QueuedConnection);
    };
    events.endStream = [self](int iStream, qint64 lSamples) {
        QMetaObject::invokeMethod(self, [=] {
            emit self->EndStream(iStream, lSamples * 2);
            if (self->m_pWait && iStream >= self->m_iWaitStream)
                self->m_pWait->quit();
        }, Qt::QueuedConnection);
    };
    events.streamFailed = [self](int iStream, const QString& sReason) {
        QMetaObject::invokeMethod(self, [=] { emit self->SpeakFailed(iStream, sReason); }, Qt::QueuedConnection);
    };
    events.outputFailed = [self](const QString& sReason) {
        QMetaObject::invokeMethod(self, [=] { emit self->AudioOutputFailed(sReason); }, Qt::QueuedConnection);
    };
    m_player = SoundPlayer::create(m_audioQueue.get(), std::move(events), m_sPlayerError);
    if (!m_player) {
        if (m_sPlayerError.isEmpty())
            m_sPlayerError = QStringLiteral("the sound module did not start.");
        return nullptr;
    }
    m_player->object()->moveToThread(&m_audioThread);
    m_audioThread.setObjectName(QStringLiteral("Parlavox audio"));
    m_audioThread.start();
    return m_player.get();
}

void SpVoice::chooseDefaultOutput() const
{
    if (m_bOutputChosen)
        return;
    SoundPlayer* pPlayer = player();
    if (!pPlayer)
        return;
    m_bOutputChosen = true;
    m_output = pPlayer->chooseOutput(QString());
}

SpVoice::~SpVoice()
{
    shutdown();
}

void SpVoice::shutdown()
{
    ON_UI_THREAD();
    if (m_bShutDown)
        return;
    m_bShutDown = true;
    m_readyWorkerTimer.stop();
    m_audioQueue->close();
    for (const auto& engine : m_engines)
        engine->stop();
    m_pieces->stop();
    if (m_player) {
        QMetaObject::invokeMethod(m_player->object(), [player = m_player.get()] { player->shutdown(); },
                                  Qt::BlockingQueuedConnection);
        m_audioThread.quit();
        m_audioThread.wait();
        m_player.reset();
    }
}

SpeechEngine* SpVoice::engineFor(const QString& sVoiceId) const
{
    for (const auto& engine : m_engines) {
        const QList<EngineVoice> voices = engine->voices();
        if (std::any_of(voices.begin(), voices.end(), [&](const EngineVoice& v) { return v.sId == sVoiceId; }))
            return engine.get();
    }
    // No voice at all: espeak-ng answers every request with the reason.
    return m_engines.front().get();
}

bool SpVoice::recordsInWorker() const
{
    return engineFor(m_sVoiceId)->name() == QLatin1String("espeak-ng") && PieceSynth::hasWorker();
}

int SpVoice::Speak(const QString& Text, int Flags)
{
    ON_UI_THREAD();
    if (m_bShutDown)
        return 0;
    if (Flags & SVSFPurgeBeforeSpeak)
        purge();

    SynthRequest request;
    // An empty request that waits is a plain purge (Cancel). One that does not wait is spoken
    // like any other, so that its end is reported and whoever waits for it learns it is over.
    if (!makeRequest(Text, Flags, request))
        return 0;
    request.iStream = ++m_iLastStream;
    SpeechEngine* engine = engineFor(m_sVoiceId);

    if (m_pOutputStream && m_pOutputStream->queue()) {
        request.queue = m_pOutputStream->queue();
        m_pOutputStream->setProgressReceiver([this](int iPermille, int iLastStream) {
            QMetaObject::invokeMethod(this, [this, iPermille, iLastStream] { fileProgress(iPermille, iLastStream); },
                                      Qt::QueuedConnection);
        });
        m_iFileStream = m_iLastStream;
        m_iReportedPermille = -1;
        // espeak-ng carries state from one text into the next inside its library, which cannot be
        // started afresh in a process: a recording of it is spoken in a fresh worker process, so
        // that the same text and settings give the same file every time.
        const bool bFresh = recordsInWorker();
        m_readyWorkerTimer.stop();
        // Recordings that follow one another have their workers forked from one server, made
        // ready with the first: a worker then costs a fork, not a program's start.
        if ((Flags & SVSFNextFollows) && bFresh)
            m_pieces->prepareServer(engine->name());
        if (bFresh || m_pieces->piecesFor(request) > 1) {
            const QString sFolder = QFileInfo(m_pOutputStream->fileName()).absolutePath();
            m_pieces->post(std::move(request), engine->name(), sFolder, m_lexicon, voiceLanguages());
        }
        else {
            m_pieces->dropAhead();
            engine->post(std::move(request));
        }
        // After the last one, workers made ready that this one had no use for (another engine's
        // voice) have nothing to wait for; its own hold the server until they end.
        if (!(Flags & SVSFNextFollows))
            m_pieces->dropServer();
        return m_iLastStream;
    }

    // Spoken ahead for a recording, which this is not.
    m_pieces->dropAhead();
    chooseDefaultOutput();
    SoundPlayer* pPlayer = player();
    if (!pPlayer) {
        // Nothing can be heard: the request fails as one the engine could not speak, and ends.
        const int iStream = ++m_iLastStream;
        const QString sReason = QStringLiteral("Cannot play sound: ") + m_sPlayerError;
        QMetaObject::invokeMethod(this, [this, iStream, sReason] {
            emit AudioOutputFailed(sReason);
            emit SpeakFailed(iStream, sReason);
            emit EndStream(iStream, 0);
        }, Qt::QueuedConnection);
        return iStream;
    }
    request.queue = m_audioQueue;
    request.bAloud = true;
    request.iAfterStream = m_iLastAudioStream;
    m_iLastAudioStream = request.iStream;
    m_lastAudioCut = request.cutAt;
    QMetaObject::invokeMethod(pPlayer->object(), [pPlayer, iStream = request.iStream] { pPlayer->addStream(iStream); });
    engine->post(std::move(request));
    if (!(Flags & SVSFlagsAsync))
        waitForAudio(m_iLastStream);
    return m_iLastStream;
}

bool SpVoice::makeRequest(const QString& Text, int Flags, SynthRequest& request)
{
    QStringView body(Text);
    request.sVoiceId = m_sVoiceId;
    request.iRate = m_iRate;
    request.bPunctuation = Flags & SVSFNLPSpeakPunc;
    int iMiddle = 0;
    qsizetype lPrefix = 0;
    if ((Flags & SVSFIsXML) && leadingPitch(Text, iMiddle, lPrefix)) {
        body = body.mid(lPrefix);
        request.iPitch = iMiddle;
        request.lOffset = qint32(lPrefix);
    }
    if (body.isEmpty() && !(Flags & SVSFlagsAsync))
        return false;
    request.text = std::make_shared<const QString>(body.toString());
    if (!(Flags & SVSFNoLexicon))
        request.lexicon = lexiconRules();
    return true;
}

QByteArrayList SpVoice::voiceLanguages() const
{
    for (const EngineVoice& voice : m_voices)
        if (voice.sId == m_sVoiceId)
            return voice.languages;
    return {};
}

void SpVoice::SpeakAhead(const QString& Text, int Flags)
{
    ON_UI_THREAD();
    SynthRequest request;
    if (m_bShutDown || !recordsInWorker() || !makeRequest(Text, Flags | SVSFlagsAsync, request) ||
        request.text->isEmpty())
        return;
    const QString sFolder = m_pOutputStream ? QFileInfo(m_pOutputStream->fileName()).absolutePath() : QString();
    m_pieces->speakAhead(std::move(request), engineFor(m_sVoiceId)->name(), sFolder, m_lexicon, voiceLanguages());
}

int SpVoice::SpeakFromCut(const QString& Text, int Flags, qint32 lCutPosition)
{
    ON_UI_THREAD();
    if (m_bShutDown || (m_pOutputStream && m_pOutputStream->queue()) || RunningState() != SRSEIsSpeaking)
        return 0;
    const int iStream = m_iLastAudioStream;
    bool bCut = false;
    // Blocking: the player alone knows which words have been heard.
    QMetaObject::invokeMethod(
        m_player->object(), [&] { bCut = m_player->cut(iStream, lCutPosition); }, Qt::BlockingQueuedConnection);
    if (!bCut)
        return 0;
    // Its synthesis stops at the same word; the next request then starts at once.
    m_lastAudioCut->store(lCutPosition);
    return Speak(Text, (Flags & ~SVSFPurgeBeforeSpeak) | SVSFlagsAsync);
}

void SpVoice::Pause()
{
    ON_UI_THREAD();
    if (m_bShutDown || m_bPaused)
        return;
    m_bPaused = true;
    // Blocking: when Pause returns the output is held, and no word of it is reported after.
    if (m_player)
        QMetaObject::invokeMethod(m_player->object(), [player = m_player.get()] { player->pause(); },
                                  Qt::BlockingQueuedConnection);
    // Words played before the pause are on their way: delivered now, so the highlight stands on
    // the word that was heard last when Pause returns.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void SpVoice::Resume()
{
    ON_UI_THREAD();
    if (m_bShutDown || !m_bPaused)
        return;
    m_bPaused = false;
    if (m_player)
        QMetaObject::invokeMethod(m_player->object(), [player = m_player.get()] { player->resume(); });
}

void SpVoice::purge()
{
    ON_UI_THREAD();
    m_bPaused = false;
    m_iPurgedThrough = m_iLastStream;
    for (const auto& engine : m_engines)
        engine->purge(m_iPurgedThrough);
    m_pieces->purge(m_iPurgedThrough);
    m_audioQueue->purge(m_iPurgedThrough);
    if (m_pOutputStream && m_pOutputStream->queue())
        m_pOutputStream->queue()->purge(m_iPurgedThrough);
    if (m_player)
        QMetaObject::invokeMethod(m_player->object(), [player = m_player.get()] { player->purge(); },
                                  Qt::BlockingQueuedConnection);
    // The dropped streams' ends are on their way to this thread: delivered now, so that they come
    // before whatever the caller does next (a new "Speaking..."), not after it.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    if (m_pWait)
        m_pWait->quit();
    // A purged file request will never be complete; its end is told once the purge has returned.
    if (m_iFileStream > 0 && isPurged(m_iFileStream))
        QMetaObject::invokeMethod(this, [this, iStream = m_iFileStream] {
            if (m_iFileStream == iStream)
                fileProgress(m_iReportedPermille, 0);
        }, Qt::QueuedConnection);
}

void SpVoice::setAudioOutputStream(SpFileStream* stream)
{
    ON_UI_THREAD();
    if (m_pOutputStream && m_pOutputStream != stream)
        m_pOutputStream->setProgressReceiver({});
    m_pOutputStream = stream;
    m_iFileStream = 0;
}

void SpVoice::waitForAudio(int iStream)
{
    // Like the file path: the window keeps painting, user input waits until the speech ends.
    ON_UI_THREAD();
    if (!m_player || m_player->lastEnded() >= iStream)
        return;
    QEventLoop loop;
    m_pWait = &loop;
    m_iWaitStream = iStream;
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    m_pWait = nullptr;
}

void SpVoice::fileProgress(int iPermille, int iLastStream)
{
    ON_UI_THREAD();
    // Reports of a stream no longer waited for (its recording is over) are late: dropped.
    const int iStream = m_iFileStream;
    if (iStream == 0)
        return;
    // Reports queued by the writer may arrive out of turn: the share shown only ever grows.
    if (iPermille > m_iReportedPermille) {
        m_iReportedPermille = iPermille;
        emit RecordProgress(iPermille);
    }
    // A stream that failed or was abandoned takes nothing more: waiting would be for nothing.
    if (iLastStream >= iStream || isPurged(iStream) || (m_pOutputStream && m_pOutputStream->hasFailed())) {
        m_iFileStream = 0;
        if (m_pieces->hasServer())
            m_readyWorkerTimer.start();
        emit FileStreamEnded(iStream);
    }
}

void SpVoice::dropReadyWorker()
{
    ON_UI_THREAD();
    m_readyWorkerTimer.stop();
    m_pieces->dropServer();
}

void SpVoice::setLexicon(const QList<LexiconEntry>& entries)
{
    ON_UI_THREAD();
    m_lexicon = entries;
    m_lexiconRules.reset();
    m_sLexiconVoiceId.clear();
}

std::shared_ptr<const LexiconRules> SpVoice::lexiconRules()
{
    if (m_lexicon.isEmpty())
        return nullptr;
    if (!m_lexiconRules || m_sLexiconVoiceId != m_sVoiceId) {
        QByteArrayList languages;
        for (const EngineVoice& voice : m_voices)
            if (voice.sId == m_sVoiceId)
                languages = voice.languages;
        auto rules = std::make_shared<const LexiconRules>(m_lexicon, languages);
        m_lexiconRules = rules->isEmpty() ? nullptr : rules;
        m_sLexiconVoiceId = m_sVoiceId;
        if (!m_lexiconRules) // nothing for this voice: remembered as such
            m_lexiconRules = std::make_shared<const LexiconRules>(QList<LexiconEntry>(), QByteArrayList());
    }
    return m_lexiconRules->isEmpty() ? nullptr : m_lexiconRules;
}

int SpVoice::RunningState() const
{
    return m_player && m_player->lastEnded() < m_iLastAudioStream ? SRSEIsSpeaking : SRSEDone;
}

std::optional<SpObjectToken> SpVoice::Voice() const
{
    for (const EngineVoice& voice : m_voices)
        if (voice.sId == m_sVoiceId)
            return SpObjectToken{voice.sId, voice.sDescription};
    return std::nullopt;
}

void SpVoice::setVoice(const SpObjectToken& token)
{
    for (const EngineVoice& voice : m_voices)
        if (voice.sId == token.Id)
            m_sVoiceId = token.Id;
}

std::optional<SpObjectToken> SpVoice::AudioOutput() const
{
    chooseDefaultOutput();
    return m_output;
}

void SpVoice::setAudioOutput(const SpObjectToken& token)
{
    SoundPlayer* pPlayer = player();
    if (!pPlayer || token.Id.isEmpty())
        return;
    if (std::optional<SpObjectToken> output = pPlayer->chooseOutput(token.Id)) {
        m_bOutputChosen = true;
        m_output = std::move(output);
    }
}

SpObjectTokens SpVoice::GetVoices(const QString& RequiredAttributes, const QString& OptionalAttributes) const
{
    Q_UNUSED(RequiredAttributes);
    Q_UNUSED(OptionalAttributes);
    SpObjectTokens tokens;
    tokens.reserve(m_voices.size());
    for (const EngineVoice& voice : m_voices)
        tokens.append(SpObjectToken{voice.sId, voice.sDescription});
    return tokens;
}

SpObjectTokens SpVoice::OtherEnginesVoices() const
{
    const SpeechEngine* failing = engineFor(m_sVoiceId);
    SpObjectTokens tokens;
    for (const auto& engine : m_engines) {
        if (engine.get() == failing)
            continue;
        const QList<EngineVoice> voices = engine->voices();
        for (const EngineVoice& voice : m_voices) {
            if (std::any_of(voices.begin(), voices.end(), [&](const EngineVoice& v) { return v.sId == voice.sId; }))
                tokens.append(SpObjectToken{voice.sId, voice.sDescription});
        }
    }
    return tokens;
}

SpObjectTokens SpVoice::GetAudioOutputs(const QString& RequiredAttributes, const QString& OptionalAttributes) const
{
    Q_UNUSED(RequiredAttributes);
    Q_UNUSED(OptionalAttributes);
    const SoundPlayer* pPlayer = player();
    return pPlayer ? pPlayer->outputs() : SpObjectTokens();
}
