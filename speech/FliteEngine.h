#pragma once

#include "SynthWorker.h"

// Flite's five English voices (slt, rms, awb, kal, kal16). Flite is not re-entrant, so its one
// thread serves every voice, and every call into Flite in the process goes through one lock.
// The text is synthesized utterance by utterance as Flite's own reader breaks it (by sentence),
// so the first sound never waits for the rest of the document; each piece of audio leaves as
// Flite's streaming callback delivers it. Spoken aloud, a long first sentence goes in two: its
// first phrase alone, then the rest while that plays (see splitFirstPhrase).
class FliteEngine : public SynthWorker
{
public:
    FliteEngine();
    ~FliteEngine() override;

    QString name() const override;
    QList<EngineVoice> voices() const override;
    QString startError() const override;
    QString voiceForLocale(const QByteArray& sLocale) const override;

    // Flite's duration_stretch for a rate (the same speeds as espeak's words per minute).
    static double durationStretch(int iRate);

protected:
    bool initialize() override;
    QString synthesize(const SynthRequest& request, const BlockSink& onBlock) override;
    void idle() override;

private:
    // Utterances of stopped requests: freeing a long one takes tens of milliseconds, which the
    // next request should not wait for.
    std::vector<void*> m_discarded;
};
