#include "clsEncoder.h"

#include "App.h"
#include "EncoderProgress.h"
#include "modAPI.h"
#include "modPrompt.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QWidget>

#include <algorithm>
#include <limits>

clsEncoder::clsEncoder(QObject* parent) : QObject(parent)
{
    applySettings(EncoderSettings());
}

clsEncoder::~clsEncoder() = default;

void clsEncoder::applySettings(const EncoderSettings& settings)
{
    m_sEncoder = settings.sFileName;
    m_bEnabled = settings.bEnabled;
    m_bKeepWave = settings.bKeepWave;
    m_lQuality = settings.lQuality;
    m_sPhoneOptions = settings.sPhoneOptions;
    m_sVoiceOptions = settings.sVoiceOptions;
    m_sRadioOptions = settings.sRadioOptions;
    m_sMusicOptions = settings.sMusicOptions;
}

EncoderSettings clsEncoder::settings() const
{
    EncoderSettings settings;
    settings.sFileName = m_sEncoder;
    settings.bEnabled = m_bEnabled;
    settings.bKeepWave = m_bKeepWave;
    settings.lQuality = m_lQuality;
    settings.sPhoneOptions = m_sPhoneOptions;
    settings.sVoiceOptions = m_sVoiceOptions;
    settings.sRadioOptions = m_sRadioOptions;
    settings.sMusicOptions = m_sMusicOptions;
    return settings;
}

QString clsEncoder::QualityOptions() const
{
    switch (m_lQuality) {
    case 0: return m_sPhoneOptions;
    case 1: return m_sVoiceOptions;
    case 2: return m_sRadioOptions;
    case 3: return m_sMusicOptions;
    default: return {};
    }
}

bool clsEncoder::Compress(const QString& sWaveFile, const QString& sMP3File)
{
    // The encoder runs in the program's folder, so relative names are resolved here, against the
    // folder the wave file was written in; an absolute path also never reads as an option.
    const QString sWavePath = QFileInfo(sWaveFile).absoluteFilePath();
    const QString sMP3Path = QFileInfo(sMP3File).absoluteFilePath();
    m_bCancelled = false;

    if (!modAPI::FileExists(m_sEncoder)) {
        ShowWarning(QStringLiteral("Unable to locate MP3 encoder ") + m_sEncoder);
        return false;
    }
    // The encoder writes beside the target, on the same file system, so that the finished MP3
    // takes the target's place in one step; until then an MP3 already there stays whole.
    const QString sWorking = modAPI::CreateWorkingFile(sMP3Path, QStringLiteral(".mp3"));
    if (sWorking.isEmpty()) {
        ShowWarning(QStringLiteral("Error encoding ") + sMP3File);
        return false;
    }
    QStringList asArguments = QProcess::splitCommand(QualityOptions());
    asArguments << sWavePath << sWorking;
    const bool bRan = RunEncoder(asArguments);
    if (m_bCancelled) {
        // Part of an MP3 is of no use; the wave file is the recording and stays.
        modAPI::DeleteFile(sWorking);
        return false;
    }
    // An encoder that fails after starting must not cost the user the recording: the wave file
    // goes only when a non-empty MP3 file came out of a clean run.
    const QFileInfo made(sWorking);
    if (!bRan || !made.isFile() || made.size() == 0 || !modAPI::ReplaceFile(sWorking, sMP3Path)) {
        modAPI::DeleteFile(sWorking);
        ShowWarning(QStringLiteral("Error encoding ") + sMP3File);
        return false;
    }
    // Given one name for both, the wave file is now the MP3 file.
    if (!m_bKeepWave && !modAPI::SamePath(sWaveFile, sMP3File))
        modAPI::DeleteFile(sWaveFile);
    return true;
}

bool clsEncoder::RunEncoder(const QStringList& asArguments)
{
    QProcess process;
    // Absolute, so that the program checked to exist is the one started from the program's folder.
    process.setProgram(QFileInfo(m_sEncoder).absoluteFilePath());
    process.setArguments(asArguments);
    process.setWorkingDirectory(App::Path());
    // Its progress goes to standard error. Whatever arrives is read at once and only an unfinished
    // line kept, so a full pipe never stalls the encoder.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    EncoderProgress progress;
    connect(&process, &QProcess::readyReadStandardError, this, [&] {
        const int iPermille = progress.feed(process.readAllStandardError());
        if (iPermille >= 0)
            emit Progress(iPermille);
    });

    // No time limit; the windows keep repainting and event handlers run, so that Cancel can come.
    QEventLoop loop;
    bool bEnded = false;
    const auto end = [&] {
        bEnded = true;
        loop.quit();
    };
    connect(&process, &QProcess::finished, &loop, end);
    connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError) {
        if (process.state() == QProcess::NotRunning)
            end();
    });
    process.start(QIODevice::ReadOnly);
    // A start can fail before start() returns; the loop would then never be told to quit.
    if (!bEnded && process.state() != QProcess::NotRunning) {
        m_pRunning = &process;
        loop.exec();
        m_pRunning = nullptr;
    }

    if (process.error() == QProcess::FailedToStart)
        return false;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void clsEncoder::Cancel()
{
    if (!m_pRunning)
        return;
    m_bCancelled = true;
    m_pRunning->kill();
}

void clsEncoder::ShowWarning(const QString& sMessage) const
{
    Prompt::MessageRequest request;
    request.parent = qobject_cast<QWidget*>(parent());
    if (!request.parent)
        request.parent = QApplication::activeWindow();
    request.text = sMessage;
    request.title = App::Title();
    request.icon = QMessageBox::Warning;
    request.buttons = QMessageBox::Ok;
    Prompt::message(request);
}
