/*
 * Adapts the process-wide espeak-ng functions to the worker interface: a request's rate and pitch
 * become espeak's own settings, and blocks go to the caller's sink. Voice queries return empty
 * results unless the start succeeded.
 */
#include "EspeakEngine.h"
#include "EspeakSynth.h"
#include "VoiceSpeed.h"
#include "TextPositionMap.h"

EspeakEngine::EspeakEngine()
{
    m_bReady = start();
}

EspeakEngine::~EspeakEngine()
{
    // Stopped here because the base destructor can no longer reach this class's overrides.
    stop();
}

QString EspeakEngine::name() const
{
    return QStringLiteral("espeak-ng");
}

QList<EngineVoice> EspeakEngine::voices() const
{
    return m_bReady ? EspeakSynth::voices() : QList<EngineVoice>();
}

QString EspeakEngine::startError() const
{
    return m_bReady ? QString() : EspeakSynth::initError();
}

QString EspeakEngine::voiceForLocale(const QByteArray& sLocale) const
{
    return m_bReady ? EspeakSynth::voiceForLocale(sLocale) : QString();
}

bool EspeakEngine::initialize()
{
    return EspeakSynth::initialize();
}

QString EspeakEngine::synthesize(const SynthRequest& request, const BlockSink& onBlock)
{
    Q_ASSERT(onThread());
    SynthSettings settings;
    settings.voiceId = request.sVoiceId.toUtf8();
    settings.iWordsPerMinute = VoiceSpeed::wordsPerMinute(request.iRate);
    settings.iPitch = VoiceSpeed::espeakPitch(request.iPitch);
    settings.bPunctuation = request.bPunctuation;
    // espeak's callback reads this map through a pointer, so it must outlive the call below.
    const TextPositionMap text(*request.text);
    return EspeakSynth::synthesize(settings, *request.text, text, request.lOffset, request.iStream, onBlock);
}
