/*
 * Tests the main window from outside: what it shows at start, what it writes to the settings store
 * when it closes, and how it takes odd stored values back in. Each test sets up a
 * ScopedConfigHome, seeds the store where needed, creates the window with makeMainWindow and
 * compares the window or the store with expected values. The store holds positions and sizes in
 * twips while widgets work in pixels, so toPixels joins the two sides and setting() reads single
 * keys back. The last test counts real file reads as well, to keep the passes over a large store
 * few.
 */
#include "TestSupport.h"
#include "App.h"
#include "clsEncoder.h"
#include "clsSpeech.h"
#include "frmDocument.h"
#include "frmParlavox.h"
#include "modSettings.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QScreen>
#include <QtTest>

#include <memory>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

// Counts how often a file of one folder is opened for reading, by the kernel's own account
// (inotify): each such open is counted when it closes. QSettings also opens the file for writing
// (and closes it unread) to learn whether it may write it; those opens are no reads.
class OpenCounter
{
public:
    OpenCounter(const QString& sFolder, const QString& sName)
        : m_fd(inotify_init1(IN_NONBLOCK)), m_name(QFile::encodeName(sName))
    {
        if (m_fd >= 0)
            // Closes are watched too: the kernel merges an event with an unread identical one.
            inotify_add_watch(m_fd, QFile::encodeName(sFolder).constData(), IN_OPEN | IN_CLOSE);
    }
    ~OpenCounter()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    bool valid() const { return m_fd >= 0; }
    // The opens for reading closed since the last call.
    int take()
    {
        // Empties the queue without waiting: the descriptor is non-blocking, so read() returns -1
        // once nothing is left and the loop ends. What is counted here is gone from the queue, so
        // the next call starts from zero.
        int count = 0;
        // Aligned for the event structure, as the bytes are read in place through a cast pointer.
        // One record takes at most 16 + 255 + 1 bytes, so 4096 hold at least one whole event and
        // read() does not fail for want of room.
        alignas(inotify_event) char buffer[4096];
        ssize_t n;
        while ((n = read(m_fd, buffer, sizeof buffer)) > 0) {
            for (char* p = buffer; p < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                // A close after an open for writing has another mask bit and is not counted.
                // Events about the folder itself carry no name (len 0), and the comparison stops
                // at the first NUL of event->name, so the padding behind the name does not matter.
                if ((event->mask & IN_CLOSE_NOWRITE) && event->len > 0 && m_name == event->name)
                    ++count;
                // Records vary in length: len covers the name with its padding, and leaving it out
                // would land in the middle of a name.
                p += sizeof(inotify_event) + event->len;
            }
        }
        return count;
    }

private:
    int m_fd;
    QByteArray m_name;
};

// Turns twips into whole pixels of the primary screen: 1440 twips make an inch, so at 96 dots per
// inch 1000 twips are 66.67, rounded to 67. It needs a running QGuiApplication, so expected values
// are worked out inside functions.
int toPixels(double twips) { return qRound(twips * QGuiApplication::primaryScreen()->logicalDotsPerInchX() / 1440.0); }

// The default "<missing>" lets a test tell a key that was never written from one that was stored,
// even as "False".
QString setting(const QString& section, const QString& key)
{
    return modSettings::GetSetting("Parlavox", section, key, "<missing>");
}

} // namespace

class tst_mainwindow : public QObject
{
    Q_OBJECT

private slots:
    void firstStartWithEmptyStore();
    void exitStoresGeometryAndFlags();
    void storedValuesReadBackUnchanged();
    void maximizedExitStoresMaximizedBounds();
    void minimizedExitStoresNothing();
    void refusedCloseStoresNothing();
    void badStoredValuesFallBack_data();
    void badStoredValuesFallBack();
    void hugeStoredGeometryIsClamped_data();
    void hugeStoredGeometryIsClamped();
    void activeDocumentsInOpeningOrder();
    void statusPanels();
    void largeSettingsFileIsReadOncePerSection();
};

void tst_mainwindow::firstStartWithEmptyStore()
{
    // Declared before the window, so it is destroyed after it: objects of the window still write
    // settings while they end.
    ScopedConfigHome home;
    auto main = makeMainWindow();
    main->show();
    // A maximized document shows its caption in the frame's title, as MDI frames do.
    QCOMPARE(main->windowTitle(), QString("Parlavox - [Document 1]"));
    QCOMPARE(main->pos(), QPoint(toPixels(1000), toPixels(1000)));
    QCOMPARE(main->size(), QSize(toPixels(6500), toPixels(6500)));
    QVERIFY(!main->RecordFileName());
    QVERIFY(!main->CloseAfterRecording());
    QVERIFY(!main->RotateVoices());
    QCOMPARE(main->StatusText(), App::LegalCopyright());
    const auto voice = main->SpeechEngine()->Voice();
    QCOMPARE(main->VoiceText(), voice ? voice->GetDescription(0) : QString("No voice"));

    const QList<frmDocument*> documents = main->ActiveDocuments();
    QCOMPARE(documents.size(), 1);
    QCOMPARE(documents.first()->windowTitle(), QString("Document 1"));
    QVERIFY(documents.first()->isMaximized());
    QCOMPARE(main->ActiveDocument(), documents.first());
}

void tst_mainwindow::exitStoresGeometryAndFlags()
{
    ScopedConfigHome home;
    auto main = makeMainWindow();
    main->show();
    // At 96 dots per inch these are 100, 80, 480 and 320 whole pixels, so turning them back into
    // twips on exit loses nothing to rounding.
    main->move(toPixels(1500), toPixels(1200));
    main->resize(toPixels(7200), toPixels(4800));
    main->setRecordFileName(true);
    main->setRotateVoices(true);
    QVERIFY(main->close());
    // Whole numbers of this size are exact in single precision, so the passage through float
    // changes none of the expected values.
    QCOMPARE(setting("Geometry", "MainLeft").toDouble(), double(float(1500)));
    QCOMPARE(setting("Geometry", "MainTop").toDouble(), double(float(1200)));
    QCOMPARE(setting("Geometry", "MainWidth").toDouble(), double(float(7200)));
    QCOMPARE(setting("Geometry", "MainHeight").toDouble(), double(float(4800)));
    QCOMPARE(setting("Settings", "RecordFileName"), QString("True"));
    QCOMPARE(setting("Settings", "CloseAfterRecording"), QString("False"));
    QCOMPARE(setting("Settings", "RotateVoices"), QString("True"));
}

void tst_mainwindow::storedValuesReadBackUnchanged()
{
    ScopedConfigHome home;
    modSettings::SaveSetting("Parlavox", "Geometry", "MainLeft", "720");
    modSettings::SaveSetting("Parlavox", "Geometry", "MainTop", "360");
    modSettings::SaveSetting("Parlavox", "Geometry", "MainWidth", "9000");
    modSettings::SaveSetting("Parlavox", "Geometry", "MainHeight", "6000");
    modSettings::SaveSetting("Parlavox", "Settings", "CloseAfterRecording", "True");
    {
        auto main = makeMainWindow();
        main->show();
        QCOMPARE(main->pos(), QPoint(toPixels(720), toPixels(360)));
        QVERIFY(main->CloseAfterRecording());
        QVERIFY(main->close());
    }
    QCOMPARE(setting("Geometry", "MainLeft"), QString("720"));
    QCOMPARE(setting("Geometry", "MainTop"), QString("360"));
    QCOMPARE(setting("Geometry", "MainWidth"), QString("9000"));
    QCOMPARE(setting("Geometry", "MainHeight"), QString("6000"));
    QCOMPARE(setting("Settings", "CloseAfterRecording"), QString("True"));
    QCOMPARE(setting("Settings", "RecordFileName"), QString("False"));
}

void tst_mainwindow::maximizedExitStoresMaximizedBounds()
{
    ScopedConfigHome home;
    QSize maximized;
    {
        auto main = makeMainWindow();
        main->showMaximized();
        // The maximized size is only settled once the window is on screen; read earlier, it could
        // still be the normal one.
        QVERIFY(QTest::qWaitForWindowExposed(main.get()));
        maximized = main->size();
        QVERIFY(main->close());
    }
    auto main = makeMainWindow();
    main->show();
    // What carries over is the size, not the state: the next window comes up normal, yet as large
    // as the maximized one was.
    QVERIFY(!main->isMaximized());
    QCOMPARE(main->size(), maximized);
}

void tst_mainwindow::minimizedExitStoresNothing()
{
    ScopedConfigHome home;
    modSettings::SaveSetting("Parlavox", "Settings", "RotateVoices", "False");
    auto main = makeMainWindow();
    main->show();
    // Differs from the stored False, so that a write on closing would show.
    main->setRotateVoices(true);
    main->showMinimized();
    QVERIFY(main->isMinimized());
    QVERIFY(main->close());
    QCOMPARE(setting("Settings", "RotateVoices"), QString("False"));
    QCOMPARE(setting("Geometry", "MainLeft"), QString("<missing>"));
    // The engine still writes its own section as it goes.
    main.reset();
    QVERIFY(setting("Voice", "RecordingFormat") != QString("<missing>"));
}

void tst_mainwindow::refusedCloseStoresNothing()
{
    ScopedConfigHome home;
    ScriptedPrompts prompts;
    auto main = makeMainWindow();
    main->show();
    frmDocument* first = main->ActiveDocument();
    // Typed as keys, as a user would, so that the document counts as changed; setPlainText would
    // leave an editor's document unmodified.
    QTest::keyClicks(first->editor(), "changed");
    QVERIFY(first->IsModified());

    prompts.messageAnswers << QMessageBox::No;
    QVERIFY(!main->close());
    QCOMPARE(prompts.messages.size(), 1);
    QCOMPARE(prompts.messages.first().text,
             QString("Document 1 has been modified.\r\nAre you sure you want to close this window ?"));
    QCOMPARE(main->ActiveDocuments().size(), 1);
    QCOMPARE(first->windowTitle(), QString("Document 1*"));
    QCOMPARE(setting("Geometry", "MainLeft"), QString("<missing>"));
    QCOMPARE(setting("Settings", "RecordFileName"), QString("<missing>"));

    prompts.messageAnswers << QMessageBox::Yes;
    QVERIFY(main->close());
    QCOMPARE(setting("Settings", "RecordFileName"), QString("False"));
}

void tst_mainwindow::badStoredValuesFallBack_data()
{
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("flag");
    QTest::addColumn<QPoint>("expectedPos");
    // Values fall back one by one: the left edge becomes the default 1000 while the readable top
    // of 500 is kept.
    QTest::newRow("not a number") << "abc" << "yes" << QPoint(toPixels(1000), toPixels(500));
    // Readable, but 666,667 pixels at 96 dots per inch: both edges go back to 1000, so no half of
    // a useless position stays.
    QTest::newRow("off every screen") << "9999999" << "true" << QPoint(toPixels(1000), toPixels(1000));
    // A number followed by text is refused as a whole, not read as 12. The flags in the three rows
    // count as false, as they are spelled otherwise than "True".
    QTest::newRow("number with text") << "12x" << "TRUE" << QPoint(toPixels(1000), toPixels(500));
}

void tst_mainwindow::badStoredValuesFallBack()
{
    QFETCH(QString, left);
    QFETCH(QString, flag);
    QFETCH(QPoint, expectedPos);
    ScopedConfigHome home;
    modSettings::SaveSetting("Parlavox", "Geometry", "MainLeft", left);
    modSettings::SaveSetting("Parlavox", "Geometry", "MainTop", "500");
    modSettings::SaveSetting("Parlavox", "Geometry", "MainWidth", "");
    modSettings::SaveSetting("Parlavox", "Settings", "RecordFileName", flag);
    auto main = makeMainWindow();
    QCOMPARE(main->pos(), expectedPos);
    QCOMPARE(main->width(), toPixels(6500));
    QVERIFY(!main->RecordFileName());
}

void tst_mainwindow::hugeStoredGeometryIsClamped_data()
{
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("top");
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("height");
    QTest::addColumn<bool>("defaultPos");
    QTest::newRow("huge height") << "1000" << "1000" << "6500" << "2147483648" << false;
    QTest::newRow("huge width") << "1000" << "1000" << "1e30" << "6500" << false;
    // At 96 dots per inch this is 2,133,333,333 pixels, still an int but close to its limit of
    // 2,147,483,647.
    QTest::newRow("far left and top") << "3.2e10" << "3.2e10" << "6500" << "6500" << true;
    QTest::newRow("far negative") << "-3.2e10" << "-3.2e10" << "6500" << "6500" << true;
    // Sizes near the top of the single-precision range: once both are cut to the free area, the
    // default position has no room to apply.
    QTest::newRow("all huge") << "3.2e10" << "3.2e10" << "3.4e38" << "3.4e38" << true;
}

// Geometry from a damaged or hand-edited store: the window fits the screen's free area, so that
// its title bar, menus and status bar can be reached, and a window off every screen still falls
// back to the default position.
void tst_mainwindow::hugeStoredGeometryIsClamped()
{
    QFETCH(QString, left);
    QFETCH(QString, top);
    QFETCH(QString, width);
    QFETCH(QString, height);
    QFETCH(bool, defaultPos);
    ScopedConfigHome home;
    modSettings::SaveSetting("Parlavox", "Geometry", "MainLeft", left);
    modSettings::SaveSetting("Parlavox", "Geometry", "MainTop", top);
    modSettings::SaveSetting("Parlavox", "Geometry", "MainWidth", width);
    modSettings::SaveSetting("Parlavox", "Geometry", "MainHeight", height);
    auto main = makeMainWindow();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The whole rectangle has to lie inside the free area; the message gives position and size,
    // since the row name alone would not show which edge is out.
    QVERIFY2(area.contains(main->geometry()), qPrintable(QString("%1,%2 %3x%4")
                                                             .arg(main->x())
                                                             .arg(main->y())
                                                             .arg(main->width())
                                                             .arg(main->height())));
    // A window as wide as the free area has to start at its left edge, so 1000 twips can be
    // expected only where the width leaves room. The height is treated likewise.
    if (defaultPos && main->width() < area.width())
        QCOMPARE(main->x(), toPixels(1000));
    if (defaultPos && main->height() < area.height())
        QCOMPARE(main->y(), toPixels(1000));
    // Shown and painted as the user sees it.
    main->show();
    QVERIFY(QTest::qWaitForWindowExposed(main.get()));
    QVERIFY(!main->grab().isNull());
    QVERIFY(main->close());
}

void tst_mainwindow::activeDocumentsInOpeningOrder()
{
    ScopedConfigHome home;
    auto main = makeMainWindow();
    main->show();
    main->mnuFileNew_Click();
    main->mnuFileNew_Click();
    QList<frmDocument*> documents = main->ActiveDocuments();
    QCOMPARE(documents.size(), 3);
    QCOMPARE(documents.at(0)->windowTitle(), QString("Document 1"));
    QCOMPARE(documents.at(2)->windowTitle(), QString("Document 3"));

    // Activating another window does not change the order; a closed one leaves the list.
    main->MdiArea()->setActiveSubWindow(documents.at(0));
    documents.at(1)->close();
    // The closed document is deleted later, through a posted event; sending these events here
    // makes it happen before the list is read. From then on documents.at(1) must not be used.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QList<frmDocument*> after = main->ActiveDocuments();
    QCOMPARE(after.size(), 2);
    QCOMPARE(after.at(0)->windowTitle(), QString("Document 1"));
    QCOMPARE(after.at(1)->windowTitle(), QString("Document 3"));
    // An earlier list stays as it was taken.
    QCOMPARE(documents.size(), 3);

    for (frmDocument* document : after)
        document->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(main->ActiveDocuments().size(), 0);
    QVERIFY(!main->ActiveDocument());
}

void tst_mainwindow::statusPanels()
{
    ScopedConfigHome home;
    auto main = makeMainWindow();
    main->ShowStatus("Working");
    QCOMPARE(main->StatusText(), QString("Working"));
    main->ShowStatus(QString());
    QCOMPARE(main->StatusText(), QString());

    const SpObjectTokens voices = main->SpeechEngine()->Voices();
    if (voices.size() < 2)
        QSKIP("needs two installed voices");
    const QString before = main->VoiceText();
    main->SpeechEngine()->setVoice(voices.at(1));
    QCOMPARE(main->VoiceText(), before); // only ShowVoice writes the panel
    main->ShowVoice();
    QCOMPARE(main->VoiceText(), voices.at(1).GetDescription());
}

QTEST_MAIN(tst_mainwindow)
// Each object reads its section when it is created and writes it when it ends: a settings file of
// 100,000 keys is gone through once per section (Geometry, Settings, Voice, Encoder) at start and
// once more per section at exit, not once per key.
void tst_mainwindow::largeSettingsFileIsReadOncePerSection()
{
    ScopedConfigHome home;
    QVERIFY(QDir().mkpath(home.path() + "/Parlavox"));
    QByteArray text = "[Geometry]\nMainLeft=720\n[Settings]\nRotateVoices=True\n[Other]\n";
    for (int i = 0; i < 100000; ++i)
        text += "Key" + QByteArray::number(i) + "=value " + QByteArray::number(i) + '\n';
    // Placed behind the 100,000 other keys, so Quality is found only by a reader that gets through
    // the whole file.
    text += "[Encoder]\nQuality=2\n";
    QFile file(home.settingsFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(text), text.size());
    file.close();

    // Created after the test's own writing, on a folder that exists by now, as inotify can watch
    // only what is there.
    OpenCounter opens(home.path() + "/Parlavox", "Parlavox.conf");
    QVERIFY(opens.valid());
    auto main = makeMainWindow();
    // One read for each of the four sections. take() also resets the count, so the later check
    // covers the exit alone.
    QCOMPARE(opens.take(), 4);
    QCOMPARE(main->x(), toPixels(720));
    QVERIFY(main->RotateVoices());
    QCOMPARE(main->EncoderEngine()->Quality(), 2);
    main->show();
    QVERIFY(main->close());
    // Destroying the window is part of the exit: some sections are written only then.
    main.reset();
    QVERIFY2(opens.take() <= 4, "one read for each section written");

    // Every key of the other section is still there.
    const QByteArray after = readBytes(home.settingsFile());
    QVERIFY(after.contains("\nKey0=value 0\n"));
    QVERIFY(after.contains("\nKey99999=value 99999\n"));
    QCOMPARE(modSettings::GetSetting("Parlavox", "Other", "Key51234"), QString("value 51234"));
    QCOMPARE(modSettings::GetSetting("Parlavox", "Encoder", "Quality"), QString("2"));
}

#include "tst_mainwindow.moc"
