#pragma once

#include "SynthWorker.h"

// espeak-ng's voices, synthesized on the engine's one thread (espeak's state is global).
class EspeakEngine : public SynthWorker
{
public:
    EspeakEngine();
    ~EspeakEngine() override;

    QString name() const override;
    QList<EngineVoice> voices() const override;
    QString startError() const override;
    QString voiceForLocale(const QByteArray& sLocale) const override;

protected:
    bool initialize() override;
    QString synthesize(const SynthRequest& request, const BlockSink& onBlock) override;

private:
    bool m_bReady = false;
};
