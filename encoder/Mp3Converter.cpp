#include "Mp3Converter.h"

#include "App.h"
#include "EncoderProgress.h"
#include "modAPI.h"

#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <utility>

Mp3Converter::Mp3Converter(QObject* parent) : QObject(parent) {}

Mp3Converter::~Mp3Converter()
{
    if (m_pProcess) {
        m_pProcess->disconnect(this);
        m_pProcess->kill();
        m_pProcess->waitForFinished(5000);
        delete m_pProcess;
        m_pProcess = nullptr;
    }
    dropOutput();
}

QStringList Mp3Converter::arguments(const EncoderSettings& settings, const QString& sWaveFile,
                                    const QString& sMP3File, const AudioTags& tags)
{
    // The encoder runs in the program's folder, so relative names are resolved here; an absolute
    // path also never reads as an option.
    QStringList asArguments = QProcess::splitCommand(settings.qualityOptions());
    // Another encoder may take these options for something else, or refuse them.
    if (QFileInfo(settings.sFileName).fileName().startsWith(QLatin1String("lame")))
        asArguments << tagArguments(tags);
    asArguments << QFileInfo(sWaveFile).absoluteFilePath() << QFileInfo(sMP3File).absoluteFilePath();
    return asArguments;
}

QStringList Mp3Converter::tagArguments(const AudioTags& tags)
{
    QStringList asArguments;
    // ID3v2 holds any text (as UTF-16) where version 1 cuts it at 30 bytes.
    if (!tags.isEmpty())
        asArguments << QStringLiteral("--add-id3v2") << QStringLiteral("--id3v2-utf16");
    if (!tags.sTitle.isEmpty())
        asArguments << QStringLiteral("--tt") << tags.sTitle;
    if (!tags.sArtist.isEmpty())
        asArguments << QStringLiteral("--ta") << tags.sArtist;
    if (!tags.sAlbum.isEmpty())
        asArguments << QStringLiteral("--tl") << tags.sAlbum;
    if (tags.iTrack > 0)
        asArguments << QStringLiteral("--tn") << QString::number(tags.iTrack);
    return asArguments;
}

void Mp3Converter::start(const EncoderSettings& settings, const QString& sWaveFile, const QString& sMP3File,
                         const AudioTags& tags)
{
    Q_ASSERT(!m_pProcess);
    m_settings = settings;
    m_sWaveFile = sWaveFile;
    m_sMP3File = sMP3File;
    m_bCancelled = false;

    if (!modAPI::FileExists(settings.sFileName)) {
        fail(QStringLiteral("Unable to locate MP3 encoder ") + settings.sFileName);
        return;
    }
    // The encoder writes beside the target, on the same file system, so that the finished MP3
    // takes the target's place in one step; until then an MP3 already there stays whole.
    m_sWorking = modAPI::CreateWorkingFile(QFileInfo(sMP3File).absoluteFilePath(), QStringLiteral(".mp3"));
    if (m_sWorking.isEmpty()) {
        fail(QStringLiteral("Error encoding ") + sMP3File);
        return;
    }

    QStringList asArguments = arguments(settings, sWaveFile, sMP3File, tags);
    asArguments.last() = m_sWorking;

    m_pProcess = new QProcess(this);
    // Absolute, so that the program checked to exist is the one started from the program's folder.
    m_pProcess->setProgram(QFileInfo(settings.sFileName).absoluteFilePath());
    m_pProcess->setArguments(asArguments);
    m_pProcess->setWorkingDirectory(App::Path());
    // Its progress goes to standard error. Whatever arrives is read at once and only an unfinished
    // line kept, so a full pipe never stalls the encoder.
    m_pProcess->setStandardInputFile(QProcess::nullDevice());
    m_pProcess->setStandardOutputFile(QProcess::nullDevice());
    auto reader = std::make_shared<EncoderProgress>();
    connect(m_pProcess, &QProcess::readyReadStandardError, this, [this, reader] {
        const int iPermille = reader->feed(m_pProcess->readAllStandardError());
        if (iPermille >= 0)
            emit progress(iPermille);
    });
    connect(m_pProcess, &QProcess::finished, this, [this](int iExitCode, QProcess::ExitStatus status) {
        processEnded(status == QProcess::NormalExit && iExitCode == 0);
    });
    connect(m_pProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // A process that ran ends through finished; one that never started ends here.
        if (error == QProcess::FailedToStart)
            processEnded(false);
    });
    m_pProcess->start(QIODevice::ReadOnly);
}

void Mp3Converter::cancel()
{
    if (!m_pProcess || m_bCancelled)
        return;
    m_bCancelled = true;
    m_pProcess->kill();
}

void Mp3Converter::processEnded(bool bClean)
{
    if (!m_pProcess)
        return;
    m_pProcess->disconnect(this);
    m_pProcess->deleteLater();
    m_pProcess = nullptr;

    if (m_bCancelled) {
        // Part of an MP3 is of no use; the wave file is the recording and stays.
        dropOutput();
        emit cancelled();
        return;
    }
    // An encoder that fails after starting must not cost the user the recording, nor an MP3
    // file of that name made before: only a non-empty MP3 from a clean run takes its place.
    if (!bClean || m_sWorking.isEmpty() || QFileInfo(m_sWorking).size() <= 0) {
        dropOutput();
        fail(QStringLiteral("Error encoding ") + m_sMP3File);
        return;
    }
    // The new file takes the old one's place in one step, with its permissions.
    if (!modAPI::ReplaceFile(m_sWorking, QFileInfo(m_sMP3File).absoluteFilePath())) {
        dropOutput();
        fail(QStringLiteral("Error encoding ") + m_sMP3File);
        return;
    }
    m_sWorking.clear();
    // Given one name for both, the wave file is now the MP3 file.
    if (!m_settings.bKeepWave && !modAPI::SamePath(m_sWaveFile, m_sMP3File))
        modAPI::DeleteFile(m_sWaveFile);
    emit finished();
}

void Mp3Converter::fail(const QString& sMessage)
{
    // Never inside start(): whoever started it has connected by the time it arrives.
    QTimer::singleShot(0, this, [this, sMessage] { emit failed(sMessage); });
}

void Mp3Converter::dropOutput()
{
    if (!m_sWorking.isEmpty())
        modAPI::DeleteFile(std::exchange(m_sWorking, QString()));
}
