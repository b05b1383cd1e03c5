#pragma once

#include "RecordingFormats.h"
#include "SampleBlock.h"
#include "SpObjectToken.h"
#include "VoiceOrder.h"

#include <QByteArray>
#include <QStringView>

#include <functional>

class TextPositionMap;

// What one speak request asks of espeak-ng.
struct SynthSettings
{
    QByteArray voiceId;       // espeak voice identifier, e.g. "gmw/en"
    int iWordsPerMinute = 175;
    int iPitch = 50;          // espeak's 0..100, 50 = its default
    bool bPunctuation = false;
};

// The process's one espeak-ng. Its state is global, so it is initialized once per process and
// every call goes through here under one lock, always from a speech worker thread.
class EspeakSynth
{
public:
    static constexpr int SampleRate = kEngineSampleRate;

    // Initializes espeak-ng on the first call that finds its data complete; later calls only
    // report the result. espeak-ng ends the process when its data is missing, so the data is
    // checked first and the reason kept (initError()).
    static bool initialize();
    static QString initError();
    // For a worker process that is told its voice by identifier: initialize() reads the data once
    // and lists no voices (espeak-ng reads every voice file for the list), so that it starts
    // quickly. Call before initialize().
    static void setSpeakOnly();
    // For a process whose recordings are all spoken by worker processes: initialize() checks that
    // the data is there and lists the voices, and the data is read only when this process itself
    // synthesizes (the first synthesize()). Call before initialize().
    static void setListOnly();
    // The installed voices in espeak's order (valid after initialize()).
    static QList<EngineVoice> voices();
    // The voice that fits a locale name such as "de_DE.UTF-8", else English.
    static QString voiceForLocale(const QByteArray& sLocale);

    // Loads a voice ahead of the first synthesize() that asks for it, which then speaks exactly
    // as it would have after loading it itself: a worker made ready before its request.
    static void loadVoice(const QByteArray& sVoiceId);

    // Synthesizes text in one pass, handing every piece of audio to onBlock as it is made;
    // onBlock returns false to stop at once. Word positions come out as UTF-16 offsets plus
    // lOffset, one per word of sText (the text that text maps), in order. Returns why espeak could not speak the request, or nothing when it could.
    static QString synthesize(const SynthSettings& settings, QStringView sText, const TextPositionMap& text,
                              qint32 lOffset, int iStream, const std::function<bool(SampleBlock&&)>& onBlock);
};
