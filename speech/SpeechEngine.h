#pragma once

#include "VoiceOrder.h"

#include <QString>

#include <atomic>
#include <functional>
#include <limits>
#include <memory>

class LexiconRules;
class SampleQueue;
struct SampleBlock;

// One speak request on its way to an engine.
struct SynthRequest
{
    int iStream = 0;
    QString sVoiceId;             // one of the engine's own voices
    int iRate = 0;                // the rate slider's -10..10 (clamped by the engine)
    int iPitch = 0;               // the n of <PITCH MIDDLE="n">, 0 = the voice's own
    bool bPunctuation = false;    // speak the names of punctuation marks
    // Spoken aloud rather than into a file: the first sound matters more than the first
    // sentence's unbroken tune, so an engine may start with a short first phrase and without
    // its lead-in silence. A file keeps the engine's own audio.
    bool bAloud = false;
    std::shared_ptr<const QString> text;
    qint32 lOffset = 0;           // added to every word position (the markup prefix)
    // The pronunciations for the voice: applied on the engine's thread before synthesis, and
    // word positions turned back into places in text. Null for none.
    std::shared_ptr<const LexiconRules> lexicon;
    // Where the audio goes: the player or a file stream. Shared, because a file stream that
    // fails may go while its request is still being synthesized.
    std::shared_ptr<SampleQueue> queue;
    int iAfterStream = 0;         // the request before this one in the queue; 0 for none
    // Instead of the queue: every block, the end block too, handed straight on, on the engine's
    // own thread; false stops the request. For a process that only passes the blocks on, where
    // a second thread would only cost wake-ups.
    std::function<bool(SampleBlock&&)> sink;
    // Set while the request runs: it ends before its first word at or beyond this position (as
    // words are reported, lOffset counted), and the request after it goes on from there.
    std::shared_ptr<std::atomic<qint32>> cutAt = std::make_shared<std::atomic<qint32>>(NoCut);
    static constexpr qint32 NoCut = std::numeric_limits<qint32>::max();
};

// A synthesis engine. Its voices are listed on the UI thread; each request is synthesized on
// the engine's own thread(s) into sample blocks at the voice's rate, each carrying the words
// (UTF-16 position in the request's text, first sample) that start in it, and ends with an end
// block that carries the failure, if any. A purge stops the running request at once.
class SpeechEngine
{
public:
    virtual ~SpeechEngine() = default;

    // The engine's name as users know it ("espeak-ng", "Flite"), used in its failure messages.
    virtual QString name() const = 0;
    virtual QList<EngineVoice> voices() const = 0;
    // Why the engine has no voices, when it has none.
    virtual QString startError() const = 0;
    // The engine's voice for a locale such as "en_US.UTF-8"; empty when it has none for it.
    virtual QString voiceForLocale(const QByteArray& sLocale) const = 0;

    virtual void post(SynthRequest request) = 0;
    // Drops queued requests up to iStream and stops the running one if it is among them.
    virtual void purge(int iStream) = 0;
    // Stops the engine's threads; nothing is synthesized afterwards.
    virtual void stop() = 0;
};
