#pragma once

#include "RecordingFlags.h"
#include "SpObjectToken.h"
#include "TimeLeft.h"

#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class clsEncoder;
class clsSpeech;
class DocumentLoad;
class FileDrop;
class InputGuard;
class frmDocument;
class QAction;
class QDialog;
class QLabel;
class QMdiArea;
class QMenu;
class QProgressBar;
class QPushButton;
class QToolBar;
class RecordingJob;
class ChapterRecordingJob;

// The multiple-document main window: frame, menus, toolbar, status bar and every command.
// Command groups live in files of their own: frmParlavox_menus.cpp (menus, toolbar, Edit, View,
// Window, Help), frmParlavox_file.cpp (File commands and dialogs), frmParlavox_speech.cpp
// (speaking), frmParlavox_record.cpp (recording), frmParlavox_options.cpp (Options).
class frmParlavox : public QMainWindow, public RecordingFlags
{
    Q_OBJECT

public:
    explicit frmParlavox(QWidget* parent = nullptr);
    ~frmParlavox() override;

    bool RecordFileName() const override { return m_bRecordFileName; }
    void setRecordFileName(bool New_RecordFileName) override { m_bRecordFileName = New_RecordFileName; }
    bool CloseAfterRecording() const override { return m_bCloseAfterRecording; }
    void setCloseAfterRecording(bool New_CloseAfterRecording) override
    {
        m_bCloseAfterRecording = New_CloseAfterRecording;
    }
    bool RotateVoices() const override { return m_bRotateVoices; }
    void setRotateVoices(bool New_RotateVoices) override { m_bRotateVoices = New_RotateVoices; }
    QString RecordAllFormat() const override { return m_sOutputFormat; }
    void setRecordAllFormat(const QString& New_Format) override { m_sOutputFormat = New_Format; }
    QString Subtitles() const override { return m_sSubtitles; }
    void setSubtitles(const QString& New_Subtitles) override { m_sSubtitles = New_Subtitles; }
    bool SplitChapters() const override { return m_bChapters; }
    void setSplitChapters(bool New_Split) override { m_bChapters = New_Split; }
    QString ChapterPattern() const override { return m_sChapterPattern; }
    void setChapterPattern(const QString& New_Pattern) override { m_sChapterPattern = New_Pattern; }

    // A fresh list of the open document windows, in the order they were opened.
    QList<frmDocument*> ActiveDocuments() const;
    // The active document window, or null.
    frmDocument* ActiveDocument() const;

    void ShowStatus(const QString& sMessage);
    void ShowVoice();
    QString StatusText() const;
    QString VoiceText() const;

    clsSpeech* SpeechEngine() const { return m_oSpeech.get(); }
    clsEncoder* EncoderEngine() const { return m_oEncoder.get(); }
    QMdiArea* MdiArea() const { return m_pMdiArea; }
    QToolBar* ToolBar() const { return tbToolBar; }
    // A menu item by its control name ("mnuFileNew"), or null.
    QAction* MenuItem(const QString& sName) const { return m_mnu.value(sName); }

    // Opens each file as the Open command does: the one way in for the Open command, the command
    // line, the session bus and dropped files. A file that cannot be read is reported and skipped.
    void OpenFiles(const QStringList& asFileNames);
    // Stops the file being opened, and the rest of its Open (Esc, Cancel): nothing of it opens.
    void CancelOpen();
    // True while a file is being read for a document.
    bool IsOpening() const { return m_bOpening; }
    // How long an Open waits for a file's text before it goes on aside (tests make it 0).
    void setQuietOpenMilliseconds(int iMilliseconds) { m_iQuietOpenMilliseconds = iMilliseconds; }
    // Opens the files handed over by a later start (or named on the command line) as OpenFiles
    // does, but each file once, a file already open brought to the front instead, more than a
    // few dozen only after a yes, and the failures reported together in one message.
    void OpenHandedFiles(const QStringList& asFileNames);
    // Shows the window, not minimized, in front of the others.
    void BringToFront();

    bool AskOpenFiles(QStringList& asFileNames);
    bool AskSaveFile(QString& sFileName, const QString& sFilter, const QString& sDefaultExt);
    static QString ReplaceExtension(const QString& sFileName, const QString& sExtension);

    // True while Record Window, Record All or a conversion runs: only the Cancel control takes
    // user input then.
    bool IsWorking() const { return m_iWorkDepth > 0; }
    // Stops the recording or conversion that runs, and Record All with it (Cancel, Esc).
    void CancelWork();

    // A document is being read with its words highlighted (Speak Window, Speak from Caret and
    // the steps between sentences), running or paused.
    bool IsReading() const;
    // The document being read, or null.
    frmDocument* ReadingDocument() const;
    // Reads the document from lPosition (the start of a sentence) to its end, with positions in
    // the whole document.
    void SpeakFrom(frmDocument* document, qint32 lPosition);
    // Reads sText in a new document window that holds exactly that text (the empty first
    // document is used when it is still untouched). Nothing is read while a recording runs.
    void SpeakText(const QString& sText);

    // The status bar's progress bar: how much is done (0..1000), busy with no measure, or hidden.
    void ShowProgress(int iPermille);
    void ShowProgressBusy();
    void HideProgress();

public slots:
    void mnuFile_Click();
    void mnuFileNew_Click();
    void mnuFileOpen_Click();
    void mnuFileClose_Click();
    void mnuFileSave_Click();
    void mnuFileSaveAs_Click();
    void mnuFileSaveAll_Click();
    void mnuFileExit_Click();
    void mnuEdit_Click();
    void mnuEditUndo_Click();
    void mnuEditCut_Click();
    void mnuEditCopy_Click();
    void mnuEditPaste_Click();
    void mnuViewToolbar_Click();
    void mnuViewStatusBar_Click();
    void mnuViewOptions_Click();
    void mnuViewPronunciation_Click();
    void mnuSpeech_Click();
    void mnuSpeakSelected_Click();
    void mnuSpeakWindow_Click();
    void mnuRecordWindow_Click();
    void mnuRecordAll_Click();
    void mnuStopSpeaking_Click();
    void mnuPauseSpeaking_Click();
    void mnuSpeakFromCaret_Click();
    void mnuPreviousSentence_Click();
    void mnuNextSentence_Click();
    void mnuPreviousParagraph_Click();
    void mnuNextParagraph_Click();
    void mnuFollow_Click();
    void mnuViewZoomIn_Click();
    void mnuViewZoomOut_Click();
    void mnuWindowCascade_Click();
    void mnuWindowTileHorizontal_Click();
    void mnuWindowTileVertical_Click();
    void mnuWindowArrangeIcons_Click();
    void mnuHelpContents_Click();
    void mnuHelpAbout_Click();
    void tbToolBar_ButtonClick(const QString& sKey);
    // Enables the Speech items as the state is now; also runs when the Speech menu opens.
    void RefreshEnabling();

signals:
    // Reading started, paused, resumed or ended, or the document read changed.
    void ReadingStateChanged();
    // The long work (Record Window, Record All) has ended: IsWorking() is false now.
    void WorkEnded();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void Form_Load();
    void Form_Unload();
    // Gives the engine the pronunciation lexicon's entries and tells of lines it cannot read.
    void LoadLexicon();
    // Asks every document whether it may close; false at the first refusal.
    bool QueryUnloadDocuments();
    void fitFrameIntoScreen();
    void createMenus();
    void createToolBar();
    void createStatusBar();
    void refreshWindowList();
    void tileDocuments(Qt::Orientation eDirection);
    frmDocument* createDocument();
    // A document window with the main window's connections, not yet among the open documents.
    frmDocument* prepareDocument();
    void stageDocument();
    // The staged window joins the documents, in place of pEmpty when given.
    frmDocument* revealStaged(std::unique_ptr<frmDocument> staged, frmDocument* pEmpty);
    void openNextFile();
    void takeLoadedFile();
    void showOpenProgress(int iPermille);
    struct OpenFailure
    {
        QString sFileName;
        QString sReason;
    };
    // Opens the files in turn, after those of earlier requests; the failures of a hand-over are
    // told together at its end, others each at once.
    void OpenFileList(const QStringList& asFileNames, bool bHandOver);
    void reportHandOverFailures(const QList<OpenFailure>& failures);
    // A document's recording as the commands decide it: its files, what the status says, and
    // the working wave file (converted, then gone) when the user keeps none.
    struct RecordingPlan
    {
        QPointer<frmDocument> document;
        QString sName;
        QString sWave;
        QString sMP3;
        QString sWorking;
        bool bConvert = false;
        // FLAC, Ogg Vorbis or Opus: recorded in-process into sWave (which then is no wave file),
        // without a conversion.
        std::optional<int> inProcessFormat;
        int iTrack = 0; // Record All's order, from 1; 0 for Record Window
        bool bCompressingShown = false;
        QString recordingText() const;
        QString compressingText() const;
    };
    // Names the files of document's recording, asking for them when bAskFileName, and asks
    // before a file of the user's is replaced; nothing when the user declined.
    std::optional<RecordingPlan> PlanRecording(frmDocument* document, bool bAskFileName);
    // Starts the recording job of the plan; RecordingEnded follows once it has ended.
    void StartRecordingJob(RecordingPlan plan);
    // With "Split into chapters" on and chapters in the document: records them, one file each
    // beside the plan's file, and true; false when the plan is one recording.
    bool StartChapterJob(const RecordingPlan& plan);
    // Keeps the working wave file of a conversion that did not succeed; what the status adds.
    QString keepRecording();
    void RecordingJobEnded(bool bRecorded);
    // Record All: records the next document still open, or ends the run.
    void RecordNextDocument();
    void EndRecordAll();
    void BeginWork();
    void EndWork();
    // One recording or conversion within the work: the clock for its time left, and at its end
    // the progress bar and the time left hidden.
    void BeginWorkStep();
    void EndWorkStep();
    void ShowWorkProgress(int iPermille);

    // Marks the window busy with long work for as long as it lives; the outermost one counts.
    struct WorkScope
    {
        explicit WorkScope(frmParlavox* pWindow) : m_pWindow(pWindow) { m_pWindow->BeginWork(); }
        ~WorkScope() { m_pWindow->EndWork(); }
        WorkScope(const WorkScope&) = delete;
        WorkScope& operator=(const WorkScope&) = delete;
        frmParlavox* m_pWindow;
    };
    void m_oSpeech_Word(qint32 lPosition, qint32 lLength);
    void m_oSpeech_Finished();
    void m_oSpeech_OutputFailed(const QString& sReason);
    void m_oSpeech_SpeakFailed(const QString& sReason);
    void m_oSpeech_SpeakingChanged();
    void SpokenDocument_Changed(frmDocument* document);
    // sReason, followed by the voices to choose instead when there are any.
    QString WithWorkingVoices(const QString& sReason) const;
    // Makes document the one whose words are highlighted; the one before gives its highlight up.
    void setSpokenDocument(frmDocument* document);
    // Speaks, dropping what runs, without the dropped speech's end clearing the highlight.
    void speakDropping(const QString& sText, bool bNoCallbacks);
    void refreshReadingControls();
    void zoomBy(int iSteps);
    // Keeps where the reading of a named document stands, before that reading is dropped.
    void rememberPlace();
    // Restarts the reading at the unit start that fStep finds from the word read now.
    void stepReading(qint32 (*fStep)(const QString&, qint32), bool bBackward);
    void continueReadingWithNewVoice();

    std::unique_ptr<clsSpeech> m_oSpeech;
    std::unique_ptr<clsEncoder> m_oEncoder;
    bool m_bRecordFileName = false;
    bool m_bCloseAfterRecording = false;
    bool m_bRotateVoices = false;
    QString m_sOutputFormat = QStringLiteral("wav");
    QString m_sSubtitles = QStringLiteral("none");
    bool m_bChapters = false;
    QString m_sChapterPattern;
    qint16 m_iTextOffset = 0;
    QPointer<frmDocument> m_pSpokenDocument; // the one document the highlight goes to, while read
    quint32 m_iReading = 0;                  // counts Speak commands, so a late stop spares a new one
    QString m_sSpeechFailure;                // why the last Speak could not be spoken
    qint32 m_lTextStart = 0;                 // where in the document the spoken text begins
    qint32 m_lReadWord = 0;                  // the document position of the word heard last
    bool m_bDropping = false;                // an end that comes now is of speech dropped on purpose
    bool m_bEnding = false;                  // the reading ends by a command, not at the text's end
    qint32 m_lDocumentCount = 0;
    int m_iZoom = 0; // the documents' text size, in points from the standard font's; kept per user
    bool m_bFrameFitted = false;
    bool m_bToldNoOutput = false; // the user hears of a missing sound output once per run

    QMdiArea* m_pMdiArea = nullptr;
    QToolBar* tbToolBar = nullptr;
    QStatusBar* sbStatusBar = nullptr;
    QLabel* m_pStatusPanel = nullptr;
    QLabel* m_pVoicePanel = nullptr;
    QProgressBar* m_pProgress = nullptr;
    QPushButton* cmdCancel = nullptr;
    QMenu* m_pWindowMenu = nullptr;
    QHash<QString, QAction*> m_mnu;
    QList<QAction*> m_windowListActions;
    FileDrop* m_pFileDrop = nullptr;

    // Long work: how deep the commands that run it are nested, whether the user asked it to stop
    // (kept until the next work begins), whether the program ends afterwards, the files and the
    // hand-overs that arrived meanwhile, and the clock of the step that runs.
    int m_iWorkDepth = 0;
    bool m_bCancelRequested = false;
    bool m_bQuitAfterWork = false;
    bool m_bDocumentsAsked = false; // for the close that follows cancelled work: asked already
    QStringList m_asWaitingFiles;
    QList<QStringList> m_waitingHandOvers;
    // The recording that runs, and while Record All runs: the documents, the next one, the
    // voice before the run and the next voice of the rotation, and the files the run wrote.
    std::unique_ptr<RecordingJob> m_pRecordingJob;
    std::unique_ptr<ChapterRecordingJob> m_pChapterJob;
    std::optional<RecordingPlan> m_recording;
    struct RecordAllRun
    {
        QList<QPointer<frmDocument>> documents;
        qsizetype iNext = 0;
        std::optional<SpObjectToken> previousVoice;
        qint16 iVoice = 0;
        QSet<QString> written;
    };
    std::optional<RecordAllRun> m_recordAll;
    std::unique_ptr<InputGuard> m_pInputGuard;
    TimeLeft m_timeLeft;
    QPointer<QDialog> m_pHelpViewer; // the built-in help viewer, used when no browser opens the help

    // Opening files: the requests still to open, each with how far it got; the file being read,
    // which runs on while the window goes on once it takes longer than a moment; its Cancel.
    struct OpenRequest
    {
        QStringList asFiles;
        qsizetype iNext = 0;
        int iOpened = 0;
        bool bHandOver = false;
        QList<OpenFailure> failures;
    };
    QList<OpenRequest> m_openRequests;
    // The window a long open lays its text into: shown off screen at the size it will have, so
    // that the editor lays out no more than the lines it shows; it joins the documents only once
    // the whole text is in.
    std::unique_ptr<frmDocument> m_pStaged;
    std::unique_ptr<DocumentLoad> m_pLoad;
    bool m_bOpening = false;
    int m_iQuietOpenMilliseconds = 500;
    QPushButton* cmdCancelOpen = nullptr;

    // The one file dialog's state, shared by AskOpenFiles and AskSaveFile: what the last use
    // returned is offered by the next Open.
    struct CommonDialogState
    {
        QString sFileName;
        QString sFolder; // where the last chosen file lies: a name without a folder starts there
    } dlgCommonDialog;
};

// The one main window of the run.
extern frmParlavox* g_frmMain;
