#pragma once

#include "AudioFileWriter.h"
#include "Lexicon.h"
#include "RecordingFormats.h"
#include "SpObjectToken.h"
#include "StoredSettings.h"
#include "SubtitleCues.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class SpFileStream;
class SpVoice;

// The one object through which the program speaks and records. Its owner gives it its settings
// (applySettings) and takes them back to store (settings()); the engine itself never touches the
// settings store. Word and Finished are raised on the thread that created the engine.
class clsSpeech : public QObject
{
    Q_OBJECT

public:
    explicit clsSpeech(QObject* parent = nullptr);
    ~clsSpeech() override;

    void Speak(const QString& sText, bool bPurge = true, bool bWait = false, bool bNoCallbacks = false);
    void Cancel();
    bool IsSpeaking() const;
    // Holds the speech aloud where it is, and goes on from the same sample. Paused speech is
    // still speaking; Cancel, and every Speak that purges, ends the pause with it.
    void Pause();
    void Resume();
    bool IsPaused() const;
    // The voice, rate, pitch and flags set since the speech began take over from the word at
    // lPosition (as Word gives it) of the text being spoken aloud: the words before it sound as
    // they were made, the rest is spoken anew right behind them, and Word goes on in the same
    // text's positions, Finished coming once at the end. False, changing nothing, when that word
    // has been heard already or nothing is being spoken aloud.
    bool ContinueFrom(qint32 lPosition);

    // The stored settings: voice and output by description (one that matches no installed
    // voice or output leaves the current one), format, rate, pitch and flags.
    void applySettings(const VoiceSettings& settings);
    VoiceSettings settings() const;

    // Starts speaking sText into sFileName (created, or replaced once complete) in
    // RecordingFormat, in the request's format (a wave file, or a FLAC, Ogg Vorbis or Opus file)
    // with its tags, and returns at once: RecordProgress follows, then RecordingEnded. False
    // when the recording could not start (RecordError() says why); then nothing follows.
    bool StartRecording(const QString& sText, const QString& sFileName, const RecordingRequest& request = {});
    bool IsRecording() const { return m_pRecording != nullptr; }
    // The longest next text worth giving a recording to speak ahead (RecordingRequest::sNextText).
    static qsizetype SpeakAheadLimit();
    QString RecordError() const;
    // Stops the recording that runs: synthesis is purged, the unfinished file removed (a file
    // it was to replace stays as it was), and RecordingEnded(false) follows with
    // RecordCancelled() true. Does nothing when no recording runs.
    void CancelRecording();
    // No recording follows after all: what was made ready, or spoken ahead, for one goes now.
    void NoRecordingFollows();
    bool RecordCancelled() const { return m_bRecordCancelled; }
    // Whether the next recordings will be read again as soon as they are complete (converted
    // to MP3): a long one then stays in the page cache for the converter.
    void setRecordingReadBack(bool bReadBack) { m_bRecordingReadBack = bReadBack; }
    // Whether a recording with the current voice is spoken wholly in a worker process: then
    // several engines of one process may record at once, each as if alone.
    bool RecordsInWorker() const;
    // After a recording that succeeded: each word at the frame of the file where its sound starts,
    // its position in the text recorded, and the file's rate and length in frames (for subtitles).
    const std::vector<TimedWord>& RecordedWords() const { return m_recordedWords; }
    int RecordedRate() const { return m_iRecordedRate; }
    qint64 RecordedFrames() const { return m_lRecordedFrames; }

    // The pronunciations applied from the next Speak or Record on, in every voice of their language.
    void setLexicon(const QList<LexiconEntry>& entries);
    // Speaks sText aloud as it is, without the pronunciations and without Word or Finished.
    void SpeakVerbatim(const QString& sText);

    // Why a synthesis engine could not start (its data is missing or broken), naming the
    // engine; empty normally.
    QString StartError() const;
    // The voices to offer when the current voice's engine fails: those of the other engines.
    SpObjectTokens WorkingVoices() const;
    // "These voices work: ..." for a message about a failed engine; empty when none does.
    QString WorkingVoicesText() const;

    void setVoice(const SpObjectToken& New_Voice);
    std::optional<SpObjectToken> Voice() const;
    SpObjectTokens Voices() const;
    std::optional<SpObjectToken> FindVoice(const QString& sDescription) const;

    void setOutput(const SpObjectToken& New_Output);
    std::optional<SpObjectToken> Output() const;
    SpObjectTokens Outputs() const;
    // A program that will speak aloud readies its sound output ahead of the first Speak.
    void PrepareSound() const;
    std::optional<SpObjectToken> FindOutput(const QString& sDescription) const;

    void setRecordingFormat(qint16 New_Format);
    qint16 RecordingFormat() const;

    void setSpeakPunctuation(bool New_Punctuation);
    bool SpeakPunctuation() const;

    void setRate(qint16 New_Rate);
    qint16 Rate() const;

    void setPitch(qint16 New_Pitch);
    qint16 Pitch() const;

signals:
    void Word(qint32 lPosition, qint32 lLength);
    void Finished();
    // Speaking aloud reaches no sound output; the words and the end still come in time.
    void OutputFailed(const QString& sReason);
    // A Speak could not be spoken: the engine failed (the reason names it). Raised whatever
    // bNoCallbacks was; the Finished of that request follows as ever.
    void SpeakFailed(const QString& sReason);
    // IsSpeaking may have changed: a request was queued or one ended (also one without
    // callbacks, or dropped).
    void SpeakingChanged();
    // During a recording: share of the text written so far, 0 to 1000.
    void RecordProgress(int iPermille);
    // The recording that StartRecording began is over: complete (true), or failed or cancelled.
    void RecordingEnded(bool bComplete);

private:
    void m_oVoice_Word(int iStream, qint32 lCharacterPosition, qint32 lLength);
    void m_oVoice_EndStream(int iStream);
    // What Speak gave the voice, for Speak and ContinueFrom's streams: what their positions
    // lie before those of the text as given.
    void spoke(int iStream, const QString& sText);
    bool finishRecording();

    std::unique_ptr<SpVoice> m_oVoice;
    qint16 m_iRecordingFormat = kDefaultRecordingFormat;
    qint32 m_lFlags = 0;
    bool m_bNoCallbacks = false;
    qint16 m_iPitch = 0;
    QString m_sPitchPrefix;
    QString m_sSpokenText;   // the text of the last Speak, as given
    int m_iSpokenStream = 0; // its last stream (0 when it cannot go on)
    std::vector<std::pair<int, qint32>> m_streamShifts; // stream, how far its positions lie ahead
    int m_iContinuedThrough = 0; // streams up to this one end where another goes on
    QString m_sRecordError;
    std::unique_ptr<SpFileStream> m_pRecording; // the file being recorded into
    bool m_bRecordCancelled = false;
    bool m_bRecordingReadBack = false;
    std::vector<TimedWord> m_recordedWords;
    int m_iRecordedRate = 0;
    qint64 m_lRecordedFrames = 0;
};
