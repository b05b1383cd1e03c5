#pragma once

#include "StoredSettings.h"

#include <QObject>
#include <QString>

#include <memory>

class clsSpeech;
class Mp3Converter;

// Where a recording goes.
struct RecordingOutput
{
    QString sWaveFile;        // the wave file, created or replaced once complete
    QString sMP3File;         // converted into this MP3 file afterwards; empty: no conversion
    EncoderSettings encoder;  // the encoder program, its options and whether the wave file stays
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
    const RecordingOutput& output() const { return m_output; }

signals:
    // A step begins: the recording, then the conversion.
    void stepStarted(RecordingJob::Step step);
    // How far the step has come, 0 to 1000.
    void progress(RecordingJob::Step step, int iPermille);
    // Both files (or the wave file alone) are complete and in place.
    void finished();
    // sReason is for the user and names the file. A failed conversion keeps the wave file.
    void failed(RecordingJob::Step step, const QString& sReason);
    void cancelled(RecordingJob::Step step);

private:
    void recordingEnded(bool bComplete);
    void startCompressing();
    void end();

    clsSpeech& m_engine;
    QString m_sText;
    VoiceSettings m_voice;
    RecordingOutput m_output;
    Step m_step = Step::Recording;
    bool m_bRunning = false;
    bool m_bCancelRequested = false;
    std::unique_ptr<Mp3Converter> m_pConverter;
    QMetaObject::Connection m_engineEnded;
    QMetaObject::Connection m_engineProgress;
};
