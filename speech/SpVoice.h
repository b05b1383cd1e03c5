#pragma once

#include "Lexicon.h"
#include "SpObjectToken.h"
#include "SpeechEngine.h"
#include "VoiceOrder.h"
#include "VoiceSpeed.h"

#include <QObject>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class LexiconRules;
class PieceSynth;
class QEventLoop;
class SampleQueue;
class SoundPlayer;
class SpFileStream;
class SpeechEngine;

// The speech layer's threads, and how they hand over:
//
//   UI thread      SpVoice and clsSpeech: every public function of both. Owns the stream numbers
//                  and every purge. Word, EndStream and RecordProgress are raised here.
//   engine threads one per engine (EspeakEngine, FliteEngine: SynthWorker::run). Each takes its
//                  requests from its own list and pushes sample blocks into a bounded SampleQueue,
//                  waiting while it is full; a purge wakes it and stops the request at once.
//   audio thread   AudioPlayer: paced by the sound card's clock (a 10 ms timer while it plays),
//                  takes blocks from the player's queue into the sink (or the silent clock) and
//                  reports Word and EndStream by queued signals.
//   writer thread  SpFileStream: takes blocks from its queue, resamples, writes, and reports its
//                  progress to the UI thread by queued calls.
//
// No thread waits on another by polling: queues wait on condition variables, reports are queued
// signals. Speaking into a file never waits: FileStreamEnded says when the text is in the file.
// Only speaking aloud without SVSFlagsAsync waits, in an event loop that the player's end ends.

// The platform voice over the engines (espeak-ng, Flite): speaks text aloud (asynchronously or
// not) or into a file stream, and raises Word and EndStream on the thread that owns it.
class SpVoice : public QObject
{
    Q_OBJECT

public:
    enum SpeechVoiceSpeakFlags {
        SVSFDefault = 0,
        SVSFlagsAsync = 1,
        SVSFPurgeBeforeSpeak = 2,
        SVSFIsFilename = 4,
        SVSFIsXML = 8,
        SVSFIsNotXML = 16,
        SVSFNLPSpeakPunc = 64,
        // Ours: the text is spoken as it is, without the pronunciation lexicon.
        SVSFNoLexicon = 0x10000,
        // Ours, into a file stream: another recording follows this one. Workers for it are made
        // ready while this one is spoken (see PieceSynth::prepareServer). A file request without
        // it lets them go.
        SVSFNextFollows = 0x20000,
    };
    enum SpeechRunState { SRSEDone = 1, SRSEIsSpeaking = 2 };

    explicit SpVoice(QObject* parent = nullptr);
    ~SpVoice() override;

    // Queues Text (or, with SVSFPurgeBeforeSpeak, drops everything else first). Aloud, with
    // SVSFlagsAsync it returns at once, otherwise when the text has been output. Into a file
    // stream it always returns at once: RecordProgress follows, then FileStreamEnded. The one markup understood (with
    // SVSFIsXML) is a leading <PITCH MIDDLE="n">; the rest of the text is plain text.
    // Returns the stream number, or 0 when there was nothing to speak.
    int Speak(const QString& Text, int Flags = SVSFDefault);
    // Goes on from a place in the text being spoken aloud: the current stream ends before its
    // first word at or beyond lCutPosition (a CharacterPosition as Word gives it), what sounds
    // before that plays out as it is, and Text (which should start at that word) is spoken right
    // behind it with the current voice, rate and Flags, without a purge. Returns the new stream
    // number, or 0 when that word has been heard already or nothing is being spoken aloud.
    int SpeakFromCut(const QString& Text, int Flags, qint32 lCutPosition);
    // Starts speaking the next recording of a batch while this one is recorded: Text and Flags as
    // its Speak() into a file stream will give them, with the voice and settings then. That
    // Speak() takes what was spoken ahead; another request, or dropReadyWorker(), ends it.
    // Nothing unless the recording is one a worker process speaks whole.
    void SpeakAhead(const QString& Text, int Flags);
    int RunningState() const;
    // Holds speech aloud where it is (it stays speaking, its words and end wait) and goes on from
    // the same sample. A purge ends the pause; speech into a file stream is never held.
    void Pause();
    void Resume();
    bool IsPaused() const { return m_bPaused; }

    std::optional<SpObjectToken> Voice() const;
    void setVoice(const SpObjectToken& token);
    std::optional<SpObjectToken> AudioOutput() const;
    void setAudioOutput(const SpObjectToken& token);
    // Whole numbers, nominally -10 to 10; kept as given.
    int Rate() const { return m_iRate; }
    void setRate(int iRate) { m_iRate = iRate; }

    SpObjectTokens GetVoices(const QString& RequiredAttributes = QString(),
                             const QString& OptionalAttributes = QString()) const;
    SpObjectTokens GetAudioOutputs(const QString& RequiredAttributes = QString(),
                                   const QString& OptionalAttributes = QString()) const;
    // Loads the sound module and opens the sound system now, rather than at the first Speak.
    void PrepareSound() const { player(); }

    // File streams always get the audio in their own format.
    void setAllowAudioOutputFormatChangesOnNextSet(bool bAllow) { m_bAllowFormatChanges = bAllow; }
    bool AllowAudioOutputFormatChangesOnNextSet() const { return m_bAllowFormatChanges; }
    // Setting none (or another stream) forgets the request spoken into the last one.
    void setAudioOutputStream(SpFileStream* stream);
    SpFileStream* AudioOutputStream() const { return m_pOutputStream; }

    // The pronunciations applied to every later request, each voice taking the entries of its
    // languages.
    void setLexicon(const QList<LexiconEntry>& entries);

    // Whether a recording with the current voice is spoken in a worker process of its own, none
    // of it in this one: then several voices of one process may record at once.
    bool recordsInWorker() const;

    // Why an engine could not start (naming the engine), when one could not; empty otherwise.
    QString EngineError() const { return m_sEngineError; }
    // The voices of the engines other than the current voice's (espeak-ng's when there is no
    // current voice): those to offer when the current voice's engine fails.
    SpObjectTokens OtherEnginesVoices() const;

    // Lets the workers made ready for a next recording (SVSFNextFollows) go: none is to follow
    // after all. Left unused, they end by themselves a while after the last recording.
    void dropReadyWorker();

    // Stops synthesis and playback threads; the voice answers property reads afterwards.
    void shutdown();

    static int wordsPerMinute(int iRate) { return VoiceSpeed::wordsPerMinute(iRate); }
    static int espeakPitch(int iMiddle) { return VoiceSpeed::espeakPitch(iMiddle); }

signals:
    void Word(int StreamNumber, qint64 StreamPosition, qint32 CharacterPosition, qint32 Length);
    void EndStream(int StreamNumber, qint64 StreamPosition);
    // Speaking aloud failed in the engine (the reason names it); the stream's EndStream follows.
    void SpeakFailed(int StreamNumber, const QString& sReason);
    // Speaking aloud reaches no sound output (it goes on in silence, at the pace of speech).
    void AudioOutputFailed(const QString& sReason);
    // While speaking into a file stream: share of the text written, 0 to 1000.
    void RecordProgress(int iPermille);
    // The request spoken into the file stream is in the file, or will never be (purged, or the
    // stream failed): the stream may be closed now.
    void FileStreamEnded(int StreamNumber);

private:
    // The request Speak() makes of Text; false when there is nothing to speak.
    bool makeRequest(const QString& Text, int Flags, SynthRequest& request);
    QByteArrayList voiceLanguages() const;
    void purge();
    void waitForAudio(int iStream);
    void fileProgress(int iPermille, int iLastStream);
    // The engine that has the voice sVoiceId; espeak-ng's when none has (it answers with why).
    SpeechEngine* engineFor(const QString& sVoiceId) const;
    bool isPurged(int iStream) const { return iStream <= m_iPurgedThrough; }
    // The lexicon made ready for the current voice, built once per voice; null when empty.
    std::shared_ptr<const LexiconRules> lexiconRules();
    // Takes the system's default sound output, unless one was chosen before.
    void chooseDefaultOutput() const;
    // The player, made (with its thread, and the sound module loaded) when first needed; null
    // when the sound module cannot be loaded (m_sPlayerError says why).
    SoundPlayer* player() const;

    std::vector<std::unique_ptr<SpeechEngine>> m_engines;
    // A long text spoken into a file: in pieces at once, one worker process per core.
    std::unique_ptr<PieceSynth> m_pieces;
    // Ends a worker made ready that no recording came for.
    QTimer m_readyWorkerTimer;
    std::shared_ptr<SampleQueue> m_audioQueue;
    mutable std::unique_ptr<SoundPlayer> m_player;
    mutable QThread m_audioThread;
    mutable QString m_sPlayerError;
    QList<EngineVoice> m_voices; // every engine's voices in the order the user sees them
    QString m_sVoiceId;
    // The default output until one is set; chosen on first use (chooseDefaultOutput).
    mutable std::optional<SpObjectToken> m_output;
    mutable bool m_bOutputChosen = false;
    int m_iRate = 0;
    bool m_bAllowFormatChanges = true;
    SpFileStream* m_pOutputStream = nullptr;
    int m_iLastStream = 0;
    int m_iLastAudioStream = 0;
    std::shared_ptr<std::atomic<qint32>> m_lastAudioCut; // where the last aloud request is to end
    int m_iPurgedThrough = 0;
    QEventLoop* m_pWait = nullptr; // the running wait for an audio stream
    int m_iWaitStream = 0;
    int m_iFileStream = 0; // the request being spoken into the file stream; 0 for none
    int m_iReportedPermille = -1;
    bool m_bShutDown = false;
    bool m_bPaused = false;
    QString m_sEngineError;
    QList<LexiconEntry> m_lexicon;
    std::shared_ptr<const LexiconRules> m_lexiconRules;
    QString m_sLexiconVoiceId; // whom m_lexiconRules were made for
};
