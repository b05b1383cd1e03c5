// Menus, toolbar, Edit, View, Window and Help commands of the main window.
#include "frmParlavox.h"

#include "App.h"
#include "frmAbout.h"
#include "frmDocument.h"

#include <QAction>
#include <QDesktopServices>
#include <QDialog>
#include <QIcon>
#include <QKeySequence>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QStatusBar>
#include <QTextBrowser>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

namespace {

using Handler = void (frmParlavox::*)();

// One toolbar position. A null key is a separator.
struct ToolButton
{
    // Doubles as the button's object name and as the text tbToolBar_ButtonClick looks up. The
    // lookup stops at the first match, so two buttons must not share a key.
    const char* key;
    const char* tooltip;
    const char* themeIcon;    // freedesktop name, used when the desktop's theme has it
    // Handed to QIcon::fromTheme as its second argument, so it is used when the theme has no icon
    // under themeIcon.
    const char* fallbackIcon; // our own drawing otherwise
    Handler handler;
};

// The toolbar in its order; routing compares keys in this order too.
// Images: New, Open, Save, Cut, Copy, Paste, Highlight, Ear, Record, RedDot, (stop), Properties.
const ToolButton kToolButtons[] = {
    {"New", "New", "document-new", ":/icons/new.svg", &frmParlavox::mnuFileNew_Click},
    {"Open", "Open", "document-open", ":/icons/open.svg", &frmParlavox::mnuFileOpen_Click},
    {"Save", "Save", "document-save", ":/icons/save.svg", &frmParlavox::mnuFileSave_Click},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
    {"Cut", "Cut", "edit-cut", ":/icons/cut.svg", &frmParlavox::mnuEditCut_Click},
    {"Copy", "Copy", "edit-copy", ":/icons/copy.svg", &frmParlavox::mnuEditCopy_Click},
    {"Paste", "Paste", "edit-paste", ":/icons/paste.svg", &frmParlavox::mnuEditPaste_Click},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
    {"SpeakSelected", "Speak Selected", "edit-select-all", ":/icons/highlight.svg",
     &frmParlavox::mnuSpeakSelected_Click},
    {"SpeakWindow", "Speak Window", "audio-volume-high", ":/icons/ear.svg", &frmParlavox::mnuSpeakWindow_Click},
    {"RecordWindow", "Record Window", "audio-input-microphone", ":/icons/record.svg",
     &frmParlavox::mnuRecordWindow_Click},
    {"RecordAll", "Record All", "media-record", ":/icons/reddot.svg", &frmParlavox::mnuRecordAll_Click},
    {"StopSpeaking", "Stop", "media-playback-stop", ":/icons/stop.svg", &frmParlavox::mnuStopSpeaking_Click},
    {"PauseSpeaking", "Pause", "media-playback-pause", ":/icons/pause.svg", &frmParlavox::mnuPauseSpeaking_Click},
    {"SpeakFromCaret", "Speak from Caret", "media-playback-start", ":/icons/play.svg",
     &frmParlavox::mnuSpeakFromCaret_Click},
    {"PreviousSentence", "Previous Sentence", "media-skip-backward", ":/icons/back.svg",
     &frmParlavox::mnuPreviousSentence_Click},
    {"NextSentence", "Next Sentence", "media-skip-forward", ":/icons/forward.svg", &frmParlavox::mnuNextSentence_Click},
    {"Follow", "Follow", "go-jump", ":/icons/follow.svg", &frmParlavox::mnuFollow_Click},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
    {"Options", "Options", "document-properties", ":/icons/properties.svg", &frmParlavox::mnuViewOptions_Click},
};

} // namespace

// Each entry goes into m_mnu under its object name. Handlers further down fetch entries through
// MenuItem with the same strings, for example "mnuEditPaste", so renaming an item here means
// changing those calls too. The order of the calls is the order on screen; the digits in the bar
// names play no part in it.
void frmParlavox::createMenus()
{
    // Shortcuts belong to the whole window, so they work wherever the focus is inside it.
    auto addItem = [this](QMenu* menu, const char* name, const QString& caption, const QKeySequence& shortcut,
                          Handler handler) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(QLatin1String(name));
        action->setShortcut(shortcut);
        action->setShortcutContext(Qt::WindowShortcut);
        // A null handler is accepted and leaves the item without a connection.
        if (handler)
            connect(action, &QAction::triggered, this, handler);
        // The action is attached to the main window as well as to its menu. A shortcut with window
        // context is matched through the widgets its action belongs to, so this ties it to the
        // window directly.
        addAction(action);
        m_mnu.insert(action->objectName(), action);
        return action;
    };
    auto addBar = [this](QMenu* menu, const char* name) {
        // Separators are registered by name like ordinary items, so they can be reached through
        // m_mnu as well.
        QAction* bar = menu->addSeparator();
        bar->setObjectName(QLatin1String(name));
        m_mnu.insert(bar->objectName(), bar);
    };
    auto addMenu = [this](const char* name, const QString& caption) {
        QMenu* menu = menuBar()->addMenu(caption);
        // The menu widget and its action need different object names. For "mnuFile" the QMenu
        // becomes "mnuFileMenu" and the action in the menu bar keeps "mnuFile", which is the one
        // stored in m_mnu.
        menu->setObjectName(QLatin1String(name) + QStringLiteral("Menu"));
        menu->menuAction()->setObjectName(QLatin1String(name));
        m_mnu.insert(menu->menuAction()->objectName(), menu->menuAction());
        return menu;
    };

    QMenu* file = addMenu("mnuFile", tr("&File"));
    connect(file, &QMenu::aboutToShow, this, &frmParlavox::mnuFile_Click);
    addItem(file, "mnuFileNew", tr("&New"), QKeySequence(Qt::CTRL | Qt::Key_N), &frmParlavox::mnuFileNew_Click);
    addItem(file, "mnuFileOpen", tr("&Open..."), QKeySequence(Qt::CTRL | Qt::Key_O), &frmParlavox::mnuFileOpen_Click);
    addItem(file, "mnuFileClose", tr("&Close"), {}, &frmParlavox::mnuFileClose_Click);
    addBar(file, "mnuFileBar0");
    addItem(file, "mnuFileSave", tr("&Save"), QKeySequence(Qt::CTRL | Qt::Key_S), &frmParlavox::mnuFileSave_Click);
    addItem(file, "mnuFileSaveAs", tr("Save &As..."), {}, &frmParlavox::mnuFileSaveAs_Click);
    addItem(file, "mnuFileSaveAll", tr("Save A&ll"), {}, &frmParlavox::mnuFileSaveAll_Click);
    addBar(file, "mnuFileBar1");
    addItem(file, "mnuFileExit", tr("E&xit"), {}, &frmParlavox::mnuFileExit_Click);

    QMenu* edit = addMenu("mnuEdit", tr("&Edit"));
    // aboutToShow fires before the menu is drawn, so the enabled states set by mnuEdit_Click are
    // already in place when the user sees the items.
    connect(edit, &QMenu::aboutToShow, this, &frmParlavox::mnuEdit_Click);
    addItem(edit, "mnuEditUndo", tr("&Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z), &frmParlavox::mnuEditUndo_Click);
    addBar(edit, "mnuEditBar0");
    addItem(edit, "mnuEditCut", tr("Cu&t"), QKeySequence(Qt::CTRL | Qt::Key_X), &frmParlavox::mnuEditCut_Click);
    addItem(edit, "mnuEditCopy", tr("&Copy"), QKeySequence(Qt::CTRL | Qt::Key_C), &frmParlavox::mnuEditCopy_Click);
    addItem(edit, "mnuEditPaste", tr("&Paste"), QKeySequence(Qt::CTRL | Qt::Key_V), &frmParlavox::mnuEditPaste_Click);

    QMenu* view = addMenu("mnuView", tr("&View"));
    // Qt inverts the check mark of a checkable item before its handler runs.
    QAction* toolbar = addItem(view, "mnuViewToolbar", tr("&Toolbar"), {}, &frmParlavox::mnuViewToolbar_Click);
    toolbar->setCheckable(true);
    // setChecked emits toggled but not triggered, so the handler does not run here. That matters
    // because the handler uses tbToolBar, which createToolBar sets up separately.
    toolbar->setChecked(true);
    QAction* status = addItem(view, "mnuViewStatusBar", tr("Status &Bar"), {}, &frmParlavox::mnuViewStatusBar_Click);
    status->setCheckable(true);
    status->setChecked(true);
    addBar(view, "mnuViewBar1");
    QAction* zoomIn =
        addItem(view, "mnuViewZoomIn", tr("Zoom &In"), QKeySequence(Qt::CTRL | Qt::Key_Plus), &frmParlavox::mnuViewZoomIn_Click);
    // Ctrl+= is Ctrl++ without Shift on most keyboards.
    zoomIn->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    addItem(view, "mnuViewZoomOut", tr("Zoom &Out"), QKeySequence(Qt::CTRL | Qt::Key_Minus),
            &frmParlavox::mnuViewZoomOut_Click);
    addBar(view, "mnuViewBar0");
    addItem(view, "mnuViewOptions", tr("&Options..."), QKeySequence(Qt::Key_F8), &frmParlavox::mnuViewOptions_Click);
    addItem(view, "mnuViewPronunciation", tr("&Pronunciation..."), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L),
            &frmParlavox::mnuViewPronunciation_Click);

    QMenu* speech = addMenu("mnuSpeech", tr("&Speech"));
    connect(speech, &QMenu::aboutToShow, this, &frmParlavox::mnuSpeech_Click);
    addItem(speech, "mnuSpeakSelected", tr("Speak &Selected"), QKeySequence(Qt::Key_F2),
            &frmParlavox::mnuSpeakSelected_Click);
    addItem(speech, "mnuSpeakWindow", tr("Speak &Window"), QKeySequence(Qt::Key_F3), &frmParlavox::mnuSpeakWindow_Click);
    addItem(speech, "mnuRecordWindow", tr("&Record Window"), QKeySequence(Qt::Key_F9),
            &frmParlavox::mnuRecordWindow_Click);
    addItem(speech, "mnuRecordAll", tr("Record &All"), QKeySequence(Qt::Key_F11), &frmParlavox::mnuRecordAll_Click);
    addBar(speech, "mnuSpeechBar0");
    addItem(speech, "mnuStopSpeaking", tr("S&top"), QKeySequence(Qt::Key_F4), &frmParlavox::mnuStopSpeaking_Click);
    // The reader's controls; the media keys of keyboards and headsets reach them too.
    QAction* pause =
        addItem(speech, "mnuPauseSpeaking", tr("&Pause"), QKeySequence(Qt::Key_F5), &frmParlavox::mnuPauseSpeaking_Click);
    // setShortcuts replaces the list instead of adding to it, so F5 has to be repeated here. The
    // first entry is the one the menu displays, which is why the media keys come after it.
    pause->setShortcuts({QKeySequence(Qt::Key_F5), QKeySequence(Qt::Key_MediaTogglePlayPause),
                         QKeySequence(Qt::Key_MediaPause)});
    addItem(speech, "mnuSpeakFromCaret", tr("Speak from &Caret"), QKeySequence(Qt::Key_F6),
            &frmParlavox::mnuSpeakFromCaret_Click);
    addBar(speech, "mnuSpeechBar1");
    QAction* previous = addItem(speech, "mnuPreviousSentence", tr("Pre&vious Sentence"),
                                QKeySequence(Qt::SHIFT | Qt::Key_F7), &frmParlavox::mnuPreviousSentence_Click);
    // As with Pause, the function key is named again and stays first, so that it remains active
    // and is the one displayed.
    previous->setShortcuts({QKeySequence(Qt::SHIFT | Qt::Key_F7), QKeySequence(Qt::Key_MediaPrevious)});
    QAction* next =
        addItem(speech, "mnuNextSentence", tr("&Next Sentence"), QKeySequence(Qt::Key_F7), &frmParlavox::mnuNextSentence_Click);
    next->setShortcuts({QKeySequence(Qt::Key_F7), QKeySequence(Qt::Key_MediaNext)});
    addItem(speech, "mnuPreviousParagraph", tr("Previous Paragrap&h"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F7),
            &frmParlavox::mnuPreviousParagraph_Click);
    addItem(speech, "mnuNextParagraph", tr("Next Para&graph"), QKeySequence(Qt::CTRL | Qt::Key_F7),
            &frmParlavox::mnuNextParagraph_Click);
    addItem(speech, "mnuFollow", tr("&Follow"), QKeySequence(Qt::Key_F12), &frmParlavox::mnuFollow_Click);

    // Kept in a member, unlike the other menus, because refreshWindowList adds and removes entries
    // in it later.
    m_pWindowMenu = addMenu("mnuWindow", tr("&Window"));
    // The document list is rebuilt at every opening of the menu, so nothing here has to follow
    // documents being opened, closed or renamed in between.
    connect(m_pWindowMenu, &QMenu::aboutToShow, this, &frmParlavox::refreshWindowList);
    addItem(m_pWindowMenu, "mnuWindowCascade", tr("&Cascade"), {}, &frmParlavox::mnuWindowCascade_Click);
    addItem(m_pWindowMenu, "mnuWindowTileHorizontal", tr("Tile &Horizontal"), {},
            &frmParlavox::mnuWindowTileHorizontal_Click);
    addItem(m_pWindowMenu, "mnuWindowTileVertical", tr("Tile &Vertical"), {}, &frmParlavox::mnuWindowTileVertical_Click);
    addItem(m_pWindowMenu, "mnuWindowArrangeIcons", tr("&Arrange Icons"), {},
            &frmParlavox::mnuWindowArrangeIcons_Click);

    QMenu* help = addMenu("mnuHelp", tr("&Help"));
    addItem(help, "mnuHelpContents", tr("&Contents..."), QKeySequence(Qt::Key_F1), &frmParlavox::mnuHelpContents_Click);
    addItem(help, "mnuHelpAbout", tr("&About..."), {}, &frmParlavox::mnuHelpAbout_Click);
}

// Builds the buttons from kToolButtons in table order. A button carries only its key; the click
// goes through tbToolBar_ButtonClick, which finds the handler in the same table. Adding a button
// therefore takes one new row and no change here.
void frmParlavox::createToolBar()
{
    tbToolBar = addToolBar(tr("Toolbar"));
    tbToolBar->setObjectName(QStringLiteral("tbToolBar"));
    tbToolBar->setIconSize(QSize(16, 16));
    tbToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    tbToolBar->setMovable(false);
    tbToolBar->setFloatable(false);
    // Its only way to hide is View Toolbar, so the check mark always tells the truth.
    tbToolBar->setContextMenuPolicy(Qt::PreventContextMenu);
    // The main window's own context menu lists the toggle action of each toolbar. Hiding that
    // action closes this second way of switching the toolbar off without the menu's check mark
    // following.
    tbToolBar->toggleViewAction()->setVisible(false);

    // The buttons have actions of their own: disabling a menu item must leave its button alone.
    for (const ToolButton& button : kToolButtons) {
        if (!button.key) {
            tbToolBar->addSeparator();
            continue;
        }
        const QString sKey = QLatin1String(button.key);
        // "document-new", for example, is taken from the desktop theme if it is there, otherwise
        // ":/icons/new.svg" is loaded from the program's resources.
        const QIcon image = QIcon::fromTheme(QLatin1String(button.themeIcon), QIcon(QLatin1String(button.fallbackIcon)));
        QAction* action = tbToolBar->addAction(image, tr(button.tooltip));
        action->setObjectName(sKey);
        action->setData(sKey);
        action->setToolTip(tr(button.tooltip));
        // The key is captured by value because the lambda runs long after this pass of the loop,
        // when the local sKey is gone.
        connect(action, &QAction::triggered, this, [this, sKey] { tbToolBar_ButtonClick(sKey); });
    }
}

// Runs the same handler as the matching menu item, so "Save" ends in mnuFileSave_Click. The
// comparison is case-sensitive, and a key that is not in the table is ignored.
void frmParlavox::tbToolBar_ButtonClick(const QString& sKey)
{
    for (const ToolButton& button : kToolButtons) {
        // The null test must come first. An empty sKey would compare equal to a separator's null
        // key, and the call below would then go through a null member pointer.
        if (button.key && sKey == QLatin1String(button.key)) {
            (this->*button.handler)();
            return;
        }
    }
}

// Throws away the entries made at the previous opening and appends a separator and one numbered
// entry per document. m_windowListActions remembers exactly what was added, so the fixed items
// such as Cascade are left untouched.
void frmParlavox::refreshWindowList()
{
    // as_const keeps the loop from detaching, and so copying, the shared Qt list.
    for (QAction* action : std::as_const(m_windowListActions)) {
        m_pWindowMenu->removeAction(action);
        // removeAction only takes the entry out of the menu and does not delete it, so without
        // this line old entries would pile up with each opening. Deletion waits for the event
        // loop, in case the action is still busy with a signal.
        action->deleteLater();
    }
    m_windowListActions.clear();

    const QList<frmDocument*> documents = ActiveDocuments();
    // Leaving before the separator is added keeps a menu without documents from ending in a stray
    // line.
    if (documents.isEmpty())
        return;
    // The separator is recorded along with the entries, so the next refresh removes it too.
    m_windowListActions << m_pWindowMenu->addSeparator();
    const frmDocument* active = ActiveDocument();
    int iNumber = 0;
    for (frmDocument* document : documents) {
        QString sCaption = document->windowTitle();
        sCaption.replace(u'&', QStringLiteral("&&")); // a caption's "&" is no access key
        // Alt+W and a digit choose one of the first nine, as in desktop MDI frames.
        ++iNumber;
        // This must follow the doubling of "&" above, or the access key's own "&" would be doubled
        // as well. A second document titled "R&D" becomes "&2 R&&D"; the tenth starts with a plain
        // "10" and has no access key.
        sCaption = (iNumber <= 9 ? QStringLiteral("&") : QString()) + QString::number(iNumber) + u' ' + sCaption;
        QAction* action = m_pWindowMenu->addAction(sCaption);
        // Only the active one carries a mark; the others stay plain entries.
        action->setCheckable(document == active);
        action->setChecked(document == active);
        // The entry lives until the next refresh and can outlast its document. The QPointer turns
        // null when the document is destroyed, and the handler then does nothing.
        const QPointer<frmDocument> target(document);
        connect(action, &QAction::triggered, this, [this, target] {
            if (!target)
                return;
            // A minimized document is restored first, so that choosing it opens it instead of only
            // activating its title bar.
            if (target->isMinimized())
                target->showNormal();
            m_pMdiArea->setActiveSubWindow(target);
        });
        m_windowListActions << action;
    }
}

// Runs when the Edit menu is about to open, not on a click of an item. It changes the menu's
// actions only; the toolbar's Cut, Copy and Paste have separate actions and stay as they are.
void frmParlavox::mnuEdit_Click()
{
    QAction* paste = MenuItem(QStringLiteral("mnuEditPaste"));
    QAction* cut = MenuItem(QStringLiteral("mnuEditCut"));
    QAction* copy = MenuItem(QStringLiteral("mnuEditCopy"));
    QAction* undo = MenuItem(QStringLiteral("mnuEditUndo"));
    const frmDocument* document = ActiveDocument();
    // With no active document there is nothing to ask, so all four items are switched off and the
    // function leaves before document is used.
    if (!document) {
        paste->setEnabled(false);
        copy->setEnabled(false);
        cut->setEnabled(false);
        undo->setEnabled(false);
        return;
    }
    paste->setEnabled(document->CanPaste());
    cut->setEnabled(document->CanCut());
    // Copy follows CanCut as well, so Cut and Copy are enabled and disabled together.
    copy->setEnabled(document->CanCut());
    undo->setEnabled(document->CanUndo());
}

void frmParlavox::mnuEditUndo_Click()
{
    if (frmDocument* document = ActiveDocument())
        document->UndoEdit();
}

void frmParlavox::mnuEditCut_Click()
{
    // The toolbar button stays enabled without a document, so this handler can be reached with
    // none active and must then do nothing. The same holds for Copy and Paste.
    if (frmDocument* document = ActiveDocument())
        document->CutToClipboard();
}

void frmParlavox::mnuEditCopy_Click()
{
    if (frmDocument* document = ActiveDocument())
        document->CopyToClipboard();
}

void frmParlavox::mnuEditPaste_Click()
{
    if (frmDocument* document = ActiveDocument())
        document->PasteFromClipboard();
}

void frmParlavox::mnuViewToolbar_Click()
{
    // Visibility is taken from the check mark instead of being flipped, so the two cannot drift
    // apart, and calling this twice without a new click changes nothing.
    tbToolBar->setVisible(MenuItem(QStringLiteral("mnuViewToolbar"))->isChecked());
}

void frmParlavox::mnuViewStatusBar_Click()
{
    sbStatusBar->setVisible(MenuItem(QStringLiteral("mnuViewStatusBar"))->isChecked());
}

// The text size is one for all documents, and kept for the next start.
void frmParlavox::zoomBy(int iSteps)
{
    // The active document serves as the probe for the limits, since this function knows none
    // itself. With m_iZoom at 3 and one step up, it is asked for 4; if it reports 3 afterwards,
    // m_iZoom stays 3 and the other documents get 3 too.
    const QList<frmDocument*> documents = ActiveDocuments();
    frmDocument* active = ActiveDocument();
    if (active) {
        active->setZoom(m_iZoom + iSteps);
        // Reading the value back keeps refused steps from adding up in m_iZoom. Otherwise the user
        // would have to zoom out several times before anything moved.
        m_iZoom = active->Zoom(); // as far as it could go
    } else {
        m_iZoom += iSteps;
    }
    for (frmDocument* document : documents)
        document->setZoom(m_iZoom);
}

void frmParlavox::mnuViewZoomIn_Click()
{
    zoomBy(1);
}

void frmParlavox::mnuViewZoomOut_Click()
{
    zoomBy(-1);
}

void frmParlavox::mnuWindowCascade_Click() { m_pMdiArea->cascadeSubWindows(); }

// The names cross over on purpose: horizontal tiles are wide strips, and those are stacked along
// the vertical axis.
void frmParlavox::mnuWindowTileHorizontal_Click() { tileDocuments(Qt::Vertical); }

void frmParlavox::mnuWindowTileVertical_Click() { tileDocuments(Qt::Horizontal); }

// Lays the open, not minimized child windows out in one column (Qt::Vertical: one above the
// other, full width) or one row (Qt::Horizontal: side by side, full height). Minimized ones keep
// their row along the bottom and the tiles leave it free.
void frmParlavox::tileDocuments(Qt::Orientation eDirection)
{
    QList<QMdiSubWindow*> windows;
    int iIconRow = 0;
    const auto children = m_pMdiArea->subWindowList(QMdiArea::CreationOrder);
    for (QMdiSubWindow* window : children) {
        // Hidden child windows would otherwise claim a tile and leave an empty space in the
        // layout.
        if (!window->isVisible())
            continue;
        if (window->isMinimized())
            iIconRow = qMax(iIconRow, window->height());
        else
            windows << window;
    }
    // This also guards the divisions by n below, which would otherwise divide by zero.
    if (windows.isEmpty())
        return;

    QRect area = m_pMdiArea->viewport()->rect();
    // The icon row is left free only if at least twice its height remains for the tiles. With a
    // row of 30, a viewport 600 high gives tiles 570 in all, while one 80 high would leave 50,
    // less than 60, so the tiles use the full 80. Without minimized windows the row is 0 and
    // nothing is taken off.
    if (area.height() - iIconRow >= 2 * iIconRow)
        area.setHeight(area.height() - iIconRow);
    const int n = static_cast<int>(windows.size());
    for (int i = 0; i < n; ++i) {
        QMdiSubWindow* window = windows[i];
        // A maximized window has to return to its normal state before it can take up a tile's
        // geometry.
        if (window->isMaximized())
            window->showNormal();
        QRect tile;
        if (eDirection == Qt::Vertical) {
            // Both edges are computed from the full height, so rounding leaves no gap and the last
            // tile ends exactly at the bottom. A height of 100 for three windows gives tops 0, 33
            // and 66 and heights 33, 33 and 34.
            const int top = area.height() * i / n;
            tile = QRect(area.left(), area.top() + top, area.width(), area.height() * (i + 1) / n - top);
        } else {
            // Same rounding across the width: 200 for three windows gives left edges 0, 66 and 133
            // and widths 66, 67 and 67.
            const int left = area.width() * i / n;
            tile = QRect(area.left() + left, area.top(), area.width() * (i + 1) / n - left, area.height());
        }
        window->setGeometry(tile);
    }
}

// Qt has no call for it: the minimized child windows line up from the bottom left corner,
// left to right, starting a new row above when a row is full.
void frmParlavox::mnuWindowArrangeIcons_Click()
{
    const QRect area = m_pMdiArea->viewport()->rect();
    int x = area.left();
    // QRect::bottom() is the last row inside the rectangle, so one is added to get the edge
    // itself. In a viewport 300 high this is 300, and a window 30 high is placed at y 270.
    int rowBottom = area.bottom() + 1;
    int rowHeight = 0;
    const auto children = m_pMdiArea->subWindowList(QMdiArea::CreationOrder);
    for (QMdiSubWindow* window : children) {
        if (!window->isVisible() || !window->isMinimized())
            continue;
        const QSize size = window->size();
        // The first test lets a window wider than the viewport stay at the start of its row
        // instead of opening another one. In a viewport 500 wide, windows 200 wide go to x 0 and
        // 200; the third would reach 600 and starts a new row.
        if (x > area.left() && x + size.width() > area.right() + 1) {
            x = area.left();
            // The next row sits above the tallest window of the finished one, so the height must
            // be subtracted before it is reset.
            rowBottom -= rowHeight;
            rowHeight = 0;
        }
        // Windows of different heights share their bottom edge within a row.
        window->move(x, rowBottom - size.height());
        x += size.width();
        rowHeight = qMax(rowHeight, size.height());
    }
}

void frmParlavox::mnuHelpContents_Click()
{
    // A missing help file is no error: the command then does nothing.
    const QString sHelpFile = App::DataFile(QStringLiteral("Parlavox.html"));
    if (sHelpFile.isEmpty())
        return;
    // openUrl returns false when the desktop could not open the page, and only then is the
    // built-in viewer used.
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(sHelpFile)))
        return;

    // No browser on this desktop: show the page in a small viewer of our own.
    if (!m_pHelpViewer) {
        auto* viewer = new QDialog(this, Qt::Window);
        // Closing the viewer destroys it. The test above depends on m_pHelpViewer being null again
        // after that, so that the next call builds a new one.
        viewer->setAttribute(Qt::WA_DeleteOnClose);
        viewer->setObjectName(QStringLiteral("frmHelp"));
        viewer->setWindowTitle(tr("%1 Help").arg(App::Title()));
        viewer->setWindowIcon(windowIcon());
        auto* browser = new QTextBrowser(viewer);
        browser->setObjectName(QStringLiteral("txtHelp"));
        // Links to the web are passed to the desktop instead of being loaded into this viewer.
        browser->setOpenExternalLinks(true);
        browser->setSource(QUrl::fromLocalFile(sHelpFile));
        auto* layout = new QVBoxLayout(viewer);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(browser);
        viewer->resize(640, 560);
        m_pHelpViewer = viewer;
    }
    // If the viewer is already open, it is reused with the page it is showing. show() alone would
    // not bring it out from behind other windows, hence the two calls after it.
    m_pHelpViewer->show();
    m_pHelpViewer->raise();
    m_pHelpViewer->activateWindow();
}

void frmParlavox::mnuHelpAbout_Click()
{
    // Modal, owned by no window; Help About builds it afresh every time.
    frmAbout about;
    // exec() returns only once the dialog is closed, so the local object lives exactly as long as
    // it is needed.
    about.exec();
}
