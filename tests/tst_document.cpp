/*
 * Drives document windows through QtTest with real files, keys, wheel events and the clipboard,
 * and compares text, caption, modified state, bytes on disk and the prompts that came up. Each
 * case runs between init() and cleanup(), which build and tear down a config scope, scripted
 * prompts, a temporary folder and a frame area. newWindow() then puts a document into that area
 * and keeps it in m_pDoc, which type() writes to, so newWindow() has to come first. Failure cases
 * give the window content, make a load or save fail, and check that nothing was lost. Some need
 * the system's help: file size limits, a child process under another user, or a small mounted
 * disk.
 */
#include "ImportFixtures.h"
#include "TestSupport.h"
#include "Watchdog.h"
#include "Twips.h"
#include "DocumentLoad.h"
#include "TextUnits.h"
#include "frmDocument.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <limits>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Opening with WriteOnly truncates, so a test can call this repeatedly for one path and each call
// replaces the content. An empty array counts as success, since 0 bytes written equal a size of 0,
// and leaves an empty file that a test can then resize.
bool writeBytes(const QString& sPath, const QByteArray& bytes)
{
    QFile file(sPath);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Keeps the file size limit of this process low while it lives: writes beyond it fail as on a
// full disk, for root as well.
class ScopedFileSizeLimit
{
public:
    // The signal is ignored before the limit drops, because the default action of SIGXFSZ ends the
    // process; ignored, the write returns an error that the code under test can handle. Only the
    // soft limit is lowered: the hard limit stays, so an ordinary user may raise the soft one
    // again in the destructor.
    explicit ScopedFileSizeLimit(rlim_t iBytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = iBytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~ScopedFileSizeLimit()
    {
        // The limit goes back up before the handler does; the other way round, a write in between
        // could still hit the limit and end the process.
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    // Holds both the soft and the hard limit as found, so that restoring puts back exactly the
    // former pair.
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

} // namespace

// QtTest runs the private slots in the order of their declaration, with init() and cleanup()
// around each test and each data row. A slot ending in _data is no test of its own: it fills the
// table from which the test of the same name fetches its row.
class tst_Document : public QObject
{
    Q_OBJECT

private slots:
    void fillKeepsEveryCharacter();
    void init();
    void cleanup();

    void newDocument();
    void firstChangeMarksCaptionOnce();
    void captionMarkIsLiteral();
    void clearDocumentResetsButKeepsCaption();
    void defaultFileName_data();
    void defaultFileName();
    void saveSetsCaptionAndNames();
    void loadLeavesDocumentUnmodified();

    void highlightWord_data();
    void highlightWord();
    void highlightWordKeepsWordVisibleAndMarked();
    void userScrollLetsTheHighlightGo_data();
    void userScrollLetsTheHighlightGo();
    void highlightReadableInEveryTheme_data();
    void highlightReadableInEveryTheme();
    void ctrlWheelAsksForZoom();
    void textUnits_data();
    void textUnits();

    void ctrlCopyAndCut();
    void ctrlPasteInsertsPlainTextOnly();
    void ctrlPasteWithoutTextDeletesSelection();
    void ctrlUndo();
    void otherModifiersAreLeftToTheEditor();
    void ctrlKeysWinOverShortcuts();
    void canPaste();

    void closeUnmodifiedAsksNothing();
    void closeModifiedAsks_data();
    void closeModifiedAsks();
    void unloadDoesNotAsk();

    void resizeLayout();
    void tinyWindowSettles();
    void linesAreWrappedAgainOnlyForANewWidth();

    void roundTrip_data();
    void roundTrip();
    void mixedLineEndings_data();
    void mixedLineEndings();
    void newDocumentSavesUtf8Lf();
    void editedFileKeepsItsFormat();
    void legacyFileTakesUnknownCharacters();
    void refusesNulBytes_data();
    void refusesNulBytes();
    void refusesCharactersTheEditorBreaks_data();
    void refusesCharactersTheEditorBreaks();
    void refusesFilesOverTheLimit();
    void binaryIsKnownFromTheHead();
    void largeFileReportsProgress();
    void unreadableFile_data();
    void unreadableFile();
    void failedSave_data();
    void failedSave();
    void failedSaveKeepsOldFile();
    void writableFileInReadOnlyFolder();
    void fullDiskSaysSo_data();
    void fullDiskSaysSo();

    void importedDocumentIsUnsavedText();
    void failedImportChangesNothing_data();
    void failedImportChangesNothing();

private:
    frmDocument* newWindow(const QString& sCaption = QStringLiteral("Document 3"));
    void type(const QString& sText);
    QString path(const QString& sName) const { return m_pDir->filePath(sName); }

    // These four are made in init() and deleted in cleanup() in the reverse order, so the config
    // scope and the prompts outlast the windows that may use them. They are pointers because every
    // test needs fresh ones, while one tst_Document object serves the whole run.
    ScopedConfigHome* m_pConfig = nullptr;
    ScriptedPrompts* m_pPrompts = nullptr; // no real message box may ever wait for a person here
    QTemporaryDir* m_pDir = nullptr;
    QMdiArea* m_pArea = nullptr;
    // The window deletes itself on closing, so a plain pointer would dangle. The QPointer turns
    // null at that moment, which lets cleanup() know whether there is still a window to unload and
    // lets tests check that it is gone.
    QPointer<frmDocument> m_pDoc;
};

// Runs before each test and each data row. A failing QVERIFY here marks the test as failed and its
// body is not run, so the tests may rely on the folder being there.
void tst_Document::init()
{
    m_pConfig = new ScopedConfigHome;
    m_pPrompts = new ScriptedPrompts;
    m_pDir = new QTemporaryDir;
    QVERIFY(m_pDir->isValid());
    m_pArea = new QMdiArea;
    m_pArea->resize(800, 600);
    // Child windows count as visible only inside a shown parent; the checks of isVisible(), of the
    // layout and of the scroll bars depend on this.
    m_pArea->show();
    // The clipboard belongs to the whole process, so what one test copied would otherwise be there
    // for the next one to paste.
    QGuiApplication::clipboard()->clear();
}

void tst_Document::cleanup()
{
    // m_pDoc is still set when the test left its window open. Unload() closes without the question
    // about unsaved text, so no scripted answer has to be at hand for it.
    if (m_pDoc)
        m_pDoc->Unload();
    // A closed window may still wait for its deferred deletion. As a child of the area it goes
    // with the area here, before the prompts and the config scope are taken away.
    delete m_pArea;
    m_pArea = nullptr;
    delete m_pDir;
    m_pDir = nullptr;
    delete m_pPrompts;
    m_pPrompts = nullptr;
    delete m_pConfig;
    m_pConfig = nullptr;
}

// A window as File New makes it: added to the frame, captioned, shown maximized.
frmDocument* tst_Document::newWindow(const QString& sCaption)
{
    // The area becomes the owner through addSubWindow(), so tests do not delete the returned
    // pointer. It stays valid until the window has been closed and its deferred deletion has run;
    // a test that closes the window asks m_pDoc first.
    m_pDoc = new frmDocument;
    m_pArea->addSubWindow(m_pDoc);
    m_pDoc->setWindowTitle(sCaption);
    m_pDoc->showMaximized();
    m_pDoc->editor()->setFocus();
    return m_pDoc;
}

void tst_Document::type(const QString& sText)
{
    // The keys go straight to the editor and enter at the caret or replace the selection. After
    // LoadFile() the caret stands at the start, so typing "!" into a loaded "good" gives "!good".
    QTest::keyClicks(m_pDoc->editor(), sText);
}

void tst_Document::newDocument()
{
    // This one never joins the area and so has no owner: the test deletes it itself. It shows the
    // caption that a window has before the frame gives it one.
    auto* fresh = new frmDocument;
    QCOMPARE(fresh->windowTitle(), QStringLiteral("Document"));
    QVERIFY(fresh->testAttribute(Qt::WA_DeleteOnClose));
    delete fresh;

    frmDocument* doc = newWindow();
    QCOMPARE(doc->IsModified(), false);
    QCOMPARE(doc->FileName(), QString());
    // IsEmpty() answers false while the text is empty and true as soon as it holds something;
    // firstChangeMarksCaptionOnce() checks both directions. Callers have to read it that way
    // round.
    QCOMPARE(doc->IsEmpty(), false);
    QCOMPARE(doc->Text(), QString());
    // The proposed name is the caption without its blanks, so "Document 3" becomes "Document3".
    // While the document has no file, SafeFileName() gives the same.
    QCOMPARE(doc->DefaultFileName(), QStringLiteral("Document3"));
    QCOMPARE(doc->SafeFileName(), QStringLiteral("Document3"));
    QCOMPARE(doc->CanCut(), false);
    QCOMPARE(doc->CanUndo(), false);
    QCOMPARE(doc->SelectedText(), QString());
}

void tst_Document::firstChangeMarksCaptionOnce()
{
    frmDocument* doc = newWindow();
    type(QStringLiteral("H"));
    // The star is added when the document turns from unmodified to modified. The four keys that
    // follow find it modified already and add none, so the caption ends in one star and not in
    // five.
    QCOMPARE(doc->windowTitle(), QStringLiteral("Document 3*"));
    QCOMPARE(doc->IsModified(), true);
    QCOMPARE(doc->IsEmpty(), true);
    type(QStringLiteral("ello"));
    QCOMPARE(doc->windowTitle(), QStringLiteral("Document 3*"));
    QCOMPARE(doc->Text(), QStringLiteral("Hello"));

    // Emptying the text again is a change like any other.
    doc->HighlightWord(0, 5);
    QTest::keyClick(doc->editor(), Qt::Key_Backspace);
    QCOMPARE(doc->Text(), QString());
    QCOMPARE(doc->windowTitle(), QStringLiteral("Document 3*"));
    QCOMPARE(doc->IsModified(), true);
    QCOMPARE(doc->IsEmpty(), false);
}

void tst_Document::captionMarkIsLiteral()
{
    // Qt would read "[*]" as its own modified placeholder; here it is the caption's text.
    frmDocument* doc = newWindow(QStringLiteral("/tmp/[*] notes.txt"));
    type(QStringLiteral("x"));
    QCOMPARE(doc->windowTitle(), QStringLiteral("/tmp/[*] notes.txt*"));
    // The star is plain text at the end of the caption, and Qt's own modified flag stays unset.
    // With the flag in use, Qt would show or drop the "[*]" inside this file name depending on the
    // state.
    QCOMPARE(doc->isWindowModified(), false);
}

void tst_Document::clearDocumentResetsButKeepsCaption()
{
    frmDocument* doc = newWindow();
    const QString sFile = path(QStringLiteral("a.txt"));
    // Saving first gives the caption a real path, which makes it visible below that clearing
    // forgets the file name but leaves the caption alone.
    QVERIFY(doc->SaveFile(sFile));
    type(QStringLiteral("text"));
    QCOMPARE(doc->windowTitle(), sFile + u'*');

    doc->ClearDocument();
    QCOMPARE(doc->Text(), QString());
    QCOMPARE(doc->FileName(), QString());
    QCOMPARE(doc->IsModified(), false);
    QCOMPARE(doc->CanUndo(), false);
    // The star stays in the caption although IsModified() is now false, so the caption alone does
    // not tell whether the document is modified.
    QCOMPARE(doc->windowTitle(), sFile + u'*');

    // The next change marks it again, on top of whatever the caption holds.
    type(QStringLiteral("y"));
    // The modified flag was reset, so this is a first change again and another star is appended
    // without a look at the one already there.
    QCOMPARE(doc->windowTitle(), sFile + QStringLiteral("**"));
    QCOMPARE(doc->IsModified(), true);
}

void tst_Document::defaultFileName_data()
{
    // The rows pin down the steps: blanks are trimmed from both ends, one star at the end is
    // dropped, then the remaining blanks go. Thus "  a b *  " becomes "a b *", then "a b ", then
    // "ab". Of two stars one stays, a star in the middle is kept, and tabs do not count as blanks.
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("expected");
    QTest::newRow("new") << "Document 12"
                         << "Document12";
    QTest::newRow("new, changed") << "Document 12*"
                                  << "Document12";
    QTest::newRow("path with blank, changed") << "C:\\My Files\\notes.txt*"
                                              << "C:\\MyFiles\\notes.txt";
    QTest::newRow("two marks") << "A**"
                               << "A*";
    QTest::newRow("blanks only") << "    "
                                 << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("mark only") << "*"
                               << "";
    QTest::newRow("trimmed before the mark") << "  a b *  "
                                             << "ab";
    QTest::newRow("mark not last") << "a*b"
                                   << "a*b";
    QTest::newRow("tabs stay") << "\ta b\t"
                               << "\tab\t";
    QTest::newRow("blanks around a mark") << " x * "
                                          << "x";
}

void tst_Document::defaultFileName()
{
    QFETCH(QString, caption);
    QFETCH(QString, expected);
    frmDocument* doc = newWindow(caption);
    QCOMPARE(doc->DefaultFileName(), expected);
    // No file has been saved or loaded here, so both names come from the caption. Once there is a
    // file they part: see saveSetsCaptionAndNames().
    QCOMPARE(doc->SafeFileName(), expected);
}

void tst_Document::saveSetsCaptionAndNames()
{
    frmDocument* doc = newWindow();
    type(QStringLiteral("one"));
    const QString sFile = path(QStringLiteral("a b.txt"));
    QVERIFY(doc->SaveFile(sFile));
    QCOMPARE(doc->windowTitle(), sFile);
    QCOMPARE(doc->FileName(), sFile);
    QCOMPARE(doc->IsModified(), false);
    // With a file behind it, SafeFileName() gives the exact path and keeps the blank in "a b.txt".
    // DefaultFileName() still works from the caption and strips blanks from the whole path,
    // folders included, so the two must not be swapped when a file is to be written.
    QCOMPARE(doc->SafeFileName(), sFile);
    QCOMPARE(doc->DefaultFileName(), QString(sFile).remove(u' '));
    // The bytes hold no byte order mark and no added line break: what was typed is what is
    // written.
    QCOMPARE(readBytes(sFile), QByteArray("one"));

    // Save without a name writes to the file name and removes the mark.
    type(QStringLiteral(" two"));
    QCOMPARE(doc->windowTitle(), sFile + u'*');
    QVERIFY(doc->SaveFile());
    QCOMPARE(doc->windowTitle(), sFile);
    QCOMPARE(doc->IsModified(), false);
    QCOMPARE(readBytes(sFile), QByteArray("one two"));

    // Save As moves the document to the new name.
    const QString sOther = path(QStringLiteral("other.txt"));
    QVERIFY(doc->SaveFile(sOther));
    QCOMPARE(doc->FileName(), sOther);
    QCOMPARE(doc->windowTitle(), sOther);
    QCOMPARE(readBytes(sOther), QByteArray("one two"));
}

void tst_Document::loadLeavesDocumentUnmodified()
{
    const QString sFile = path(QStringLiteral("in.txt"));
    QVERIFY(writeBytes(sFile, "loaded text\n"));
    frmDocument* doc = newWindow();
    // The typed text makes the document modified, so the load has something to replace and a
    // caption mark to clear. The checks below would pass too easily on an untouched window.
    type(QStringLiteral("typed"));
    QVERIFY(doc->IsModified());

    QVERIFY(doc->LoadFile(sFile));
    QCOMPARE(doc->Text(), QStringLiteral("loaded text\n"));
    // A plain text file becomes the document's file at once, so the next SaveFile() without a name
    // writes back to it. Imported documents behave differently, see
    // importedDocumentIsUnsavedText().
    QCOMPARE(doc->FileName(), sFile);
    QCOMPARE(doc->windowTitle(), sFile);
    QCOMPARE(doc->IsModified(), false);
    QCOMPARE(doc->IsEmpty(), true);
    QCOMPARE(doc->CanUndo(), false); // loading is no edit that Undo could take back

    type(QStringLiteral("x"));
    QCOMPARE(doc->windowTitle(), sFile + u'*');
}

void tst_Document::highlightWord_data()
{
    // Expected values follow two clamps: the position goes into 0 to 28, then the length into 0 to
    // what is left after the position. "to the end" asks for 7 units from 23, but 28 - 23 leaves
    // 5. A negative start becomes 0 without shortening the length, so -5 and 3 select the first
    // three characters.
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("start");    // where the selection starts
    QTest::addColumn<int>("selected"); // how many characters it holds

    // Text: "The quick\nbrown\u00A0fox \U0001F600 jumps" (28 UTF-16 units)
    QTest::newRow("word") << 4 << 3 << 4 << 3;
    QTest::newRow("caret only") << 0 << 0 << 0 << 0;
    QTest::newRow("after a line break") << 10 << 5 << 10 << 5;
    QTest::newRow("after a no-break space") << 16 << 3 << 16 << 3;
    // Positions count UTF-16 units, as QTextCursor does. The emoji takes units 20 and 21 and the
    // blank after it 22, so "jumps" starts at 23 and not at 22.
    QTest::newRow("after a surrogate pair") << 23 << 5 << 23 << 5;
    QTest::newRow("to the end") << 23 << 7 << 23 << 5;
    QTest::newRow("negative start") << -5 << 3 << 0 << 3;
    QTest::newRow("start beyond the end") << 100 << 4 << 28 << 0;
    QTest::newRow("negative length") << 5 << -3 << 5 << 0;
    QTest::newRow("largest values") << std::numeric_limits<int>::max() << std::numeric_limits<int>::max()
                                    << 28 << 0;
    // Adding position and length as int would overflow here, so the length has to be compared with
    // the room left: 28 - 2 = 26.
    QTest::newRow("length overflowing") << 2 << std::numeric_limits<int>::max() << 2 << 26;
    QTest::newRow("smallest values") << std::numeric_limits<int>::min() << std::numeric_limits<int>::min()
                                     << 0 << 0;
}

void tst_Document::highlightWord()
{
    QFETCH(int, position);
    QFETCH(int, length);
    QFETCH(int, start);
    QFETCH(int, selected);

    const QString sText = QStringLiteral("The quick\nbrown\u00A0fox \U0001F600 jumps");
    frmDocument* doc = newWindow();
    QGuiApplication::clipboard()->setText(sText);
    doc->PasteFromClipboard();
    // Qt's toPlainText() turns a no-break space into an ordinary blank. The comparison holds
    // because Text() keeps U+00A0, which saving needs too if a file is to come back unchanged.
    QCOMPARE(doc->Text(), sText);
    QCOMPARE(doc->Text().size(), 28);

    doc->HighlightWord(position, length);
    const QTextCursor cursor = doc->editor()->textCursor();
    QCOMPARE(cursor.selectionStart(), start);
    QCOMPARE(cursor.selectionEnd() - cursor.selectionStart(), selected);
    // In the overflow row the selection runs across the line break. QTextCursor reports such a
    // break as U+2029, so SelectedText() has to hand it out as a line feed to match this part of
    // the text.
    QCOMPARE(doc->SelectedText(), sText.mid(start, selected));
    // CanCut() follows the selection: a caret without selected characters gives nothing to cut.
    QCOMPARE(doc->CanCut(), selected > 0);
}

void tst_Document::highlightWordKeepsWordVisibleAndMarked()
{
    QStringList lines;
    for (int i = 0; i < 2000; ++i)
        lines << QStringLiteral("line %1").arg(i);
    const QString sFile = path(QStringLiteral("long.txt"));
    QVERIFY(writeBytes(sFile, lines.join(u'\n').toUtf8()));
    frmDocument* doc = newWindow();
    QVERIFY(doc->LoadFile(sFile));
    // Without a length there is no selection; the call just puts the caret at the position. It
    // starts the test from the top of the text.
    doc->HighlightWord(0);
    QCOMPARE(doc->editor()->verticalScrollBar()->value(), 0);

    const QString sText = doc->Text();
    const int iPosition = int(sText.indexOf(QStringLiteral("line 1500")));
    doc->HighlightWord(iPosition, 9);
    QCOMPARE(doc->SelectedText(), QStringLiteral("line 1500"));
    QVERIFY(doc->editor()->verticalScrollBar()->value() > 0);
    // cursorRect() is given in the coordinates of the viewport, so it can be compared with the
    // viewport's rectangle directly.
    QVERIFY(doc->editor()->viewport()->rect().contains(doc->editor()->cursorRect()));

    // The spoken word stays marked while the editor does not have the focus.
    const QPalette palette = doc->editor()->palette();
    QCOMPARE(palette.color(QPalette::Inactive, QPalette::Highlight),
             palette.color(QPalette::Active, QPalette::Highlight));
    QCOMPARE(palette.color(QPalette::Inactive, QPalette::HighlightedText),
             palette.color(QPalette::Active, QPalette::HighlightedText));

    // Highlighting is no change of the text.
    QCOMPARE(doc->IsModified(), false);
}

void tst_Document::userScrollLetsTheHighlightGo_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("mouse wheel") << "wheel";
    QTest::newRow("scroll bar") << "bar";
    QTest::newRow("caret moved by the keyboard") << "keys";
}

// While the user looks elsewhere the highlight moves on without pulling the view back; Follow,
// or the read word coming into view again, takes the view up again.
void tst_Document::userScrollLetsTheHighlightGo()
{
    QFETCH(QString, how);
    QStringList lines;
    for (int i = 0; i < 3000; ++i)
        lines << QStringLiteral("line %1").arg(i);
    frmDocument* doc = newWindow();
    doc->editor()->setPlainText(lines.join(u'\n'));
    const QString sText = doc->Text();
    QScrollBar* bar = doc->editor()->verticalScrollBar();
    doc->HighlightWord(int(sText.indexOf(QStringLiteral("line 100\n"))), 8);
    QVERIFY(doc->IsFollowing());
    // The scroll bar of a QPlainTextEdit counts lines, not pixels. This is the first shown line
    // while the view follows the reading.
    const int iReading = bar->value();

    if (how == "wheel") {
        for (int i = 0; i < 15; ++i) {
            // One notch is 120 units, and a negative angle scrolls down. The event goes to the
            // viewport, because that is where a scroll area receives the wheel. Fifteen notches
            // take the view well clear of the read line.
            QWheelEvent wheel(QPointF(50, 50), doc->editor()->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(),
                              QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(doc->editor()->viewport(), &wheel);
        }
    } else if (how == "bar") {
        // triggerAction() takes the path of a click beside the bar's handle and emits
        // actionTriggered, which setValue() does not. A bare setValue() would look like scrolling
        // done by the program, not by the user.
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    } else {
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(doc->editor(), Qt::Key_PageDown);
    }
    QVERIFY(!doc->IsFollowing());
    const int iUser = bar->value();
    // Moving more than ten lines proves that the user's action really scrolled; without it the
    // later checks that the view stays put would prove little.
    QVERIFY2(iUser > iReading + 10, qPrintable(QStringLiteral("%1 -> %2").arg(iReading).arg(iUser)));

    // The reading goes on a few words: the view stays where the user put it, the words are marked.
    for (int i = 101; i < 106; ++i) {
        const int iWord = int(sText.indexOf(QStringLiteral("line %1\n").arg(i)));
        doc->HighlightWord(iWord, 8);
        QCOMPARE(bar->value(), iUser);
        QCOMPARE(doc->SelectedText(), QStringLiteral("line %1").arg(i));
    }

    doc->Follow();
    QVERIFY(doc->IsFollowing());
    QVERIFY(doc->editor()->viewport()->rect().contains(doc->editor()->cursorRect()));
    // Follow() goes back up to the word being read, which lies before the place the user had
    // scrolled to.
    QVERIFY(bar->value() < iUser);

    // Let go again; the reading reaching the view takes it up by itself.
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QVERIFY(!doc->IsFollowing());
    // A point just inside the top left corner yields the position where the first shown line
    // starts. A word highlighted there is in view by construction, which is what makes the window
    // follow again.
    const int iFirstShown = doc->editor()->cursorForPosition(QPoint(2, 2)).position();
    doc->HighlightWord(iFirstShown, 4);
    QVERIFY(doc->IsFollowing());
    doc->HighlightWord(int(sText.indexOf(QStringLiteral("line 2900"))), 9);
    QVERIFY(doc->editor()->viewport()->rect().contains(doc->editor()->cursorRect()));
}

void tst_Document::highlightReadableInEveryTheme_data()
{
    // In two of the rows the theme's own pair is hard to read: "dark" has a contrast of about 2.2
    // and the poor pair about 1.3, both below the 4.5 asked for. There the text colour on the
    // highlight has to be replaced. Cyan with black reaches about 16.7 as it is.
    QTest::addColumn<QColor>("base");
    QTest::addColumn<QColor>("text");
    QTest::addColumn<QColor>("highlight");
    QTest::addColumn<QColor>("highlightedText");
    QTest::newRow("dark") << QColor("#232629") << QColor("#eff0f1") << QColor("#3daee9") << QColor("#eff0f1");
    QTest::newRow("high contrast") << QColor(Qt::black) << QColor(Qt::white) << QColor(Qt::cyan) << QColor(Qt::black);
    QTest::newRow("a theme's poor pair") << QColor("#202020") << QColor("#e0e0e0") << QColor("#404040")
                                         << QColor("#505050");
}

void tst_Document::highlightReadableInEveryTheme()
{
    QFETCH(QColor, base);
    QFETCH(QColor, text);
    QFETCH(QColor, highlight);
    QFETCH(QColor, highlightedText);
    const QPalette oldPalette = QApplication::palette();
    // The palette belongs to the whole application. A failing QCOMPARE returns from the function
    // at once, so the guard is what keeps the test's colours out of the cases that follow.
    const auto restore = qScopeGuard([&] { QApplication::setPalette(oldPalette); });
    frmDocument* doc = newWindow();
    QPalette theme = oldPalette;
    // setColor() without a group sets the role for the active, inactive and disabled groups alike,
    // so both groups checked below start from the same theme colours.
    theme.setColor(QPalette::Base, base);
    theme.setColor(QPalette::Text, text);
    theme.setColor(QPalette::Highlight, highlight);
    theme.setColor(QPalette::HighlightedText, highlightedText);
    // The theme changes while the document is open.
    QApplication::setPalette(theme);
    QCoreApplication::processEvents();

    // Relative luminance as used for WCAG contrast: each channel is made linear first, then
    // weighted, with green counting most. The ratio below runs from 1 for equal colours to 21 for
    // black on white, which is 1.05 / 0.05; the added 0.05 also keeps the division away from zero.
    auto luminance = [](const QColor& c) {
        auto channel = [](qreal v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const QPalette shown = doc->editor()->palette();
    // The inactive group matters as much as the active one, since the spoken word stays marked
    // while another window or field has the focus.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        const QColor marked = shown.color(group, QPalette::Highlight);
        // Only the text on the highlight may be adjusted for contrast; the highlight itself has to
        // stay the colour that the user's theme chose.
        QCOMPARE(marked, highlight); // the theme's own colour
        const qreal a = luminance(marked);
        const qreal b = luminance(shown.color(group, QPalette::HighlightedText));
        const qreal ratio = (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
        QVERIFY2(ratio >= 4.5, qPrintable(QString::number(ratio)));
    }
    QCOMPARE(shown.color(QPalette::Active, QPalette::Base), base);
}

void tst_Document::ctrlWheelAsksForZoom()
{
    frmDocument* doc = newWindow();
    // Two hundred lines give the scroll bar a range. With a text that fits the window the check
    // that the bar stays at 0 would pass even if the wheel did scroll.
    doc->editor()->setPlainText(QStringLiteral("Some text\n").repeated(200));
    QSignalSpy zoom(doc, &frmDocument::ZoomRequested);
    QScrollBar* bar = doc->editor()->verticalScrollBar();
    // Angles are in units of which 120 make one notch. The window adds them up: +120 gives one
    // step up, -60 gives nothing yet, the next -60 completes a step down, and -120 is another.
    // That makes three signals with 1, -1 and -1.
    auto wheel = [&](int iDelta, Qt::KeyboardModifiers modifiers) {
        QWheelEvent event(QPointF(50, 50), doc->editor()->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(),
                          QPoint(0, iDelta), Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(doc->editor()->viewport(), &event);
    };
    wheel(120, Qt::ControlModifier);
    wheel(-60, Qt::ControlModifier); // half a notch of a smooth wheel: no step yet
    QCOMPARE(zoom.count(), 1);
    QCOMPARE(zoom.at(0).at(0).toInt(), 1);
    wheel(-60, Qt::ControlModifier); // the other half: a whole notch down
    wheel(-120, Qt::ControlModifier);
    QCOMPARE(zoom.count(), 3);
    QCOMPARE(zoom.at(1).at(0).toInt(), -1);
    QCOMPARE(zoom.at(2).at(0).toInt(), -1);
    QCOMPARE(bar->value(), 0); // zooming is no scrolling

    const qreal dBefore = doc->editor()->font().pointSizeF();
    // The zoom is a number of points on top of the font size, so 3 gives a font three points
    // larger. A huge negative value has to stop at 6 points or more, since Qt does not accept a
    // size of zero or less.
    doc->setZoom(3);
    QCOMPARE(doc->editor()->font().pointSizeF(), dBefore + 3);
    doc->setZoom(-1000);
    QVERIFY(doc->editor()->font().pointSizeF() >= 6);
}

void tst_Document::textUnits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("at");      // the position: the first occurrence of this
    QTest::addColumn<QString>("sentence"); // what the sentence holding it starts with
    QTest::addColumn<QString>("next");     // what the next sentence starts with ("" at the end)
    QTest::addColumn<QString>("previous"); // what the sentence before starts with
    QTest::addColumn<QString>("paragraph");
    QTest::addColumn<QString>("nextParagraph");

    // The position lies at the start of "Red fish?", so the sentence before it is "Two fish!". An
    // empty expected paragraph means that there is no further one and the answer is the end of the
    // text.
    QTest::newRow("sentences") << "One fish. Two fish! Red fish? Blue fish." << "Red" << "Red fish?" << "Blue"
                               << "Two" << "One" << "";
    // Single line breaks do not end a sentence here: "returned" belongs to the sentence that
    // starts with "The ship" two lines above. That is the first sentence, so going back stays at
    // its start. The blank line is what ends the paragraph.
    QTest::newRow("hard-wrapped lines stay one sentence")
        << "The ship sailed\nat dawn and\nreturned late. Nobody\nwaited.\n\nNext part here."
        << "returned" << "The ship" << "Nobody" << "The ship" << "The ship" << "Next part";
    QTest::newRow("a line per paragraph") << "First line\nSecond line\nThird line" << "Second" << "Second"
                                          << "Third" << "First" << "Second" << "Third";
    // A line holding nothing but blanks separates paragraphs like an empty one. The start of the
    // next unit lies behind its indentation, at "Beta" and not at the three blanks before it.
    QTest::newRow("blank lines with blanks") << "Alpha one.\n  \n   Beta two. Beta three.\n\nGamma."
                                             << "three" << "Beta three" << "Gamma" << "Beta two" << "Beta two"
                                             << "Gamma";
}

void tst_Document::textUnits()
{
    QFETCH(QString, text);
    QFETCH(QString, at);
    QFETCH(QString, sentence);
    QFETCH(QString, next);
    QFETCH(QString, previous);
    QFETCH(QString, paragraph);
    QFETCH(QString, nextParagraph);
    const qint32 lAt = qint32(text.indexOf(at));
    // Guards the table itself: a search word that does not occur in the text would give -1, and
    // the calls below would then work on a position outside it.
    QVERIFY(lAt >= 0);
    // Every text starts with the empty one, so an empty expectation needs its own rule: it means
    // that the position is exactly the end of the text.
    auto startsWith = [&](qint32 lPosition, const QString& sExpected) {
        if (sExpected.isEmpty())
            return lPosition == text.size();
        return QStringView(text).mid(lPosition).startsWith(sExpected);
    };
    const qint32 lSentence = TextUnits::SentenceStart(text, lAt);
    QVERIFY2(startsWith(lSentence, sentence), qPrintable(text.mid(lSentence, 20)));
    QVERIFY2(startsWith(TextUnits::NextSentence(text, lAt), next), qPrintable(text.mid(TextUnits::NextSentence(text, lAt), 20)));
    const qint32 lPrevious = TextUnits::PreviousSentence(text, lAt);
    QVERIFY2(startsWith(lPrevious, previous), qPrintable(text.mid(lPrevious, 20)));
    QVERIFY2(startsWith(TextUnits::ParagraphStart(text, lAt), paragraph),
             qPrintable(text.mid(TextUnits::ParagraphStart(text, lAt), 20)));
    QVERIFY2(startsWith(TextUnits::NextParagraph(text, lAt), nextParagraph),
             qPrintable(text.mid(TextUnits::NextParagraph(text, lAt), 20)));
    // From a unit's start, back goes to the unit before; from the first, it stays at 0.
    QCOMPARE(TextUnits::PreviousSentence(text, 0), 0);
    // The end of the text is a position that callers may pass. From there the next sentence is the
    // end again, so repeated steps forward stop there instead of running past it.
    QVERIFY(TextUnits::NextSentence(text, qint32(text.size())) == text.size());
}

void tst_Document::ctrlCopyAndCut()
{
    frmDocument* doc = newWindow();
    type(QStringLiteral("alpha beta"));
    // Saving clears the modified state that typing has set; only then can the check after Ctrl+C
    // show that copying leaves the document unmodified.
    QVERIFY(doc->SaveFile(path(QStringLiteral("c.txt"))));
    QClipboard* clipboard = QGuiApplication::clipboard();

    doc->HighlightWord(6, 4);
    QTest::keyClick(doc->editor(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboard->text(), QStringLiteral("beta"));
    QCOMPARE(doc->Text(), QStringLiteral("alpha beta"));
    QCOMPARE(doc->IsModified(), false);

    // An empty selection is copied too: the clipboard then holds an empty text.
    clipboard->setText(QStringLiteral("old"));
    doc->HighlightWord(3);
    QTest::keyClick(doc->editor(), Qt::Key_C, Qt::ControlModifier);
    // An empty text on the clipboard is not the same as a clipboard without text. hasText() tells
    // them apart, while text() is empty in both cases.
    QVERIFY(clipboard->mimeData()->hasText());
    QCOMPARE(clipboard->text(), QString());

    // Six characters take the blank along: "alpha " goes to the clipboard and "beta" is left over,
    // with the caret at its start.
    doc->HighlightWord(0, 6);
    QTest::keyClick(doc->editor(), Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(clipboard->text(), QStringLiteral("alpha "));
    QCOMPARE(doc->Text(), QStringLiteral("beta"));
    QCOMPARE(doc->IsModified(), true);

    // Line breaks reach the clipboard as line feeds.
    QTest::keyClick(doc->editor(), Qt::Key_End);
    // The text is now "beta", a line break and "gamma". Five characters from position 2 are "ta",
    // the break and "ga", so the selection spans two blocks, where Qt's own selected text would
    // hold U+2029.
    QTest::keyClick(doc->editor(), Qt::Key_Return);
    type(QStringLiteral("gamma"));
    doc->HighlightWord(2, 5);
    doc->CopyToClipboard();
    QCOMPARE(clipboard->text(), QStringLiteral("ta\nga"));
}

void tst_Document::ctrlPasteInsertsPlainTextOnly()
{
    frmDocument* doc = newWindow();
    type(QStringLiteral("ab"));
    // The clipboard offers the same content as HTML and as text, which lets the test see which of
    // the two is taken. setMimeData() hands the object over to the clipboard, so it is not deleted
    // here.
    auto* data = new QMimeData;
    data->setHtml(QStringLiteral("<b>bold</b>"));
    data->setText(QStringLiteral("plain\r\nline"));
    QGuiApplication::clipboard()->setMimeData(data);

    // The caret goes between the two letters. The pasted CR LF has to become a single line break,
    // which gives "aplain", a break and "lineb".
    doc->HighlightWord(1);
    QTest::keyClick(doc->editor(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(doc->Text(), QStringLiteral("aplain\nlineb"));
    const QTextBlock block = doc->editor()->document()->firstBlock();
    QCOMPARE(block.charFormat().fontWeight(),
             doc->editor()->document()->lastBlock().charFormat().fontWeight());
    QVERIFY(!doc->editor()->document()->toHtml().contains(QStringLiteral("font-weight:700")));
}

void tst_Document::ctrlPasteWithoutTextDeletesSelection()
{
    // The editor's own paste would do nothing here: the document's rule replaces the selection with "".
    frmDocument* doc = newWindow();
    type(QStringLiteral("keep drop"));
    QGuiApplication::clipboard()->clear();
    // Five characters from position 4 are the blank and "drop". Pasting nothing over them leaves
    // "keep" without a trailing blank.
    doc->HighlightWord(4, 5);
    QTest::keyClick(doc->editor(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(doc->Text(), QStringLiteral("keep"));
}

void tst_Document::ctrlUndo()
{
    frmDocument* doc = newWindow();
    type(QStringLiteral("word"));
    QVERIFY(doc->CanUndo());
    QTest::keyClick(doc->editor(), Qt::Key_Z, Qt::ControlModifier);
    // The four keys were typed in one go and are undone as one step: the text is empty after a
    // single Ctrl+Z, and nothing is left to undo.
    QCOMPARE(doc->Text(), QString());
    QCOMPARE(doc->CanUndo(), false);
    // Undoing is a change: the document stays marked.
    QCOMPARE(doc->IsModified(), true);
    QCOMPARE(doc->windowTitle(), QStringLiteral("Document 3*"));

    type(QStringLiteral("again"));
    // The menu's way to undo, called without a key event, has the same effect as Ctrl+Z above.
    doc->UndoEdit();
    QCOMPARE(doc->Text(), QString());
}

void tst_Document::otherModifiersAreLeftToTheEditor()
{
    frmDocument* doc = newWindow();
    type(QStringLiteral("some text"));
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("CLIP"));

    doc->HighlightWord(0, 4);
    // The document's own keys count with Ctrl alone. "CLIP" on the clipboard serves as a marker:
    // were Ctrl+Shift+C handled as a copy, it would be replaced by "some".
    QTest::keyClick(doc->editor(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(clipboard->text(), QStringLiteral("CLIP"));
    QCOMPARE(doc->Text(), QStringLiteral("some text"));

    QTest::keyClick(doc->editor(), Qt::Key_X, Qt::ControlModifier | Qt::AltModifier);
    QCOMPARE(clipboard->text(), QStringLiteral("CLIP"));

    // Position 9 is the end of the text and drops the selection, so a paste would show up as
    // "CLIP" behind it. The check asks just for that and leaves open what else the editor does
    // with the key.
    doc->HighlightWord(9);
    QTest::keyClick(doc->editor(), Qt::Key_V, Qt::ControlModifier | Qt::AltModifier);
    QVERIFY(!doc->Text().contains(QStringLiteral("CLIP")));

    // Other Ctrl keys still reach the editor: Ctrl+A selects everything.
    QTest::keyClick(doc->editor(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(doc->SelectedText(), doc->Text());
}

void tst_Document::ctrlKeysWinOverShortcuts()
{
    frmDocument* doc = newWindow();
    type(QStringLiteral("text"));
    int iTriggered = 0;
    QAction action;
    action.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
    // With this context the shortcut is active anywhere in the application, so it does compete
    // with the editor for Ctrl+V even though the action hangs on the area.
    action.setShortcutContext(Qt::ApplicationShortcut);
    m_pArea->addAction(&action);
    connect(&action, &QAction::triggered, this, [&iTriggered] { ++iTriggered; });
    QGuiApplication::clipboard()->setText(QStringLiteral("!"));
    // Shortcuts only fire in an active window.
    m_pArea->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_pArea));

    QTest::keyClick(doc->editor(), Qt::Key_V, Qt::ControlModifier);
    // Qt first offers a shortcut's key to the focused widget as a ShortcutOverride event. When
    // that is accepted, the key arrives as an ordinary key press and the action does not fire. So
    // the count stays 0 and the document pastes "!".
    QCOMPARE(iTriggered, 0);
    QCOMPARE(doc->Text(), QStringLiteral("text!"));

    // The same shortcut still works for keys the document leaves alone.
    action.setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V));
    QTest::keyClick(doc->editor(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(iTriggered, 1);
    // The action lives on the stack of this test, while the area lives on until cleanup(); it is
    // taken off before it goes out of scope.
    m_pArea->removeAction(&action);
}

void tst_Document::canPaste()
{
    frmDocument* doc = newWindow();
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    // What counts is whether the clipboard offers text at all, not whether that text has any
    // length. A cleared clipboard and one with binary data alone give false, while an empty text
    // gives true.
    QCOMPARE(doc->CanPaste(), false);
    auto* data = new QMimeData;
    data->setData(QStringLiteral("application/octet-stream"), "xyz");
    clipboard->setMimeData(data);
    QCOMPARE(doc->CanPaste(), false);
    clipboard->setText(QString());
    QCOMPARE(doc->CanPaste(), true);
    clipboard->setText(QStringLiteral("t"));
    QCOMPARE(doc->CanPaste(), true);
}

void tst_Document::closeUnmodifiedAsksNothing()
{
    ScriptedPrompts& prompts = *m_pPrompts;
    frmDocument* doc = newWindow();
    // QueryUnload() answers whether the window may close and does not close it, so close() can
    // still be tried afterwards.
    QVERIFY(doc->QueryUnload());
    QVERIFY(doc->close());
    // Closing schedules the deletion through the event loop, and the test body does not return to
    // that loop. Sending the deferred deletions by hand carries it out now, and m_pDoc turns null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(m_pDoc.isNull());
    QVERIFY(prompts.messages.isEmpty());
}

void tst_Document::closeModifiedAsks_data()
{
    // Yes is the only one of these answers that lets the window go. Cancel stands for a box
    // dismissed by other means and has to count as a refusal.
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("closes");
    QTest::newRow("No keeps the window") << int(QMessageBox::No) << false;
    QTest::newRow("anything else keeps it") << int(QMessageBox::Cancel) << false;
    QTest::newRow("Yes closes it") << int(QMessageBox::Yes) << true;
}

void tst_Document::closeModifiedAsks()
{
    QFETCH(int, answer);
    QFETCH(bool, closes);
    ScriptedPrompts& prompts = *m_pPrompts;
    frmDocument* doc = newWindow();
    type(QStringLiteral("unsaved"));
    // close() asks and evaluates the answer before it returns, so the answer has to be queued
    // beforehand.
    prompts.messageAnswers << QMessageBox::StandardButton(answer);

    QCOMPARE(doc->close(), closes);
    QCOMPARE(prompts.messages.size(), 1);
    // A reference into the list of recorded messages. It is used up before QueryUnload() below
    // adds a second entry, which may move the list's elements.
    const Prompt::MessageRequest& request = prompts.messages.first();
    // The question names the caption without its star, although the window's title is "Document
    // 3*" at this point.
    QCOMPARE(request.text,
             QStringLiteral("Document 3 has been modified.\r\nAre you sure you want to close this window ?"));
    QCOMPARE(request.title, QStringLiteral("Parlavox"));
    QCOMPARE(request.buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(request.defaultButton, QMessageBox::Yes);
    QCOMPARE(request.icon, QMessageBox::NoIcon);

    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(m_pDoc.isNull(), closes);
    // Only in this branch does doc still point to a living window; after Yes it has been deleted
    // and must not be touched.
    if (!closes) {
        QVERIFY(doc->isVisible());
        QVERIFY(doc->editor()->isVisible());
        QCOMPARE(doc->Text(), QStringLiteral("unsaved"));
        QCOMPARE(doc->windowTitle(), QStringLiteral("Document 3*"));
        QCOMPARE(doc->IsModified(), true);
        // The question is asked again on the next attempt.
        prompts.messageAnswers << QMessageBox::No;
        QVERIFY(!doc->QueryUnload());
        QCOMPARE(prompts.messages.size(), 2);
    }
}

void tst_Document::unloadDoesNotAsk()
{
    ScriptedPrompts& prompts = *m_pPrompts;
    frmDocument* doc = newWindow();
    type(QStringLiteral("unsaved"));
    doc->Unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(m_pDoc.isNull());
    QVERIFY(prompts.messages.isEmpty());
}

void tst_Document::resizeLayout()
{
    frmDocument* doc = newWindow();
    QPlainTextEdit* editor = doc->editor();
    // A twip is 1/1440 of an inch, so 400 of them are a little under 27 pixels at 96 dots per
    // inch. Working it out for the editor keeps the test independent of the screen's resolution.
    const int iMargin = Twips::toPixelsX(editor, 400);
    QVERIFY(iMargin > 0);

    // Maximized: the editor fills the inner area and wraps the margin before its right edge.
    QCOMPARE(editor->geometry(), doc->contentsRect());
    // The vertical scroll bar takes its width out of the editor too. It counts only while shown;
    // otherwise its width would be mistaken for a part of the margin.
    const int iScrollBar =
        editor->verticalScrollBar()->isVisible() ? editor->verticalScrollBar()->width() : 0;
    QCOMPARE(editor->width() - editor->viewport()->width() - iScrollBar, iMargin);

    doc->showNormal();
    doc->resize(420, 300);
    QCOMPARE(editor->geometry(), doc->contentsRect());
    QCOMPARE(editor->width() - editor->viewport()->width() -
                 (editor->verticalScrollBar()->isVisible() ? editor->verticalScrollBar()->width() : 0),
             iMargin);

    // Minimized: the editor keeps its place; restored, it is laid out again.
    const QRect placed = editor->geometry();
    doc->showMinimized();
    QCOMPARE(editor->geometry(), placed);
    doc->showMaximized();
    QCOMPARE(editor->geometry(), doc->contentsRect());

    // Narrower than the margin: no negative wrap width, and typing still works.
    doc->showNormal();
    // The difference between window and editor is what frame and borders take. Added to half the
    // margin it gives the editor itself about half the margin's width, where subtracting the whole
    // margin would go below zero.
    doc->resize(iMargin / 2 + doc->width() - editor->width(), 200);
    QVERIFY(editor->width() <= iMargin);
    QVERIFY(editor->viewport()->width() >= 0);
    type(QStringLiteral("narrow"));
    QCOMPARE(doc->Text(), QStringLiteral("narrow"));
}

// Counts how often a widget is shown or hidden.
class VisibilityChanges : public QObject
{
public:
    int iCount = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show || event->type() == QEvent::Hide)
            ++iCount;
        // False lets the event go on to the scroll bar, so counting does not alter the behaviour
        // that is being counted.
        return false;
    }
};

void tst_Document::tinyWindowSettles()
{
    // Every size down to nothing: the scroll bars settle, and the text keeps some width beside them.
    frmDocument* doc = newWindow();
    QPlainTextEdit* editor = doc->editor();
    editor->setPlainText(QStringLiteral("One line of text, and a few more words to wrap."));
    doc->showNormal();
    VisibilityChanges changes;
    editor->verticalScrollBar()->installEventFilter(&changes);
    editor->horizontalScrollBar()->installEventFilter(&changes);
    // A scroll bar that appears narrows the text, and one that vanishes widens it, so a layout
    // could go back and forth without end. No check would catch that from inside the loop, hence a
    // time limit over all 5 x 91 = 455 sizes.
    const Watchdog watchdog(QStringLiteral("Resizing a document window"), std::chrono::seconds(60));
    for (const int iHeight : {0, 12, 30, 60, 200}) {
        for (int iWidth = 0; iWidth <= 90; ++iWidth) {
            doc->resize(iWidth, iHeight);
            // The first round lets the layout react to the new size. After the counter is reset,
            // two more rounds must bring no further show or hide: by then the scroll bars have to
            // be at rest.
            QCoreApplication::processEvents();
            changes.iCount = 0;
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            QVERIFY2(changes.iCount == 0, qPrintable(QStringLiteral("%1 x %2").arg(iWidth).arg(iHeight)));
            QVERIFY2(editor->viewport()->width() > 0,
                     qPrintable(QStringLiteral("%1 x %2").arg(iWidth).arg(iHeight)));
        }
    }
}


void tst_Document::linesAreWrappedAgainOnlyForANewWidth()
{
    // Wrapping again lays every line out anew and gives each a layout to keep, which a long text
    // pays for in memory: only a new width may cause it.
    frmDocument* doc = newWindow();
    QPlainTextEdit* editor = doc->editor();
    QString sText;
    for (int i = 0; i < 200; ++i)
        sText += QStringLiteral("Line %1 has words enough to wrap in a window of this size, and then a good many more words, so that it wraps more often in a narrower one.\n").arg(i);
    editor->setPlainText(sText);
    doc->showNormal();
    doc->resize(500, 300);
    // A QPlainTextEdit lays out its blocks when they are needed, so a block far below the view may
    // have no lines yet. This layout class can be told to lay out a given block.
    auto* pLayout = qobject_cast<QPlainTextDocumentLayout*>(editor->document()->documentLayout());
    QVERIFY(pLayout);
    const QTextBlock last = editor->document()->lastBlock().previous();
    // Reads the lines the block has now and lays nothing out. That is why the checks for
    // "unchanged" do not call ensureBlockLayout() first: a layout thrown away in between would
    // show as a different count.
    const auto wrappedLines = [&] { return last.layout()->lineCount(); };
    pLayout->ensureBlockLayout(last);
    const int iLines = wrappedLines();
    QVERIFY(iLines > 1);

    // A new height, and a resize held back while the window was hidden: the lines stay as they are.
    doc->resize(500, 250);
    QCOMPARE(wrappedLines(), iLines);
    doc->hide();
    doc->resize(500, 320);
    doc->show();
    QCOMPARE(wrappedLines(), iLines);

    // Through other widths while held, back to the first: as they were.
    doc->HoldWrap(true);
    doc->resize(380, 320);
    doc->resize(260, 320);
    doc->resize(500, 320);
    doc->HoldWrap(false);
    QCOMPARE(wrappedLines(), iLines);

    // Held, ending at a new width: wrapped anew on release, in more lines for a narrower one.
    doc->HoldWrap(true);
    doc->resize(300, 320);
    // The window is narrower already, but while the wrap is held the lines still are those made
    // for the width of 500.
    QCOMPARE(wrappedLines(), iLines);
    doc->HoldWrap(false);
    pLayout->ensureBlockLayout(last);
    QVERIFY2(wrappedLines() > iLines, qPrintable(QString::number(wrappedLines())));

    // And an ordinary resize to a new width wraps at once.
    doc->resize(500, 320);
    pLayout->ensureBlockLayout(last);
    QCOMPARE(wrappedLines(), iLines);
}

void tst_Document::roundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    // Set to false for the row whose text would be tedious to spell out; that row is judged by its
    // bytes alone.
    QTest::addColumn<bool>("checkText");

    QTest::newRow("empty") << QByteArray() << QString() << true;
    QTest::newRow("UTF-8") << QByteArray("h\xC3\xA9llo\nw\xC3\xB6rld \xF0\x9F\x98\x80\n")
                           << QStringLiteral("héllo\nwörld \U0001F600\n") << true;
    QTest::newRow("UTF-8, no final line break") << QByteArray("a\nb") << QStringLiteral("a\nb") << true;
    QTest::newRow("UTF-8, blank lines only") << QByteArray("\n\n\n") << QStringLiteral("\n\n\n") << true;
    // The literal is split because a hex escape takes in every hex digit that follows: "\xBF"
    // directly before "caf" would be read on into the word. The mark itself is not part of the
    // text but has to be there again after saving.
    QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF"
                                                  "caf\xC3\xA9\n")
                                    << QStringLiteral("café\n") << true;
    QTest::newRow("BOM only") << QByteArray("\xEF\xBB\xBF") << QString() << true;
    // Only the first mark says something about the encoding. The second is a character of the
    // text, U+FEFF, and has to survive as one.
    QTest::newRow("BOM twice") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBFx") << QStringLiteral("\uFEFFx")
                               << true;
    QTest::newRow("no-break space, line separator") << QByteArray("a\xC2\xA0"
                                                                  "b\xE2\x80\xA8"
                                                                  "c")
                                                    << QStringLiteral("a\u00A0b\u2028c") << true;
    // The length is given because the data is full of zero bytes, at the first of which a plain
    // literal would end. The last four bytes are the units D83D and DE00, together the one emoji.
    QTest::newRow("UTF-16 LE with BOM")
        << QByteArray("\xFF\xFEh\0i\0\r\0\n\0=\xD8\0\xDE", 14) << QStringLiteral("hi\n\U0001F600") << true;
    QTest::newRow("UTF-16 BE with BOM")
        << QByteArray("\xFE\xFF\0h\0\xE9\0\n", 8) << QStringLiteral("h\u00E9\n") << true;
    // A lone E9 before a blank is not valid UTF-8, so the file is read as Windows-1252, where 93,
    // 94 and 80 are the curly quotes and the euro sign.
    QTest::newRow("legacy Windows-1252")
        << QByteArray("caf\xE9 \x93quoted\x94 \x80 5\n") << QStringLiteral("café “quoted” € 5\n") << true;
    QByteArray everyByte;
    // NUL is left out because it gets a file refused, and CR because next to the LF it would make
    // mixed line endings, which are evened out on saving. The other 254 byte values have to come
    // back as they were, including those that Windows-1252 leaves unassigned.
    for (int b = 1; b < 256; ++b) {
        if (b != '\r')
            everyByte += char(b);
    }
    QTest::newRow("every byte but NUL and CR") << everyByte << QString() << false;
    // A byte order mark is not believed against the rest of the file: FF cannot occur in UTF-8, so
    // the whole file, mark included, is read as Windows-1252.
    QTest::newRow("UTF-8 BOM, rest not UTF-8")
        << QByteArray("\xEF\xBB\xBF\xFF") << QStringLiteral("ï»¿ÿ") << true;
    // After the mark there are three bytes, which do not make whole 16-bit units, so this is read
    // as Windows-1252 too and the mark shows up as two letters.
    QTest::newRow("UTF-16 BOM, odd length") << QByteArray("\xFF\xFE"
                                                          "ABC")
                                            << QStringLiteral("ÿþABC") << true;
    QTest::newRow("CR LF") << QByteArray("one\r\ntwo\r\n") << QStringLiteral("one\ntwo\n") << true;
    QTest::newRow("CR LF, no final line break")
        << QByteArray("one\r\ntwo") << QStringLiteral("one\ntwo") << true;
    QTest::newRow("CR only") << QByteArray("one\rtwo\r") << QStringLiteral("one\ntwo\n") << true;
    QTest::newRow("tabs and blanks") << QByteArray("\ta  b \t\n  ") << QStringLiteral("\ta  b \t\n  ")
                                     << true;
}

void tst_Document::roundTrip()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(bool, checkText);
    const QString sFile = path(QStringLiteral("in.txt"));
    QVERIFY(writeBytes(sFile, bytes));

    ScriptedPrompts& prompts = *m_pPrompts;
    frmDocument* doc = newWindow();
    QVERIFY(doc->LoadFile(sFile));
    QVERIFY(prompts.messages.isEmpty());
    if (checkText)
        QCOMPARE(doc->Text(), text);
    QCOMPARE(doc->IsModified(), false);
    QCOMPARE(doc->windowTitle(), sFile);

    // Saved without any change, the file has to come out byte for byte the same. Encoding, byte
    // order mark and kind of line ending are therefore remembered from the load, as the text
    // itself holds line feeds only.
    QVERIFY(doc->SaveFile());
    QCOMPARE(readBytes(sFile), bytes);
    const QString sCopy = path(QStringLiteral("copy.txt"));
    // The remembered format goes along to a new name, so a copy made by Save As has the same bytes
    // as its source.
    QVERIFY(doc->SaveFile(sCopy));
    QCOMPARE(readBytes(sCopy), bytes);
    QVERIFY(prompts.messages.isEmpty());
}

void tst_Document::mixedLineEndings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("saved");
    // The most frequent kind of line ending is used for the whole file on saving: two CR LF
    // against one LF turn the LF into CR LF. The row that ties has one of each and falls to LF.
    QTest::newRow("mostly CR LF") << QByteArray("a\r\nb\r\nc\nd") << QByteArray("a\r\nb\r\nc\r\nd");
    QTest::newRow("mostly LF") << QByteArray("a\nb\nc\r\nd\re") << QByteArray("a\nb\nc\nd\ne");
    QTest::newRow("mostly CR") << QByteArray("a\rb\rc\r\nd") << QByteArray("a\rb\rc\rd");
    QTest::newRow("tie goes to LF") << QByteArray("a\r\nb\n") << QByteArray("a\nb\n");
    // CR LF is one break, but LF followed by CR is two. That makes two LF against one CR, so LF
    // wins and a blank line stands between a and b.
    QTest::newRow("LF CR is two breaks") << QByteArray("a\n\rb\n") << QByteArray("a\n\nb\n");
}

void tst_Document::mixedLineEndings()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, saved);
    const QString sFile = path(QStringLiteral("mixed.txt"));
    QVERIFY(writeBytes(sFile, bytes));
    frmDocument* doc = newWindow();
    QVERIFY(doc->LoadFile(sFile));
    QVERIFY(!doc->Text().contains(u'\r'));
    QVERIFY(doc->SaveFile());
    QCOMPARE(readBytes(sFile), saved);
}

void tst_Document::newDocumentSavesUtf8Lf()
{
    frmDocument* doc = newWindow();
    QGuiApplication::clipboard()->setText(QStringLiteral("\u00E9t\u00E9\r\n\u20AC"));
    // The pasted CR LF and the Return key both end up as a single LF. A document that was not
    // loaded from a file has no format to keep and is saved as UTF-8 without a byte order mark.
    doc->PasteFromClipboard();
    QTest::keyClick(doc->editor(), Qt::Key_Return);
    const QString sFile = path(QStringLiteral("new.txt"));
    QVERIFY(doc->SaveFile(sFile));
    QCOMPARE(readBytes(sFile), QByteArray("\xC3\xA9t\xC3\xA9\n\xE2\x82\xAC\n"));
}

void tst_Document::editedFileKeepsItsFormat()
{
    const QString sFile = path(QStringLiteral("utf16.txt"));
    QVERIFY(writeBytes(sFile, QByteArray("\xFF\xFE"
                                         "a\0\r\0\n\0",
                                         8)));
    frmDocument* doc = newWindow();
    QVERIFY(doc->LoadFile(sFile));
    // Loading leaves the caret at the start of the text; Ctrl+End takes it behind the last line
    // break, where the new text belongs.
    QTest::keyClick(doc->editor(), Qt::Key_End, Qt::ControlModifier);
    type(QStringLiteral("b"));
    QTest::keyClick(doc->editor(), Qt::Key_Return);
    doc->editor()->insertPlainText(QStringLiteral("\u00E9"));
    QVERIFY(doc->SaveFile());
    // The new Return is written as CR LF and the added characters as two bytes each, like the rest
    // of the file: 8 bytes before, 8 bytes added, 16 in all.
    QCOMPARE(readBytes(sFile), QByteArray("\xFF\xFE"
                                          "a\0\r\0\n\0b\0\r\0\n\0\xE9\0",
                                          16));
}

void tst_Document::legacyFileTakesUnknownCharacters()
{
    // A character that Windows-1252 lacks is not dropped: the file becomes UTF-8.
    const QString sFile = path(QStringLiteral("legacy.txt"));
    QVERIFY(writeBytes(sFile, "caf\xE9\r\n"));
    frmDocument* doc = newWindow();
    QVERIFY(doc->LoadFile(sFile));
    QCOMPARE(doc->Text(), QStringLiteral("café\n"));
    QTest::keyClick(doc->editor(), Qt::Key_End, Qt::ControlModifier);
    doc->editor()->insertPlainText(QStringLiteral("\u03A9"));
    QVERIFY(doc->SaveFile());
    // Only the encoding changes. The line break stays CR LF, and no byte order mark is added; the
    // load below recognizes the file as UTF-8 without one.
    QCOMPARE(readBytes(sFile), QByteArray("caf\xC3\xA9\r\n\xCE\xA9"));
    QVERIFY(doc->LoadFile(sFile));
    QCOMPARE(doc->Text(), QStringLiteral("café\n\u03A9"));
}

void tst_Document::refusesNulBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("binary") << QByteArray("\x7F"
                                          "ELF\x02\x01\x01\0\0\0\x89PNG",
                                          14);
    // Without a mark there is no guess at UTF-16: the zero bytes decide, and the file is refused
    // like any binary one.
    QTest::newRow("UTF-16 without BOM") << QByteArray("h\0i\0", 4);
    // The mark of UTF-32 begins with FF FE, the mark of little-endian UTF-16. Read that way, the
    // next unit is zero, which gets the file refused.
    QTest::newRow("UTF-32 with BOM") << QByteArray("\xFF\xFE\0\0h\0\0\0", 8);
}

void tst_Document::refusesNulBytes()
{
    QFETCH(QByteArray, bytes);
    const QString sFile = path(QStringLiteral("data.bin"));
    QVERIFY(writeBytes(sFile, bytes));
    ScriptedPrompts& prompts = *m_pPrompts;
    frmDocument* doc = newWindow();
    // Gives the window unsaved text, a caption mark and an undo history of its own, so that the
    // checks after the failed load have something that could have been lost.
    type(QStringLiteral("mine"));

    QCOMPARE(doc->LoadFile(sFile), false);
    QCOMPARE(prompts.messages.size(), 1);
    QVERIFY(prompts.messages.first().text.contains(sFile));
    QVERIFY(prompts.messages.first().text.contains(QStringLiteral("NUL")));
    QCOMPARE(prompts.messages.first().title, QStringLiteral("Parlavox"));
    QCOMPARE(prompts.messages.first().icon, QMessageBox::Warning);
    QCOMPARE(doc->Text(), QStringLiteral("mine"));
    QCOMPARE(doc->windowTitle(), QStringLiteral("Document 3*"));
    QCOMPARE(doc->FileName(), QString());
    QCOMPARE(doc->IsModified(), true);
    QCOMPARE(readBytes(sFile), bytes);
}

void tst_Document::refusesCharactersTheEditorBreaks_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("code");
    // QTextDocument separates its blocks with U+2029, so one inside the text would become a line
    // break there and be saved as such.
    QTest::newRow("paragraph separator, UTF-8") << QByteArray("one\xE2\x80\xA9two\n") << "U+2029";
    QTest::newRow("paragraph separator, UTF-16") << QByteArray("\xFF\xFE"
                                                               "a\0\x29\x20",
                                                               6)
                                                 << "U+2029";
    // Qt's text documents use U+FDD0 and U+FDD1 internally for the start and end of a frame, so
    // neither can stand for itself in a text.
    QTest::newRow("frame start") << QByteArray("a\xEF\xB7\x90") << "U+FDD0";
    QTest::newRow("frame end") << QByteArray("a\xEF\xB7\x91") << "U+FDD1";
}

// Such a file would be saved with a line break in place of the character: it is refused as for
// NUL, and the window keeps what it held.
void tst_Document::refusesCharactersTheEditorBreaks()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, code);
    const QString sFile = path(QStringLiteral("breaks.txt"));
    QVERIFY(writeBytes(sFile, bytes));
    ScriptedPrompts& prompts = *m_pPrompts;
    frmDocument* doc = newWindow();
    type(QStringLiteral("mine"));

    QCOMPARE(doc->LoadFile(sFile), false);
    QCOMPARE(prompts.messages.size(), 1);
    const Prompt::MessageRequest& request = prompts.messages.first();
    // The message has to tell the user both which file was meant, in quotes, and which character
    // is the obstacle, by its code.
    QVERIFY2(request.text.contains(u'"' + sFile + u'"'), qPrintable(request.text));
    QVERIFY2(request.text.contains(code), qPrintable(request.text));
    QCOMPARE(request.icon, QMessageBox::Warning);
    QCOMPARE(doc->Text(), QStringLiteral("mine"));
    QCOMPARE(doc->FileName(), QString());
    QCOMPARE(readBytes(sFile), bytes);

    // A line separator is no line break for the editor: it stays, and saves unchanged.
    QVERIFY(writeBytes(sFile, "one\xE2\x80\xA8two"));
    QVERIFY(doc->LoadFile(sFile));
    QVERIFY(doc->SaveFile());
    QCOMPARE(readBytes(sFile), QByteArray("one\xE2\x80\xA8two"));
}

void tst_Document::refusesFilesOverTheLimit()
{
    // Sparse: nothing of it is on disk, and nothing of it may be read.
    const QString sFile = path(QStringLiteral("huge.txt"));
    QVERIFY(writeBytes(sFile, "text"));
    // 300 << 20 is 300 times 1048576 bytes, which the message is expected to show as "300.0 MB"
    // beside the limit of "256 MB".
    QVERIFY(QFile::resize(sFile, qint64(300) << 20));
    ScriptedPrompts& prompts = *m_pPrompts;
    frmDocument* doc = newWindow();
    type(QStringLiteral("mine"));
    QCOMPARE(doc->LoadFile(sFile), false);
    QCOMPARE(prompts.messages.size(), 1);
    const QString sText = prompts.messages.first().text;
    QVERIFY2(sText.contains(u'"' + sFile + u'"'), qPrintable(sText));
    QVERIFY2(sText.contains(QStringLiteral("300.0 MB")), qPrintable(sText));
    QVERIFY2(sText.contains(QStringLiteral("256 MB")), qPrintable(sText));
    QCOMPARE(doc->Text(), QStringLiteral("mine"));

    // Just at the limit is not too large: it is refused only for what it holds (zeros).
    QVERIFY(QFile::resize(sFile, qint64(256) << 20));
    QCOMPARE(doc->LoadFile(sFile), false);
    // The second refusal has to give a different reason: 256 << 20 bytes are within the limit, so
    // the file is read and turned down for the zeros behind "text".
    QVERIFY2(prompts.messages.last().text.contains(QStringLiteral("NUL")), qPrintable(prompts.messages.last().text));
}

qint64 peakResidentBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports the peak in units of 1024 bytes. The peak does not fall when memory is freed,
    // so the difference of two readings is the growth beyond the earlier peak.
    return qint64(usage.ru_maxrss) * 1024;
}

void tst_Document::binaryIsKnownFromTheHead()
{
    // 200 MB of zeros, sparse: refused after its first bytes, without reading the rest.
    const QString sFile = path(QStringLiteral("zeros.bin"));
    QVERIFY(writeBytes(sFile, QByteArray()));
    QVERIFY(QFile::resize(sFile, qint64(200) << 20));
    ScriptedPrompts& prompts = *m_pPrompts;
    frmDocument* doc = newWindow();
    const qint64 iPeakBefore = peakResidentBytes();
    QCOMPARE(doc->LoadFile(sFile), false);
    // Reading the whole file would need 200 MB or more; a growth of less than 50 MB shows that the
    // refusal came early.
    QVERIFY2(peakResidentBytes() - iPeakBefore < (qint64(50) << 20),
             qPrintable(QString::number(peakResidentBytes() - iPeakBefore)));
    QCOMPARE(prompts.messages.size(), 1);
    QVERIFY(prompts.messages.first().text.contains(QStringLiteral("NUL")));

    // Marked UTF-16 is text although half its bytes are zero; a zero unit is not.
    QVERIFY(writeBytes(sFile, QByteArray("\xFF\xFEh\0i\0", 6)));
    QVERIFY(doc->LoadFile(sFile));
    QCOMPARE(doc->Text(), QStringLiteral("hi"));
    // In big-endian order the units are 0068 and 0000: the first zero byte belongs to the letter
    // h, while the second unit is a real NUL and gets the file refused.
    QVERIFY(writeBytes(sFile, QByteArray("\xFE\xFF\0h\0\0", 6)));
    QCOMPARE(doc->LoadFile(sFile), false);

    // A NUL after the first 64 KB is found in the whole text.
    QVERIFY(writeBytes(sFile, QByteArray(100000, 'a') + QByteArray(1, '\0')));
    QCOMPARE(doc->LoadFile(sFile), false);
    // Three refusals out of four loads: the zeros, the zero unit and the late NUL. The marked
    // UTF-16 file loaded without a message, and its "hi" is still in the window after the two
    // failures that followed.
    QCOMPARE(prompts.messages.size(), 3);
    QCOMPARE(doc->Text(), QStringLiteral("hi"));
}

void tst_Document::largeFileReportsProgress()
{
    // 5 MB of lines, CR LF: the text and its format come through the parts unchanged.
    QByteArray line = "A line of text for a large file, with caf\xC3\xA9 in it.\r\n";
    QByteArray bytes;
    // 5 << 20 is 5242880 bytes. The accented letter takes two bytes in UTF-8, so a part boundary
    // that cuts through a character would damage the text and show in the comparison below.
    while (bytes.size() < (5 << 20))
        bytes += line;
    const QString sFile = path(QStringLiteral("large.txt"));
    QVERIFY(writeBytes(sFile, bytes));
    frmDocument* doc = newWindow();
    QSignalSpy progress(doc, &frmDocument::LoadProgress);
    QVERIFY(doc->LoadFile(sFile));
    QVERIFY(progress.size() > 5);
    int iLast = 0;
    // Progress is reported in thousandths: the values may repeat but not fall, and the last one
    // has to be 1000 so that a progress display can finish.
    for (const QList<QVariant>& report : std::as_const(progress)) {
        QVERIFY(report.first().toInt() >= iLast);
        iLast = report.first().toInt();
    }
    QCOMPARE(iLast, 1000);
    QCOMPARE(doc->IsModified(), false);
    QCOMPARE(doc->windowTitle(), sFile);
    // Filling the document in parts must not leave those parts behind as steps that Undo could
    // take back.
    QCOMPARE(doc->CanUndo(), false);
    QCOMPARE(doc->editor()->textCursor().position(), 0);
    QCOMPARE(doc->Text(), QString::fromUtf8(bytes).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    QVERIFY(doc->SaveFile());
    QCOMPARE(readBytes(sFile), bytes);

    // Typing then marks it and can be undone, as in any loaded document.
    type(QStringLiteral("x"));
    QVERIFY(doc->IsModified());
    QVERIFY(doc->CanUndo());

    // A small file loads without reports.
    progress.clear();
    QVERIFY(writeBytes(sFile, "small"));
    QVERIFY(doc->LoadFile(sFile));
    // The spy was cleared before, so an empty list means that this load sent nothing: a small file
    // is done before progress would be of use.
    QVERIFY(progress.isEmpty());
}

void tst_Document::unreadableFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << "missing.txt"
                             << "No such file";
    QTest::newRow("folder") << "folder"
                            << "folder";
    QTest::newRow("in a missing folder") << "gone/a.txt"
                                         << "No such file";
}

void tst_Document::unreadableFile()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QVERIFY(QDir(m_pDir->path()).mkdir(QStringLiteral("folder")));
    const QString sGood = path(QStringLiteral("good.txt"));
    QVERIFY(writeBytes(sGood, "good"));
    ScriptedPrompts& prompts = *m_pPrompts;
    frmDocument* doc = newWindow();
    // The window starts with a loaded and then changed file. The failed load has to keep all of
    // it: the text "!good", the file name, the caption with its star and the modified state.
    QVERIFY(doc->LoadFile(sGood));
    type(QStringLiteral("!"));

    const QString sFile = path(name);
    QCOMPARE(doc->LoadFile(sFile), false);
    QCOMPARE(prompts.messages.size(), 1);
    const Prompt::MessageRequest& request = prompts.messages.first();
    QVERIFY2(request.text.contains(sFile), qPrintable(request.text));
    QVERIFY2(request.text.contains(reason), qPrintable(request.text));
    QCOMPARE(request.title, QStringLiteral("Parlavox"));
    QCOMPARE(request.icon, QMessageBox::Warning);
    QCOMPARE(doc->Text(), QStringLiteral("!good"));
    QCOMPARE(doc->FileName(), sGood);
    QCOMPARE(doc->windowTitle(), sGood + u'*');
    QCOMPARE(doc->IsModified(), true);
}

void tst_Document::failedSave_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("folder gone") << "gone/a.txt";
    QTest::newRow("a folder") << "folder";
    // A new document has no file name to fall back on, so saving with an empty name has nowhere to
    // write and must fail like the other two rows.
    QTest::newRow("no name") << "";
}

void tst_Document::failedSave()
{
    QFETCH(QString, name);
    QVERIFY(QDir(m_pDir->path()).mkdir(QStringLiteral("folder")));
    ScriptedPrompts& prompts = *m_pPrompts;
    frmDocument* doc = newWindow();
    type(QStringLiteral("text"));

    // path() would turn an empty name into the path of the temporary folder, a different case; the
    // row needs a name that is really empty.
    const QString sFile = name.isEmpty() ? QString() : path(name);
    QCOMPARE(doc->SaveFile(sFile), false);
    QCOMPARE(prompts.messages.size(), 1);
    const Prompt::MessageRequest& request = prompts.messages.first();
    QVERIFY2(request.text.contains(u'"' + sFile + u'"'), qPrintable(request.text));
    QCOMPARE(request.title, QStringLiteral("Parlavox"));
    QCOMPARE(request.icon, QMessageBox::Warning);
    QCOMPARE(doc->FileName(), QString());
    QCOMPARE(doc->windowTitle(), QStringLiteral("Document 3*"));
    QCOMPARE(doc->IsModified(), true);
    // Nothing half-written is left behind.
    QVERIFY(QFileInfo(path(QStringLiteral("folder"))).isDir());
    // The listing of the temporary folder shows that neither a new file nor a temporary one
    // remains. The folder itself must not have been replaced by a file either, and the next check
    // looks inside it.
    QCOMPARE(QDir(m_pDir->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList{QStringLiteral("folder")});
    QCOMPARE(QDir(path(QStringLiteral("folder"))).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList());
}

void tst_Document::failedSaveKeepsOldFile()
{
    // Running out of space half-way leaves the old file whole, not cut off.
    const QString sFile = path(QStringLiteral("old.txt"));
    QVERIFY(writeBytes(sFile, "old content"));
    ScriptedPrompts& prompts = *m_pPrompts;
    frmDocument* doc = newWindow();
    QVERIFY(doc->LoadFile(sFile));
    // The caret is at the start after loading, so the 100000 characters go before "old content".
    // They are far more than the 4096 bytes allowed below.
    QGuiApplication::clipboard()->setText(QString(100000, u'x'));
    doc->PasteFromClipboard();

    bool bSaved = true;
    {
        // The block keeps the limit to the one call under test. The result is carried out of it in
        // bSaved, because the checks may write to a log file, which would be subject to the limit
        // too.
        const ScopedFileSizeLimit limit(4096);
        bSaved = doc->SaveFile();
    }
    QCOMPARE(bSaved, false);
    QCOMPARE(readBytes(sFile), QByteArray("old content"));
    QCOMPARE(prompts.messages.size(), 1);
    QVERIFY(prompts.messages.first().text.contains(sFile));
    QCOMPARE(doc->windowTitle(), sFile + u'*');
    QCOMPARE(doc->FileName(), sFile);
    QCOMPARE(doc->IsModified(), true);
    // The old file alone is left, so the part that had been written before the failure was cleaned
    // up.
    QCOMPARE(QDir(m_pDir->path()).entryList(QDir::Files), QStringList{QStringLiteral("old.txt")});

    // With room again the same document saves.
    QVERIFY(doc->SaveFile());
    // The pasted text and the 11 old characters make 100011 bytes; sizeof counts the literal's
    // closing NUL, hence the 1 taken off.
    QCOMPARE(readBytes(sFile).size(), 100000 + qsizetype(sizeof("old content") - 1));
}

// A PDF opens as its text under the caption of a text file beside it, modified and nameless, so that
// only a Save under a chosen name writes it; the source stays as it was.
void tst_Document::importedDocumentIsUnsavedText()
{
    const QString sPdf = path(QStringLiteral("paper.pdf"));
    QVERIFY(ImportFixtures::writePaperPdf(sPdf));
    const QByteArray source = readBytes(sPdf);
    frmDocument* doc = newWindow();
    type(QStringLiteral("typed"));

    QVERIFY(doc->LoadFile(sPdf));
    QCOMPARE(m_pPrompts->messages.size(), 0);
    QCOMPARE(doc->Text(), ImportFixtures::paperPdfText());
    // The new name keeps the old extension and adds ".txt", so a Save under the proposed name
    // cannot hit the source document.
    const QString sTxt = path(QStringLiteral("paper.pdf.txt"));
    QCOMPARE(doc->windowTitle(), sTxt + u'*');
    QCOMPARE(doc->IsModified(), true);
    // With no file name set, SaveFile() without an argument has no target and cannot write plain
    // text over the PDF.
    QCOMPARE(doc->FileName(), QString());
    QCOMPARE(doc->DefaultFileName(), sTxt);
    QCOMPARE(doc->SafeFileName(), sTxt);
    QCOMPARE(doc->CanUndo(), false);

    // The close question names the caption without its mark.
    m_pPrompts->messageAnswers << QMessageBox::No;
    QCOMPARE(doc->QueryUnload(), false);
    QVERIFY(m_pPrompts->messages.last().text.startsWith(sTxt + QStringLiteral(" has been modified.")));

    QVERIFY(doc->SaveFile(doc->SafeFileName()));
    QCOMPARE(readBytes(sTxt), ImportFixtures::paperPdfText().toUtf8());
    QCOMPARE(doc->windowTitle(), sTxt);
    QCOMPARE(doc->IsModified(), false);
    QCOMPARE(readBytes(sPdf), source);
}

void tst_Document::failedImportChangesNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");
    QTest::newRow("damaged PDF") << "broken.pdf" << QByteArray("%PDF-1.7\n1 0 obj")
                                 << "It is damaged or it is not a PDF document.";
    QTest::newRow("locked PDF") << "locked.pdf" << ImportFixtures::encryptedPdf()
                                << "It is protected by a password, and its text cannot be read.";
    // The content would pass as a text file. It is refused because the name says EPUB, so a failed
    // import does not fall back to showing the raw bytes.
    QTest::newRow("EPUB that is no zip") << "book.epub" << QByteArray("<html/>") << "It is not a zip container.";
}

void tst_Document::failedImportChangesNothing()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    const QString sGood = path(QStringLiteral("good.txt"));
    QVERIFY(writeBytes(sGood, "good"));
    frmDocument* doc = newWindow();
    QVERIFY(doc->LoadFile(sGood));
    type(QStringLiteral("!"));

    const QString sFile = path(name);
    QVERIFY(writeBytes(sFile, content));
    QCOMPARE(doc->LoadFile(sFile), false);
    QCOMPARE(m_pPrompts->messages.size(), 1);
    const Prompt::MessageRequest& request = m_pPrompts->messages.first();
    // The whole message is compared, not a part of it: the path in quotes on the first line, the
    // reason on the second.
    QCOMPARE(request.text, QStringLiteral("Cannot open \"%1\":\n%2").arg(sFile, reason));
    QCOMPARE(request.title, QStringLiteral("Parlavox"));
    QCOMPARE(request.icon, QMessageBox::Warning);
    QCOMPARE(doc->Text(), QStringLiteral("!good"));
    QCOMPARE(doc->FileName(), sGood);
    QCOMPARE(doc->windowTitle(), sGood + u'*');
    QCOMPARE(readBytes(sFile), content);
}

// A file system of 64 KiB mounted for as long as it lives, where the system allows it.
class SmallFileSystem
{
public:
    SmallFileSystem()
    {
        // Without a folder there is nothing to mount on. The object then reports that it is not
        // mounted, and the test using it is skipped.
        if (!m_dir.isValid())
            return;
        QProcess mount;
        mount.start(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                              QStringLiteral("size=64k"), QStringLiteral("tmpfs"), m_dir.path()});
        // Mounting usually takes root's rights, and the command may be missing. Each way to fail
        // ends in false here, and what the command printed is kept for the skip message.
        m_bMounted = mount.waitForFinished() && mount.exitStatus() == QProcess::NormalExit && mount.exitCode() == 0;
        m_sError = QString::fromLocal8Bit(mount.readAllStandardError()).trimmed();
    }
    ~SmallFileSystem()
    {
        // The destructor's body runs before the members are destroyed, so the disk is unmounted
        // before m_dir removes the folder it was mounted on.
        if (m_bMounted)
            QProcess::execute(QStringLiteral("umount"), {m_dir.path()});
    }
    bool isMounted() const { return m_bMounted; }
    QString error() const { return m_sError; }
    QString filePath(const QString& sName) const { return m_dir.filePath(sName); }

private:
    QTemporaryDir m_dir;
    bool m_bMounted = false;
    QString m_sError;
};

void tst_Document::writableFileInReadOnlyFolder()
{
    if (geteuid() == 0) {
        // Permissions never stop root: this case runs again in a child as an ordinary user.
        const QString sSetpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (sSetpriv.isEmpty())
            QSKIP("running as root, and setpriv is missing to run this case as the user nobody");
        QProcess child;
        // The child gets the same temporary folder as the parent. XDG_RUNTIME_DIR is taken out
        // because it is private to the user who started the test, and the child runs under another
        // one.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), QDir::tempPath());
        environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        child.setProcessEnvironment(environment);
        // The function's name as an argument makes the child run this one case. There the user is
        // no longer root, so the branch is not entered again and no further child is started.
        child.start(sSetpriv, {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                               QStringLiteral("--clear-groups"), QCoreApplication::applicationFilePath(),
                               QStringLiteral("writableFileInReadOnlyFolder")});
        QVERIFY(child.waitForFinished(60000));
        const QString sOutput = QString::fromLocal8Bit(child.readAllStandardOutput());
        const QString sErrors = QString::fromLocal8Bit(child.readAllStandardError());
        // When even QtTest's opening line is missing, the program did not start under the other
        // user. That says nothing about saving, so the case is skipped instead of failed.
        if (!sOutput.contains(QStringLiteral("Start testing")))
            QSKIP(qPrintable(QStringLiteral("cannot run this case as the user nobody: ") + sErrors.trimmed()));
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 qPrintable(sOutput + sErrors));
        // A skipped test also leaves the exit code at 0; the PASS line is needed to show that the
        // child really went through the checks.
        QVERIFY2(sOutput.contains(QStringLiteral("PASS   : tst_Document::writableFileInReadOnlyFolder()")),
                 qPrintable(sOutput));
        return;
    }

    // A mode-666 file in a mode-555 folder: no temporary file can be made beside it.
    const QString sFolder = path(QStringLiteral("locked"));
    QVERIFY(QDir().mkdir(sFolder));
    const QString sFile = sFolder + QStringLiteral("/open.txt");
    const QString sLocked = sFolder + QStringLiteral("/locked.txt");
    QVERIFY(writeBytes(sFile, "old\n"));
    QVERIFY(writeBytes(sLocked, "kept\n"));
    QVERIFY(QFile::setPermissions(sFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                             QFileDevice::WriteGroup | QFileDevice::ReadOther |
                                             QFileDevice::WriteOther));
    QVERIFY(QFile::setPermissions(sLocked, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    const QFileDevice::Permissions readOnlyFolder = QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                                    QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                                    QFileDevice::ReadOther | QFileDevice::ExeOther;
    // The folder is locked after both files are made, since from here on no new file can be
    // created in it.
    QVERIFY(QFile::setPermissions(sFolder, readOnlyFolder));
    // Write permission comes back however the function ends, also through a failing check. Without
    // it the temporary folder could not delete the files inside.
    const auto unlock = qScopeGuard([&] { QFile::setPermissions(sFolder, readOnlyFolder | QFileDevice::WriteOwner); });

    ScriptedPrompts& prompts = *m_pPrompts;
    frmDocument* doc = newWindow();
    QVERIFY(doc->LoadFile(sFile));
    QTest::keyClick(doc->editor(), Qt::Key_End, Qt::ControlModifier);
    type(QStringLiteral("new"));
    QVERIFY(doc->SaveFile());
    // The message argument may be evaluated even when the check passes, and first() needs a list
    // with an entry; hence the second look at isEmpty().
    QVERIFY2(prompts.messages.isEmpty(), prompts.messages.isEmpty() ? "" : qPrintable(prompts.messages.first().text));
    // A replacement file cannot be made beside this one, so the new content has to be written into
    // the existing file. The result must be complete all the same.
    QCOMPARE(readBytes(sFile), QByteArray("old\nnew"));
    QCOMPARE(doc->IsModified(), false);

    // A file that may not be written either still fails, and says so.
    QCOMPARE(doc->SaveFile(sLocked), false);
    QCOMPARE(prompts.messages.size(), 1);
    QVERIFY2(prompts.messages.first().text.contains(u'"' + sLocked + u'"'), qPrintable(prompts.messages.first().text));
    QCOMPARE(readBytes(sLocked), QByteArray("kept\n"));
    QCOMPARE(QDir(sFolder).entryList(QDir::Files), (QStringList{QStringLiteral("locked.txt"), QStringLiteral("open.txt")}));
}

void tst_Document::fullDiskSaysSo_data()
{
    QTest::addColumn<int>("filler");
    QTest::addColumn<int>("size");
    // A large text is written at once; a small one stays in the file's buffer until the commit.
    QTest::newRow("large text") << 0 << 200000;
    // The filler takes 61440 of the disk's 65536 bytes, which leaves at most 4096, less than the
    // 10000 to be saved. The large text of 200000 bytes exceeds the disk without any filler.
    QTest::newRow("small text, nearly full disk") << 60 * 1024 << 10000;
}

void tst_Document::fullDiskSaysSo()
{
    QFETCH(int, filler);
    QFETCH(int, size);
    SmallFileSystem disk;
    if (!disk.isMounted())
        QSKIP(qPrintable(QStringLiteral("cannot mount a small tmpfs here: ") + disk.error()));
    const QString sFile = disk.filePath(QStringLiteral("full.txt"));
    QVERIFY(writeBytes(sFile, "old content"));
    if (filler > 0)
        QVERIFY(writeBytes(disk.filePath(QStringLiteral("filler")), QByteArray(filler, 'f')));
    ScriptedPrompts& prompts = *m_pPrompts;
    frmDocument* doc = newWindow();
    QVERIFY(doc->LoadFile(sFile));
    doc->editor()->setPlainText(QString(size, u'x'));

    QCOMPARE(doc->SaveFile(), false);
    QCOMPARE(prompts.messages.size(), 1);
    const QString sText = prompts.messages.first().text;
    QVERIFY2(sText.contains(u'"' + sFile + u'"'), qPrintable(sText));
    // The expected wording comes from strerror() at run time, so the check holds in any language
    // the system uses for its messages.
    QVERIFY2(sText.contains(QString::fromLocal8Bit(strerror(ENOSPC))), qPrintable(sText));
    QCOMPARE(readBytes(sFile), QByteArray("old content"));
    QStringList asLeft = QDir(disk.filePath(QString())).entryList(QDir::Files);
    // The filler exists in one row only. With it taken out, both rows expect the same: the old
    // file and no temporary one beside it.
    asLeft.removeOne(QStringLiteral("filler"));
    QCOMPARE(asLeft, QStringList{QStringLiteral("full.txt")});
    QVERIFY(doc->IsModified());
}

// Makes main() with a QApplication and runs the slots of the class; names of test functions on the
// command line restrict the run to those, which writableFileInReadOnlyFolder() uses for its child.
QTEST_MAIN(tst_Document)
// The text goes into the document in parts from its end: no character is split between parts, and
// a stop between parts is heeded.
void tst_Document::fillKeepsEveryCharacter()
{
    // The last part, a million characters, starts inside the second emoji.
    QString sText = QStringLiteral("\U0001F600");
    // Fills up to at least 2097152 units, then come the emoji's two units and 1048575 letters. The
    // last 1048576 units therefore start at the second half of the emoji, where a cut by count
    // alone would split the pair.
    while (sText.size() < (2 << 20))
        sText += QStringLiteral("line\n");
    sText += QStringLiteral("\U0001F601");
    sText += QString((1 << 20) - 1, u'w');
    const QString sExpected = sText;
    QTextDocument document;
    QList<qint64> reports;
    QVERIFY(DocumentLoad::fill(&document, QString(sText), {},
                               [&reports](qint64 iDone, qint64) { reports << iDone; }));
    // The raw text has U+2029 between blocks and leaves other characters as they are. With these
    // turned back into line feeds it must equal the input exactly.
    QCOMPARE(document.toRawText().replace(QChar::ParagraphSeparator, u'\n'), sExpected);
    QCOMPARE(reports.last(), sExpected.size());
    // The text is a little over three million units long, so with parts of about a million there
    // are at least three reports, and the last names the full length.
    QVERIFY(reports.size() >= 3);
    QTextDocument stopped;
    int iParts = 0;
    // The callback answers false on the first call and true on the second, so some of the text
    // goes in before the stop. fill() then returns false and leaves the document incomplete; the
    // caller has to discard it.
    QVERIFY(!DocumentLoad::fill(&stopped, QString(sText), [&iParts] { return ++iParts > 1; }, {}));
    QVERIFY(stopped.characterCount() < sExpected.size());
}

#include "tst_document.moc"
