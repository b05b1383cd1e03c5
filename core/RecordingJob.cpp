#include "RecordingJob.h"

#include "Mp3Converter.h"
#include "Mp3StreamWriter.h"
#include "SubtitleCues.h"
#include "clsSpeech.h"
#include "modAPI.h"

#include <QFileInfo>
#include <QTimer>

bool RecordingOutput::inProcess() const
{
    return outputFormat(format).writer == OutputFormat::Sndfile;
}

QString RecordingOutput::target() const
{
    if (inProcess())
        return sFile;
    return sMP3File.isEmpty() ? sWaveFile : sMP3File;
}

RecordingOutput RecordingOutput::forFile(const QString& sTarget, OutputFormat::Id format,
                                         const EncoderSettings& encoder)
{
    RecordingOutput output;
    output.encoder = encoder;
    output.format = format;
    switch (outputFormat(format).writer) {
    case OutputFormat::Sndfile:
        output.sFile = sTarget;
        break;
    case OutputFormat::ExternalMp3: {
        output.sMP3File = sTarget;
        const QFileInfo info(sTarget);
        const QString sBase = info.suffix().isEmpty() ? sTarget : sTarget.left(sTarget.size() - info.suffix().size() - 1);
        output.sWaveFile = sBase + QStringLiteral(".wav");
        break;
    }
    case OutputFormat::OwnWave:
        output.sWaveFile = sTarget;
        break;
    }
    return output;
}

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
    m_pMp3Writer.reset();
    dropWorkingFiles();
    end();
}

void RecordingJob::start()
{
    Q_ASSERT(!m_bRunning);
    m_bRunning = true;
    m_bCancelRequested = false;
    m_step = Step::Recording;
    m_engine.applySettings(m_voice);
    QString sSubtitleError;
    if (!prepareSubtitles(sSubtitleError)) {
        QTimer::singleShot(0, this, [this, sSubtitleError] {
            end();
            emit failed(Step::Recording, sSubtitleError);
        });
        return;
    }
    RecordingRequest request;
    request.tags = m_output.tags;
    request.bNextFollows = m_bNextFollows;
    if (m_bNextFollows)
        request.sNextText = m_sNextText;
    QString sFile = m_output.sWaveFile;
    if (m_output.inProcess()) {
        request.format = m_output.format;
        sFile = m_output.sFile;
    } else {
        request.format = OutputFormat::Wave;
        // LAME makes the MP3 from the wave file as it is written; another encoder, which may not
        // read its standard input, converts the finished file.
        if (!m_output.sMP3File.isEmpty() && m_output.bMp3WhileSpeaking && Mp3StreamWriter::canStream(m_output.encoder)) {
            m_pMp3Writer = std::make_unique<Mp3StreamWriter>(m_output.encoder, m_output.sWaveFile);
            m_pMp3Writer->setTags(m_output.tags);
            request.pWriter = m_pMp3Writer.get();
            sFile = m_output.sMP3File;
        }
    }
    // The recording held back for its subtitles: only the file that is the end result. A wave file
    // that is converted afterwards is the converter's input, and the MP3 is made under a name of
    // the converter's own.
    if (!m_sSubtitleWorking.isEmpty() && (m_output.inProcess() || m_pMp3Writer || m_output.sMP3File.isEmpty())) {
        QString sError;
        m_sRecordingWorking = modAPI::CreateWorkingFile(sFile, u'.' + QFileInfo(sFile).suffix(), &sError);
        if (m_sRecordingWorking.isEmpty()) {
            const QString sReason = QStringLiteral("Cannot create \"%1\": %2.").arg(sFile, sError);
            dropWorkingFiles();
            QTimer::singleShot(0, this, [this, sReason] {
                end();
                emit failed(Step::Recording, sReason);
            });
            return;
        }
        m_sRecordingTarget = sFile;
        sFile = m_sRecordingWorking;
    }
    // The wave file is read again at once when it is to be converted: a long one then stays in
    // the page cache for the encoder.
    m_engine.setRecordingReadBack(!m_output.sMP3File.isEmpty() && !m_pMp3Writer && !m_output.inProcess());
    m_engineEnded = connect(&m_engine, &clsSpeech::RecordingEnded, this, &RecordingJob::recordingEnded);
    m_engineProgress = connect(&m_engine, &clsSpeech::RecordProgress, this,
                               [this](int iPermille) { emit progress(Step::Recording, iPermille); });
    emit stepStarted(Step::Recording);
    if (!m_engine.StartRecording(m_sText, sFile, request)) {
        // Told once the caller is back from start().
        const QString sReason = withTargetNames(m_engine.RecordError());
        dropWorkingFiles();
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
        dropWorkingFiles();
        end();
        emit cancelled(Step::Recording);
        return;
    }
    if (!bComplete) {
        QString sReason = withTargetNames(m_engine.RecordError());
        dropWorkingFiles();
        if (sReason.isEmpty())
            sReason = QStringLiteral("Unable to record ") + m_output.target();
        // The encoder fed alongside failed once the wave file was complete: that is a failed
        // conversion, and the wave file stays as after one. An encoder that stopped reading early
        // took the recording with it: nothing is there.
        const bool bEncoderFailed = m_pMp3Writer && m_pMp3Writer->waveComplete();
        m_pMp3Writer.reset();
        end();
        emit failed(bEncoderFailed ? Step::Compressing : Step::Recording, sReason);
        return;
    }
    const bool bStreamed = m_pMp3Writer != nullptr;
    m_pMp3Writer.reset();
    QString sSubtitleError;
    const bool bConverting = !m_output.sMP3File.isEmpty() && !bStreamed && !m_output.inProcess();
    // The subtitles of an MP3 still to be converted wait for it; the others go into place with
    // their recording now.
    if (!writeSubtitles(sSubtitleError) || (!bConverting && !commitSubtitles(sSubtitleError))) {
        dropWorkingFiles();
        end();
        emit failed(Step::Recording, sSubtitleError);
        return;
    }
    // A cancel that came as the recording completed stops before the encoder starts.
    if (!bConverting) {
        end();
        emit finished();
        return;
    }
    if (m_bCancelRequested) {
        dropWorkingFiles();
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
        // The MP3 is in place; its subtitles follow it (a folder in their way was looked for
        // before the recording began).
        QString sError;
        const bool bCommitted = commitSubtitles(sError);
        dropWorkingFiles();
        end();
        if (bCommitted)
            emit finished();
        else
            emit failed(Step::Compressing, sError);
    });
    connect(m_pConverter.get(), &Mp3Converter::failed, this, [this](const QString& sMessage) {
        dropWorkingFiles();
        end();
        emit failed(Step::Compressing, sMessage);
    });
    connect(m_pConverter.get(), &Mp3Converter::cancelled, this, [this] {
        dropWorkingFiles();
        end();
        emit cancelled(Step::Compressing);
    });
    emit stepStarted(Step::Compressing);
    m_pConverter->start(m_output.encoder, m_output.sWaveFile, m_output.sMP3File, m_output.tags);
}

// The subtitles' working file, made before anything is recorded: a folder that cannot take it,
// or a folder at the subtitles' name, fails the job before it has written anything.
bool RecordingJob::prepareSubtitles(QString& sError)
{
    if (m_output.subtitles == SubtitleWriter::None)
        return true;
    const QString sFile = SubtitleWriter::fileFor(m_output.target(), m_output.subtitles);
    if (QFileInfo(sFile).isDir()) {
        sError = QStringLiteral("Cannot write \"%1\": a folder of that name is in the way.").arg(sFile);
        return false;
    }
    QString sWhy;
    m_sSubtitleWorking = modAPI::CreateWorkingFile(sFile, u'.' + SubtitleWriter::extension(m_output.subtitles), &sWhy);
    if (m_sSubtitleWorking.isEmpty()) {
        sError = QStringLiteral("Cannot write \"%1\": %2.").arg(sFile, sWhy);
        return false;
    }
    return true;
}

bool RecordingJob::writeSubtitles(QString& sError)
{
    if (m_sSubtitleWorking.isEmpty())
        return true;
    const int iRate = m_engine.RecordedRate();
    const QList<SubtitleCue> cues = SubtitleCues::build(m_sText, m_engine.RecordedWords(), iRate, m_engine.RecordedFrames());
    const QString sFile = SubtitleWriter::fileFor(m_output.target(), m_output.subtitles);
    if (SubtitleWriter::write(m_sSubtitleWorking, m_output.subtitles, cues, iRate, m_output.tags, sError))
        return true;
    sError.replace(m_sSubtitleWorking, sFile);
    return false;
}

// Puts the recording held back and its subtitles in place. What could stop the second move
// (a folder at its name) is looked for before the first.
bool RecordingJob::commitSubtitles(QString& sError)
{
    if (m_sSubtitleWorking.isEmpty())
        return true;
    const QString sFile = SubtitleWriter::fileFor(m_output.target(), m_output.subtitles);
    for (const QString& sTarget : {m_sRecordingTarget, sFile}) {
        if (!sTarget.isEmpty() && QFileInfo(sTarget).isDir()) {
            sError = QStringLiteral("Cannot write \"%1\": a folder of that name is in the way.").arg(sTarget);
            return false;
        }
    }
    QString sWhy;
    if (!m_sRecordingWorking.isEmpty()) {
        if (!modAPI::ReplaceFile(m_sRecordingWorking, m_sRecordingTarget, &sWhy)) {
            sError = QStringLiteral("Cannot write \"%1\": %2.").arg(m_sRecordingTarget, sWhy);
            return false;
        }
        m_sRecordingWorking.clear();
    }
    if (!modAPI::ReplaceFile(m_sSubtitleWorking, sFile, &sWhy)) {
        sError = QStringLiteral("Cannot write \"%1\": %2.").arg(sFile, sWhy);
        return false;
    }
    m_sSubtitleWorking.clear();
    return true;
}

QString RecordingJob::withTargetNames(QString sText) const
{
    if (!m_sRecordingWorking.isEmpty())
        sText.replace(m_sRecordingWorking, m_sRecordingTarget);
    return sText;
}

void RecordingJob::dropWorkingFiles()
{
    for (QString* psFile : {&m_sRecordingWorking, &m_sSubtitleWorking}) {
        if (!psFile->isEmpty())
            modAPI::DeleteFile(*psFile);
        psFile->clear();
    }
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
