#pragma once

#include "RecordingFlags.h"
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
    void mnuSpeech_Click();
    void mnuSpeakSelected_Click();
    void mnuSpeakWindow_Click();
    void mnuRecordWindow_Click();
    void mnuRecordAll_Click();
    void mnuStopSpeaking_Click();
    void mnuWindowCascade_Click();
    void mnuWindowTileHorizontal_Click();
    void mnuWindowTileVertical_Click();
    void mnuWindowArrangeIcons_Click();
    void mnuHelpContents_Click();
    void mnuHelpAbout_Click();
    void tbToolBar_ButtonClick(const QString& sKey);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void Form_Load();
    void Form_Unload();
    // Asks every document whether it may close; false at the first refusal.
    bool QueryUnloadDocuments();
    void fitFrameIntoScreen();
    void createMenus();
    void createToolBar();
    void createStatusBar();
    void refreshWindowList();
    void tileDocuments(Qt::Orientation eDirection);
    frmDocument* createDocument();
    void RecordDocument(bool bAskFileName);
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

    std::unique_ptr<clsSpeech> m_oSpeech;
    std::unique_ptr<clsEncoder> m_oEncoder;
    bool m_bRecordFileName = false;
    bool m_bCloseAfterRecording = false;
    bool m_bRotateVoices = false;
    qint16 m_iTextOffset = 0;
    qint32 m_lDocumentCount = 0;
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
    // (kept until the next work begins), whether the program ends afterwards, the files that
    // arrived meanwhile, and the clock of the step that runs.
    int m_iWorkDepth = 0;
    bool m_bCancelRequested = false;
    bool m_bQuitAfterWork = false;
    bool m_bDocumentsAsked = false; // for the close that follows cancelled work: asked already
    QStringList m_asWaitingFiles;
    std::optional<QSet<QString>> m_recordedInRun; // while Record All runs: the files it wrote
    std::unique_ptr<InputGuard> m_pInputGuard;
    TimeLeft m_timeLeft;
    QPointer<QDialog> m_pHelpViewer; // the built-in help viewer, used when no browser opens the help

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
