#include "RecordingJob.h"

#include "Mp3Converter.h"
#include "clsSpeech.h"

#include <QTimer>

RecordingJob::RecordingJob(clsSpeech& engine, QString sText, VoiceSettings voice, RecordingOutput output,
                           QObject* parent)
    : QObject(parent), m_engine(engine), m_sText(std::move(sText)), m_voice(std::move(voice)),
      m_output(std::move(output))
{
}

RecordingJob::~RecordingJob()
{
    // A job that goes while it runs is a cancelled one: no half file stays behind.
    if (m_bRunning && m_step == Step::Recording)
        m_engine.CancelRecording();
    // No event loop may come to delete it later: the encoder ends and its output goes now.
    m_pConverter.reset();
    end();
}

void RecordingJob::start()
{
    Q_ASSERT(!m_bRunning);
    m_bRunning = true;
    m_bCancelRequested = false;
    m_step = Step::Recording;
    m_engine.applySettings(m_voice);
    // The wave file is read again at once when it is to be converted: a long one then stays in
    // the page cache for the encoder.
    m_engine.setRecordingReadBack(!m_output.sMP3File.isEmpty());
    m_engineEnded = connect(&m_engine, &clsSpeech::RecordingEnded, this, &RecordingJob::recordingEnded);
    m_engineProgress = connect(&m_engine, &clsSpeech::RecordProgress, this,
                               [this](int iPermille) { emit progress(Step::Recording, iPermille); });
    emit stepStarted(Step::Recording);
    if (!m_engine.StartRecording(m_sText, m_output.sWaveFile)) {
        // Told once the caller is back from start().
        const QString sReason = m_engine.RecordError();
        QTimer::singleShot(0, this, [this, sReason] {
            end();
            emit failed(Step::Recording, sReason);
        });
    }
}

void RecordingJob::cancel()
{
    if (!m_bRunning || m_bCancelRequested)
        return;
    m_bCancelRequested = true;
    if (m_step == Step::Recording)
        m_engine.CancelRecording();
    else if (m_pConverter)
        m_pConverter->cancel();
}

void RecordingJob::recordingEnded(bool bComplete)
{
    disconnect(m_engineEnded);
    disconnect(m_engineProgress);
    if (m_engine.RecordCancelled()) {
        end();
        emit cancelled(Step::Recording);
        return;
    }
    if (!bComplete) {
        QString sReason = m_engine.RecordError();
        if (sReason.isEmpty())
            sReason = QStringLiteral("Unable to record ") + m_output.sWaveFile;
        end();
        emit failed(Step::Recording, sReason);
        return;
    }
    // A cancel that came as the recording completed stops before the encoder starts.
    if (m_output.sMP3File.isEmpty()) {
        end();
        emit finished();
        return;
    }
    if (m_bCancelRequested) {
        end();
        emit cancelled(Step::Compressing);
        return;
    }
    startCompressing();
}

void RecordingJob::startCompressing()
{
    m_step = Step::Compressing;
    m_pConverter = std::make_unique<Mp3Converter>();
    connect(m_pConverter.get(), &Mp3Converter::progress, this,
            [this](int iPermille) { emit progress(Step::Compressing, iPermille); });
    connect(m_pConverter.get(), &Mp3Converter::finished, this, [this] {
        end();
        emit finished();
    });
    connect(m_pConverter.get(), &Mp3Converter::failed, this, [this](const QString& sMessage) {
        end();
        emit failed(Step::Compressing, sMessage);
    });
    connect(m_pConverter.get(), &Mp3Converter::cancelled, this, [this] {
        end();
        emit cancelled(Step::Compressing);
    });
    emit stepStarted(Step::Compressing);
    m_pConverter->start(m_output.encoder, m_output.sWaveFile, m_output.sMP3File);
}

void RecordingJob::end()
{
    disconnect(m_engineEnded);
    disconnect(m_engineProgress);
    m_bRunning = false;
    // The converter may be the one calling: it goes once its signal has returned.
    if (m_pConverter)
        m_pConverter.release()->deleteLater();
}
