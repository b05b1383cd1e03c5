#pragma once

#include "AudioFileWriter.h"
#include "RecordingFormats.h"
#include "SpObjectToken.h"
#include "SubtitleCues.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class SpVoice;

// The one object through which the program speaks and records. It restores its settings from
// section "Voice" of the settings store when created and writes them back when destroyed.
// Word and Finished are raised on the thread that created the engine (the UI thread).
class clsSpeech : public QObject
{
    Q_OBJECT

public:
    explicit clsSpeech(QObject* parent = nullptr);
    ~clsSpeech() override;

    void Speak(const QString& sText, bool bPurge = true, bool bWait = false, bool bNoCallbacks = false);
    void Cancel();
    bool IsSpeaking() const;

    // Speaks sText into sFileName (created or replaced) in RecordingFormat, as a wave file or,
    // by its extension, a FLAC, Ogg Vorbis or Opus file, and returns when the file is complete.
    // While it runs, events are handled (the caller keeps out the user input it does not want)
    // and RecordProgress reports how much of the text is written. False when the file could not be written (RecordError() says why) or when
    // CancelRecording stopped it. pWriter, when given, writes the file in place of the writer
    // its extension picks (and stays the caller's).
    bool Record(const QString& sText, const QString& sFileName, AudioFileWriter* pWriter = nullptr);
    QString RecordError() const;
    // Stops the Record that runs (called from an event handler during its wait): synthesis is
    // purged and the unfinished file removed, and Record returns false with RecordCancelled()
    // true. Does nothing when no recording runs.
    void CancelRecording();
    bool RecordCancelled() const { return m_bRecordCancelled; }
    // Whether the next recordings will be read again as soon as they are complete (converted
    // to MP3): a long one then stays in the page cache for the converter.
    void setRecordingReadBack(bool bReadBack) { m_bRecordingReadBack = bReadBack; }
    // Title, artist, album and track of the next recordings, in formats that keep them.
    void setRecordingTags(const AudioTags& tags) { m_recordingTags = tags; }
    // After a Record that succeeded: each word at the frame of the file where its sound starts,
    // its position in the text recorded, and the file's rate and length in frames (for subtitles).
    const std::vector<TimedWord>& RecordedWords() const { return m_recordedWords; }
    int RecordedRate() const { return m_iRecordedRate; }
    qint64 RecordedFrames() const { return m_lRecordedFrames; }

    // Why the engine has no voice at all (its data is missing or broken); empty normally.
    QString StartError() const;

    void setVoice(const SpObjectToken& New_Voice);
    std::optional<SpObjectToken> Voice() const;
    SpObjectTokens Voices() const;
    std::optional<SpObjectToken> FindVoice(const QString& sDescription) const;

    void setOutput(const SpObjectToken& New_Output);
    std::optional<SpObjectToken> Output() const;
    SpObjectTokens Outputs() const;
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
    // During Record: share of the text written so far, 0 to 1000.
    void RecordProgress(int iPermille);

private:
    void m_oVoice_Word(qint32 lCharacterPosition, qint32 lLength);
    void m_oVoice_EndStream();

    std::unique_ptr<SpVoice> m_oVoice;
    qint16 m_iRecordingFormat = kDefaultRecordingFormat;
    qint32 m_lFlags = 0;
    bool m_bNoCallbacks = false;
    qint16 m_iPitch = 0;
    QString m_sPitchPrefix;
    QString m_sRecordError;
    bool m_bRecording = false;
    bool m_bRecordCancelled = false;
    bool m_bRecordingReadBack = false;
    AudioTags m_recordingTags;
    std::vector<TimedWord> m_recordedWords;
    int m_iRecordedRate = 0;
    qint64 m_lRecordedFrames = 0;
};
