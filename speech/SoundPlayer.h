#pragma once

#include "SpObjectToken.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QObject;
class SampleQueue;

// What the player tells the voice, called on the audio thread.
struct SoundEvents
{
    std::function<void(int iStream, qint64 lSample, qint32 lPosition, qint32 lLength)> word;
    std::function<void(int iStream, qint64 lSamples)> endStream;
    std::function<void(int iStream, const QString& sReason)> streamFailed;
    std::function<void(const QString& sReason)> outputFailed;
};

// Speech played aloud, as the voice sees it: the sound module's player (AudioPlayer over Qt
// Multimedia), made the first time something is spoken aloud or the sound outputs are asked for,
// so that a run that only records never loads Qt Multimedia. The functions marked so run on the
// UI thread; the others on the audio thread (through QMetaObject::invokeMethod on object()).
class SoundPlayer
{
public:
    virtual ~SoundPlayer() = default;

    // A player from the sound module, taking its blocks from queue; null with the reason in sError
    // when the module cannot be loaded.
    static std::unique_ptr<SoundPlayer> create(SampleQueue* queue, SoundEvents events, QString& sError);

    // The object that lives on the audio thread.
    virtual QObject* object() = 0;
    // The last stream whose output has ended (or was dropped); any thread.
    virtual int lastEnded() const = 0;

    // UI thread: the sound outputs, the system's default one, and choosing one by its Id (the
    // default when empty). Choosing gives the output chosen, none when there is no such output.
    virtual SpObjectTokens outputs() const = 0;
    virtual std::optional<SpObjectToken> chooseOutput(const QString& sId) = 0;

    // Audio thread.
    virtual void addStream(int iStream) = 0;
    virtual void purge() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual bool cut(int iStream, qint32 lPosition) = 0;
    virtual void shutdown() = 0;
};
