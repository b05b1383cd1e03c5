#include "SpVoice.h"
#include "AudioPlayer.h"
#include "EspeakSynth.h"
#include "SampleQueue.h"
#include "SpFileStream.h"
#include "SynthWorker.h"
#include "TextPositionMap.h"

#include <QEventLoop>
#include <QMediaDevices>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

// Half a second of speech may wait for the sound card: memory stays flat, a purge stays quick.
constexpr qint64 AudioQueueSamples = 22050 / 2;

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

SpObjectToken outputToken(const QAudioDevice& device)
{
    return SpObjectToken{QString::fromUtf8(device.id()), device.description()};
}

} // namespace

SpVoice::SpVoice(QObject* parent) : QObject(parent)
{
    m_worker = std::make_unique<SynthWorker>();
    const QByteArray sLocale = qgetenv("LANG");
    m_sVoiceId = EspeakSynth::voiceForLocale(sLocale);
    if (!m_worker->isReady())
        m_sEngineError = EspeakSynth::initError();
    m_voices = VoiceOrder::ordered(EspeakSynth::voices(), sLocale);

    m_audioQueue = std::make_unique<SampleQueue>(AudioQueueSamples);
    m_player = new AudioPlayer(m_audioQueue.get());
    m_player->moveToThread(&m_audioThread);
    m_audioThread.setObjectName(QStringLiteral("Parlavox audio"));
    m_audioThread.start();
    connect(m_player, &AudioPlayer::Word, this, [this](int iStream, qint64 lSample, qint32 lPosition, qint32 lLength) {
        emit Word(iStream, lSample * 2, lPosition, lLength);
    });
    connect(m_player, &AudioPlayer::EndStream, this,
            [this](int iStream, qint64 lSamples) { emit EndStream(iStream, lSamples * 2); });

    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (!device.isNull())
        m_output = outputToken(device);
    QMetaObject::invokeMethod(m_player, [player = m_player, device] { player->setDevice(device); });
}

SpVoice::~SpVoice()
{
    shutdown();
}

void SpVoice::shutdown()
{
    if (m_bShutDown)
        return;
    m_bShutDown = true;
    m_audioQueue->close();
    m_worker->stop();
    QMetaObject::invokeMethod(m_player, [player = m_player] { player->shutdown(); }, Qt::BlockingQueuedConnection);
    m_audioThread.quit();
    m_audioThread.wait();
    delete m_player;
    m_player = nullptr;
}

int SpVoice::wordsPerMinute(int iRate)
{
    // One speed per slider position. 0 is espeak's default (175); below it even steps down to
    // espeak's slowest (80). Above it even steps, except around 450: there espeak switches to
    // time stretching, which starts out slower than plain speech just below it, so +9 lies
    // well past the switch. +10 is over three times the default.
    static constexpr int Speeds[21] = {80,  87,  93,  101, 109, 118, 128, 138, 150, 162, 175,
                                       195, 217, 242, 270, 300, 335, 373, 415, 490, 560};
    return Speeds[std::clamp(iRate, -10, 10) + 10];
}

int SpVoice::espeakPitch(int iMiddle)
{
    return std::clamp(50 + 2 * iMiddle, 0, 100);
}

int SpVoice::Speak(const QString& Text, int Flags)
{
    if (m_bShutDown)
        return 0;
    if (Flags & SVSFPurgeBeforeSpeak)
        purge();

    QStringView body(Text);
    SynthSettings settings;
    settings.voiceId = m_sVoiceId.toUtf8();
    settings.iWordsPerMinute = wordsPerMinute(m_iRate);
    settings.bPunctuation = Flags & SVSFNLPSpeakPunc;
    qint32 lOffset = 0;
    int iMiddle = 0;
    qsizetype lPrefix = 0;
    if ((Flags & SVSFIsXML) && leadingPitch(Text, iMiddle, lPrefix)) {
        body = body.mid(lPrefix);
        settings.iPitch = espeakPitch(iMiddle);
        lOffset = qint32(lPrefix);
    }
    // An empty request that waits is a plain purge (Cancel). One that does not wait is spoken
    // like any other, so that its end is reported and whoever waits for it learns it is over.
    if (body.isEmpty() && !(Flags & SVSFlagsAsync))
        return 0;

    SynthJob job;
    job.iStream = ++m_iLastStream;
    job.settings = settings;
    job.text = std::make_shared<const TextPositionMap>(body);
    job.lOffset = lOffset;

    if (m_pOutputStream && m_pOutputStream->queue()) {
        job.queue = m_pOutputStream->queue();
        m_worker->post(std::move(job));
        waitForFile(m_iLastStream);
        return m_iLastStream;
    }

    job.queue = m_audioQueue.get();
    m_iLastAudioStream = job.iStream;
    QMetaObject::invokeMethod(m_player, [player = m_player, iStream = job.iStream] { player->addStream(iStream); });
    m_worker->post(std::move(job));
    if (!(Flags & SVSFlagsAsync))
        waitForAudio(m_iLastStream);
    return m_iLastStream;
}

void SpVoice::purge()
{
    const int iThrough = m_iLastStream;
    m_worker->purge(iThrough);
    m_audioQueue->purge(iThrough);
    QMetaObject::invokeMethod(m_player, [player = m_player] { player->purge(); }, Qt::BlockingQueuedConnection);
}

void SpVoice::waitForAudio(int iStream)
{
    // The player runs on its own thread and needs nothing from this one.
    while (m_player->lastEnded() < iStream)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void SpVoice::waitForFile(int iStream)
{
    // The caller waits, but its window keeps painting; user input waits until we are done.
    SpFileStream* stream = m_pOutputStream;
    const auto done = [&] { return stream->lastStreamWritten() >= iStream || m_worker->isPurged(iStream); };
    QEventLoop loop;
    QTimer poll;
    int iReported = -1;
    const auto check = [&] {
        const int iPermille = stream->permilleWritten();
        if (iPermille != iReported) {
            iReported = iPermille;
            emit RecordProgress(iPermille);
        }
        if (done())
            loop.quit();
    };
    connect(&poll, &QTimer::timeout, &loop, check);
    poll.start(10);
    check();
    if (!done())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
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
    return m_output;
}

void SpVoice::setAudioOutput(const SpObjectToken& token)
{
    for (const QAudioDevice& device : QMediaDevices::audioOutputs()) {
        if (QString::fromUtf8(device.id()) == token.Id) {
            m_output = outputToken(device);
            QMetaObject::invokeMethod(m_player, [player = m_player, device] { player->setDevice(device); });
            return;
        }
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

SpObjectTokens SpVoice::GetAudioOutputs(const QString& RequiredAttributes, const QString& OptionalAttributes) const
{
    Q_UNUSED(RequiredAttributes);
    Q_UNUSED(OptionalAttributes);
    SpObjectTokens tokens;
    for (const QAudioDevice& device : QMediaDevices::audioOutputs())
        tokens.append(outputToken(device));
    return tokens;
}
