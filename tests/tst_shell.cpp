/*
 * Drives the program's main window as a user would, through menus, toolbar, shortcuts and dialogs,
 * and checks captions, status text, recorded prompts and written files. The tests of the main
 * window build a Shell, queue answers in its prompts and then trigger a command; the answers must
 * be queued first, because a command runs its dialogs before it returns. With no file answer
 * queued, a file dialog counts as cancelled but is still recorded. Where Qt's own dialogs are
 * wanted, ModalScript answers them from a timer while the command is blocked. Enabling of menu
 * items is worked out when a menu opens, so tests call openMenu before they look at it.
 */
#include "ImportFixtures.h"
#include "TestSupport.h"
#include "Watchdog.h"
#include "App.h"
#include "clsEncoder.h"
#include "frmAbout.h"
#include "frmDocument.h"
#include "frmParlavox.h"
#include "frmSplash.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QtTest>

#include <chrono>
#include <functional>
#include <memory>

namespace {

// A main window as the program makes it, shown and active, with its own settings folder.
struct Shell
{
    // Members are built from top to bottom: the settings folder and the prompts have to be in
    // place before makeMainWindow runs, and they must outlive the window.
    ScopedConfigHome home;
    ScriptedPrompts prompts; // no message box or file dialog ever waits for a person
    // Held by pointer so that the destructor can end the window early and viewToggles can put a
    // second one in its place.
    std::unique_ptr<frmParlavox> main;

    Shell() : main(makeMainWindow())
    {
        // Activation is asynchronous on many desktops. Tests that send shortcut keys therefore
        // wait with qWaitForWindowActive as well.
        main->show();
        main->activateWindow();
    }
    ~Shell()
    {
        // The window goes first, while prompts and home still exist. Clearing the global
        // afterwards lets the next test start from null.
        main.reset();
        g_frmMain = nullptr;
    }

    QAction* item(const char* name) const { return main->MenuItem(QLatin1String(name)); }
    // Uses the result of item unchecked, so the name must be that of an existing item which has a
    // submenu, such as mnuFile.
    QMenu* menu(const char* name) const { return item(name)->menu(); }
    // Opens a menu the way the user does as far as its enabling is concerned.
    void openMenu(const char* name) const { emit menu(name)->aboutToShow(); }
    // Finds a button by the key stored in its data, the same text that tbToolBar_ButtonClick
    // takes. An unknown key gives null, and the callers don't check for it.
    QAction* button(const QString& sKey) const
    {
        const auto actions = main->ToolBar()->actions();
        for (QAction* action : actions) {
            if (action->data().toString() == sKey)
                return action;
        }
        return nullptr;
    }
    frmDocument* active() const { return main->ActiveDocument(); }
    // Cast to int so that QCOMPARE can set it against plain int values.
    int count() const { return static_cast<int>(main->ActiveDocuments().size()); }
    // Lists the captions in the order of ActiveDocuments, which the tests rely on to be the order
    // of creation. A changed document shows a star at the end, as in "Document 1*".
    QStringList captions() const
    {
        QStringList result;
        const auto documents = main->ActiveDocuments();
        for (const frmDocument* document : documents)
            result << document->windowTitle();
        return result;
    }
    // Inserts at the cursor and marks the document changed without going through key events. Right
    // after a load the cursor is at the start: typing "new " into "old" gives "new old". It needs
    // an open document.
    void type(const QString& sText) const { active()->editor()->insertPlainText(sText); }
};

// Gives the full path of the new file, or an empty string if it can't be opened for writing. The
// QFile closes on return, so the content is on disk before the caller loads it.
QString writeFile(const QTemporaryDir& dir, const QString& sName, const QByteArray& content)
{
    const QString path = dir.filePath(sName);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(content);
    return path;
}

// Answers the real modal windows of the program as they come up, one step each, in order: each step
// gets the window and returns whether it was the expected one. Whatever is left open at the
// deadline is rejected, so that a missing window fails the test instead of hanging it.
class ModalScript : public QObject
{
public:
    using Step = std::function<bool(QWidget*)>;

    // Has to be built before the blocking call. The timer then fires inside the event loop that
    // the modal window runs, which is how poll gets its turn while the caller waits.
    explicit ModalScript(QList<Step> steps) : m_steps(std::move(steps))
    {
        m_timer.setInterval(20);
        // Connecting to a member function pointer works without Q_OBJECT, which this class doesn't
        // have.
        connect(&m_timer, &QTimer::timeout, this, &ModalScript::poll);
        m_timer.start();
        // One deadline for the whole script, counted from here and not from the start of each
        // step.
        m_deadline.start();
    }
    // True once each step has accepted a window. Tests check it after the call, because a rejected
    // dialog can look like an ordinary cancel.
    bool done() const { return m_steps.isEmpty(); }

private:
    // Handles at most one window per tick. It looks at the front modal window, leaves it alone if
    // it was answered before, and otherwise offers it to the first step in the queue.
    void poll()
    {
        // An answered window can stay up for some ticks while it closes. The "scripted" mark keeps
        // it from being given the next step too, so a dialog that is shown again has to be a new
        // object to be answered.
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || modal->property("scripted").toBool())
            return;
        // Past 20 seconds the remaining steps are no longer tried. Rejecting the dialog ends its
        // event loop, the blocked call returns, and done() stays false as long as steps are left.
        if (m_deadline.hasExpired(20000)) {
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            return;
        }
        // A step that returns false stays first in the queue and is tried again 20 ms later, so a
        // window it doesn't expect uses up no step.
        if (m_steps.isEmpty() || !m_steps.first()(modal))
            return;
        // The window is marked and the step dropped only after the step has accepted it.
        modal->setProperty("scripted", true);
        m_steps.removeFirst();
    }

    QList<Step> m_steps;
    QTimer m_timer;
    QElapsedTimer m_deadline;
};

// Moves the help file out of the program's folder for as long as it lives.
class HelpFileAside
{
public:
    // Renames just the copy in the program's folder, to Parlavox.html.aside. Other places that
    // App::DataFile may search are untouched, so the user of this class still has to check that no
    // file is found.
    HelpFileAside() : m_path(QDir(App::Path()).filePath(QStringLiteral("Parlavox.html")))
    {
        if (QFile::exists(m_path))
            m_moved = QFile::rename(m_path, m_path + QStringLiteral(".aside"));
    }
    ~HelpFileAside()
    {
        if (m_moved)
            QFile::rename(m_path + QStringLiteral(".aside"), m_path);
    }

private:
    QString m_path;
    // True only after a successful rename. With no help file, or a failed rename, the destructor
    // leaves the folder as it is.
    bool m_moved = false;
};

// Takes the URLs that QDesktopServices would hand to the desktop.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // The handler is called by name, so open must stay a slot known to the meta-object. It is
    // registered for the "file" scheme alone.
    UrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    // Unregistered here because QDesktopServices would otherwise keep pointing at a destroyed
    // receiver.
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

// Carries out pending deleteLater calls at once. processEvents alone leaves them waiting for the
// outer event loop, and a QPointer to a closed window would then still look alive.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills the table for
// the slot of the same name, which then runs once per row.
class tst_shell : public QObject
{
    Q_OBJECT

private slots:
    void menuItems_data();
    void menuItems();
    void menuOrder_data();
    void menuOrder();
    void fileMenuEnabling();
    void disabledShortcutDoesNothing();
    void editMenuEnabling();
    void editCommands();
    void toolbarLayout();
    void toolbarRoutesAroundDisabledMenuItem();
    void toolbarUnknownKeysDoNothing_data();
    void toolbarUnknownKeysDoNothing();
    void shortcutsReachTheWindowFromTheEditor();
    void newNumbering();
    void openReusesUntouchedWindow();
    void openSeveralIntoNewWindows();
    void openFirstOfSeveralEmpty();
    void openGoesOnAfterFailedLoad();
    void openDialogProperties();
    void openImportsDocument();
    void openLargeFileShowsProgress();
    void saveAndSaveAs();
    void saveAllWithOneCancel();
    void closeAsksTheDocument();
    void askSaveFileCancelKeepsName_data();
    void askSaveFileCancelKeepsName();
    void saveDialogsAskBeforeReplacing_data();
    void saveDialogsAskBeforeReplacing();
    void realSaveDialogAsksForTheFinalName();
    void replaceExtension_data();
    void replaceExtension();
    void viewToggles();
    void windowList();
    void tiling();
    void tinyTilesStayResponsive_data();
    void tinyTilesStayResponsive();
    void arrangeIcons();
    void helpContents();
    void helpFileMissingDoesNothing();
    void splash();
    void splashClosesOnItsOwn();
    void aboutBox();
    void aboutCommandIsModal();
};

void tst_shell::menuItems_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QKeySequence>("shortcut");
    // The object name serves as row name too. A row given no shortcut gets an empty key sequence,
    // and menuItems compares that as well, so a shortcut added by mistake fails.
    const auto row = [](const char* name, const char* caption, QKeySequence shortcut = {}) {
        QTest::newRow(name) << QString(name) << QString(caption) << shortcut;
    };
    row("mnuFile", "&File");
    row("mnuFileNew", "&New", QKeySequence("Ctrl+N"));
    row("mnuFileOpen", "&Open...", QKeySequence("Ctrl+O"));
    row("mnuFileClose", "&Close");
    row("mnuFileSave", "&Save", QKeySequence("Ctrl+S"));
    row("mnuFileSaveAs", "Save &As...");
    row("mnuFileSaveAll", "Save A&ll");
    row("mnuFileExit", "E&xit");
    row("mnuEdit", "&Edit");
    row("mnuEditUndo", "&Undo", QKeySequence("Ctrl+Z"));
    row("mnuEditCut", "Cu&t", QKeySequence("Ctrl+X"));
    row("mnuEditCopy", "&Copy", QKeySequence("Ctrl+C"));
    row("mnuEditPaste", "&Paste", QKeySequence("Ctrl+V"));
    row("mnuView", "&View");
    row("mnuViewToolbar", "&Toolbar");
    row("mnuViewStatusBar", "Status &Bar");
    row("mnuViewOptions", "&Options...", QKeySequence("F8"));
    row("mnuSpeech", "&Speech");
    row("mnuSpeakSelected", "Speak &Selected", QKeySequence("F2"));
    row("mnuSpeakWindow", "Speak &Window", QKeySequence("F3"));
    row("mnuRecordWindow", "&Record Window", QKeySequence("F9"));
    row("mnuRecordAll", "Record &All", QKeySequence("F11"));
    row("mnuStopSpeaking", "S&top", QKeySequence("F4"));
    row("mnuWindow", "&Window");
    row("mnuWindowCascade", "&Cascade");
    row("mnuWindowTileHorizontal", "Tile &Horizontal");
    row("mnuWindowTileVertical", "Tile &Vertical");
    row("mnuWindowArrangeIcons", "&Arrange Icons");
    row("mnuHelp", "&Help");
    row("mnuHelpContents", "&Contents...", QKeySequence("F1"));
    row("mnuHelpAbout", "&About...");
}

void tst_shell::menuItems()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QKeySequence, shortcut);
    // A new window for each row, so that nothing done for one item can affect the next.
    Shell shell;
    QAction* action = shell.main->MenuItem(name);
    QVERIFY(action);
    QCOMPARE(action->objectName(), name);
    QCOMPARE(action->text(), caption);
    QCOMPARE(action->shortcut(), shortcut);
    // No menu has been opened yet, so even Save is enabled here, although Document 1 has no file.
    // fileMenuEnabling covers what changes on opening.
    QVERIFY(action->isEnabled());
    QVERIFY(action->isVisible());
    // Window-wide, so the key works wherever the focus is in the main window.
    if (!shortcut.isEmpty())
        QCOMPARE(action->shortcutContext(), Qt::WindowShortcut);
}

void tst_shell::menuOrder_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("File") << "mnuFile"
                          << QStringList{"mnuFileNew",     "mnuFileOpen",    "mnuFileClose", "mnuFileBar0", "mnuFileSave",
                                         "mnuFileSaveAs", "mnuFileSaveAll", "mnuFileBar1",  "mnuFileExit"};
    QTest::newRow("Edit") << "mnuEdit"
                          << QStringList{"mnuEditUndo", "mnuEditBar0", "mnuEditCut", "mnuEditCopy", "mnuEditPaste"};
    QTest::newRow("View") << "mnuView"
                          << QStringList{"mnuViewToolbar", "mnuViewStatusBar", "mnuViewBar0", "mnuViewOptions"};
    QTest::newRow("Speech") << "mnuSpeech"
                            << QStringList{"mnuSpeakSelected", "mnuSpeakWindow", "mnuRecordWindow",
                                           "mnuRecordAll",     "mnuSpeechBar0",  "mnuStopSpeaking"};
    // Four entries only: the list of open windows is added when the menu is about to show, and
    // menuOrder doesn't open it.
    QTest::newRow("Window") << "mnuWindow"
                            << QStringList{"mnuWindowCascade", "mnuWindowTileHorizontal", "mnuWindowTileVertical",
                                           "mnuWindowArrangeIcons"};
    QTest::newRow("Help") << "mnuHelp" << QStringList{"mnuHelpContents", "mnuHelpAbout"};
}

void tst_shell::menuOrder()
{
    QFETCH(QString, menu);
    QFETCH(QStringList, items);
    Shell shell;
    const auto bar = shell.main->menuBar()->actions();
    QStringList menus;
    for (const QAction* action : bar)
        menus << action->objectName();
    // The extra parentheses keep the preprocessor from taking the commas in the list as separators
    // between macro arguments.
    QCOMPARE(menus, (QStringList{"mnuFile", "mnuEdit", "mnuView", "mnuSpeech", "mnuWindow", "mnuHelp"}));

    QStringList names;
    const auto actions = shell.main->MenuItem(menu)->menu()->actions();
    for (const QAction* action : actions)
        names << action->objectName();
    // Compares the complete list, separators included, so an entry that is missing, added or moved
    // fails.
    QCOMPARE(names, items);
    // Ties the naming to the kind of item: a name ending in "Bar" and a digit must be a separator.
    // "mnuFileBar0" matches; "mnuViewStatusBar" has no digit and "mnuViewToolbar" has neither, so
    // both must be real commands.
    for (const QString& name : std::as_const(items))
        QCOMPARE(shell.main->MenuItem(name)->isSeparator(), name.contains(QRegularExpression("Bar\\d$")));
}

void tst_shell::fileMenuEnabling()
{
    Shell shell;
    QTemporaryDir dir;
    QAction* save = shell.item("mnuFileSave");
    QAction* saveAs = shell.item("mnuFileSaveAs");
    QAction* close = shell.item("mnuFileClose");
    // Checked at the end, after the last opening with no document, when the other three File
    // commands have gone off.
    const QList<QAction*> always = {shell.item("mnuFileNew"), shell.item("mnuFileOpen"), shell.item("mnuFileSaveAll"),
                                    shell.item("mnuFileExit")};

    // A never-saved document: Save stays off even with changes.
    shell.type("changed");
    // Without this the checks below would still see the state from the creation of the window.
    shell.openMenu("mnuFile");
    QVERIFY(!save->isEnabled());
    QVERIFY(saveAs->isEnabled());
    QVERIFY(close->isEnabled());

    // Named and unchanged: off; named and changed: on.
    const QString path = writeFile(dir, "a.txt", "alpha");
    // Loads straight into the active window, which already holds "changed". The Open command would
    // have taken a new window for it.
    QVERIFY(shell.active()->LoadFile(path));
    shell.openMenu("mnuFile");
    QVERIFY(!save->isEnabled());
    shell.type("!");
    shell.openMenu("mnuFile");
    QVERIFY(save->isEnabled());

    // The states hold between openings, whatever happens meanwhile.
    shell.prompts.messageAnswers << QMessageBox::Yes;
    // The "!" typed above is unsaved, so closing asks; the queued Yes lets the document go.
    shell.main->mnuFileClose_Click();
    QCOMPARE(shell.count(), 0);
    // The document has gone but the menu hasn't been opened since, so the items keep their last
    // state.
    QVERIFY(save->isEnabled());
    QVERIFY(close->isEnabled());

    // No document: Save, Save As and Close off; the rest never changes.
    shell.openMenu("mnuFile");
    QVERIFY(!save->isEnabled());
    QVERIFY(!saveAs->isEnabled());
    QVERIFY(!close->isEnabled());
    for (const QAction* action : always)
        QVERIFY2(action->isEnabled(), qPrintable(action->objectName()));
}

void tst_shell::disabledShortcutDoesNothing()
{
    Shell shell;
    // Qt matches a window-wide shortcut only while its window is active, so a key sent too early
    // would be lost and the test would prove nothing.
    QVERIFY(QTest::qWaitForWindowActive(shell.main.get()));
    ScriptedPrompts& prompts = shell.prompts;
    shell.type("text");
    shell.openMenu("mnuFile"); // never saved: Save is disabled
    QVERIFY(!shell.item("mnuFileSave")->isEnabled());

    QTest::keyClick(shell.active()->editor(), Qt::Key_S, Qt::ControlModifier);
    // Had Save run, this never-saved document would have gone on to Save As, and one file request
    // would be recorded.
    QCOMPARE(prompts.files.size(), 0);

    // Enabled again by the next opening of the menu once the document has a name.
    QTemporaryDir dir;
    const QString path = dir.filePath("b.txt");
    prompts.fileAnswers << QStringList{path};
    shell.main->mnuFileSaveAs_Click();
    // The cursor is still behind "text", so the document now reads "textmore" and is changed
    // again, which Save needs to be enabled.
    shell.type("more");
    shell.openMenu("mnuFile");
    QVERIFY(shell.item("mnuFileSave")->isEnabled());
    QTest::keyClick(shell.active()->editor(), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(prompts.files.size(), 1); // saved under its name, no dialog
    // The first Save As wrote "text"; finding "more" as well shows that the key reached Save.
    QCOMPARE(readBytes(path), QByteArray("textmore"));
}

void tst_shell::editMenuEnabling()
{
    Shell shell;
    QAction* undo = shell.item("mnuEditUndo");
    QAction* cut = shell.item("mnuEditCut");
    QAction* copy = shell.item("mnuEditCopy");
    QAction* paste = shell.item("mnuEditPaste");

    // The clipboard is shared with earlier tests and the desktop, and text left there would enable
    // Paste.
    QApplication::clipboard()->clear();
    shell.openMenu("mnuEdit");
    QVERIFY(!cut->isEnabled());
    QVERIFY(!copy->isEnabled());
    QVERIFY(!paste->isEnabled());
    QVERIFY(!undo->isEnabled());

    shell.type("hello world");
    QApplication::clipboard()->setText("clip");
    shell.openMenu("mnuEdit");
    QVERIFY(!cut->isEnabled()); // nothing selected
    QVERIFY(!copy->isEnabled());
    QVERIFY(paste->isEnabled());
    QVERIFY(undo->isEnabled());

    // The arguments are start and length: 0 and 5 select "hello".
    shell.active()->HighlightWord(0, 5);
    shell.openMenu("mnuEdit");
    QVERIFY(cut->isEnabled());
    QVERIFY(copy->isEnabled());

    shell.prompts.messageAnswers << QMessageBox::Yes;
    shell.main->mnuFileClose_Click();
    shell.openMenu("mnuEdit");
    QVERIFY(!cut->isEnabled());
    QVERIFY(!copy->isEnabled());
    // "clip" is still on the clipboard, so Paste is off here because there is no document to paste
    // into.
    QVERIFY(!paste->isEnabled());
    QVERIFY(!undo->isEnabled());
}

void tst_shell::editCommands()
{
    Shell shell;
    shell.type("hello world");
    // In "hello world", start 6 and length 5 select "world".
    shell.active()->HighlightWord(6, 5);
    shell.item("mnuEditCopy")->trigger();
    QCOMPARE(QApplication::clipboard()->text(), QString("world"));
    // Copy left the selection in place, so Cut works on "world" again and leaves "hello " with its
    // blank.
    shell.item("mnuEditCut")->trigger();
    QCOMPARE(shell.active()->Text(), QString("hello "));
    shell.active()->HighlightWord(0, 5);
    // The paste replaces the selected "hello" with "world" from the clipboard, which gives "world
    // ".
    shell.item("mnuEditPaste")->trigger();
    QCOMPARE(shell.active()->Text(), QString("world "));
    // Replacing a selection is one undo step: the pasted word goes and the old one returns
    // together.
    shell.item("mnuEditUndo")->trigger();
    QCOMPARE(shell.active()->Text(), QString("hello "));

    // Without a document every Edit command and button passes quietly.
    shell.prompts.messageAnswers << QMessageBox::Yes;
    shell.main->mnuFileClose_Click();
    QApplication::clipboard()->setText("kept");
    for (const char* key : {"Cut", "Copy", "Paste"})
        shell.main->tbToolBar_ButtonClick(key);
    shell.main->mnuEditUndo_Click();
    // "kept" shows that neither Cut nor Copy wrote to the clipboard when there was no document.
    QCOMPARE(QApplication::clipboard()->text(), QString("kept"));
    QCOMPARE(shell.count(), 0);
}

void tst_shell::toolbarLayout()
{
    Shell shell;
    QToolBar* toolbar = shell.main->ToolBar();
    QCOMPARE(toolbar->objectName(), QString("tbToolBar"));
    QCOMPARE(toolbar->iconSize(), QSize(16, 16));
    QCOMPARE(toolbar->toolButtonStyle(), Qt::ToolButtonIconOnly);

    // An empty key stands for a separator. The list of tips below runs in step with this one, 15
    // entries each, so a new button needs an entry at the same index in both.
    const QStringList keys = {"New",         "Open",          "Save",         "",          "Cut",
                              "Copy",        "Paste",         "",             "SpeakSelected", "SpeakWindow",
                              "RecordWindow", "RecordAll",    "StopSpeaking", "",          "Options"};
    const QStringList tips = {"New",  "Open",          "Save",          "",              "Cut",
                              "Copy", "Paste",         "",              "Speak Selected", "Speak Window",
                              "Record Window", "Record All", "Stop",    "",              "Options"};
    const auto actions = toolbar->actions();
    // Must hold before the loop, which uses the index of keys for actions as well.
    QCOMPARE(actions.size(), keys.size());
    for (int i = 0; i < keys.size(); ++i) {
        QAction* action = actions[i];
        QCOMPARE(action->isSeparator(), keys[i].isEmpty());
        if (action->isSeparator())
            continue;
        QCOMPARE(action->data().toString(), keys[i]);
        QCOMPARE(action->objectName(), keys[i]);
        QCOMPARE(action->toolTip(), tips[i]);
        // Asks for the pixmap at the toolbar's size, since an icon object can exist and still have
        // no picture to draw.
        QVERIFY2(!action->icon().pixmap(16, 16).isNull(), qPrintable(keys[i]));
        QVERIFY(action->isEnabled());
        // The buttons have actions of their own, so the menus' enabling never greys them.
        const auto menus = shell.main->menuBar()->actions();
        // Looks through the entries of each top-level menu for this very action object, not for
        // one with the same name.
        for (const QAction* top : menus)
            QVERIFY(!top->menu()->actions().contains(action));
    }
}

void tst_shell::toolbarRoutesAroundDisabledMenuItem()
{
    Shell shell;
    ScriptedPrompts& prompts = shell.prompts;
    shell.openMenu("mnuFile"); // never-saved document: Save disabled
    QVERIFY(!shell.item("mnuFileSave")->isEnabled());
    QAction* save = shell.button("Save");
    QVERIFY(save->isEnabled());

    // Save on the toolbar still runs, and a never-saved document goes to Save As with its caption.
    QTemporaryDir dir;
    const QString path = dir.filePath("Document1.txt");
    prompts.fileAnswers << QStringList{path};
    shell.type("saved text");
    save->trigger();
    QCOMPARE(prompts.files.size(), 1);
    QCOMPARE(prompts.files[0].title, QString("Save As"));
    // The caption at this moment is "Document 1*". The proposed name drops the blank and the star.
    QCOMPARE(prompts.files[0].initialPath, QString("Document1"));
    QCOMPARE(readBytes(path), QByteArray("saved text"));
    QCOMPARE(shell.main->StatusText(), path + " saved.");

    // With no document the menu disables Cut, yet its button stays usable and does nothing.
    shell.main->mnuFileClose_Click();
    // The document has just been saved, so closing it asks nothing and needs no queued answer.
    QCOMPARE(shell.count(), 0);
    shell.openMenu("mnuEdit");
    QVERIFY(!shell.item("mnuEditCut")->isEnabled());
    QVERIFY(shell.button("Cut")->isEnabled());
    shell.button("Cut")->trigger();

    // New routes to File New.
    shell.button("New")->trigger();
    // The number goes on from the first document although that one is closed.
    QCOMPARE(shell.captions(), QStringList{"Document 2"});
    // Open routes to File Open.
    shell.button("Open")->trigger();
    // No answer is queued, so the dialog counts as cancelled. The request is still recorded,
    // second after the Save As above.
    QCOMPARE(prompts.files.size(), 2);
    QCOMPARE(prompts.files[1].title, QString("Open File"));
}

void tst_shell::toolbarUnknownKeysDoNothing_data()
{
    // Keys are matched exactly: a different case, a blank at the end or the name of the menu item
    // must not reach a command.
    QTest::addColumn<QString>("key");
    QTest::newRow("lower case") << "new";
    QTest::newRow("upper case") << "OPEN";
    QTest::newRow("trailing blank") << "Save ";
    QTest::newRow("empty") << "";
    QTest::newRow("image key") << "Properties";
    QTest::newRow("menu name") << "mnuFileNew";
}

void tst_shell::toolbarUnknownKeysDoNothing()
{
    QFETCH(QString, key);
    Shell shell;
    ScriptedPrompts& prompts = shell.prompts;
    // A known text in the status bar, so that a command which ran and reported something would be
    // noticed.
    shell.main->ShowStatus("before");
    shell.main->tbToolBar_ButtonClick(key);
    QCOMPARE(shell.captions(), QStringList{"Document 1"});
    QCOMPARE(prompts.files.size(), 0);
    QCOMPARE(prompts.messages.size(), 0);
    QCOMPARE(shell.main->StatusText(), QString("before"));
}

void tst_shell::shortcutsReachTheWindowFromTheEditor()
{
    Shell shell;
    QVERIFY(QTest::qWaitForWindowActive(shell.main.get()));
    ScriptedPrompts& prompts = shell.prompts;
    QPlainTextEdit* editor = shell.active()->editor();
    // With the focus in the editor, the key must get past the editor's own key handling to the
    // window's shortcut.
    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(shell.captions(), (QStringList{"Document 1", "Document 2"}));
    // Ctrl+N has made Document 2 active, so this key goes to another editor than the first one
    // did.
    QTest::keyClick(shell.active()->editor(), Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(prompts.files.size(), 1);
    QCOMPARE(prompts.files[0].title, QString("Open File"));
}

void tst_shell::newNumbering()
{
    Shell shell;
    for (int i = 0; i < 3; ++i)
        shell.item("mnuFileNew")->trigger();
    // The window starts with Document 1; three more make 4.
    QCOMPARE(shell.captions(), (QStringList{"Document 1", "Document 2", "Document 3", "Document 4"}));
    QCOMPARE(shell.active()->windowTitle(), QString("Document 4"));
    QVERIFY(shell.active()->isMaximized());
    // Document 4 is unchanged, so it closes without a question.
    shell.main->mnuFileClose_Click();
    QCOMPARE(shell.captions(), (QStringList{"Document 1", "Document 2", "Document 3"}));
    shell.main->mnuFileNew_Click();
    // The number counts the documents made so far, not those open: with three left the next is 5,
    // and 4 isn't used again.
    QCOMPARE(shell.active()->windowTitle(), QString("Document 5"));
}

void tst_shell::openReusesUntouchedWindow()
{
    Shell shell;
    QTemporaryDir dir;
    const QString path = writeFile(dir, "notes.txt", "some notes");
    // Kept to tell whether the file went into this same window or into a new one that took its
    // place.
    frmDocument* first = shell.active();
    ScriptedPrompts& prompts = shell.prompts;
    prompts.fileAnswers << QStringList{path};
    shell.main->mnuFileOpen_Click();
    QCOMPARE(shell.count(), 1);
    QCOMPARE(shell.active(), first);
    QCOMPARE(first->windowTitle(), path);
    QCOMPARE(first->Text(), QString("some notes"));
    QVERIFY(first->isMaximized());
    QCOMPARE(shell.main->StatusText(), path + " opened.");

    // Now it holds text: the next file gets a window of its own, also maximized.
    prompts.fileAnswers << QStringList{path};
    // The same file is opened a second time. It isn't looked up among the open documents but gets
    // another window.
    shell.main->mnuFileOpen_Click();
    QCOMPARE(shell.count(), 2);
    QVERIFY(shell.active() != first);
    QVERIFY(shell.active()->isMaximized());

    // A cancelled dialog changes nothing.
    shell.main->ShowStatus("quiet");
    // No answer is left in the queue, which stands for Cancel.
    shell.main->mnuFileOpen_Click();
    QCOMPARE(shell.count(), 2);
    QCOMPARE(shell.main->StatusText(), QString("quiet"));
}

void tst_shell::openSeveralIntoNewWindows()
{
    Shell shell;
    QTemporaryDir dir;
    const QStringList paths = {writeFile(dir, "a.txt", "A"), writeFile(dir, "b.txt", "B"), writeFile(dir, "c.txt", "C")};
    shell.type("kept");
    // Whether the reused window has a name or changes is not looked at: it holds text, so it stays.
    ScriptedPrompts& prompts = shell.prompts;
    // Adds one answer that holds three paths, as if three files had been picked in one dialog; it
    // doesn't queue three dialogs.
    prompts.fileAnswers << paths;
    shell.main->mnuFileOpen_Click();
    QCOMPARE(shell.captions(), (QStringList{"Document 1*", paths[0], paths[1], paths[2]}));
    // With several names picked, the status gives a count in place of the path. The leading blank
    // is part of the text.
    QCOMPARE(shell.main->StatusText(), QString(" 3 files opened."));
    QCOMPARE(shell.active()->windowTitle(), paths[2]);
    // Cascaded: none maximized, each placed apart.
    const auto documents = shell.main->ActiveDocuments();
    // A set, so two windows at the same height would count once. Four documents must give four
    // different tops.
    QSet<int> tops;
    for (const frmDocument* document : documents) {
        QVERIFY(!document->isMaximized());
        tops << document->y();
    }
    QCOMPARE(tops.size(), 4);
}

void tst_shell::openFirstOfSeveralEmpty()
{
    Shell shell;
    QTemporaryDir dir;
    const QStringList paths = {writeFile(dir, "empty.txt", ""), writeFile(dir, "b.txt", "B"),
                               writeFile(dir, "c.txt", "C")};
    ScriptedPrompts& prompts = shell.prompts;
    prompts.fileAnswers << paths;
    shell.main->mnuFileOpen_Click();
    // The empty file leaves the untouched window empty, so the second file lands there too.
    QCOMPARE(shell.captions(), (QStringList{paths[1], paths[2]}));
    // The count is of files loaded, not of windows: empty.txt is included although b.txt has
    // replaced it on screen.
    QCOMPARE(shell.main->StatusText(), QString(" 3 files opened."));
}

void tst_shell::openGoesOnAfterFailedLoad()
{
    Shell shell;
    QTemporaryDir dir;
    const QString good = writeFile(dir, "good.txt", "good");
    const QString folder = dir.path(); // a folder cannot be loaded
    shell.type("kept");
    ScriptedPrompts& prompts = shell.prompts;
    // The failing path comes first, to show that the loop goes on to the next one.
    prompts.fileAnswers << QStringList{folder, good};
    shell.main->mnuFileOpen_Click();
    QCOMPARE(prompts.messages.size(), 1); // the document reported the failure itself
    // No window is left behind for the failed file.
    QCOMPARE(shell.captions(), (QStringList{"Document 1*", good}));
    // Two names were picked, so the status takes the form with a count, and the count holds just
    // the file that loaded.
    QCOMPARE(shell.main->StatusText(), QString(" 1 files opened."));

    // A single failed file: no success status.
    shell.main->ShowStatus("before");
    prompts.fileAnswers << QStringList{folder};
    shell.main->mnuFileOpen_Click();
    QCOMPARE(shell.main->StatusText(), QString("before"));
    QCOMPARE(shell.count(), 2);
}

void tst_shell::openLargeFileShowsProgress()
{
    Shell shell;
    QTemporaryDir dir;
    // 22 bytes repeated 300,000 times make 6.6 million bytes, enough for the load to report
    // progress several times.
    const QString large = writeFile(dir, "large.txt", QByteArray("Some words on a line.\n").repeated(300000));
    auto* bar = shell.main->findChild<QProgressBar*>(QStringLiteral("sbProgress"));
    QVERIFY(bar);
    QList<int> seen; // what the status bar showed while the file loaded
    connect(bar, &QProgressBar::valueChanged, bar, [&](int iValue) {
        // Values set while the bar is hidden don't count, for the user wouldn't see them.
        if (bar->isVisible())
            seen << iValue;
    });
    shell.prompts.fileAnswers << QStringList{large};
    shell.main->mnuFileOpen_Click();
    QCOMPARE(shell.active()->FileName(), large);
    // valueChanged comes only when the value differs from the last, so these are real steps and
    // not repeats.
    QVERIFY(seen.size() > 3);
    // The bar must reach 1000 while it is still visible, before it is hidden.
    QCOMPARE(seen.last(), 1000);
    QVERIFY(!bar->isVisible());
}

void tst_shell::openDialogProperties()
{
    Shell shell;
    QTemporaryDir dir;
    const QString path = writeFile(dir, "a.txt", "A");
    ScriptedPrompts& prompts = shell.prompts;
    QStringList names;
    QVERIFY(!shell.main->AskOpenFiles(names)); // cancelled
    QVERIFY(names.isEmpty());
    // A copy, because the list of requests grows with the calls below.
    const Prompt::FileRequest first = prompts.files.last();
    QCOMPARE(first.title, QString("Open File"));
    QCOMPARE(first.mode, Prompt::FileRequest::OpenMany);
    QCOMPARE(first.nameFilters,
             (QStringList{"Text Files (*.txt)", "Documents (*.pdf *.epub *.html *.htm *.xhtml *.docx *.odt *.rtf)",
                          "All Files (*)"}));
    QCOMPARE(first.defaultSuffix, QString("txt"));
    QCOMPARE(first.initialPath, QString());

    // The dialog offers what its last use returned, Open or Save alike.
    prompts.fileAnswers << QStringList{path};
    QVERIFY(shell.main->AskOpenFiles(names));
    QCOMPARE(names, QStringList{path});
    // Cancelled again, for there is no second answer. The request shows where the dialog would
    // have started.
    QVERIFY(!shell.main->AskOpenFiles(names));
    QCOMPARE(prompts.files.last().initialPath, path);
    QCOMPARE(names, QStringList{path}); // a cancel leaves the list alone

    QString saved = "proposed.wav";
    const QString chosen = dir.filePath("chosen.wav");
    prompts.fileAnswers << QStringList{chosen};
    // The filter string alternates description and pattern, separated by bars. Its two pairs
    // become two name filters, with "*.*" turned into "*", and ".wav" loses its dot to become the
    // default suffix.
    QVERIFY(shell.main->AskSaveFile(saved, "Wave Files (*.wav)|*.wav|All Files (*.*)|*.*", ".wav"));
    QCOMPARE(saved, chosen);
    const Prompt::FileRequest save = prompts.files.last();
    QCOMPARE(save.title, QString("Save As"));
    QCOMPARE(save.mode, Prompt::FileRequest::Save);
    QVERIFY(save.confirmOverwrite);
    QCOMPARE(save.nameFilters, (QStringList{"Wave Files (*.wav)", "All Files (*)"}));
    QCOMPARE(save.defaultSuffix, QString("wav"));
    // The last choice was a.txt in the temporary folder, so "proposed.wav" is placed in that
    // folder.
    QCOMPARE(save.initialPath, dir.filePath("proposed.wav")); // a bare name starts where the last choice lay
    QVERIFY(!shell.main->AskOpenFiles(names));
    QCOMPARE(prompts.files.last().initialPath, chosen);
}

// A PDF opens like a text file (into the untouched first window) as its text; Save asks for a name,
// proposing the text file beside the source, which stays as it was.
void tst_shell::openImportsDocument()
{
    Shell shell;
    QTemporaryDir dir;
    const QString pdf = dir.filePath("paper.pdf");
    QVERIFY(ImportFixtures::writePaperPdf(pdf));
    // Read before the import, so that the comparison after Save can show that the PDF hasn't been
    // touched.
    const QByteArray source = ImportFixtures::readFile(pdf);
    frmDocument* first = shell.active();
    ScriptedPrompts& prompts = shell.prompts;
    prompts.fileAnswers << QStringList{pdf};
    shell.main->mnuFileOpen_Click();
    QCOMPARE(shell.count(), 1);
    QCOMPARE(shell.active(), first);
    QCOMPARE(first->Text(), ImportFixtures::paperPdfText());
    // The name is the source path with ".txt" added. The star is there from the start, since the
    // text isn't in a file yet.
    QCOMPARE(shell.captions(), QStringList{dir.filePath("paper.pdf.txt*")});
    QCOMPARE(shell.main->StatusText(), pdf + " opened.");

    // Cancelled, as no answer is queued. The two requests counted below are the Open and this Save
    // As.
    shell.main->mnuFileSave_Click();
    QCOMPARE(prompts.files.size(), 2);
    QCOMPARE(prompts.files.last().title, QString("Save As"));
    QCOMPARE(prompts.files.last().initialPath, dir.filePath("paper.pdf.txt"));
    QCOMPARE(ImportFixtures::readFile(pdf), source);

    // A document that cannot be read leaves the window and its text alone.
    const QString broken = writeFile(dir, "broken.epub", "not a zip");
    prompts.fileAnswers << QStringList{broken};
    // The window holds text, so this file would get a window of its own; the count below shows
    // that none remains after the failure.
    shell.main->mnuFileOpen_Click();
    QCOMPARE(prompts.messages.size(), 1);
    QCOMPARE(prompts.messages.first().title, QString("Parlavox"));
    QCOMPARE(prompts.messages.first().text, "Cannot open \"" + broken + "\":\nIt is not a zip container.");
    QCOMPARE(shell.count(), 1);
    QCOMPARE(shell.captions(), QStringList{dir.filePath("paper.pdf.txt*")});
}

void tst_shell::saveAndSaveAs()
{
    Shell shell;
    QTemporaryDir dir;
    ScriptedPrompts& prompts = shell.prompts;

    // Save As cancelled: nothing written, no status.
    shell.type("first");
    shell.main->ShowStatus("before");
    // No answer is queued, so the dialog is cancelled.
    shell.main->mnuFileSaveAs_Click();
    QCOMPARE(shell.main->StatusText(), QString("before"));
    QCOMPARE(shell.active()->windowTitle(), QString("Document 1*"));

    const QString path = dir.filePath("one.txt");
    prompts.fileAnswers << QStringList{path};
    shell.main->mnuFileSave_Click(); // never saved: runs Save As
    // The cancelled dialog above and this one.
    QCOMPARE(prompts.files.size(), 2);
    QCOMPARE(prompts.files.last().nameFilters, (QStringList{"Text Files (*.txt)", "All Files (*)"}));
    QCOMPARE(prompts.files.last().defaultSuffix, QString("txt"));
    QCOMPARE(readBytes(path), QByteArray("first"));
    QCOMPARE(shell.active()->windowTitle(), path);
    QCOMPARE(shell.main->StatusText(), path + " saved.");

    // A named document is saved without a question, changed or not.
    QFile::remove(path);
    shell.main->ShowStatus("");
    shell.main->mnuFileSave_Click();
    QCOMPARE(prompts.files.size(), 2);
    // The file was removed above, so its return shows that Save writes even when nothing has
    // changed.
    QCOMPARE(readBytes(path), QByteArray("first"));
    QCOMPARE(shell.main->StatusText(), path + " saved.");

    // A failed save reports itself and shows no success.
    const QString blocked = dir.filePath("missing/folder/x.txt");
    prompts.fileAnswers << QStringList{blocked};
    shell.type(" more");
    shell.main->ShowStatus("before");
    // The folders in this path don't exist, so the file can't be created.
    shell.main->mnuFileSaveAs_Click();
    QCOMPARE(prompts.messages.size(), 1);
    QCOMPARE(shell.main->StatusText(), QString("before"));
    // A failed Save As leaves the document under its old name, and the next Save goes there.
    QCOMPARE(shell.active()->FileName(), path);

    // No document: nothing at all.
    prompts.messageAnswers << QMessageBox::Yes;
    shell.main->mnuFileClose_Click();
    QCOMPARE(shell.count(), 0);
    shell.main->mnuFileSave_Click();
    shell.main->mnuFileSaveAs_Click();
    shell.main->mnuFileSaveAll_Click();
    // The three dialogs are the cancelled one, one.txt and the blocked path. The last three
    // commands added none.
    QCOMPARE(prompts.files.size(), 3);
}

void tst_shell::saveAllWithOneCancel()
{
    Shell shell;
    QTemporaryDir dir;
    ScriptedPrompts& prompts = shell.prompts;
    // Document 1 has a file; 2 and 3 were never saved.
    const QString named = writeFile(dir, "named.txt", "old");
    prompts.fileAnswers << QStringList{named};
    shell.main->mnuFileOpen_Click();
    // The cursor is at the start of the loaded text, so the document becomes "new old".
    shell.type("new ");
    shell.main->mnuFileNew_Click();
    shell.type("two");
    shell.main->mnuFileNew_Click();
    shell.type("three");

    const QString third = dir.filePath("third.txt");
    // Answers are taken in the order in which Save All asks, which is the order of the documents.
    // The cancel comes first, to show that it doesn't end the run.
    prompts.fileAnswers << QStringList{} << QStringList{third}; // cancel for 2, a name for 3
    // Drops the request of the Open above, so that index 0 is the first question of Save All.
    prompts.files.clear();
    shell.main->mnuFileSaveAll_Click();

    QCOMPARE(readBytes(named), QByteArray("new old"));
    // Each never-saved document is offered under its caption, in the folder last chosen.
    QCOMPARE(prompts.files.size(), 2);
    QCOMPARE(prompts.files[0].initialPath, dir.filePath("Document2"));
    QCOMPARE(prompts.files[1].initialPath, dir.filePath("Document3"));
    QCOMPARE(readBytes(third), QByteArray("three"));
    // Document 2 keeps its star after the cancel, while the documents before and after it are
    // saved.
    QCOMPARE(shell.captions(), (QStringList{named, "Document 2*", third}));
    QCOMPARE(shell.active()->windowTitle(), third);
}

void tst_shell::closeAsksTheDocument()
{
    Shell shell;
    ScriptedPrompts& prompts = shell.prompts;
    shell.type("unsaved");
    // No keeps the document open and Yes closes it with its changes lost.
    prompts.messageAnswers << QMessageBox::No;
    shell.main->mnuFileClose_Click();
    QCOMPARE(prompts.messages.size(), 1);
    QCOMPARE(shell.count(), 1);
    prompts.messageAnswers << QMessageBox::Yes;
    shell.main->mnuFileClose_Click();
    QCOMPARE(shell.count(), 0);
    shell.main->mnuFileClose_Click(); // nothing left: nothing happens
    // Two questions in total, so the third close, with no document left, asked nothing.
    QCOMPARE(prompts.messages.size(), 2);
}

void tst_shell::askSaveFileCancelKeepsName_data()
{
    QTest::addColumn<QStringList>("answer");
    QTest::newRow("cancel") << QStringList{};
    // An answer that holds one empty name is not the same as an empty answer, yet both must count
    // as a cancel.
    QTest::newRow("empty name") << QStringList{QString()};
}

void tst_shell::askSaveFileCancelKeepsName()
{
    QFETCH(QStringList, answer);
    Shell shell;
    ScriptedPrompts& prompts = shell.prompts;
    prompts.fileAnswers << answer;
    QString name = "/tmp/some folder/a b.txt";
    // The name is passed by reference and overwritten on success. After a cancel the caller still
    // relies on the old value.
    QVERIFY(!shell.main->AskSaveFile(name, "Text Files (*.txt)|*.txt|All Files (*.*)|*.*", ".txt"));
    QCOMPARE(name, QString("/tmp/some folder/a b.txt"));
    QCOMPARE(prompts.files.size(), 1);
}

void tst_shell::saveDialogsAskBeforeReplacing_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("mp3");
    QTest::addColumn<QString>("existing");
    // The last column is the caption without its blank plus the suffix of the command, so each row
    // meets an existing file under the name it would propose.
    QTest::newRow("Save As") << "mnuFileSaveAs" << false << "Document1.txt";
    QTest::newRow("Save, never saved") << "mnuFileSave" << false << "Document1.txt";
    QTest::newRow("Record Window, wave") << "mnuRecordWindow" << false << "Document1.wav";
    QTest::newRow("Record Window, MP3") << "mnuRecordWindow" << true << "Document1.mp3";
}

// A native dialog (GTK, the portal) checks the name typed before Qt adds the default suffix: it
// returns an existing Document1.txt for "Document1" without a question. The question comes then.
void tst_shell::saveDialogsAskBeforeReplacing()
{
    QFETCH(QString, command);
    QFETCH(bool, mp3);
    QFETCH(QString, existing);
    Shell shell;
    QTemporaryDir dir;
    ScriptedPrompts& prompts = shell.prompts;
    // The encoder decides the type that Record Window offers: .mp3 when it is on, .wav when it is
    // off.
    shell.main->EncoderEngine()->setEnabled(mp3);
    shell.type("new");
    const QString path = writeFile(dir, existing, "old");

    // Refused: the dialog comes again on that name; cancelled there, nothing is written.
    prompts.fileAnswers << QStringList{path};
    prompts.messageAnswers << QMessageBox::No;
    // The converted name is a temporary that lives to the end of this statement, which is long
    // enough for the lookup and the trigger.
    shell.item(command.toLatin1())->trigger();
    QCOMPARE(prompts.messages.size(), 1);
    const Prompt::MessageRequest question = prompts.messages.first();
    QCOMPARE(question.text, existing + " already exists.\nDo you want to replace it?");
    QCOMPARE(question.title, QString("Save As"));
    QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(question.defaultButton, QMessageBox::No);
    // The second dialog comes from the refusal. No answer is queued for it, so it ends the command
    // as a cancel.
    QCOMPARE(prompts.files.size(), 2);
    QCOMPARE(prompts.files.last().initialPath, path);
    QCOMPARE(readBytes(path), QByteArray("old"));
    if (mp3)
        QVERIFY(!QFile::exists(dir.filePath("Document1.wav"))); // nothing recorded either

    // A name that does not exist yet is taken without a question.
    if (command.startsWith("mnuFile")) {
        const QString fresh = dir.filePath("fresh.txt");
        prompts.fileAnswers << QStringList{fresh};
        // Save As is used for both File rows here and below.
        shell.item("mnuFileSaveAs")->trigger();
        QCOMPARE(prompts.messages.size(), 1);
        QCOMPARE(readBytes(fresh), QByteArray("new"));

        // Yes replaces the existing file.
        prompts.fileAnswers << QStringList{path};
        prompts.messageAnswers << QMessageBox::Yes;
        // The document is now called fresh.txt, so plain Save would write there without a dialog
        // and never meet the existing file.
        shell.item("mnuFileSaveAs")->trigger();
        QCOMPARE(prompts.messages.size(), 2);
        QCOMPARE(readBytes(path), QByteArray("new"));
    }
}

// Qt's own dialog, driven as the user drives it: Enter on the proposed "Document1" beside an existing
// Document1.txt asks once, No leaves the file and shows the dialog again, Yes replaces it.
void tst_shell::realSaveDialogAsksForTheFinalName()
{
    Shell shell;
    QTemporaryDir dir;
    const QString path = writeFile(dir, "Document1.txt", "old");
    shell.type("new");
    QString sName = dir.filePath("Document1");
    // Without an answerer the program shows its real dialogs, which the script then answers.
    Prompt::setAnswerer(nullptr);
    // A failed QVERIFY returns from the function at once, so the answerer is restored by a guard.
    // Declared after shell, the guard runs while the prompts still exist.
    const auto restore = qScopeGuard([&shell] { Prompt::setAnswerer(&shell.prompts); });
    // Makes a step for a message box. It returns false for another kind of window, so the script
    // goes on waiting, and it stores the text before the click closes the box.
    auto answer = [](QMessageBox::StandardButton button, QString* pText) {
        return [button, pText](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box)
                return false;
            *pText = box->text();
            box->button(button)->click();
            return true;
        };
    };
    // Makes a step for the file dialog. "fileNameEdit" is the object name of the name field in
    // Qt's own dialog; without that child the step doesn't accept the window.
    auto enter = [](QString* pTyped) {
        return [pTyped](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            auto* edit = dialog ? dialog->findChild<QLineEdit*>("fileNameEdit") : nullptr;
            if (!edit)
                return false;
            *pTyped = edit->text();
            QTest::keyClick(edit, Qt::Key_Return);
            return true;
        };
    };
    auto cancel = [](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (dialog)
            dialog->reject();
        return dialog != nullptr;
    };

    QString typed, question;
    {
        // The expected order: Enter on the name, No to the question, then Cancel on the dialog
        // that comes up again.
        ModalScript script({enter(&typed), answer(QMessageBox::No, &question), cancel});
        // A copy, since AskSaveFile overwrites its argument on success and the second round needs
        // the same start.
        QString sChosen = sName;
        QVERIFY(!shell.main->AskSaveFile(sChosen, "Text Files (*.txt)|*.txt|All Files (*.*)|*.*", ".txt"));
        QVERIFY(script.done());
    }
    // The field shows the bare name, as the dialog displays the folder separately.
    QCOMPARE(typed, QString("Document1"));
    // The question names the file with its suffix, although the field held "Document1".
    QCOMPARE(question, QString("Document1.txt already exists.\nDo you want to replace it?"));
    QCOMPARE(readBytes(path), QByteArray("old"));

    {
        // No third step: after Yes the dialog must not come back. If it did, nothing would answer
        // it until the deadline, and the call would fail.
        ModalScript script({enter(&typed), answer(QMessageBox::Yes, &question)});
        QString sChosen = sName;
        QVERIFY(shell.main->AskSaveFile(sChosen, "Text Files (*.txt)|*.txt|All Files (*.*)|*.*", ".txt"));
        QVERIFY(script.done());
        QCOMPARE(sChosen, path);
    }
}

void tst_shell::replaceExtension_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("expected");
    // The last dot after the last slash starts the extension, and what follows it is replaced.
    // With no such dot, a dot and the extension are added.
    QTest::newRow("replaced") << "/home/u/Texts/report.txt" << "wav" << "/home/u/Texts/report.wav";
    // The only dot lies before the last slash, so it belongs to the folder and ".wav" is added to
    // "report".
    QTest::newRow("dot in folder") << "/home/u/my.texts/report" << "wav" << "/home/u/my.texts/report.wav";
    QTest::newRow("ends in dot") << "/home/u/report." << "wav" << "/home/u/report.wav";
    QTest::newRow("no dot") << "Document12" << "wav" << "Document12.wav";
    // An empty name stays empty and doesn't become ".wav".
    QTest::newRow("empty") << "" << "wav" << "";
    QTest::newRow("last dot counts") << "a.tar.gz" << "mp3" << "a.tar.mp3";
    // There is no slash here, so the whole text is one file name. Its last dot is the one in
    // "my.texts", and everything after that dot is replaced.
    QTest::newRow("backslash is a letter") << "C:\\my.texts\\report" << "wav" << "C:\\my.wav";
    // A dot at the start of the name counts as well, so "notes" is taken for the extension.
    QTest::newRow("hidden file") << "/home/u/.notes" << "wav" << "/home/u/.wav";
    QTest::newRow("dot folder, plain file") << "/home/u/.config/notes" << "mp3" << "/home/u/.config/notes.mp3";
    // Nothing follows the last slash, so the extension is added to an empty file name.
    QTest::newRow("trailing slash") << "/home/u.v/" << "wav" << "/home/u.v/.wav";
    // The dot stays even when there is nothing to put after it.
    QTest::newRow("empty extension") << "a.txt" << "" << "a.";
}

void tst_shell::replaceExtension()
{
    QFETCH(QString, name);
    QFETCH(QString, extension);
    QFETCH(QString, expected);
    // Called on the class, so no window is needed.
    QCOMPARE(frmParlavox::ReplaceExtension(name, extension), expected);
}

void tst_shell::viewToggles()
{
    Shell shell;
    QAction* toolbar = shell.item("mnuViewToolbar");
    QAction* status = shell.item("mnuViewStatusBar");
    QVERIFY(toolbar->isCheckable() && toolbar->isChecked());
    QVERIFY(status->isCheckable() && status->isChecked());
    QVERIFY(shell.main->ToolBar()->isVisible());

    // trigger flips the check mark, and the toolbar has to follow it.
    toolbar->trigger();
    QVERIFY(!toolbar->isChecked());
    QVERIFY(!shell.main->ToolBar()->isVisible());
    status->trigger();
    QVERIFY(!status->isChecked());
    QVERIFY(!shell.main->statusBar()->isVisible());
    toolbar->trigger();
    status->trigger();
    QVERIFY(toolbar->isChecked() && shell.main->ToolBar()->isVisible());
    QVERIFY(status->isChecked() && shell.main->statusBar()->isVisible());

    // Not stored: a new run shows both again.
    toolbar->trigger();
    status->trigger();
    shell.main->close();
    // The new window uses the same settings folder, so a stored choice would be read back here. It
    // is made before the old one is destroyed, because the right side of the assignment is
    // evaluated first.
    shell.main = makeMainWindow();
    shell.main->show();
    QVERIFY(shell.item("mnuViewToolbar")->isChecked() && shell.main->ToolBar()->isVisible());
    QVERIFY(shell.item("mnuViewStatusBar")->isChecked() && shell.main->statusBar()->isVisible());
}

void tst_shell::windowList()
{
    Shell shell;
    shell.main->mnuFileNew_Click();
    shell.main->mnuFileNew_Click();
    // An ampersand in a caption must be doubled in the menu, or it would mark the next character
    // as the access key.
    shell.active()->setWindowTitle("Tom & Jerry");
    QMenu* menu = shell.menu("mnuWindow");

    // Rebuilds the window list as an opening of the menu would and returns what follows the four
    // fixed entries, with "-" for a separator and "[x]" for a check mark.
    const auto listed = [&] {
        emit menu->aboutToShow();
        QStringList entries;
        const auto actions = menu->actions();
        for (int i = 4; i < actions.size(); ++i) {
            if (actions[i]->isSeparator())
                entries << "-";
            else
                entries << actions[i]->text() + (actions[i]->isChecked() ? "[x]" : "");
        }
        return entries;
    };
    QCOMPARE(listed(), (QStringList{"-", "&1 Document 1", "&2 Document 2", "&3 Tom && Jerry[x]"}));

    // Choosing an entry activates its window; the list follows.
    const auto documents = shell.main->ActiveDocuments();
    // Index 4 is the separator, so the first document is at 5 and the second at 6.
    menu->actions().at(5)->trigger();
    QCOMPARE(shell.active(), documents[0]);
    QCOMPARE(listed(), (QStringList{"-", "&1 Document 1[x]", "&2 Document 2", "&3 Tom && Jerry"}));

    // The digit typed in the open menu chooses its window.
    menu->popup(shell.main->mapToGlobal(QPoint(0, 0)));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    // "&3" makes the digit the access key of the entry, and an open menu takes it without Alt.
    QTest::keyClick(menu, Qt::Key_3);
    QCOMPARE(shell.active(), documents[2]);
    QVERIFY(!menu->isVisible());
    // Back to the first document, so that choosing the second one below is a real change.
    menu->actions().at(5)->trigger();

    // A minimized window comes back when chosen.
    documents[1]->showMinimized();
    // Called for the rebuild alone; the result isn't needed.
    listed();
    menu->actions().at(6)->trigger();
    QCOMPARE(shell.active(), documents[1]);
    QVERIFY(!documents[1]->isMinimized());

    // Only the first nine carry access keys; the number still shows after them.
    for (int i = 4; i <= 11; ++i)
        shell.main->mnuFileNew_Click();
    const QStringList entries = listed();
    // One separator and eleven documents. With the separator at index 0, the index of an entry
    // equals its number.
    QCOMPARE(entries.size(), 12);
    QCOMPARE(entries.at(9), QString("&9 Document 9"));
    QCOMPARE(entries.at(10), QString("10 Document 10"));
    QCOMPARE(entries.at(11), QString("11 Document 11[x]"));

    for (frmDocument* document : shell.main->ActiveDocuments())
        document->close();
    // The separator goes along with the last document, so the menu ends with its four fixed
    // entries.
    QCOMPARE(listed(), QStringList{});
    QCOMPARE(menu->actions().size(), 4);
}

void tst_shell::tiling()
{
    Shell shell;
    shell.main->resize(800, 600);
    shell.main->mnuFileNew_Click();
    shell.main->mnuFileNew_Click();
    // Lets the resize and the new windows take effect, since the area read below must be the final
    // one.
    QCoreApplication::processEvents();
    const auto documents = shell.main->ActiveDocuments();
    const QRect area = shell.main->MdiArea()->viewport()->rect();

    // Tile Horizontal: one above another, full width, together the whole height.
    shell.item("mnuWindowTileHorizontal")->trigger();
    // Runs down the area: each tile must begin exactly where the one above ended, so a gap or an
    // overlap shows at once.
    int y = area.top();
    for (const frmDocument* document : documents) {
        QVERIFY(!document->isMaximized());
        QCOMPARE(document->geometry().left(), area.left());
        QCOMPARE(document->width(), area.width());
        QCOMPARE(document->y(), y);
        y += document->height();
    }
    // QRect::bottom is top + height - 1, hence the 1. The tiles must fill the area to the last
    // pixel even if the height doesn't divide by three: at 500 pixels, bottom is 499 and the
    // heights must add up to 500.
    QCOMPARE(y, area.bottom() + 1);

    // Tile Vertical: side by side, full height.
    shell.item("mnuWindowTileVertical")->trigger();
    int x = area.left();
    for (const frmDocument* document : documents) {
        QCOMPARE(document->y(), area.top());
        QCOMPARE(document->height(), area.height());
        QCOMPARE(document->x(), x);
        x += document->width();
    }
    // The same sum across the width, as right is also the last pixel inside.
    QCOMPARE(x, area.right() + 1);

    shell.item("mnuWindowCascade")->trigger();
    QVERIFY(documents[0]->pos() != documents[1]->pos());
    QVERIFY(documents[1]->pos() != documents[2]->pos());
}

void tst_shell::tinyTilesStayResponsive_data()
{
    QTest::addColumn<int>("documents");
    QTest::addColumn<bool>("vertical");
    QTest::newRow("9, tile vertical") << 9 << true;
    QTest::newRow("9, tile horizontal") << 9 << false;
    QTest::newRow("20, tile vertical") << 20 << true;
    QTest::newRow("20, tile horizontal") << 20 << false;
}

// Tiles a few dozen pixels wide (or high) in the default-size window: every command after the
// tiling must still return.
void tst_shell::tinyTilesStayResponsive()
{
    QFETCH(int, documents);
    QFETCH(bool, vertical);
    Shell shell; // at the default size of a first start
    // Starts from the current count because the window opens with one document of its own.
    for (int i = shell.count(); i < documents; ++i)
        shell.main->mnuFileNew_Click();
    for (frmDocument* document : shell.main->ActiveDocuments())
        document->editor()->setPlainText(QStringLiteral("One line of text in each document."));
    QCOMPARE(shell.count(), documents);

    // Runs one command under a limit of 20 seconds of its own, named after the step. The watchdog
    // lives until the end of the lambda, so the event processing after the command is covered too.
    const auto step = [&](const char* sWhat, const std::function<void()>& action) {
        const Watchdog watchdog(QString::fromLatin1(sWhat), std::chrono::seconds(20));
        action();
        // The posted events (layouts, scroll bars) run as they would after the command.
        QTest::qWait(50);
    };
    step(vertical ? "Tile Vertical" : "Tile Horizontal",
         [&] { shell.item(vertical ? "mnuWindowTileVertical" : "mnuWindowTileHorizontal")->trigger(); });
    const QRect area = shell.main->MdiArea()->viewport()->rect();
    const frmDocument* first = shell.main->ActiveDocuments().first();
    // Makes sure that the tiles really got tiny. In an area 800 wide, 9 equal tiles are about 88
    // each and must stay below 800 / 8 = 100; if windows refused to shrink, the steps below would
    // test nothing special.
    QVERIFY2(vertical ? first->width() < area.width() / (documents - 1)
                      : first->height() < area.height() / (documents - 1),
             "the tiles are as small as the test means them to be");

    // A new window on top of tiny tiles is a case of its own, and it adds one document to the
    // tiling that follows.
    step("File New", [&] { shell.item("mnuFileNew")->trigger(); });
    QCOMPARE(shell.count(), documents + 1);
    step("Tile again", [&] {
        shell.item(vertical ? "mnuWindowTileVertical" : "mnuWindowTileHorizontal")->trigger();
    });
    step("typing", [&] { QTest::keyClicks(shell.active()->editor(), QStringLiteral("typed words")); });
    QVERIFY(shell.active()->Text().contains(QStringLiteral("typed words")));
    // Speech is started and stopped within one step, so nothing is left speaking when the test
    // ends.
    step("Speak Window", [&] {
        shell.item("mnuSpeakWindow")->trigger();
        shell.item("mnuStopSpeaking")->trigger();
    });
}

void tst_shell::arrangeIcons()
{
    Shell shell;
    shell.main->resize(800, 600);
    shell.main->mnuFileNew_Click();
    shell.main->mnuFileNew_Click();
    QCoreApplication::processEvents();
    const auto documents = shell.main->ActiveDocuments();
    shell.main->mnuWindowCascade_Click(); // from normal windows, as the user minimizes them
    documents[0]->showMinimized();
    documents[2]->showMinimized();
    QVERIFY(documents[0]->isMinimized() && documents[2]->isMinimized());
    // Scatter the icons, then line them up again.
    documents[0]->move(300, 40);
    documents[2]->move(10, 90);
    shell.item("mnuWindowArrangeIcons")->trigger();
    const QRect area = shell.main->MdiArea()->viewport()->rect();
    // The order is that of the documents, not of the places they were moved to: document 0 lay at
    // x 300 and document 2 at x 10, yet document 0 comes first at the left.
    QCOMPARE(documents[0]->geometry().bottomLeft(), QPoint(area.left(), area.bottom()));
    QCOMPARE(documents[2]->geometry().bottom(), area.bottom());
    // right is the last pixel inside, so the next icon starts one further on, with no gap.
    QCOMPARE(documents[2]->x(), documents[0]->geometry().right() + 1);
    QVERIFY(!documents[1]->isMinimized());

    // Tiling leaves the icons' row free.
    shell.item("mnuWindowTileHorizontal")->trigger();
    // Document 1 is the only one not minimized, so it is the only tile, and it ends above the
    // icons.
    QVERIFY(documents[1]->geometry().bottom() < documents[0]->y());
}

void tst_shell::helpContents()
{
    Shell shell;
    const QString help = App::DataFile("Parlavox.html");
    if (help.isEmpty())
        QSKIP("The help file is not beside the test program (build the parlavox target).");
    // Has to exist before the command runs, or the desktop would open the help in a real browser.
    UrlCatcher catcher;
    shell.main->mnuHelpContents_Click();
    QCOMPARE(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(help)});
    // The help names what the menus and the toolbar offer.
    const QString text = QString::fromUtf8(readBytes(help));
    // Words from menus, options and the settings file; renaming one in the program means changing
    // the help too.
    for (const char* word : {"Save All", "Record All", "Arrange Icons", "Parlavox.conf", "Speak Selected",
                             "Rotate Voices for Record All", "Keep original WAV file"})
        QVERIFY2(text.contains(word), word);
}

void tst_shell::helpFileMissingDoesNothing()
{
    Shell shell;
    // Lives to the end of the test and then puts the file back, also when a check fails or the
    // test is skipped.
    HelpFileAside aside;
    if (!App::DataFile("Parlavox.html").isEmpty())
        QSKIP("A help file is installed on this machine.");
    UrlCatcher catcher;
    // A message box or other window left behind by the command would make this list differ.
    const auto before = QApplication::topLevelWidgets();
    shell.main->ShowStatus("before");
    QVERIFY(QTest::qWaitForWindowActive(shell.main.get()));
    // The key and the direct call are both tried, since the command must stay quiet on either way
    // in.
    QTest::keyClick(shell.main.get(), Qt::Key_F1);
    shell.main->mnuHelpContents_Click();
    QVERIFY(catcher.urls.isEmpty());
    QCOMPARE(QApplication::topLevelWidgets(), before);
    QCOMPARE(shell.main->StatusText(), QString("before"));
}

void tst_shell::splash()
{
    Shell shell;
    // The pointer turns null when the splash is deleted, which tells deletion apart from mere
    // hiding.
    QPointer<frmSplash> splash = new frmSplash(shell.main.get());
    splash->show();
    QVERIFY(QTest::qWaitForWindowExposed(splash));
    auto* name = splash->findChild<QLabel*>("lblProductName");
    auto* logo = splash->findChild<QLabel*>("imgLogo");
    QVERIFY(name && logo);
    QCOMPARE(name->text(), QString("Parlavox"));
    QVERIFY(name->font().bold());
    QCOMPARE(name->font().pointSize(), 32);
    QCOMPARE(splash->palette().color(QPalette::Window), QColor(Qt::black));
    QCOMPARE(name->palette().color(QPalette::WindowText), QColor(Qt::yellow));
    QVERIFY(splash->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(!logo->pixmap().isNull());
    QVERIFY(!splash->windowIcon().isNull());
    QVERIFY(!splash->isModal());
    // Two pixels of slack, across and down together, because centring windows of odd and even
    // sizes involves rounding.
    QVERIFY((splash->frameGeometry().center() - shell.main->frameGeometry().center()).manhattanLength() <= 2);
    auto* timer = splash->findChild<QTimer*>("tmrSplash");
    QVERIFY(timer && timer->isActive() && timer->isSingleShot());
    QCOMPARE(timer->interval(), 2000);

    // A click elsewhere does nothing; a click on the name or the logo, or a key, closes it.
    for (const QPoint where : {QPoint(2, 2), QPoint(2, logo->geometry().bottom() + 4)}) {
        // Confirms that the point is bare background; a label there would turn this into the other
        // case.
        QVERIFY(!splash->childAt(where));
        QTest::mouseClick(splash, Qt::LeftButton, {}, where);
        // Lets a deletion that the click might have asked for happen now, so that the check after
        // it means something.
        flushDeletes();
        QVERIFY(splash);
    }
    QTest::mouseClick(name, Qt::LeftButton);
    flushDeletes();
    QVERIFY(!splash);

    // Closing has deleted the last splash, so each way of closing needs a new one.
    splash = new frmSplash(shell.main.get());
    splash->show();
    QTest::mouseClick(splash->findChild<QLabel*>("imgLogo"), Qt::LeftButton);
    flushDeletes();
    QVERIFY(!splash);

    splash = new frmSplash(shell.main.get());
    splash->show();
    // The letter A has no special meaning in a window, so it stands for keys in general.
    QTest::keyClick(splash, Qt::Key_A);
    flushDeletes();
    QVERIFY(!splash);
}

void tst_shell::splashClosesOnItsOwn()
{
    Shell shell;
    QPointer<frmSplash> splash = new frmSplash(shell.main.get());
    splash->show();
    // The main window works while it shows.
    shell.main->mnuFileNew_Click();
    QCOMPARE(shell.count(), 2);
    // Waiting keeps the event loop running, which the splash timer needs. The splash normally goes
    // after its 2 seconds; 20 is the limit for a slow machine.
    QTRY_VERIFY_WITH_TIMEOUT(splash.isNull(), 20000);
}

void tst_shell::aboutBox()
{
    // The box is tested without a main window, so it needs a settings folder of its own.
    ScopedConfigHome home;
    // A new box for each key. It is on the stack, so closing must only hide it: it is asked for
    // its visibility afterwards and destroyed at the end of the round.
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        frmAbout about;
        about.show();
        QVERIFY(QTest::qWaitForWindowActive(&about));
        QCOMPARE(about.windowTitle(), QString("About Parlavox"));
        QCOMPARE(about.findChild<QLabel*>("lblVersion")->text(), QString("Version 1.2.54"));
        QCOMPARE(about.findChild<QLabel*>("lblTitle")->text(), QString("Parlavox"));
        QCOMPARE(about.findChild<QLabel*>("lblCopyright")->text(), App::LegalCopyright());
        QLabel* maker = about.findChild<QLabel*>("lblOstrandel0");
        QCOMPARE(maker->text(), QString("Ostrandel"));
        QVERIFY(maker->font().bold() && maker->font().underline());
        QVERIFY(about.findChild<QLabel*>("lblOstrandel1")->text().contains('@'));
        QVERIFY(about.findChild<QLabel*>("lblOstrandel2")->text().startsWith("https://"));
        QVERIFY(!about.findChild<QLabel*>("picIcon")->pixmap().isNull());
        QVERIFY(!about.windowIcon().isNull());
        QVERIFY(about.isModal());
        // The default button is what Return and Enter press from within the dialog.
        QVERIFY(about.findChild<QPushButton*>("cmdOK")->isDefault());
        QTest::keyClick(&about, key);
        QVERIFY2(!about.isVisible(), qPrintable(QKeySequence(key).toString()));
    }
}

void tst_shell::aboutCommandIsModal()
{
    Shell shell;
    QString title;
    // Both flags start with the value the test rejects, so the checks fail if the callback never
    // finds the box.
    bool bOwned = true;
    bool bModal = false;
    // Queued before the command, it runs inside the event loop of the modal box, the only time at
    // which the box can be looked at and closed.
    QTimer::singleShot(0, [&] {
        const auto windows = QApplication::topLevelWidgets();
        for (QWidget* window : windows) {
            // Other top-level windows, the main window among them, give null here and are passed
            // over.
            auto* about = qobject_cast<frmAbout*>(window);
            if (!about || !about->isVisible())
                continue;
            title = about->windowTitle();
            bOwned = about->parentWidget() != nullptr;
            // Read before the click, since the box is no longer the active modal window once it
            // has closed.
            bModal = QApplication::activeModalWidget() == about;
            // Ends the event loop of the box. Without this click the trigger below wouldn't
            // return.
            QTest::mouseClick(about->findChild<QPushButton*>("cmdOK"), Qt::LeftButton);
        }
    });
    shell.item("mnuHelpAbout")->trigger(); // waits until the box has closed
    QCOMPARE(title, QString("About Parlavox"));
    QVERIFY(bModal);
    QVERIFY(!bOwned);
    QVERIFY(!QApplication::activeModalWidget());
}

// Creates the application object and runs the tests. The moc output included below is needed
// because classes with Q_OBJECT, tst_shell and UrlCatcher, are defined in a source file and not in
// a header.
QTEST_MAIN(tst_shell)
#include "tst_shell.moc"
