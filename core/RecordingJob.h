#pragma once

#include "AudioFileWriter.h"
#include "OutputFormats.h"
#include "StoredSettings.h"
#include "SubtitleWriter.h"

#include <QObject>
#include <QString>

#include <memory>

class clsSpeech;
class Mp3Converter;
class Mp3StreamWriter;

// Where a recording goes and in which format. A wave file, with or without an MP3 made from it,
// names both files; a format written in-process (FLAC, Ogg Vorbis, Opus) names its one file.
struct RecordingOutput
{
    QString sWaveFile;        // the wave file, created or replaced once complete
    // The MP3 file made from the wave file; empty: none. When the encoder is LAME it is made while
    // the voice speaks, else the encoder converts the finished wave file.
    QString sMP3File;
    EncoderSettings encoder;  // the encoder program, its options and whether the wave file stays
    // FLAC, Ogg Vorbis or Opus: the voice is recorded straight into sFile, and the two names
    // above are unused. Wave and Mp3 go by the two names above.
    OutputFormat::Id format = OutputFormat::Wave;
    QString sFile;
    AudioTags tags;           // title, artist, album and track, where the format keeps them
    // A subtitle file beside the recording, of the same name with the subtitles' extension.
    SubtitleWriter::Format subtitles = SubtitleWriter::None;
    // Off: an MP3 is always converted from the finished wave file, whatever the encoder.
    bool bMp3WhileSpeaking = true;

    // Whether the format is written in-process into sFile.
    bool inProcess() const;
    // The file the user asked for: sFile, the MP3 file, or the wave file.
    QString target() const;
    // The output for sTarget in format: a wave file; an MP3 file with the wave file beside it
    // (the same name ending in "wav"); or the file of a format written in-process.
    static RecordingOutput forFile(const QString& sTarget, OutputFormat::Id format, const EncoderSettings& encoder);
};

// One recording of one text: the engine speaks it into the wave file, and the encoder converts
// that into the MP3 file when one is asked for. It runs on the thread's event loop without
// blocking it, shows nothing and asks nothing: whoever starts it listens to its signals and
// decides what the user sees. Exactly one of finished, failed and cancelled ends it.
class RecordingJob : public QObject
{
    Q_OBJECT

public:
    enum class Step { Recording, Compressing };
    Q_ENUM(Step)

    // The engine is lent for the job's run; the voice settings are applied to it at start.
    RecordingJob(clsSpeech& engine, QString sText, VoiceSettings voice, RecordingOutput output,
                 QObject* parent = nullptr);
    ~RecordingJob() override;

    // Starts the job; its end always comes later, never inside start().
    void start();
    // Stops the step that runs: a cancelled recording leaves no file and replaces none; a
    // cancelled conversion keeps the wave file and any earlier MP3 file. Nothing once ended.
    void cancel();

    Step step() const { return m_step; }
    bool isRunning() const { return m_bRunning; }
    // Whether another recording follows this one right after (Record All, a book's chapters):
    // the engine then makes ready for it while this one is spoken. Set before start().
    void setNextFollows(bool bFollows) { m_bNextFollows = bFollows; }
    // The text the next recording will speak, with this one's voice and settings: it is spoken
    // ahead while this one is recorded. Set before start(), with setNextFollows(true).
    void setNextText(const QString& sText) { m_sNextText = sText; }
    const RecordingOutput& output() const { return m_output; }

signals:
    // A step begins: the recording, then the conversion (none when the MP3 is made while the
    // voice speaks).
    void stepStarted(RecordingJob::Step step);
    // How far the step has come, 0 to 1000.
    void progress(RecordingJob::Step step, int iPermille);
    // Both files (or the wave file alone) are complete and in place.
    void finished();
    // sReason is for the user and names the file. A failed conversion keeps the wave file; so
    // does a failed MP3 made while the voice speaks (failed at Compressing). The recording and
    // its subtitle file go into place together: when either cannot be written the job fails at
    // Recording, and neither file is left or replaced.
    void failed(RecordingJob::Step step, const QString& sReason);
    void cancelled(RecordingJob::Step step);

private:
    void recordingEnded(bool bComplete);
    void startCompressing();
    bool prepareSubtitles(QString& sError);
    bool writeSubtitles(QString& sError);
    bool commitSubtitles(QString& sError);
    QString withTargetNames(QString sText) const;
    void dropWorkingFiles();
    void end();

    clsSpeech& m_engine;
    QString m_sText;
    VoiceSettings m_voice;
    RecordingOutput m_output;
    Step m_step = Step::Recording;
    bool m_bRunning = false;
    bool m_bCancelRequested = false;
    bool m_bNextFollows = false;
    QString m_sNextText;
    std::unique_ptr<Mp3Converter> m_pConverter;
    std::unique_ptr<Mp3StreamWriter> m_pMp3Writer; // the MP3 made while the voice speaks
    // With subtitles, the recording is made under a working name and put in place with them.
    QString m_sRecordingTarget;  // the file the engine's recording becomes; empty: none held back
    QString m_sRecordingWorking;
    QString m_sSubtitleWorking;  // the subtitles until they go into place
    QMetaObject::Connection m_engineEnded;
    QMetaObject::Connection m_engineProgress;
};
