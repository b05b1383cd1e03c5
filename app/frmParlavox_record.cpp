// Recording documents into wave (and MP3) files.
#include "frmParlavox.h"

#include "App.h"
#include "InputGuard.h"
#include "Mp3StreamWriter.h"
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

#include <optional>
#include <utility>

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
            if (!AskSaveFile(sWave, QStringLiteral("Wave Files (*.wav)|*.wav|All Files (*.*)|*.*"),
                             QStringLiteral(".wav")))
                return;
        }
    }

    const WorkScope work(this);
    const QString sRecording = QStringLiteral("Recording ") + sWave + QStringLiteral(" ...");
    ShowStatus(sRecording);
    if (!document) // closed while pending events ran
        return;
    const QString sText =
        m_bRecordFileName ? sName + QStringLiteral(".\r\n") + document->Text() : document->Text();

    // LAME makes the MP3 while the voice speaks, from the wave file as it is written; another
    // encoder converts the finished wave file afterwards.
    std::unique_ptr<Mp3StreamWriter> mp3Writer;
    if (m_oEncoder->Enabled() && m_oEncoder->CanEncodeWhileRecording())
        mp3Writer = m_oEncoder->CreateStreamWriter(sWave);
    bool bRecorded = false;
    bool bEncodingFailed = false;
    if (!m_bCancelRequested) {
        BeginWorkStep();
        ShowProgress(0);
        m_oSpeech->setRecordingReadBack(m_oEncoder->Enabled() && !mp3Writer);
        bRecorded = mp3Writer ? m_oSpeech->Record(sText, sMP3, mp3Writer.get()) : m_oSpeech->Record(sText, sWave);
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
        if (request.text.isEmpty())
            request.text = QStringLiteral("Unable to record ") + sWave;
        Prompt::message(request);
        return;
    }
    ShowStatus(sRecording + QStringLiteral(" Finished"));

    if (m_oEncoder->Enabled()) {
        const QString sCompressing = QStringLiteral("Compressing ") + sMP3 + QStringLiteral(" ...");
        ShowStatus(sCompressing);
        // A cancel that came before the encoder started leaves nothing to end.
        bool bCancelled = m_bCancelRequested;
        if (mp3Writer) {
            // Done while the voice spoke.
            if (bEncodingFailed) {
                Prompt::MessageRequest request;
                request.parent = this;
                request.title = App::Title();
                request.icon = QMessageBox::Warning;
                request.text = QStringLiteral("Error encoding ") + sMP3;
                Prompt::message(request);
            }
            bCancelled = false;
        } else if (!bCancelled) {
            BeginWorkStep();
            ShowProgressBusy(); // until the encoder tells how far it is
            m_oEncoder->Compress(sWave, sMP3);
            EndWorkStep();
            bCancelled = m_oEncoder->Cancelled();
        }
        // The wave file stays; the encoder has removed its unfinished MP3 file.
        ShowStatus(sCompressing + (bCancelled ? QStringLiteral(" Cancelled") : QStringLiteral(" Finished")));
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
