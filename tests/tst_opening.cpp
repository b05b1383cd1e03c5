/*
 * Tests the ways in which files and texts reach the program: command line, Open command, drops, a
 * hand-over from a second start and calls over the session bus. init() gives each test a fresh
 * working folder, settings folder and set of scripted answers, makeMain() adds a window, and
 * cleanup() takes them down in reverse order. The tests act as a user, the window system or
 * another process would, then look at documents, status text and recorded prompts. Much of the
 * work ends later in the event loop, so results are often awaited, and the loop must keep running
 * while a bus client waits.
 */
#include "TestSupport.h"
#include "FileDrop.h"
#include "MediaControls.h"
#include "ReadingPlaces.h"
#include "SingleInstance.h"
#include "clsSpeech.h"
#include "frmDocument.h"
#include "frmParlavox.h"
#include "modMain.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QAction>
#include <QMdiArea>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QUrl>
#include <QtTest>

#include <memory>

namespace {

// Returns false if the file cannot be opened or the text is not taken in full; the text leaves the
// buffer when the QFile goes out of scope.
bool writeText(const QString& sPath, const QByteArray& text)
{
    QFile file(sPath);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

QString program() { return QCoreApplication::applicationDirPath() + QStringLiteral("/parlavox"); }

// The environment of a second start: this test's settings folder and bus, unless told otherwise.
QProcessEnvironment startEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

// Sends a drag carrying pData over pTarget and drops it there, as the window system does.
bool dropOn(QWidget* pTarget, const QMimeData& data)
{
    const QPoint pos(5, 5);
    // The events are sent directly, so each is handled before sendEvent returns and data only has
    // to live through this call.
    QDragEnterEvent enter(pos, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(pTarget, &enter);
    // The window system offers no drop to a widget that refused the drag, so the rest is left out
    // and the answer is false.
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(pos, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(pTarget, &move);
    QDropEvent drop(QPointF(pos), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(pTarget, &drop);
    return drop.isAccepted();
}

// Makes the payload of dragged local files, as a file manager does; the caller owns the result.
QMimeData* filesData(const QStringList& asFiles)
{
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& sFile : asFiles)
        urls << QUrl::fromLocalFile(sFile);
    data->setUrls(urls);
    return data;
}

} // namespace

// Each test function, and each row of one with data, runs between its own init() and cleanup(), so
// no window, settings or queued answer passes from one to the next.
class tst_opening : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void commandLineNamesFiles_data();
    void commandLineNamesFiles();
    void helpAndVersion_data();
    void helpAndVersion();
    void startOpensItsFiles();
    void openedFromEverywhereAlike_data();
    void openedFromEverywhereAlike();
    void droppedTextIsInserted();
    void longOpenGoesOnAside_data();
    void longOpenGoesOnAside();
    void filesWaitWhileRecording();
    void secondStartHandsItsFilesOver();
    void withoutBusEveryStartIsAWindow();
    void mediaControlsOverTheBus();
    void textHandedOverIsRead();
    void readingPlaceIsKept();
    void handOverOpensEachFileOnce();
    void handOverFailuresInOneMessage();
    void largeHandOverAsksFirst_data();
    void largeHandOverAsksFirst();

private:
    void makeMain();

    // Declared so that the window goes first and the working folder last when the members are
    // destroyed; cleanup() keeps the same order.
    std::unique_ptr<QTemporaryDir> m_work;
    std::unique_ptr<ScopedConfigHome> m_home;
    std::unique_ptr<ScriptedPrompts> m_prompts;
    std::unique_ptr<frmParlavox> m_main;
};

void tst_opening::init()
{
    m_work = std::make_unique<QTemporaryDir>();
    // Relative names on a command line are resolved against the current folder, so it has to be
    // the test's own.
    QDir::setCurrent(m_work->path());
    m_home = std::make_unique<ScopedConfigHome>();
    m_prompts = std::make_unique<ScriptedPrompts>();
    QVERIFY(writeText(m_work->filePath("one.txt"), "The first file."));
    QVERIFY(writeText(m_work->filePath("two.txt"), "The second file."));
    // The length is given because the text holds a NUL: 3 + 1 + 3 bytes. Without it the array
    // would end after "bin".
    QVERIFY(writeText(m_work->filePath("binary.txt"), QByteArray("bin\0ary", 7)));
}

void tst_opening::cleanup()
{
    // Null in tests that make no window. The documents are unloaded first, ahead of the frame that
    // holds them.
    if (m_main) {
        for (frmDocument* document : m_main->ActiveDocuments())
            document->Unload();
        m_main.reset();
    }
    // The global would otherwise still point to the deleted window when the next test starts.
    g_frmMain = nullptr;
    m_prompts.reset();
    m_home.reset();
    // Left before the folder is removed, so the process does not stay in a deleted working
    // directory.
    QDir::setCurrent(QDir::tempPath());
    m_work.reset();
}

void tst_opening::makeMain()
{
    // Builds the window directly instead of through modMain::Main, so the global has to be set
    // here; m_main stays the owner.
    m_main = std::make_unique<frmParlavox>();
    g_frmMain = m_main.get();
    m_main->show();
}

void tst_opening::commandLineNamesFiles_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("files"); // relative ones lie in the working folder
    QTest::newRow("none") << QStringList{} << QStringList{};
    // Neither the files nor the folder "sub" have to exist: the name is cleaned as text, and
    // "sub/.." falls away.
    QTest::newRow("relative and absolute") << QStringList{"one.txt", "/srv/notes/two.txt", "sub/../three.txt"}
                                           << QStringList{"one.txt", "/srv/notes/two.txt", "three.txt"};
    QTest::newRow("a name with blanks") << QStringList{"my notes.txt"} << QStringList{"my notes.txt"};
    // After "--" a leading dash no longer marks an option; the "--" itself is no file name.
    QTest::newRow("a name like an option, after --") << QStringList{"--", "-dash.txt"} << QStringList{"-dash.txt"};
}

void tst_opening::commandLineNamesFiles()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, files);
    QStringList expected;
    for (const QString& sFile : files)
        expected << QDir(m_work->path()).absoluteFilePath(sFile);
    // The first entry is the program's own name, as in argv, and must not come out as a file.
    QCOMPARE(modMain::CommandLineFiles(QStringList{"parlavox"} + arguments), expected);
}

void tst_opening::helpAndVersion_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("expected");
    QTest::newRow("--help") << "--help" << 0 << "[FILE...]";
    QTest::newRow("-h") << "-h" << 0 << "--version";
    QTest::newRow("--version") << "--version" << 0 << "Parlavox 1.2.54";
    // An option that is not known ends the start with code 1 and is named without its dashes.
    QTest::newRow("unknown") << "--bogus" << 1 << "Unknown option 'bogus'";
}

void tst_opening::helpAndVersion()
{
    QFETCH(QString, option);
    QFETCH(int, exitCode);
    QFETCH(QString, expected);
    // Answered from a bare terminal or a script: no display at all, no platform chosen.
    QProcessEnvironment environment = startEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QLatin1String(name));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program(), {option});
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    const QString output = QString::fromLocal8Bit(process.readAllStandardOutput() + process.readAllStandardError());
    QVERIFY2(output.contains(expected), qPrintable(output));
}

void tst_opening::startOpensItsFiles()
{
    // As the program starts: a missing name is reported and skipped, the untouched Document 1
    // takes the first file, a file that is no text is refused as by the Open command, and the
    // failures are reported together as for a hand-over.
    const QString missing = m_work->filePath("missing.txt");
    // The order matters: the missing file comes first, so one.txt takes Document 1 only if a
    // failure does not use it up. Two of the four open, two fail.
    modMain::Main({missing, m_work->filePath("one.txt"), m_work->filePath("binary.txt"), m_work->filePath("two.txt")});
    // Main() leaves the window in the global; owning it here lets cleanup() destroy it as in the
    // other tests.
    m_main.reset(g_frmMain);

    // Both failures in one message.
    QCOMPARE(m_prompts->messages.size(), 1);
    const QStringList lines = m_prompts->messages.at(0).text.split('\n');
    QCOMPARE(lines.value(0), QString("Cannot open 2 files:"));
    QCOMPARE(lines.value(1), missing + ": No such file or directory");
    QVERIFY(lines.value(2).startsWith(m_work->filePath("binary.txt") + ": It contains NUL"));
    QCOMPARE(lines.size(), 3);
    QCOMPARE(m_prompts->messages.at(0).title, QString("Parlavox"));
    QCOMPARE(m_prompts->messages.at(0).icon, QMessageBox::Warning);
    const QList<frmDocument*> documents = m_main->ActiveDocuments();
    QCOMPARE(documents.size(), 2);
    QCOMPARE(documents.at(0)->FileName(), m_work->filePath("one.txt"));
    QCOMPARE(documents.at(0)->Text(), QString("The first file."));
    QCOMPARE(documents.at(1)->FileName(), m_work->filePath("two.txt"));
    QCOMPARE(m_main->ActiveDocument(), documents.at(1));
    QCOMPARE(m_main->StatusText(), QString(" 2 files opened."));
}

void tst_opening::openedFromEverywhereAlike_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("Open command") << "open";
    QTest::newRow("drop on the document") << "document";
    QTest::newRow("drop on the frame") << "frame";
    QTest::newRow("session bus") << "bus";
}

void tst_opening::openedFromEverywhereAlike()
{
    QFETCH(QString, way);
    makeMain();
    const QString one = m_work->filePath("one.txt");
    const QString two = m_work->filePath("two.txt");
    frmDocument* first = m_main->ActiveDocument();

    // Once with one file into the untouched Document 1, then with two into new windows.
    for (const QStringList& files : {QStringList{one}, QStringList{one, two}}) {
        if (way == "open") {
            m_prompts->fileAnswers << files;
            m_main->mnuFileOpen_Click();
        } else if (way == "bus") {
            // Open() is called directly and Serve() is not, so this row does not depend on a
            // session bus being there.
            SingleInstance instance(m_main.get());
            instance.Open(files);
        } else {
            // Events sent by hand do not take the data over, so it is freed here.
            std::unique_ptr<QMimeData> data(filesData(files));
            // Scroll areas take drops through their viewport, not through the outer widget.
            QWidget* target = way == "document" ? m_main->ActiveDocument()->editor()->viewport()
                                                : m_main->MdiArea()->viewport();
            QVERIFY(dropOn(target, *data));
        }
        // A hand-over brings a file that is open already to the front instead of opening it again.
        const bool reopened = way != "bus" || files.size() == 1;
        // Second round over the bus: one.txt is open already and only two.txt counts, giving its
        // path and " opened.". The other ways open both again and report " 2 files opened.".
        const QString expected = files.size() == 1 ? one + " opened." : reopened ? QString(" 2 files opened.") : two + " opened.";
        QTRY_COMPARE(m_main->StatusText(), expected);
        QCOMPARE(m_main->ActiveDocument()->FileName(), files.last());
    }
    const QList<frmDocument*> documents = m_main->ActiveDocuments();
    // Bus: one.txt and two.txt. Otherwise one.txt from the first round, then one.txt and two.txt
    // again, which makes 3.
    QCOMPARE(documents.size(), way == "bus" ? 2 : 3);
    QCOMPARE(documents.first(), first);
    QCOMPARE(first->FileName(), one);
    QCOMPARE(first->Text(), QString("The first file."));
    QVERIFY(m_prompts->messages.isEmpty());
}

void tst_opening::longOpenGoesOnAside_data()
{
    QTest::addColumn<QString>("end");
    QTest::newRow("read to the end") << "end";
    QTest::newRow("Esc") << "esc";
    QTest::newRow("Esc while the text goes in") << "esc laying in";
    QTest::newRow("Cancel button") << "cancel";
    QTest::newRow("a failure") << "failure";
}

// An Open that takes longer than a moment returns to the window at once: the file is read aside
// while the window goes on, with its progress and a Cancel that leaves nothing opened.
void tst_opening::longOpenGoesOnAside()
{
    QFETCH(QString, end);
    makeMain();
    // No quiet time at all, so the progress and the Cancel button appear at once however fast the
    // machine is.
    m_main->setQuietOpenMilliseconds(0);
    const QString big = m_work->filePath("big.txt");
    QByteArray text;
    // The shift binds before the comparison: 6 << 20 is 6,291,456 bytes. At 40 bytes a line the
    // loop stops after 157,287 lines with 6,291,480.
    while (text.size() < 6 << 20)
        text += "A line of the long file, read in parts.\n";
    // The NUL stands at the very end, so this row can fail only after the text before it has been
    // read.
    QVERIFY(writeText(big, end == "failure" ? text + QByteArray(1, '\0') : text));
    const QString one = m_work->filePath("one.txt");
    frmDocument* first = m_main->ActiveDocument();
    // Typing makes Document 1 no longer untouched, so the opened files need windows of their own
    // and the later counts include it.
    QTest::keyClicks(first->editor(), "Typed");

    m_main->OpenFiles({big, one});
    QVERIFY(m_main->IsOpening());
    // The document being filled is not listed until it is complete.
    QCOMPARE(m_main->ActiveDocuments().size(), 1);
    auto* cancel = m_main->findChild<QPushButton*>("cmdCancelOpen");
    QVERIFY(cancel && cancel->isVisible());
    // The open document takes keys meanwhile.
    QTest::keyClicks(first->editor(), " on");
    QCOMPARE(first->Text(), QString("Typed on"));
    if (end.startsWith("esc")) {
        // Active before the wait below, whose end the key then follows at once: waiting for the
        // window afterwards could let the text finish going in first.
        m_main->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_main.get()));
    }
    if (end == "esc laying in") {
        // Read and decoded: the text is going into its window, which nobody sees yet.
        auto* progress = m_main->findChild<QProgressBar*>("sbProgress");
        QVERIFY(progress);
        // The second condition ends the wait as soon as the open is over, so a missed moment fails
        // at the next line and not after two minutes.
        QTRY_VERIFY_WITH_TIMEOUT(progress->value() > 300 || !m_main->IsOpening(), 120000);
        QVERIFY2(m_main->IsOpening(), "the open ended before it could be stopped");
        QCOMPARE(m_main->ActiveDocuments().size(), 1);
    }
    // Sent to the editor, which took the typing before: Esc has to stop the open from there too.
    if (end.startsWith("esc"))
        QTest::keyClick(first->editor(), Qt::Key_Escape);
    else if (end == "cancel")
        QTest::mouseClick(cancel, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!m_main->IsOpening(), 120000);
    QVERIFY(!cancel->isVisible());
    const QList<frmDocument*> documents = m_main->ActiveDocuments();
    if (end == "end") {
        // Document 1 with its typed text, then big.txt and one.txt in the order asked for.
        QCOMPARE(documents.size(), 3);
        QCOMPARE(documents.at(1)->FileName(), big);
        QCOMPARE(documents.at(1)->Text(), QString::fromUtf8(text));
        QVERIFY(!documents.at(1)->IsModified());
        QCOMPARE(documents.at(1)->windowTitle(), big);
        QCOMPARE(documents.at(2)->FileName(), one);
        QCOMPARE(m_main->StatusText(), QString(" 2 files opened."));
    } else if (end == "failure") {
        // Reported once; the rest of the Open goes on.
        QCOMPARE(m_prompts->messages.size(), 1);
        QVERIFY(m_prompts->messages.first().text.contains("NUL characters"));
        QCOMPARE(documents.size(), 2);
        QCOMPARE(documents.at(1)->FileName(), one);
    } else {
        // Nothing of the Open opened, the rest of it neither, nor is any window left aside.
        QCOMPARE(documents.size(), 1);
        // ActiveDocuments() would not show a half-filled window, so all widgets are searched for a
        // document other than the first.
        const auto asideLeft = [first] {
            const QWidgetList widgets = QApplication::allWidgets();
            return std::any_of(widgets.cbegin(), widgets.cend(), [first](QWidget* widget) {
                return qobject_cast<frmDocument*>(widget) && widget != first;
            });
        };
        // Awaited, since the window aside may be deleted only when the event loop next runs.
        QTRY_VERIFY(!asideLeft());
        QCOMPARE(m_main->StatusText(), big + " was not opened.");
        QVERIFY(m_prompts->messages.isEmpty());
    }
    QCOMPARE(first->Text(), QString("Typed on"));
}

void tst_opening::droppedTextIsInserted()
{
    makeMain();
    frmDocument* document = m_main->ActiveDocument();
    document->editor()->setPlainText("Before after.");
    QTextCursor cursor = document->editor()->textCursor();
    cursor.setPosition(7);
    document->editor()->setTextCursor(cursor);

    // Text, also with a web address beside it, goes into the document and opens nothing.
    QMimeData data;
    data.setUrls({QUrl("https://example.org/page.txt")});
    data.setText("dropped ");
    QVERIFY(dropOn(document->editor()->viewport(), data));
    QCoreApplication::processEvents();
    // Only the presence is checked, not the place: the drop is made at the point (5, 5), not at
    // the caret.
    QVERIFY2(document->Text().contains("dropped "), qPrintable(document->Text()));
    QCOMPARE(m_main->ActiveDocuments().size(), 1);
    QVERIFY(document->FileName().isEmpty());
}

void tst_opening::filesWaitWhileRecording()
{
    makeMain();
    frmDocument* recorded = m_main->ActiveDocument();
    recorded->editor()->setPlainText(QString("Recorded while a file arrives. ").repeated(100));
    m_prompts->fileAnswers << QStringList{m_work->filePath("recorded.wav")};

    // A file handed over during the recording must not become the active document under it.
    SingleInstance instance(m_main.get());
    // Stays -1 if no progress ever arrives, and then the comparison with 1 below fails instead of
    // passing unnoticed.
    int documentsWhileWorking = -1;
    bool handed = false;
    connect(m_main->SpeechEngine(), &clsSpeech::RecordProgress, this, [&](int iPermille) {
        // Acts once, on the first progress above 0, when the recording is under way. The flag is
        // set before waiting, because qWait runs the event loop and further progress can call this
        // again.
        if (iPermille == 0 || handed)
            return;
        handed = true;
        instance.Open({m_work->filePath("one.txt")});
        QTest::qWait(50);
        documentsWhileWorking = int(m_main->ActiveDocuments().size());
    });
    m_main->mnuRecordWindow_Click();
    QVERIFY(finishWork(m_main.get()));

    QCOMPARE(documentsWhileWorking, 1);
    QCOMPARE(m_main->StatusText(), "Recording " + m_work->filePath("recorded.wav") + " ... Finished");
    // The held file opens after the recording has ended, not at a moment the test can name, so it
    // is awaited.
    QTRY_COMPARE(m_main->ActiveDocuments().size(), 2);
    QCOMPARE(m_main->ActiveDocument()->FileName(), m_work->filePath("one.txt"));
}

void tst_opening::secondStartHandsItsFilesOver()
{
    if (!QDBusConnection::sessionBus().isConnected())
        QSKIP("No session bus (dbus-daemon is absent): the hand-over between two starts is not tried.");
    makeMain();
    m_main->showMinimized();
    // On the heap, as it has to be deleted before the test ends to see the name released.
    auto* instance = new SingleInstance(m_main.get());
    QVERIFY(instance->Serve());
    QVERIFY(QDBusConnection::sessionBus().interface()->isServiceRegistered("org.ostrandel.Parlavox"));

    // Started elsewhere with a relative name: the name is resolved where that start was made.
    QDir().mkpath(m_work->filePath("elsewhere"));
    QVERIFY(writeText(m_work->filePath("elsewhere/note.txt"), "Handed over."));
    QProcess second;
    second.setProcessEnvironment(startEnvironment());
    // This note.txt lies only in this folder, so it is found just if the second start makes the
    // name absolute before handing it over.
    second.setWorkingDirectory(m_work->filePath("elsewhere"));
    second.start(program(), {"note.txt"});
    // The running window answers over the bus, so this loop has to run while the second start waits.
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 20000);
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);

    QTRY_COMPARE(m_main->ActiveDocument()->FileName(), m_work->filePath("elsewhere/note.txt"));
    QCOMPARE(m_main->ActiveDocuments().size(), 1);
    QVERIFY(!m_main->isMinimized());

    // The window going frees the name for the next start.
    delete instance;
    QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered("org.ostrandel.Parlavox"));
}

void tst_opening::withoutBusEveryStartIsAWindow()
{
    // A bus address that leads nowhere, as in a bare terminal: the start comes up on its own.
    QProcessEnvironment env = startEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_work->filePath("no-bus"));
    QProcess start;
    start.setProcessEnvironment(env);
    start.setWorkingDirectory(m_work->path());
    start.start(program(), {"one.txt"});
    QVERIFY(start.waitForStarted());
    // Still running after three seconds is the sign of a window of its own; a start that hands its
    // files over or fails would have ended.
    QVERIFY(!start.waitForFinished(3000));
    // The window would stay open otherwise; the wait after it collects the process before its
    // QProcess is destroyed.
    start.kill();
    start.waitForFinished();
}

namespace {

// Runs a command line tool while this test's event loop keeps answering the bus; its output.
QString runTool(const QString& sProgram, const QStringList& asArguments, int* pExitCode = nullptr)
{
    QProcess tool;
    tool.start(sProgram, asArguments);
    QElapsedTimer waited;
    waited.start();
    // waitForFinished would block the loop that has to answer the tool, and both would wait for
    // each other. After 20 seconds the loop gives up and the output so far is returned.
    while (tool.state() != QProcess::NotRunning && waited.elapsed() < 20000)
        QTest::qWait(20);
    if (pExitCode)
        *pExitCode = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    return QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError()).trimmed();
}

// gdbus prints the reply only when the method has returned, so a caller may check the engine
// directly afterwards.
QString mprisCall(const QString& sMethod)
{
    return runTool(QStringLiteral("gdbus"),
                   {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                    QStringLiteral("org.mpris.MediaPlayer2.parlavox"), QStringLiteral("--object-path"),
                    QStringLiteral("/org/mpris/MediaPlayer2"), QStringLiteral("--method"), sMethod});
}

// Reads a property of the Player interface as a desktop would. The printed reply shows strings in
// double quotes, which is why the checks look for the quotes as well.
QString mprisProperty(const QString& sName)
{
    return runTool(QStringLiteral("dbus-send"),
                   {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                    QStringLiteral("--dest=org.mpris.MediaPlayer2.parlavox"), QStringLiteral("/org/mpris/MediaPlayer2"),
                    QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                    QStringLiteral("string:org.mpris.MediaPlayer2.Player"), QStringLiteral("string:") + sName});
}

} // namespace

void tst_opening::mediaControlsOverTheBus()
{
    if (!QDBusConnection::sessionBus().isConnected())
        QSKIP("No session bus (dbus-daemon is absent): the media controls are not tried.");
    if (QStandardPaths::findExecutable("gdbus").isEmpty() || QStandardPaths::findExecutable("dbus-send").isEmpty())
        QSKIP("gdbus and dbus-send are needed to play the desktop's part");
    QVERIFY(writeText(m_work->filePath("story.txt"),
                      "The keeper climbed the stairs at dusk. He polished the great lens and trimmed the wick. "
                      "Storms came often in winter. Yet the light never failed."));
    makeMain();
    m_main->OpenFiles({m_work->filePath("story.txt")});
    frmDocument* document = m_main->ActiveDocument();
    QVERIFY(document);
    auto* media = new MediaControls(m_main.get());
    QVERIFY(media->Serve());
    QVERIFY(QDBusConnection::sessionBus().interface()->isServiceRegistered("org.mpris.MediaPlayer2.parlavox"));
    clsSpeech* engine = m_main->SpeechEngine();
    QList<int> highlighted;
    // Called for each spoken word; the start of the selection tells which word is marked at that
    // moment.
    connect(engine, &clsSpeech::Word, this, [&] { highlighted << document->editor()->textCursor().selectionStart(); });

    QVERIFY(mprisProperty("PlaybackStatus").contains("\"Stopped\""));
    const QString sMetadata = mprisProperty("Metadata");
    QVERIFY2(sMetadata.contains("xesam:title") && sMetadata.contains("\"story.txt\""), qPrintable(sMetadata));

    mprisCall("org.mpris.MediaPlayer2.Player.Play");
    QVERIFY(engine->IsSpeaking());
    QTRY_VERIFY_WITH_TIMEOUT(!highlighted.isEmpty(), 20000);
    QCOMPARE(highlighted.first(), 0);
    QVERIFY(mprisProperty("PlaybackStatus").contains("\"Playing\""));

    // PlayPause toggles, while Play and Pause each lead to a fixed state; the menu text has to
    // follow a pause that came over the bus as well.
    mprisCall("org.mpris.MediaPlayer2.Player.PlayPause");
    QVERIFY(engine->IsPaused());
    QVERIFY(mprisProperty("PlaybackStatus").contains("\"Paused\""));
    QCOMPARE(m_main->MenuItem("mnuPauseSpeaking")->text(), QString("&Resume"));
    mprisCall("org.mpris.MediaPlayer2.Player.Play");
    QVERIFY(!engine->IsPaused());
    mprisCall("org.mpris.MediaPlayer2.Player.Pause");
    QVERIFY(engine->IsPaused());

    // Next: the sentence after the one read, at once.
    // Paused: no word of the dropped speech is on its way.
    const qsizetype iBefore = highlighted.size();
    mprisCall("org.mpris.MediaPlayer2.Player.Next");
    QTRY_VERIFY_WITH_TIMEOUT(highlighted.size() > iBefore, 20000);
    // The entry at iBefore is the first word marked after Next. "He polished" starts at 39, behind
    // the first sentence's 38 characters and a blank.
    QCOMPARE(highlighted.at(iBefore), int(document->Text().indexOf("He polished")));
    QVERIFY(mprisProperty("PlaybackStatus").contains("\"Playing\""));
    mprisCall("org.mpris.MediaPlayer2.Player.Previous");
    QVERIFY(engine->IsSpeaking());

    mprisCall("org.mpris.MediaPlayer2.Player.Stop");
    QVERIFY(!engine->IsSpeaking());
    QVERIFY(mprisProperty("PlaybackStatus").contains("\"Stopped\""));
    QVERIFY(runTool("dbus-send", {"--session", "--print-reply", "--dest=org.mpris.MediaPlayer2.parlavox",
                                  "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties.Get",
                                  "string:org.mpris.MediaPlayer2", "string:Identity"})
                .contains("\"Parlavox\""));

    // Deleting the object must release the bus name at once, while the window lives on.
    delete media;
    QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered("org.mpris.MediaPlayer2.parlavox"));
}

void tst_opening::textHandedOverIsRead()
{
    if (!QDBusConnection::sessionBus().isConnected())
        QSKIP("No session bus (dbus-daemon is absent): the hand-over of a text is not tried.");
    makeMain();
    auto* instance = new SingleInstance(m_main.get());
    QVERIFY(instance->Serve());
    frmDocument* first = m_main->ActiveDocument();
    // With text in it, Document 1 is not free for the handed-over one, which therefore gets a new
    // window.
    first->editor()->setPlainText("Work in progress.");

    // What a desktop shortcut's start hands over: read in a new window holding exactly that text.
    const QString sText = QString::fromUtf8("Line one, \"quoted\" & <b>not markup</b>.\n\tSecond line \xe2\x80\x94 caf\xc3\xa9.");
    int iExit = -1;
    const QString sReply = runTool("gdbus", {"call", "--session", "--dest", "org.ostrandel.Parlavox", "--object-path",
                                             "/org/ostrandel/Parlavox", "--method", "org.ostrandel.Parlavox.Speak",
                                             sText},
                                   &iExit);
    QCOMPARE(iExit, 0);
    QVERIFY2(sReply.contains("true"), qPrintable(sReply));
    QTRY_COMPARE(m_main->ActiveDocuments().size(), 2);
    frmDocument* spoken = m_main->ActiveDocument();
    QVERIFY(spoken != first);
    QCOMPARE(spoken->Text(), sText);
    QCOMPARE(first->Text(), QString("Work in progress."));
    QVERIFY(m_main->IsReading());
    QCOMPARE(m_main->ReadingDocument(), spoken);

    // A start with nothing to read says so and fails, and hands nothing over.
    QProcess start;
    start.setProcessEnvironment(startEnvironment());
    start.start(program(), {"--speak-clipboard"});
    QTRY_VERIFY_WITH_TIMEOUT(start.state() == QProcess::NotRunning, 20000);
    QCOMPARE(start.exitCode(), 1);
    QVERIFY(QString::fromLocal8Bit(start.readAllStandardError()).contains("Nothing to read"));
    QCOMPARE(m_main->ActiveDocuments().size(), 2);
    m_main->mnuStopSpeaking_Click();
    delete instance;
}

void tst_opening::readingPlaceIsKept()
{
    const QString sState = m_work->filePath("state");
    const QByteArray oldState = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QFile::encodeName(sState));
    // Runs however the function is left; a failing check returns early, and the next test would
    // otherwise keep this folder.
    const auto restore = qScopeGuard([&] { qputenv("XDG_STATE_HOME", oldState); });
    const QString sStory = m_work->filePath("story.txt");
    QVERIFY(writeText(sStory, "The keeper climbed the stairs at dusk. He polished the great lens and trimmed the wick "
                              "while the ships passed along the coast. Storms came often in winter."));
    makeMain();
    m_main->OpenFiles({sStory});
    frmDocument* document = m_main->ActiveDocument();
    clsSpeech* engine = m_main->SpeechEngine();
    QList<int> highlighted;
    // Asks for the active document at each word, because the test later unloads the first one and
    // opens the file again.
    auto record = [&] { highlighted << m_main->ActiveDocument()->editor()->textCursor().selectionStart(); };
    connect(engine, &clsSpeech::Word, this, record);

    QTextCursor caret = document->editor()->textCursor();
    // Inside the second sentence, at 55; speaking starts at the sentence's beginning, 39.
    caret.setPosition(int(document->Text().indexOf("great")));
    document->editor()->setTextCursor(caret);
    m_main->mnuSpeakFromCaret_Click();
    // Five words put the stopping place behind the sentence's start, so that the stored place and
    // the start can be told apart.
    QTRY_VERIFY_WITH_TIMEOUT(highlighted.size() >= 5, 20000);
    m_main->mnuStopSpeaking_Click();
    const int iStopped = highlighted.last();
    QVERIFY(iStopped > int(document->Text().indexOf("He polished")));

    // Kept in the state folder, not among the settings.
    QCOMPARE(ReadingPlaces::StoreFile(), sState + "/Parlavox/places");
    QVERIFY(readBytes(ReadingPlaces::StoreFile()).contains("story.txt"));
    QCOMPARE(ReadingPlaces::Find(sStory), iStopped);
    QVERIFY(!readBytes(m_home->settingsFile()).contains("story.txt"));

    // Opened again: the caret stands there, and Speak from Caret starts at its sentence.
    document->Unload();
    // The old document has to be gone before the file is opened again; the pointer must not be
    // used until it is reassigned.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_main->OpenFiles({sStory});
    document = m_main->ActiveDocument();
    QCOMPARE(document->editor()->textCursor().position(), iStopped);
    highlighted.clear();
    m_main->mnuSpeakFromCaret_Click();
    QTRY_VERIFY_WITH_TIMEOUT(!highlighted.isEmpty(), 20000);
    QCOMPARE(highlighted.first(), int(document->Text().indexOf("He polished")));

    // Read to the end: the place goes, and the next reading starts anew.
    QSignalSpy finished(engine, &clsSpeech::Finished);
    // The third sentence is the last one, so the reading soon ends by itself.
    m_main->mnuNextSentence_Click();
    QVERIFY(finished.wait(30000));
    QCOMPARE(ReadingPlaces::Find(sStory), -1);

    // Bounded: the oldest places make room for the newest.
    for (int i = 0; i < ReadingPlaces::kMaxPlaces + 100; ++i)
        ReadingPlaces::Remember(QStringLiteral("/books/%1.txt").arg(i), i);
    // The loop stored 100 places too many, so numbers 0 to 99 have gone and the newest, kMaxPlaces
    // + 99, is still there.
    QCOMPARE(ReadingPlaces::Find("/books/0.txt"), -1);
    QCOMPARE(ReadingPlaces::Find(QStringLiteral("/books/%1.txt").arg(ReadingPlaces::kMaxPlaces + 99)),
             ReadingPlaces::kMaxPlaces + 99);
    // One line a place: the file is cut as well, not just what Find() sees.
    QCOMPARE(readBytes(ReadingPlaces::StoreFile()).count('\n'), ReadingPlaces::kMaxPlaces);
    // A path with a tab and a line break is kept whole.
    ReadingPlaces::Remember("/odd\tname\nhere.txt", 7);
    // A store with one line a place has to keep such characters from splitting the entry.
    QCOMPARE(ReadingPlaces::Find("/odd\tname\nhere.txt"), 7);
}

// 10,000 names of one file, in several spellings, open it once; a file that is open already
// (also one imported from a document) comes to the front instead of opening again.
void tst_opening::handOverOpensEachFileOnce()
{
    makeMain();
    const QString one = m_work->filePath("one.txt");
    const QString two = m_work->filePath("two.txt");
    const QString page = m_work->filePath("page.html");
    QVERIFY(writeText(page, "<p>An imported page.</p>"));
    QVERIFY(QFile::link(one, m_work->filePath("link to one.txt")));
    // 2,500 rounds of four names give 10,000, in three spellings: the plain path, one with "/./"
    // and a symbolic link.
    QStringList names;
    for (int i = 0; i < 2500; ++i)
        names << one << m_work->path() + "/./one.txt" << m_work->filePath("link to one.txt") << one;
    SingleInstance instance(m_main.get());
    instance.Open(names);
    QTRY_COMPARE(m_main->StatusText(), one + " opened.");
    QCOMPARE(m_main->ActiveDocuments().size(), 1);

    instance.Open({page, two});
    QTRY_COMPARE(m_main->StatusText(), QString(" 2 files opened."));
    QCOMPARE(m_main->ActiveDocuments().size(), 3);
    // Neighbours in this list differ, so each round has to change the active document; the pair of
    // equal names also has to count as one.
    for (const QString& file : {one, page, one, two, page}) {
        m_main->ShowStatus("before");
        instance.Open({file, file});
        QTRY_COMPARE(m_main->ActiveDocument()->SafeFileName().startsWith(file), true);
        QCOMPARE(m_main->ActiveDocuments().size(), 3);
        QCOMPARE(m_main->StatusText(), QString("before"));
    }
    QVERIFY(m_prompts->messages.isEmpty());
}

// However many files fail and however long their names, one message of a few lines says so.
void tst_opening::handOverFailuresInOneMessage()
{
    makeMain();
    const QString one = m_work->filePath("one.txt");
    // A name of 1,048,576 characters, far beyond what a file system takes, to see the report cut
    // it.
    const QString hugeName = m_work->filePath(QString("x").repeated(1024 * 1024));
    // Both the line break and U+2028 would break the report's line in two.
    const QString oddName = m_work->filePath("line one\nline two\u2028.txt");
    QStringList names{hugeName, oddName, m_work->filePath("binary.txt")};
    for (int i = 0; i < 10000; ++i)
        names << m_work->filePath(QString("missing %1.txt").arg(i));
    names << one;
    // Answers the question asked ahead of so many files: 3 + 10,000 + 1 names make 10,004.
    m_prompts->messageAnswers << QMessageBox::Yes;
    SingleInstance instance(m_main.get());
    instance.Open(names);
    QTRY_COMPARE_WITH_TIMEOUT(m_prompts->messages.size(), 2, 120000);
    QTest::qWait(50);

    QCOMPARE(m_prompts->messages.size(), 2);
    QVERIFY(m_prompts->messages.at(0).text.contains("10004 files"));
    const Prompt::MessageRequest& report = m_prompts->messages.at(1);
    QCOMPARE(report.title, QString("Parlavox"));
    QCOMPARE(report.icon, QMessageBox::Warning);
    const QStringList lines = report.text.split('\n');
    // Only one.txt opens, so 10,003 fail. Ten are listed and 9,993 summed up, which with heading
    // and last line makes 12 lines.
    QCOMPARE(lines.first(), QString("Cannot open 10003 files:"));
    QCOMPARE(lines.last(), QString("and 9993 more."));
    QCOMPARE(lines.size(), 12);
    for (const QString& line : lines)
        QVERIFY2(line.size() <= 200, qPrintable(line.left(300)));
    QVERIFY(lines.at(1).startsWith(m_work->path().left(30)));
    QVERIFY(lines.at(1).contains(QChar(0x2026)));
    // Each line-breaking character has become one replacement character, so the entry stays on its
    // line.
    QVERIFY(lines.at(2).contains("line one\uFFFDline two\uFFFD.txt"));
    QVERIFY(lines.at(3).startsWith(m_work->filePath("binary.txt") + ": It contains NUL"));
    QVERIFY(lines.at(4).startsWith(m_work->filePath("missing 0.txt") + ": "));
    QCOMPARE(m_main->ActiveDocuments().size(), 1);
    QCOMPARE(m_main->ActiveDocument()->FileName(), one);
}

void tst_opening::largeHandOverAsksFirst_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("answer"); // 0: not asked
    // 50 is the last number opened without asking; 51 is the first that brings the question.
    QTest::newRow("50 open without a question") << 50 << 0;
    QTest::newRow("51, No") << 51 << int(QMessageBox::No);
    QTest::newRow("51, Yes") << 51 << int(QMessageBox::Yes);
}

void tst_opening::largeHandOverAsksFirst()
{
    QFETCH(int, files);
    QFETCH(int, answer);
    makeMain();
    QStringList names;
    for (int i = 0; i < files; ++i) {
        names << m_work->filePath(QString("file %1.txt").arg(i));
        QVERIFY(writeText(names.last(), "Text."));
    }
    if (answer)
        m_prompts->messageAnswers << QMessageBox::StandardButton(answer);
    m_main->ShowStatus("before");
    SingleInstance instance(m_main.get());
    instance.Open(names);
    // An answer of 0 differs from No as well, so the row that is not asked counts as opening.
    const bool opens = answer != QMessageBox::No;
    if (opens)
        QTRY_COMPARE(m_main->StatusText(), QString(" %1 files opened.").arg(files));
    else
        QTRY_COMPARE(m_prompts->messages.size(), 1);
    // After No, files that opened all the same would show up in this time; after Yes, a second
    // question would.
    QTest::qWait(50);

    QCOMPARE(m_prompts->messages.size(), answer ? 1 : 0);
    if (answer) {
        const Prompt::MessageRequest& asked = m_prompts->messages.first();
        QCOMPARE(asked.text, QString("Parlavox was asked to open 51 files.\nOpen them all?"));
        QCOMPARE(asked.buttons, QMessageBox::StandardButtons(QMessageBox::Yes | QMessageBox::No));
        QCOMPARE(asked.defaultButton, QMessageBox::No);
    }
    // The first file takes the untouched Document 1, so the number of documents equals the number
    // of files.
    QCOMPARE(m_main->ActiveDocuments().size(), opens ? files : 1);
    if (!opens)
        QCOMPARE(m_main->StatusText(), QString("before"));
}

// Supplies main() and runs the private slots as tests; a slot ending in _data only feeds rows to
// its namesake. The moc file is included below because the Q_OBJECT class is defined in this
// source file.
QTEST_MAIN(tst_opening)
#include "tst_opening.moc"
