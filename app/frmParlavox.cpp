#include "frmParlavox.h"

#include "App.h"
#include "DocumentLoad.h"
#include "FileDrop.h"
#include "InputGuard.h"
#include "ChapterRecordingJob.h"
#include "RecordingJob.h"
#include "StoredSettings.h"
#include "Twips.h"
#include "clsEncoder.h"
#include "clsSpeech.h"
#include "frmDocument.h"
#include "modAPI.h"
#include "modPrompt.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

frmParlavox* g_frmMain = nullptr;

// Icons and pictures are compiled into the static app library: register them explicitly.
static void initResources() { Q_INIT_RESOURCE(parlavox); }

namespace {

bool liesOnSomeScreen(const QRect& r)
{
    const auto screens = QGuiApplication::screens();
    for (const QScreen* screen : screens) {
        // At least a grip's worth of the window must be reachable.
        const QRect visible = screen->availableGeometry().intersected(r);
        if (visible.width() >= 32 && visible.height() >= 16)
            return true;
    }
    return screens.isEmpty();
}

// The available area of the screen that shows most of r.
QRect availableAreaOf(const QRect& r)
{
    QRect best;
    qint64 iBestArea = -1;
    const auto screens = QGuiApplication::screens();
    for (const QScreen* screen : screens) {
        const QRect visible = screen->availableGeometry().intersected(r);
        const qint64 iArea = visible.isEmpty() ? 0 : qint64(visible.width()) * visible.height();
        if (iArea > iBestArea) {
            iBestArea = iArea;
            best = screen->availableGeometry();
        }
    }
    return best;
}

// Keeps one dimension of a window within [start, start + length) where it is larger than that.
void fitInto(int& iPos, int& iLength, int iStart, int iAvailable)
{
    if (iLength <= iAvailable)
        return;
    iLength = iAvailable;
    iPos = iStart;
}

} // namespace

frmParlavox::frmParlavox(QWidget* parent) : QMainWindow(parent)
{
    initResources();
    setObjectName(QStringLiteral("frmParlavox"));
    setWindowTitle(App::Title());
    setWindowIcon(QIcon(QStringLiteral(":/icons/parlavox.svg")));

    m_pMdiArea = new QMdiArea(this);
    m_pMdiArea->setObjectName(QStringLiteral("mdiArea"));
    m_pMdiArea->setBackground(palette().brush(QPalette::Dark)); // the application workspace colour
    m_pMdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_pMdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(m_pMdiArea);
    connect(m_pMdiArea, &QMdiArea::subWindowActivated, this, &frmParlavox::RefreshEnabling);

    createMenus();
    createToolBar();
    createStatusBar();

    // Files dropped anywhere on the window open as with the Open command, once the drop is over.
    m_pFileDrop = new FileDrop(this);
    m_pFileDrop->watch(this);
    connect(m_pFileDrop, &FileDrop::FilesDropped, this, &frmParlavox::OpenFiles, Qt::QueuedConnection);

    Form_Load();
    // Speak from Caret needs an active document, whichever way it became active.
    connect(m_pMdiArea, &QMdiArea::subWindowActivated, this, &frmParlavox::refreshReadingControls);
    refreshReadingControls();
}

frmParlavox::~frmParlavox()
{
    // The documents go first; whatever they signal as they go finds no frame any more. The
    // encoder's and the engine's settings are kept at the end of the run, also when the window
    // was minimized.
    delete std::exchange(m_pMdiArea, nullptr);
    // A recording still running is cancelled with its job: nothing half written stays.
    m_pRecordingJob.reset();
    m_pChapterJob.reset();
    if (m_recording && !m_recording->sWorking.isEmpty())
        modAPI::DeleteFile(m_recording->sWorking);
    if (m_oEncoder)
        m_oEncoder->settings().save();
    m_oEncoder.reset();
    if (m_oSpeech)
        m_oSpeech->settings().save();
    m_oSpeech.reset();
    if (g_frmMain == this)
        g_frmMain = nullptr;
}

void frmParlavox::createStatusBar()
{
    sbStatusBar = statusBar();
    sbStatusBar->setObjectName(QStringLiteral("sbStatusBar"));
    sbStatusBar->setSizeGripEnabled(true);

    m_pStatusPanel = new QLabel(tr("Status"), sbStatusBar);
    m_pStatusPanel->setObjectName(QStringLiteral("sbStatusBarPanel1"));
    m_pStatusPanel->setMinimumWidth(1);
    m_pStatusPanel->setTextFormat(Qt::PlainText);
    sbStatusBar->addWidget(m_pStatusPanel, 1);

    m_pProgress = new QProgressBar(sbStatusBar);
    m_pProgress->setObjectName(QStringLiteral("sbProgress"));
    m_pProgress->setRange(0, 1000);
    m_pProgress->setMaximumWidth(Twips::toPixelsX(this, 2160));
    m_pProgress->setTextVisible(false);
    m_pProgress->hide();
    sbStatusBar->addPermanentWidget(m_pProgress);

    // Beside the bar while long work runs, the one control that stops it. The time left is the
    // bar's own text, which keeps room for the status text.
    cmdCancel = new QPushButton(tr("Cancel"), sbStatusBar);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setShortcut(QKeySequence(Qt::Key_Escape));
    cmdCancel->setToolTip(tr("Stop the recording or conversion (Esc)"));
    cmdCancel->setFocusPolicy(Qt::NoFocus);
    cmdCancel->hide();
    connect(cmdCancel, &QPushButton::clicked, this, &frmParlavox::CancelWork);
    sbStatusBar->addPermanentWidget(cmdCancel);
    // The same for a file that takes long to open.
    cmdCancelOpen = new QPushButton(tr("Cancel"), sbStatusBar);
    cmdCancelOpen->setObjectName(QStringLiteral("cmdCancelOpen"));
    cmdCancelOpen->setShortcut(QKeySequence(Qt::Key_Escape));
    cmdCancelOpen->setToolTip(tr("Stop opening the file (Esc)"));
    cmdCancelOpen->setFocusPolicy(Qt::NoFocus);
    cmdCancelOpen->hide();
    connect(cmdCancelOpen, &QPushButton::clicked, this, &frmParlavox::CancelOpen);
    sbStatusBar->addPermanentWidget(cmdCancelOpen);

    m_pVoicePanel = new QLabel(sbStatusBar);
    m_pVoicePanel->setObjectName(QStringLiteral("sbStatusBarPanel2"));
    m_pVoicePanel->setTextFormat(Qt::PlainText);
    m_pVoicePanel->setMinimumWidth(Twips::toPixelsX(this, 2160));
    m_pVoicePanel->setFrameShape(QFrame::StyledPanel);
    sbStatusBar->addPermanentWidget(m_pVoicePanel);
}

void frmParlavox::Form_Load()
{
    const double dx = Twips::dpiX(this);
    const double dy = Twips::dpiY(this);
    const GeometrySettings geometry = GeometrySettings::load();
    QPoint pos(Twips::toPixels(geometry.fLeft, dx), Twips::toPixels(geometry.fTop, dy));
    QSize size(Twips::toPixels(geometry.fWidth, dx), Twips::toPixels(geometry.fHeight, dy));
    if (size.width() < 100 || size.height() < 100)
        size = QSize(Twips::toPixels(6500, dx), Twips::toPixels(6500, dy));
    if (!liesOnSomeScreen(QRect(pos, size)))
        pos = QPoint(Twips::toPixels(1000, dx), Twips::toPixels(1000, dy));
    // A window larger than its screen's free area would put its title bar, menus or status bar
    // out of reach: it is made to fit, and moved into the area in that direction.
    const QRect area = availableAreaOf(QRect(pos, size));
    if (!area.isEmpty()) {
        fitInto(pos.rx(), size.rwidth(), area.left(), area.width());
        fitInto(pos.ry(), size.rheight(), area.top(), area.height());
    }
    move(pos);
    resize(size);

    const RecordingSettings settings = RecordingSettings::load();
    m_bRecordFileName = settings.bRecordFileName;
    m_bCloseAfterRecording = settings.bCloseAfterRecording;
    m_bRotateVoices = settings.bRotateVoices;
    m_sOutputFormat = settings.sOutputFormat;
    m_sSubtitles = settings.sSubtitles;
    m_bChapters = settings.bChapters;
    m_sChapterPattern = settings.sChapterPattern;
    m_iZoom = settings.iZoom;

    m_oSpeech = std::make_unique<clsSpeech>();
    m_oSpeech->applySettings(VoiceSettings::load());
    connect(m_oSpeech.get(), &clsSpeech::Word, this, &frmParlavox::m_oSpeech_Word);
    connect(m_oSpeech.get(), &clsSpeech::Finished, this, &frmParlavox::m_oSpeech_Finished);
    connect(m_oSpeech.get(), &clsSpeech::OutputFailed, this, &frmParlavox::m_oSpeech_OutputFailed);
    connect(m_oSpeech.get(), &clsSpeech::SpeakFailed, this, &frmParlavox::m_oSpeech_SpeakFailed);
    connect(m_oSpeech.get(), &clsSpeech::SpeakingChanged, this, &frmParlavox::m_oSpeech_SpeakingChanged);
    connect(m_oSpeech.get(), &clsSpeech::RecordProgress, this, &frmParlavox::ShowWorkProgress);
    LoadLexicon();
    // Once the window is up, so that neither its start nor the first Speak waits for the sound system.
    QTimer::singleShot(0, this, [this] {
        if (m_oSpeech)
            m_oSpeech->PrepareSound();
    });

    m_oEncoder = std::make_unique<clsEncoder>();
    m_oEncoder->applySettings(EncoderSettings::load());

    ShowStatus(App::LegalCopyright());
    ShowVoice();
    mnuFileNew_Click();

    // Without its data the engine starts with no voice; say why, once.
    if (const QString sError = m_oSpeech->StartError(); !sError.isEmpty()) {
        Prompt::MessageRequest request;
        request.parent = this;
        request.text = WithWorkingVoices(sError);
        request.title = App::Title();
        request.icon = QMessageBox::Warning;
        Prompt::message(request);
    }
}

bool frmParlavox::event(QEvent* event)
{
    // The window manager's frame is known once it has framed and activated the window.
    if (event->type() == QEvent::WindowActivate && !m_bFrameFitted) {
        m_bFrameFitted = true;
        fitFrameIntoScreen();
    }
    return QMainWindow::event(event);
}

// Form_Load fitted the stored size without the window manager's frame: a window as tall or wide as
// the free area would still put its status bar, or its right edge, under the screen's edge.
void frmParlavox::fitFrameIntoScreen()
{
    if (isMaximized() || isMinimized() || isFullScreen() || !screen())
        return;
    const QRect area = screen()->availableGeometry();
    const QRect frame = frameGeometry();
    if (area.isEmpty() || (frame.width() <= area.width() && frame.height() <= area.height()))
        return;
    const QSize extra = frame.size() - size();
    QPoint pos = frame.topLeft();
    QSize client = size();
    if (frame.width() > area.width()) {
        client.setWidth(area.width() - extra.width());
        pos.setX(area.left());
    }
    if (frame.height() > area.height()) {
        client.setHeight(area.height() - extra.height());
        pos.setY(area.top());
    }
    resize(client);
    move(pos);
}

void frmParlavox::Form_Unload()
{
    if (isMinimized())
        return;
    const double dx = Twips::dpiX(this);
    const double dy = Twips::dpiY(this);
    GeometrySettings geometry;
    geometry.fLeft = float(Twips::fromPixels(x(), dx));
    geometry.fTop = float(Twips::fromPixels(y(), dy));
    geometry.fWidth = float(Twips::fromPixels(width(), dx));
    geometry.fHeight = float(Twips::fromPixels(height(), dy));
    geometry.save();
    RecordingSettings settings;
    settings.bRecordFileName = m_bRecordFileName;
    settings.bCloseAfterRecording = m_bCloseAfterRecording;
    settings.bRotateVoices = m_bRotateVoices;
    settings.sOutputFormat = m_sOutputFormat;
    settings.sSubtitles = m_sSubtitles;
    settings.bChapters = m_bChapters;
    settings.sChapterPattern = m_sChapterPattern;
    settings.iZoom = m_iZoom;
    settings.save();
}

void frmParlavox::closeEvent(QCloseEvent* event)
{
    if (IsWorking()) {
        // The work cannot end inside this event: it stops first, and the close follows once the
        // command has given up its work (EndWork). The documents are asked before anything is
        // cancelled, so that a No to one of them leaves the recording running.
        event->ignore();
        Prompt::MessageRequest request;
        request.parent = this;
        request.title = App::Title();
        request.text = tr("Cancel the recording and quit?");
        request.icon = QMessageBox::Question;
        request.buttons = QMessageBox::Yes | QMessageBox::No;
        request.defaultButton = QMessageBox::No;
        if (Prompt::message(request) != QMessageBox::Yes || !QueryUnloadDocuments())
            return;
        if (IsWorking()) {
            m_bQuitAfterWork = true;
            m_bDocumentsAsked = true;
            CancelWork();
            return;
        }
        // The work ended while the questions were open: the close goes ahead now.
    } else if (!std::exchange(m_bDocumentsAsked, false) && !QueryUnloadDocuments()) {
        event->ignore();
        return;
    }
    m_bDocumentsAsked = false;
    rememberPlace(); // the reading ends with the program
    // A file still being read opens nowhere now.
    m_openRequests.clear();
    m_pLoad.reset();
    m_pStaged.reset();
    m_bOpening = false;
    for (frmDocument* document : ActiveDocuments())
        document->Unload();
    Form_Unload();
    event->accept();
}

bool frmParlavox::QueryUnloadDocuments()
{
    // Every document is asked before any closes: one refusal keeps everything open.
    QList<QPointer<frmDocument>> documents;
    for (frmDocument* document : ActiveDocuments())
        documents << document;
    // A question lets events run: a window may go meanwhile.
    for (const QPointer<frmDocument>& document : std::as_const(documents)) {
        if (document && !document->QueryUnload())
            return false;
    }
    return true;
}

QList<frmDocument*> frmParlavox::ActiveDocuments() const
{
    QList<frmDocument*> documents;
    if (!m_pMdiArea)
        return documents;
    const auto windows = m_pMdiArea->subWindowList(QMdiArea::CreationOrder);
    for (QMdiSubWindow* window : windows) {
        if (auto* document = qobject_cast<frmDocument*>(window))
            documents << document;
    }
    return documents;
}

frmDocument* frmParlavox::ActiveDocument() const
{
    // The current window stays known while another application has the focus.
    return m_pMdiArea ? qobject_cast<frmDocument*>(m_pMdiArea->currentSubWindow()) : nullptr;
}

void frmParlavox::ShowStatus(const QString& sMessage)
{
    m_pStatusPanel->setText(sMessage);
    QCoreApplication::processEvents();
}

void frmParlavox::ShowVoice()
{
    const auto voice = m_oSpeech ? m_oSpeech->Voice() : std::nullopt;
    m_pVoicePanel->setText(voice ? voice->GetDescription(0) : tr("No voice"));
}

QString frmParlavox::StatusText() const { return m_pStatusPanel->text(); }
QString frmParlavox::VoiceText() const { return m_pVoicePanel->text(); }

void frmParlavox::ShowProgress(int iPermille)
{
    m_pProgress->setRange(0, 1000);
    m_pProgress->setValue(qBound(0, iPermille, 1000));
    m_pProgress->show();
}

void frmParlavox::ShowProgressBusy()
{
    m_pProgress->setRange(0, 0);
    m_pProgress->show();
}

void frmParlavox::HideProgress() { m_pProgress->hide(); }

frmDocument* frmParlavox::createDocument()
{
    frmDocument* document = prepareDocument();
    m_pMdiArea->addSubWindow(document);
    return document;
}

frmDocument* frmParlavox::prepareDocument()
{
    auto* document = new frmDocument;
    document->setZoom(m_iZoom);
    connect(document, &frmDocument::ZoomRequested, this, &frmParlavox::zoomBy);
    // Dropped files open as documents; dropped text goes into this one as before.
    m_pFileDrop->watch(document->editor()->viewport());
    // A large file's loading lets no events run, so the bar is painted at once; the first time,
    // the whole window, which still shows the file dialog that just closed over it.
    connect(document, &frmDocument::TextChanged, this, [this, document] { SpokenDocument_Changed(document); });
    connect(document->editor(), &QPlainTextEdit::selectionChanged, this, &frmParlavox::RefreshEnabling);
    connect(document, &frmDocument::LoadProgress, this, [this](int iPermille) {
        const bool bFirst = m_pProgress->isHidden();
        ShowProgress(iPermille);
        if (bFirst)
            repaint();
        else
            sbStatusBar->repaint();
    });
    return document;
}

void frmParlavox::BringToFront()
{
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}
