// Recording documents into wave (and MP3) files.
#include "frmParlavox.h"

#include "App.h"
#include "InputGuard.h"
#include "Mp3StreamWriter.h"
#include "OutputFormats.h"
#include "clsEncoder.h"
#include "clsSpeech.h"
#include "frmDocument.h"
#include "modAPI.h"
#include "modPrompt.h"

#include <QCoreApplication>
#include <QMdiArea>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <QDir>
#include <QFileInfo>

#include <optional>
#include <utility>

namespace {

// sFileName with " (n)" before its extension: "talk (2).wav".
QString numberedName(const QString& sFileName, int iNumber)
{
    const QFileInfo info(sFileName);
    const QString sSuffix = info.suffix();
    const QString sStem = sSuffix.isEmpty() ? sFileName : sFileName.left(sFileName.size() - sSuffix.size() - 1);
    const QString sNumber = QStringLiteral(" (%1)").arg(iNumber);
    return sSuffix.isEmpty() ? sStem + sNumber : sStem + sNumber + u'.' + sSuffix;
}

bool askReplace(QWidget* pParent, const QString& sFileName)
{
    Prompt::MessageRequest request;
    request.parent = pParent;
    request.title = App::Title();
    request.icon = QMessageBox::Warning;
    request.text = QFileInfo(sFileName).fileName() + QStringLiteral(" already exists.\nDo you want to replace it?");
    request.buttons = QMessageBox::Yes | QMessageBox::No;
    request.defaultButton = QMessageBox::No;
    return Prompt::message(request) == QMessageBox::Yes;
}

// The wave file of a recording that is converted and then deleted: gone when the command ends,
// unless kept.
struct WorkingWave
{
    QString sPath;

    WorkingWave() = default;
    WorkingWave(const WorkingWave&) = delete;
    WorkingWave& operator=(const WorkingWave&) = delete;
    ~WorkingWave()
    {
        if (!sPath.isEmpty())
            modAPI::DeleteFile(sPath);
    }

    // Keeps the recording: under the name sWave, or where another file has it, the first free
    // "name (n).wav" beside it, or else where it is. Where it stays.
    QString keep(const QString& sWave)
    {
        QString sKept = std::exchange(sPath, QString());
        for (int i = 1; i < 1000; ++i) {
            const QString sName = i == 1 ? sWave : numberedName(sWave, i);
            if (modAPI::MoveToFreeName(sKept, sName))
                return sName;
        }
        return sKept;
    }
};

} // namespace

void frmParlavox::RecordDocument(bool bAskFileName)
{
    QPointer<frmDocument> document = ActiveDocument();
    if (!document)
        return;

    const QString sName = document->SafeFileName();
    QString sWave = ReplaceExtension(sName, QStringLiteral("wav"));
    QString sMP3 = ReplaceExtension(sName, QStringLiteral("mp3"));
    if (bAskFileName) {
        if (m_oEncoder->Enabled()) {
            if (!AskSaveFile(sMP3, QStringLiteral("MP3 Files (*.mp3)|*.mp3|All Files (*.*)|*.*"),
                             QStringLiteral(".mp3")))
                return;
            // The wave file lies beside the MP3 file. A chosen name ending in ".wav" would make them
            // one file, which the conversion would overwrite and then delete: the MP3 gets its
            // own extension appended.
            sWave = ReplaceExtension(sMP3, QStringLiteral("wav"));
            if (modAPI::SamePath(sWave, sMP3))
                sMP3 += QStringLiteral(".mp3");
        } else {
            // After the wave filter and All Files, the formats written in-process: a name ending
            // in one of their extensions is recorded in that format.
            QString sFilter = QStringLiteral("Wave Files (*.wav)|*.wav|All Files (*.*)|*.*");
            for (const OutputFormat* format : availableOutputFormats()) {
                if (format->writer == OutputFormat::Sndfile)
                    sFilter += u'|' + format->filter() + QStringLiteral("|*.") + format->extension();
            }
            if (!AskSaveFile(sWave, sFilter, QStringLiteral(".wav")))
                return;
        }
    }

    const bool bConvert = m_oEncoder->Enabled();
    if (!bAskFileName && m_recordedInRun) {
        // Record All never replaces a file it wrote itself earlier in the run (documents of one
        // name from two kinds or windows): the later one gets a number.
        const bool bWaveStays = !bConvert || m_oEncoder->KeepWave();
        const auto key = [](const QString& sFileName) {
            return QDir::cleanPath(QFileInfo(sFileName).absoluteFilePath());
        };
        const auto written = [&] {
            return (bWaveStays && m_recordedInRun->contains(key(sWave))) ||
                   (bConvert && m_recordedInRun->contains(key(sMP3)));
        };
        for (int i = 2; written(); ++i) {
            sWave = numberedName(ReplaceExtension(sName, QStringLiteral("wav")), i);
            sMP3 = numberedName(ReplaceExtension(sName, QStringLiteral("mp3")), i);
        }
        if (bWaveStays)
            m_recordedInRun->insert(key(sWave));
        if (bConvert)
            m_recordedInRun->insert(key(sMP3));
    }
    // The wave file the user keeps replaces an existing one only with a yes: the dialog asked
    // about the MP3 file alone.
    if (bAskFileName && bConvert && m_oEncoder->KeepWave() &&
        QFileInfo::exists(sWave) && !askReplace(this, sWave))
        return;

    const WorkScope work(this);
    const QString sRecording = QStringLiteral("Recording ") + sWave + QStringLiteral(" ...");
    ShowStatus(sRecording);
    if (!document) // closed while pending events ran
        return;
    const QString sText =
        m_bRecordFileName ? sName + QStringLiteral(".\r\n") + document->Text() : document->Text();

    // A wave file that is only converted and then deleted goes under a name of its own, so that
    // a file already at the wave name is never touched by it.
    WorkingWave working;
    if (bConvert && !m_oEncoder->KeepWave())
        working.sPath = modAPI::CreateWorkingFile(sWave, QStringLiteral(".wav"));
    const QString sRecordTo = working.sPath.isEmpty() ? sWave : working.sPath;

    // What players show: the document's name, the voice, and the folder the file goes to.
    AudioTags tags;
    tags.sTitle = QFileInfo(sName).completeBaseName();
    if (const std::optional<SpObjectToken> voice = m_oSpeech->Voice())
        tags.sArtist = voice->GetDescription();
    tags.sAlbum = QFileInfo(QFileInfo(bConvert ? sMP3 : sWave).absolutePath()).fileName();
    m_oSpeech->setRecordingTags(tags);

    // LAME makes the MP3 while the voice speaks, from the wave file as it is written; another
    // encoder converts the finished wave file afterwards.
    std::unique_ptr<Mp3StreamWriter> mp3Writer;
    if (bConvert && m_oEncoder->CanEncodeWhileRecording()) {
        mp3Writer = m_oEncoder->CreateStreamWriter(sRecordTo);
        mp3Writer->setTags(tags);
    }
    bool bRecorded = false;
    bool bEncodingFailed = false;
    if (!m_bCancelRequested) {
        BeginWorkStep();
        ShowProgress(0);
        m_oSpeech->setRecordingReadBack(bConvert && !mp3Writer);
        bRecorded = mp3Writer ? m_oSpeech->Record(sText, sMP3, mp3Writer.get()) : m_oSpeech->Record(sText, sRecordTo);
        EndWorkStep();
        // The wave file is there even when the encoder failed: that is a failed conversion.
        if (!bRecorded && mp3Writer && mp3Writer->waveComplete())
            bRecorded = bEncodingFailed = true;
    }
    if (m_bCancelRequested && !bRecorded) {
        // The engine has removed what it had written.
        ShowStatus(sRecording + QStringLiteral(" Cancelled"));
        return;
    }
    if (!bRecorded) {
        // Nothing to convert and nothing to close: the user has to know the file is not there.
        ShowStatus(sRecording + QStringLiteral(" Failed"));
        Prompt::MessageRequest request;
        request.parent = this;
        request.title = App::Title();
        request.icon = QMessageBox::Warning;
        // The engine's reason names the file ("Cannot create "…": No such file or directory.").
        request.text = m_oSpeech->RecordError();
        if (!working.sPath.isEmpty())
            request.text.replace(working.sPath, sWave);
        if (request.text.isEmpty())
            request.text = QStringLiteral("Unable to record ") + sWave;
        Prompt::message(request);
        return;
    }
    ShowStatus(sRecording + QStringLiteral(" Finished"));

    if (bConvert) {
        const QString sCompressing = QStringLiteral("Compressing ") + sMP3 + QStringLiteral(" ...");
        ShowStatus(sCompressing);
        // A cancel that came before the encoder started leaves nothing to end.
        bool bCancelled = m_bCancelRequested;
        bool bConverted = false;
        if (mp3Writer) {
            // Done while the voice spoke.
            bCancelled = false;
            bConverted = !bEncodingFailed;
            if (bEncodingFailed) {
                Prompt::MessageRequest request;
                request.parent = this;
                request.title = App::Title();
                request.icon = QMessageBox::Warning;
                request.text = QStringLiteral("Error encoding ") + sMP3;
                Prompt::message(request);
            }
        } else if (!bCancelled) {
            BeginWorkStep();
            ShowProgressBusy(); // until the encoder tells how far it is
            bConverted = m_oEncoder->Compress(sRecordTo, sMP3);
            EndWorkStep();
            bCancelled = m_oEncoder->Cancelled();
        }
        // The recording stays when it was not converted: under the wave name, unless another
        // file is there.
        QString sKept;
        if (!working.sPath.isEmpty() && QFileInfo::exists(working.sPath)) {
            sKept = working.keep(sWave);
            if (sKept == sWave)
                sKept.clear();
        }
        // A conversion that failed says so: the encoder's message box may be gone unread.
        const QString sOutcome = bCancelled   ? QStringLiteral(" Cancelled")
                                 : bConverted ? QStringLiteral(" Finished")
                                              : QStringLiteral(" Failed");
        ShowStatus(sCompressing + sOutcome +
                   (sKept.isEmpty() ? QString() : QStringLiteral(", recording kept as ") + sKept));
    }

    // A cancelled recording closes nothing.
    frmDocument* active = ActiveDocument();
    if (!m_bCancelRequested && m_bCloseAfterRecording && active && !active->IsModified() &&
        !active->FileName().isEmpty())
        mnuFileClose_Click();
}

void frmParlavox::mnuRecordWindow_Click() { RecordDocument(true); }

void frmParlavox::mnuRecordAll_Click()
{
    const std::optional<SpObjectToken> previous = m_oSpeech->Voice();
    qint16 iIndex = 0;

    // Taken once: windows closed during the run do not disturb it.
    QList<QPointer<frmDocument>> documents;
    for (frmDocument* document : ActiveDocuments())
        documents << document;

    // A cancel stops the run at the document it came in: no further one is recorded or closed,
    // and the program does not end.
    std::optional<WorkScope> work(this);
    m_recordedInRun.emplace();
    for (const QPointer<frmDocument>& document : documents) {
        if (m_bCancelRequested)
            break;
        if (!document)
            continue;
        m_pMdiArea->setActiveSubWindow(document);
        document->setFocus();
        QCoreApplication::processEvents();
        if (!document)
            continue;
        if (m_bRotateVoices) {
            const SpObjectTokens voices = m_oSpeech->Voices();
            // With no voice installed there is nothing to rotate: record with the current one.
            if (!voices.isEmpty()) {
                m_oSpeech->setVoice(voices.at(iIndex < voices.size() ? iIndex : 0));
                ShowVoice();
                iIndex = iIndex >= voices.size() - 1 ? 0 : static_cast<qint16>(iIndex + 1);
            }
        }
        RecordDocument(false);
    }
    const bool bCancelled = m_bCancelRequested;
    m_recordedInRun.reset();
    work.reset(); // before Exit, which would otherwise ask to cancel

    if (m_bRotateVoices) {
        if (previous)
            m_oSpeech->setVoice(*previous);
        ShowVoice();
    }
    if (bCancelled)
        return;
    if (!m_bCloseAfterRecording)
        ShowStatus(QStringLiteral("All recordings finished"));
    else if (ActiveDocuments().isEmpty())
        mnuFileExit_Click();
}

void frmParlavox::BeginWork()
{
    if (m_iWorkDepth++ > 0)
        return;
    m_bCancelRequested = false;
    m_pInputGuard = std::make_unique<InputGuard>(cmdCancel);
    cmdCancel->setEnabled(true);
    cmdCancel->show();
}

void frmParlavox::EndWork()
{
    if (--m_iWorkDepth > 0)
        return;
    m_pInputGuard.reset();
    cmdCancel->hide();
    // Queued, so that the command that ran the work has returned first.
    if (m_bQuitAfterWork) {
        m_bQuitAfterWork = false;
        QTimer::singleShot(0, this, &QWidget::close);
    }
    if (!m_asWaitingFiles.isEmpty())
        QTimer::singleShot(0, this, [this] { OpenFiles(std::exchange(m_asWaitingFiles, {})); });
}

void frmParlavox::CancelWork()
{
    if (!IsWorking() || m_bCancelRequested)
        return;
    m_bCancelRequested = true;
    cmdCancel->setEnabled(false);
    // Whichever of the two runs stops; the other call does nothing.
    m_oSpeech->CancelRecording();
    m_oEncoder->Cancel();
}

void frmParlavox::BeginWorkStep()
{
    m_timeLeft.start();
}

void frmParlavox::EndWorkStep()
{
    HideProgress();
    m_pProgress->setTextVisible(false);
    m_pProgress->setToolTip(QString());
}

void frmParlavox::ShowWorkProgress(int iPermille)
{
    ShowProgress(iPermille);
    const int iSeconds = m_timeLeft.secondsLeft(iPermille);
    if (iSeconds < 0)
        return;
    m_pProgress->setFormat(TimeLeft::text(iSeconds));
    m_pProgress->setTextVisible(true);
    m_pProgress->setToolTip(m_pProgress->format());
}
