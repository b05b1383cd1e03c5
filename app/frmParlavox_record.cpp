// Recording documents into wave (and MP3) files.
#include "frmParlavox.h"

#include "App.h"
#include "ChapterRecordingJob.h"
#include "ChapterSplit.h"
#include "InputGuard.h"
#include "OutputFormats.h"
#include "RecordingJob.h"
#include "clsEncoder.h"
#include "clsSpeech.h"
#include "frmDocument.h"
#include "modAPI.h"
#include "modPrompt.h"

#include <QCoreApplication>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>

#include <QDir>
#include <QFileInfo>

#include <algorithm>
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

// Keeps the working wave file of a recording whose conversion did not succeed: under the name
// sWave, or where another file has it, the first free "name (n).wav" beside it, or else where it
// is. Where it stays.
QString keepWorkingWave(const QString& sWorking, const QString& sWave)
{
    for (int i = 1; i < 1000; ++i) {
        const QString sName = i == 1 ? sWave : numberedName(sWave, i);
        if (modAPI::MoveToFreeName(sWorking, sName))
            return sName;
    }
    return sWorking;
}

QString fileKey(const QString& sFileName)
{
    return QDir::cleanPath(QFileInfo(sFileName).absoluteFilePath());
}

// The save dialog's filters: the two given first, as ever, then one per format written in-process.
QString withInProcessFilters(const QString& sFilter)
{
    QString sAll = sFilter;
    for (const OutputFormat* format : availableOutputFormats()) {
        if (format->writer == OutputFormat::Sndfile)
            sAll += u'|' + format->filter() + QStringLiteral("|*.") + format->extension();
    }
    return sAll;
}

// A format written in-process that the file's name asks for.
std::optional<int> inProcessFormatOf(const QString& sFileName)
{
    const OutputFormat* format = outputFormatForFile(sFileName);
    if (format && format->writer == OutputFormat::Sndfile && format->isAvailable())
        return int(format->id);
    return std::nullopt;
}

} // namespace

QString frmParlavox::RecordingPlan::recordingText() const
{
    return QStringLiteral("Recording ") + sWave + QStringLiteral(" ...");
}

QString frmParlavox::RecordingPlan::compressingText() const
{
    return QStringLiteral("Compressing ") + sMP3 + QStringLiteral(" ...");
}

std::optional<frmParlavox::RecordingPlan> frmParlavox::PlanRecording(frmDocument* document, bool bAskFileName)
{
    RecordingPlan plan;
    plan.document = document;
    plan.sName = document->SafeFileName();
    plan.sWave = ReplaceExtension(plan.sName, QStringLiteral("wav"));
    plan.sMP3 = ReplaceExtension(plan.sName, QStringLiteral("mp3"));
    plan.bConvert = m_oEncoder->Enabled();
    // Record All records in the format set in Options; Wave follows the MP3 conversion setting.
    const OutputFormat* allFormat = findOutputFormat(m_sOutputFormat);
    if (!bAskFileName && allFormat && allFormat->isAvailable()) {
        if (allFormat->writer == OutputFormat::Sndfile) {
            plan.inProcessFormat = int(allFormat->id);
            plan.bConvert = false;
            plan.sWave = ReplaceExtension(plan.sName, allFormat->extension());
        } else if (allFormat->id == OutputFormat::Mp3) {
            plan.bConvert = true;
        }
    }
    if (bAskFileName) {
        if (plan.bConvert) {
            if (!AskSaveFile(plan.sMP3, withInProcessFilters(QStringLiteral("MP3 Files (*.mp3)|*.mp3|All Files (*.*)|*.*")),
                             QStringLiteral(".mp3")))
                return std::nullopt;
            // A name ending in ".flac", ".ogg" or ".opus" is recorded in that format, unconverted.
            if ((plan.inProcessFormat = inProcessFormatOf(plan.sMP3))) {
                plan.bConvert = false;
                plan.sWave = plan.sMP3;
                return plan;
            }
            // The wave file lies beside the MP3 file. A chosen name ending in ".wav" would make them
            // one file, which the conversion would overwrite and then delete: the MP3 gets its
            // own extension appended.
            plan.sWave = ReplaceExtension(plan.sMP3, QStringLiteral("wav"));
            if (modAPI::SamePath(plan.sWave, plan.sMP3))
                plan.sMP3 += QStringLiteral(".mp3");
        } else {
            if (!AskSaveFile(plan.sWave, withInProcessFilters(QStringLiteral("Wave Files (*.wav)|*.wav|All Files (*.*)|*.*")),
                             QStringLiteral(".wav")))
                return std::nullopt;
            plan.inProcessFormat = inProcessFormatOf(plan.sWave);
        }
    }

    const bool bWaveStays = !plan.bConvert || m_oEncoder->KeepWave();
    if (!bAskFileName && m_recordAll) {
        // Record All never replaces a file it wrote itself earlier in the run (documents of one
        // name from two kinds or windows): the later one gets a number.
        QSet<QString>& written = m_recordAll->written;
        const auto writtenBefore = [&] {
            return (bWaveStays && written.contains(fileKey(plan.sWave))) ||
                   (plan.bConvert && written.contains(fileKey(plan.sMP3)));
        };
        const QString sWaveExtension =
            plan.inProcessFormat ? outputFormat(OutputFormat::Id(*plan.inProcessFormat)).extension() : QStringLiteral("wav");
        for (int i = 2; writtenBefore(); ++i) {
            plan.sWave = numberedName(ReplaceExtension(plan.sName, sWaveExtension), i);
            plan.sMP3 = numberedName(ReplaceExtension(plan.sName, QStringLiteral("mp3")), i);
        }
        if (bWaveStays)
            written.insert(fileKey(plan.sWave));
        if (plan.bConvert)
            written.insert(fileKey(plan.sMP3));
    }
    // The wave file the user keeps replaces an existing one only with a yes: the dialog asked
    // about the MP3 file alone.
    if (bAskFileName && plan.bConvert && m_oEncoder->KeepWave() && QFileInfo::exists(plan.sWave) &&
        !askReplace(this, plan.sWave))
        return std::nullopt;
    return plan;
}

void frmParlavox::StartRecordingJob(RecordingPlan plan)
{
    ShowStatus(plan.recordingText());
    frmDocument* document = plan.document;
    if (!document) {
        RecordingJobEnded(false);
        return;
    }
    const QString sText =
        m_bRecordFileName ? plan.sName + QStringLiteral(".\r\n") + document->Text() : document->Text();

    // A wave file that is only converted and then deleted goes under a name of its own, so that
    // a file already at the wave name is never touched by it.
    if (plan.bConvert && !m_oEncoder->KeepWave())
        plan.sWorking = modAPI::CreateWorkingFile(plan.sWave, QStringLiteral(".wav"));

    RecordingOutput output;
    output.sWaveFile = plan.sWorking.isEmpty() ? plan.sWave : plan.sWorking;
    output.sMP3File = plan.bConvert ? plan.sMP3 : QString();
    output.encoder = m_oEncoder->settings();
    if (plan.inProcessFormat) {
        output.format = OutputFormat::Id(*plan.inProcessFormat);
        output.sFile = plan.sWave;
        output.sWaveFile.clear();
    }
    // What a player shows: the document's name, the voice, the folder, Record All's order.
    const QString sTarget = plan.bConvert ? plan.sMP3 : plan.sWave;
    output.tags.sTitle = QFileInfo(plan.sName).completeBaseName();
    if (const std::optional<SpObjectToken> voice = m_oSpeech->Voice())
        output.tags.sArtist = voice->GetDescription(0);
    output.tags.sAlbum = QFileInfo(QFileInfo(sTarget).absolutePath()).fileName();
    output.tags.iTrack = plan.iTrack;
    // Beside the file asked for: the MP3 file when there is one, never the working wave file.
    output.subtitles = SubtitleWriter::formatForKey(m_sSubtitles);
    m_recording = std::move(plan);

    m_pRecordingJob = std::make_unique<RecordingJob>(*m_oSpeech, sText, m_oSpeech->settings(), std::move(output));
    // Record All goes on with the next document as soon as this one is done.
    m_pRecordingJob->setNextFollows(m_recordAll && m_recordAll->iNext < m_recordAll->documents.size());
    // The next document is spoken ahead when nothing between the two changes what it will say:
    // the same voice, its text alone, and no chapters.
    if (m_recordAll && !m_bRotateVoices && !m_bRecordFileName && !m_bChapters) {
        for (qsizetype i = m_recordAll->iNext; i < m_recordAll->documents.size(); ++i) {
            if (const frmDocument* next = m_recordAll->documents.at(i)) {
                if (next->editor()->document()->characterCount() <= clsSpeech::SpeakAheadLimit())
                    m_pRecordingJob->setNextText(next->Text());
                break;
            }
        }
    }
    RecordingJob* job = m_pRecordingJob.get();
    connect(job, &RecordingJob::stepStarted, this, [this](RecordingJob::Step step) {
        if (step == RecordingJob::Step::Compressing) {
            m_recording->bCompressingShown = true;
            EndWorkStep();
            ShowStatus(m_recording->recordingText() + QStringLiteral(" Finished"));
            ShowStatus(m_recording->compressingText());
            BeginWorkStep();
            ShowProgressBusy(); // until the encoder tells how far it is
        } else {
            BeginWorkStep();
            ShowProgress(0);
        }
    });
    connect(job, &RecordingJob::progress, this, [this](RecordingJob::Step, int iPermille) { ShowWorkProgress(iPermille); });
    connect(job, &RecordingJob::finished, this, [this] {
        EndWorkStep();
        if (m_recording->bConvert && !m_recording->bCompressingShown) {
            // LAME made the MP3 while the voice spoke: both steps end at once.
            ShowStatus(m_recording->recordingText() + QStringLiteral(" Finished"));
            ShowStatus(m_recording->compressingText());
        }
        if (m_recording->bConvert)
            ShowStatus(m_recording->compressingText() + QStringLiteral(" Finished"));
        else
            ShowStatus(m_recording->recordingText() + QStringLiteral(" Finished"));
        RecordingJobEnded(true);
    });
    connect(job, &RecordingJob::failed, this, [this](RecordingJob::Step step, const QString& sReason) {
        EndWorkStep();
        const RecordingPlan& plan = *m_recording;
        Prompt::MessageRequest request;
        request.parent = this;
        request.title = App::Title();
        request.icon = QMessageBox::Warning;
        request.text = sReason;
        if (!plan.sWorking.isEmpty())
            request.text.replace(plan.sWorking, plan.sWave);
        if (step == RecordingJob::Step::Recording) {
            // Nothing to convert and nothing to close: the user has to know the file is not there.
            ShowStatus(plan.recordingText() + QStringLiteral(" Failed"));
            // The engine's reason names the file ("Cannot create "…": No such file or directory.").
            if (request.text.isEmpty())
                request.text = QStringLiteral("Unable to record ") + plan.sWave;
            Prompt::message(request);
            RecordingJobEnded(false);
            return;
        }
        // The recording stays when it was not converted: under the wave name, unless another
        // file is there. A conversion that failed says so.
        Prompt::message(request);
        ShowStatus(plan.compressingText() + QStringLiteral(" Failed") + keepRecording());
        RecordingJobEnded(true);
    });
    connect(job, &RecordingJob::cancelled, this, [this](RecordingJob::Step step) {
        EndWorkStep();
        if (step == RecordingJob::Step::Recording) {
            // The engine has removed what it had written.
            ShowStatus(m_recording->recordingText() + QStringLiteral(" Cancelled"));
        } else {
            ShowStatus(m_recording->compressingText() + QStringLiteral(" Cancelled") + keepRecording());
        }
        RecordingJobEnded(false);
    });
    job->start();
}

bool frmParlavox::StartChapterJob(const RecordingPlan& plan)
{
    frmDocument* document = plan.document;
    if (!m_bChapters || !document)
        return false;
    QString sText = document->Text();
    // An imported document has its own headings; a plain text has the lines the pattern finds.
    TextHeadings headings = document->Headings();
    if (headings.isEmpty())
        headings = ChapterSplit::headingsFromPattern(
            sText, m_sChapterPattern.isEmpty() ? ChapterSplit::defaultPattern() : m_sChapterPattern);
    QList<ChapterSplit::Chapter> chapters = ChapterSplit::split(sText, headings);
    if (chapters.isEmpty())
        return false;
    if (m_bRecordFileName) {
        // The name is said at the start of the first file.
        const QString sName = plan.sName + QStringLiteral(".\r\n");
        sText.prepend(sName);
        for (qsizetype i = 0; i < chapters.size(); ++i) {
            chapters[i].iStart += i == 0 ? 0 : sName.size();
            chapters[i].iEnd += sName.size();
        }
    }

    RecordingPlan named = plan;
    const auto makeJob = [&] {
        RecordingOutput book;
        if (named.inProcessFormat)
            book = RecordingOutput::forFile(named.sWave, OutputFormat::Id(*named.inProcessFormat),
                                            m_oEncoder->settings());
        else if (named.bConvert)
            book = RecordingOutput::forFile(named.sMP3, OutputFormat::Mp3, m_oEncoder->settings());
        else
            book = RecordingOutput::forFile(named.sWave, OutputFormat::Wave, m_oEncoder->settings());
        if (const std::optional<SpObjectToken> voice = m_oSpeech->Voice())
            book.tags.sArtist = voice->GetDescription(0);
        book.subtitles = SubtitleWriter::formatForKey(m_sSubtitles);
        return std::make_unique<ChapterRecordingJob>(*m_oSpeech, sText, chapters, m_oSpeech->settings(),
                                                     std::move(book));
    };
    m_pChapterJob = makeJob();
    if (m_recordAll) {
        // Record All never replaces a file it wrote itself earlier in the run, chapters and
        // playlists included (books whose names become alike as file names, a document named as
        // another's chapter): the later book gets a number, as a whole recording would.
        QSet<QString>& written = m_recordAll->written;
        const auto writtenBefore = [&] {
            const QStringList asFiles = m_pChapterJob->outputFiles();
            return std::any_of(asFiles.begin(), asFiles.end(),
                               [&](const QString& sFile) { return written.contains(fileKey(sFile)); });
        };
        const QString sWaveExtension =
            named.inProcessFormat ? outputFormat(OutputFormat::Id(*named.inProcessFormat)).extension()
                                  : QStringLiteral("wav");
        for (int i = 2; writtenBefore(); ++i) {
            named.sWave = numberedName(ReplaceExtension(named.sName, sWaveExtension), i);
            named.sMP3 = numberedName(ReplaceExtension(named.sName, QStringLiteral("mp3")), i);
            m_pChapterJob = makeJob();
        }
        for (const QString& sFile : m_pChapterJob->outputFiles())
            written.insert(fileKey(sFile));
    }
    m_recording = named;
    m_pChapterJob->setNextFollows(m_recordAll && m_recordAll->iNext < m_recordAll->documents.size());
    ChapterRecordingJob* job = m_pChapterJob.get();
    connect(job, &ChapterRecordingJob::chapterStarted, this, [this](int iIndex, int, const QString& sFile) {
        if (iIndex > 0)
            EndWorkStep();
        ShowStatus(QStringLiteral("Recording ") + sFile + QStringLiteral(" ..."));
        BeginWorkStep();
        ShowProgress(0);
    });
    connect(job, &ChapterRecordingJob::progress, this, [this](int iPermille) { ShowWorkProgress(iPermille); });
    connect(job, &ChapterRecordingJob::finished, this, [this, job] {
        EndWorkStep();
        ShowStatus(QStringLiteral("Recording ") + job->playlistFile() + QStringLiteral(" ... Finished: %1 chapters")
                                                                             .arg(job->chapterFiles().size()));
        RecordingJobEnded(true);
    });
    connect(job, &ChapterRecordingJob::failed, this, [this](const QString& sReason) {
        EndWorkStep();
        ShowStatus(m_recording->recordingText() + QStringLiteral(" Failed"));
        Prompt::MessageRequest request;
        request.parent = this;
        request.title = App::Title();
        request.icon = QMessageBox::Warning;
        request.text = sReason;
        Prompt::message(request);
        RecordingJobEnded(false);
    });
    connect(job, &ChapterRecordingJob::cancelled, this, [this] {
        EndWorkStep();
        ShowStatus(m_recording->recordingText() + QStringLiteral(" Cancelled"));
        RecordingJobEnded(false);
    });
    job->start();
    return true;
}

QString frmParlavox::keepRecording()
{
    QString& sWorking = m_recording->sWorking;
    if (sWorking.isEmpty() || !QFileInfo::exists(sWorking))
        return {};
    const QString sKept = keepWorkingWave(std::exchange(sWorking, QString()), m_recording->sWave);
    return sKept == m_recording->sWave ? QString() : QStringLiteral(", recording kept as ") + sKept;
}

void frmParlavox::RecordingJobEnded(bool bRecorded)
{
    // The job may be the one calling: it goes once its signal has returned.
    if (m_pRecordingJob)
        m_pRecordingJob.release()->deleteLater();
    if (m_pChapterJob)
        m_pChapterJob.release()->deleteLater();
    if (m_recording && !m_recording->sWorking.isEmpty())
        modAPI::DeleteFile(m_recording->sWorking);
    m_recording.reset();

    // A failed or cancelled recording closes nothing.
    frmDocument* active = ActiveDocument();
    if (bRecorded && !m_bCancelRequested && m_bCloseAfterRecording && active && !active->IsModified() &&
        !active->FileName().isEmpty())
        mnuFileClose_Click();

    if (m_recordAll)
        QTimer::singleShot(0, this, &frmParlavox::RecordNextDocument);
    else
        EndWork();
}

void frmParlavox::mnuRecordWindow_Click()
{
    frmDocument* document = ActiveDocument();
    if (!document || IsWorking())
        return;
    std::optional<RecordingPlan> plan = PlanRecording(document, true);
    if (!plan)
        return;
    BeginWork();
    if (!StartChapterJob(*plan))
        StartRecordingJob(std::move(*plan));
}

void frmParlavox::mnuRecordAll_Click()
{
    if (IsWorking())
        return;
    BeginWork();
    m_recordAll.emplace();
    m_recordAll->previousVoice = m_oSpeech->Voice();
    // Taken once: windows closed during the run do not disturb it.
    for (frmDocument* document : ActiveDocuments())
        m_recordAll->documents << document;
    RecordNextDocument();
}

void frmParlavox::RecordNextDocument()
{
    // A cancel stops the run at the document it came in: no further one is recorded or closed,
    // and the program does not end.
    while (m_recordAll && !m_bCancelRequested && m_recordAll->iNext < m_recordAll->documents.size()) {
        const QPointer<frmDocument> document = m_recordAll->documents.at(m_recordAll->iNext++);
        if (!document)
            continue;
        m_pMdiArea->setActiveSubWindow(document);
        document->setFocus();
        if (m_bRotateVoices) {
            const SpObjectTokens voices = m_oSpeech->Voices();
            // With no voice installed there is nothing to rotate: record with the current one.
            if (!voices.isEmpty()) {
                qint16& iIndex = m_recordAll->iVoice;
                m_oSpeech->setVoice(voices.at(iIndex < voices.size() ? iIndex : 0));
                ShowVoice();
                iIndex = iIndex >= voices.size() - 1 ? 0 : static_cast<qint16>(iIndex + 1);
            }
        }
        if (std::optional<RecordingPlan> plan = PlanRecording(document, false)) {
            plan->iTrack = m_recordAll->iNext;
            if (!StartChapterJob(*plan))
                StartRecordingJob(std::move(*plan));
            return;
        }
    }
    EndRecordAll();
}

void frmParlavox::EndRecordAll()
{
    const bool bCancelled = m_bCancelRequested;
    const std::optional<SpObjectToken> previous = m_recordAll->previousVoice;
    m_recordAll.reset();
    // A document skipped at the end leaves what was made ready for it unused.
    m_oSpeech->NoRecordingFollows();
    EndWork(); // before Exit, which would otherwise ask to cancel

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
    emit WorkEnded();
    // Queued, so that the command that ran the work has returned first.
    if (m_bQuitAfterWork) {
        m_bQuitAfterWork = false;
        QTimer::singleShot(0, this, &QWidget::close);
    }
    if (!m_asWaitingFiles.isEmpty())
        QTimer::singleShot(0, this, [this] { OpenFiles(std::exchange(m_asWaitingFiles, {})); });
    if (!m_waitingHandOvers.isEmpty()) {
        QTimer::singleShot(0, this, [this] {
            for (const QStringList& asFiles : std::exchange(m_waitingHandOvers, {}))
                OpenHandedFiles(asFiles);
        });
    }
}

void frmParlavox::CancelWork()
{
    if (!IsWorking() || m_bCancelRequested)
        return;
    m_bCancelRequested = true;
    cmdCancel->setEnabled(false);
    if (m_pRecordingJob)
        m_pRecordingJob->cancel();
    if (m_pChapterJob)
        m_pChapterJob->cancel();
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
