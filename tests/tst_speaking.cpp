#include "TestSupport.h"
#include "clsSpeech.h"
#include "frmDocument.h"
#include "frmParlavox.h"

#include <QAction>
#include <QMdiArea>
#include <QProcess>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

struct Span
{
    int start;
    QString text;
};

// The words of a text as the highlight must show them: runs between blanks and line breaks.
QList<Span> wordsOf(const QString& text)
{
    QList<Span> words;
    int i = 0;
    while (i < text.size()) {
        while (i < text.size() && text.at(i).isSpace())
            ++i;
        const int start = i;
        while (i < text.size() && !text.at(i).isSpace())
            ++i;
        if (i > start)
            words << Span{start, text.mid(start, i - start)};
    }
    return words;
}

// What the default sink plays, recorded from its monitor by parec while the test's event loop
// runs: frames arrive a few milliseconds after the server played them.
class SinkMonitor
{
public:
    static constexpr int Rate = 22050;

    bool start()
    {
        m_parec.start(QStringLiteral("parec"),
                      {QStringLiteral("--raw"), QStringLiteral("--format=s16le"), QStringLiteral("--rate=22050"),
                       QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=10"),
                       QStringLiteral("--device=@DEFAULT_MONITOR@")});
        if (!m_parec.waitForStarted(5000))
            return false;
        QObject::connect(&m_parec, &QProcess::readyReadStandardOutput, [this] { take(); });
        QElapsedTimer waited;
        waited.start();
        while (frames() == 0 && waited.elapsed() < 10000)
            QTest::qWait(20);
        return frames() > 0;
    }
    ~SinkMonitor()
    {
        m_parec.kill();
        m_parec.waitForFinished(2000);
    }
    qint64 frames()
    {
        take();
        return qint64(m_samples.size());
    }
    // The loudest sample of frames [lFrom, lTo).
    int peak(qint64 lFrom, qint64 lTo)
    {
        take();
        int iPeak = 0;
        for (qint64 i = std::max<qint64>(lFrom, 0); i < std::min<qint64>(lTo, qint64(m_samples.size())); ++i)
            iPeak = std::max(iPeak, std::abs(int(m_samples[size_t(i)])));
        return iPeak;
    }

private:
    void take()
    {
        m_pending += m_parec.readAllStandardOutput();
        const qsizetype lCount = m_pending.size() / 2;
        const auto* pSamples = reinterpret_cast<const qint16*>(m_pending.constData());
        m_samples.insert(m_samples.end(), pSamples, pSamples + lCount);
        m_pending.remove(0, lCount * 2);
    }

    QProcess m_parec;
    QByteArray m_pending;
    std::vector<qint16> m_samples;
};

// Speech is heard above this.
constexpr int kLoud = 300;

} // namespace

class tst_speaking : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void highlightFollowsTheWords_data();
    void highlightFollowsTheWords();
    void finishedClearsHighlightAndStatus();
    void emptyDocumentFinishesToo();
    void speakSelectedRaisesNothing();
    void stopEndsSpeechAndFinishedFollows();
    void stopWhenSilentDoesNothing();
    void secondSpeakWindowStartsAgain();
    void secondSpeakWindowKeepsTheStatus();
    void noSoundOutputIsToldOnce();
    void highlightMovesToTheActiveWindow();
    void menuEnabling();
    void pauseHoldsTheWordAndResumesInPlace();
    void pausedReadingEndsWithStop();
    void speakFromCaretStartsAtTheSentence();
    void stepsBetweenSentencesAndParagraphs();
    void stepWhilePausedRestartsThere();
    void readerControlsFollowTheState();

private:
    void trigger(const char* name) { m_main->MenuItem(QLatin1String(name))->trigger(); }
    frmDocument* newDocument(const QString& text);
    // Speaks the active document and returns every selection the highlight made.
    QList<Span> spokenSpans(frmDocument* document);

    std::unique_ptr<ScopedConfigHome> m_home;
    std::unique_ptr<frmParlavox> m_main;
};

void tst_speaking::init()
{
    m_home = std::make_unique<ScopedConfigHome>();
    m_main = makeMainWindow();
    m_main->show();
}

void tst_speaking::cleanup()
{
    m_main->SpeechEngine()->Cancel();
    for (frmDocument* document : m_main->ActiveDocuments())
        document->Unload();
    m_main.reset();
    g_frmMain = nullptr;
    m_home.reset();
}

frmDocument* tst_speaking::newDocument(const QString& text)
{
    frmDocument* document = m_main->ActiveDocument();
    if (!document || document->IsEmpty()) {
        m_main->mnuFileNew_Click();
        document = m_main->ActiveDocument();
    }
    document->editor()->setPlainText(text);
    return document;
}

QList<Span> tst_speaking::spokenSpans(frmDocument* document)
{
    QList<Span> spans;
    clsSpeech* engine = m_main->SpeechEngine();
    // Connected after the main window's own handler, so the highlight is already made.
    const auto connection = connect(engine, &clsSpeech::Word, this, [&] {
        const QTextCursor cursor = document->editor()->textCursor();
        spans << Span{cursor.selectionStart(), cursor.selectedText()};
    });
    QSignalSpy finished(engine, &clsSpeech::Finished);
    m_main->mnuSpeakWindow_Click();
    [&] { QVERIFY(finished.wait(30000)); }();
    disconnect(connection);
    return spans;
}

void tst_speaking::highlightFollowsTheWords_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("spokenName");
    QTest::addColumn<int>("pitch");
    QTest::newRow("plain") << "The quick brown fox jumps over the lazy dog" << false << 0;
    QTest::newRow("with the document's name") << "Seven silver swans sang softly" << true << 0;
    QTest::newRow("pitch raised") << "Markup like <b> and & stays text" << false << 5;
    QTest::newRow("pitch lowered, name spoken") << "Low and slow" << true << -3;
    QTest::newRow("accents, emoji, line break") << QString::fromUtf8("Caf\xc3\xa9 cr\xc3\xa8me \xf0\x9f\x98\x80 now\nnext line here")
                                                << false << 0;
}

void tst_speaking::highlightFollowsTheWords()
{
    QFETCH(QString, text);
    QFETCH(bool, spokenName);
    QFETCH(int, pitch);
    m_main->setRecordFileName(spokenName);
    m_main->SpeechEngine()->setPitch(static_cast<qint16>(pitch));
    frmDocument* document = newDocument(text);

    const QList<Span> spans = spokenSpans(document);
    const QString shown = document->Text();
    QVERIFY2(!spans.isEmpty(), "no word was highlighted");
    // Every highlight lies in the document's own text (none in the spoken name)...
    for (const Span& span : spans)
        QVERIFY(span.start >= 0 && span.start + span.text.size() <= shown.size());
    // ...and every plain word of it is highlighted exactly, in order. Between them espeak may add
    // words of its own, such as "b" inside "<b>" or the spoken name of an emoji.
    QList<Span> expected;
    for (const Span& word : wordsOf(shown)) {
        bool letters = true;
        for (QChar c : word.text)
            letters = letters && c.isLetter();
        if (letters)
            expected << word;
    }
    qsizetype next = 0;
    for (const Span& span : spans) {
        if (next < expected.size() && span.start == expected.at(next).start && span.text == expected.at(next).text)
            ++next;
    }
    QVERIFY2(next == expected.size(), qPrintable("not highlighted: " + expected.value(next).text));
    QCOMPARE(spans.first().start, 0);
}

void tst_speaking::finishedClearsHighlightAndStatus()
{
    frmDocument* document = newDocument("Two words");
    spokenSpans(document);
    QCOMPARE(m_main->StatusText(), QString());
    QVERIFY(!document->editor()->textCursor().hasSelection());
    QCOMPARE(document->editor()->textCursor().position(), 0);
}

void tst_speaking::emptyDocumentFinishesToo()
{
    frmDocument* document = newDocument(QString());
    QSignalSpy words(m_main->SpeechEngine(), &clsSpeech::Word);
    QCOMPARE(spokenSpans(document).size(), 0);
    QCOMPARE(words.count(), 0);
    QCOMPARE(m_main->StatusText(), QString());
    QVERIFY(!m_main->SpeechEngine()->IsSpeaking());
}

void tst_speaking::speakSelectedRaisesNothing()
{
    frmDocument* document = newDocument("Nothing selected yet");
    clsSpeech* engine = m_main->SpeechEngine();
    m_main->ShowStatus("before");
    m_main->mnuSpeakSelected_Click();
    QVERIFY(!engine->IsSpeaking());
    QCOMPARE(m_main->StatusText(), QString("before"));

    document->HighlightWord(0, 7);
    QSignalSpy words(engine, &clsSpeech::Word);
    QSignalSpy finished(engine, &clsSpeech::Finished);
    m_main->tbToolBar_ButtonClick("SpeakSelected");
    QCOMPARE(m_main->StatusText(), QString("Speaking..."));
    QVERIFY(engine->IsSpeaking());
    QTRY_VERIFY_WITH_TIMEOUT(!engine->IsSpeaking(), 10000);
    QTest::qWait(200);
    QCOMPARE(words.count(), 0);
    QCOMPARE(finished.count(), 0);
    QCOMPARE(m_main->StatusText(), QString("Speaking..."));
    QCOMPARE(document->SelectedText(), QString("Nothing"));
}

void tst_speaking::stopEndsSpeechAndFinishedFollows()
{
    frmDocument* document = newDocument(QString("This is a long text that keeps going. ").repeated(20));
    clsSpeech* engine = m_main->SpeechEngine();
    QSignalSpy words(engine, &clsSpeech::Word);
    QSignalSpy finished(engine, &clsSpeech::Finished);
    m_main->mnuSpeakWindow_Click();
    QVERIFY(words.wait(10000));
    QVERIFY(engine->IsSpeaking());
    QElapsedTimer timer;
    timer.start();
    m_main->mnuStopSpeaking_Click();
    QVERIFY(finished.count() == 1 || finished.wait(2000));
    QVERIFY(!engine->IsSpeaking());
    const int wordsAtStop = words.count();
    QTest::qWait(300);
    QCOMPARE(words.count(), wordsAtStop);
    QVERIFY(!document->editor()->textCursor().hasSelection());
    QCOMPARE(m_main->StatusText(), QString());
}

void tst_speaking::stopWhenSilentDoesNothing()
{
    newDocument("quiet");
    clsSpeech* engine = m_main->SpeechEngine();
    QSignalSpy finished(engine, &clsSpeech::Finished);
    m_main->ShowStatus("unchanged");
    m_main->tbToolBar_ButtonClick("StopSpeaking");
    m_main->mnuStopSpeaking_Click();
    QTest::qWait(200);
    QCOMPARE(finished.count(), 0);
    QCOMPARE(m_main->StatusText(), QString("unchanged"));
}

void tst_speaking::secondSpeakWindowStartsAgain()
{
    newDocument("Alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu");
    clsSpeech* engine = m_main->SpeechEngine();
    QSignalSpy words(engine, &clsSpeech::Word);
    m_main->mnuSpeakWindow_Click();
    QTRY_VERIFY_WITH_TIMEOUT(words.count() >= 4, 15000);
    const int before = words.count();
    QSignalSpy finished(engine, &clsSpeech::Finished);
    m_main->tbToolBar_ButtonClick("SpeakWindow");
    QTRY_VERIFY_WITH_TIMEOUT(words.count() > before, 10000);
    // The document is spoken again from its first word.
    QCOMPARE(words.at(before).at(0).toInt(), 0);
    QVERIFY(finished.wait(30000));
}

void tst_speaking::secondSpeakWindowKeepsTheStatus()
{
    newDocument(QString("A text long enough to be still speaking when it starts again. ").repeated(4));
    clsSpeech* engine = m_main->SpeechEngine();
    QSignalSpy words(engine, &clsSpeech::Word);
    m_main->mnuSpeakWindow_Click();
    QVERIFY(words.wait(15000));
    QSignalSpy finished(engine, &clsSpeech::Finished);
    m_main->mnuSpeakWindow_Click();
    // The dropped speech has ended by now; only the new one goes on, and says so.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(m_main->StatusText(), QString("Speaking..."));
    QTest::qWait(300);
    QVERIFY(engine->IsSpeaking());
    QCOMPARE(m_main->StatusText(), QString("Speaking..."));
    QCOMPARE(finished.count(), 1);
    m_main->mnuStopSpeaking_Click();
    QCOMPARE(finished.count(), 2);
    QCOMPARE(m_main->StatusText(), QString());
}

void tst_speaking::noSoundOutputIsToldOnce()
{
    const QByteArray noServer("unix:/nonexistent/parlavox-test-no-sound-server");
    if (!m_main->SpeechEngine()->Outputs().isEmpty()) {
        if (qgetenv("PULSE_SERVER") == noServer)
            QSKIP("a sound output is reachable without the sound server; this case needs none");
        // This run has a sound output: the case runs again in a child that reaches none.
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PULSE_SERVER"), QString::fromLatin1(noServer));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("noSoundOutputIsToldOnce")});
        QVERIFY(child.waitForFinished(120000));
        const QString sOutput = QString::fromLocal8Bit(child.readAllStandardOutput() + child.readAllStandardError());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(sOutput));
        QVERIFY2(sOutput.contains(QStringLiteral("PASS   : tst_speaking::noSoundOutputIsToldOnce()")),
                 qPrintable(sOutput));
        return;
    }

    ScriptedPrompts prompts;
    frmDocument* document = newDocument("Heard by nobody");
    clsSpeech* engine = m_main->SpeechEngine();
    QSignalSpy words(engine, &clsSpeech::Word);
    QSignalSpy finished(engine, &clsSpeech::Finished);
    m_main->mnuSpeakWindow_Click();
    QVERIFY(finished.wait(30000));
    // The silent clock still gave every word and the end.
    QCOMPARE(words.count(), 3);
    QCOMPARE(prompts.messages.size(), 1);
    const Prompt::MessageRequest& request = prompts.messages.first();
    QCOMPARE(request.title, QString("Parlavox"));
    QCOMPARE(request.icon, QMessageBox::Warning);
    QVERIFY2(request.text.startsWith("No sound output is available: "), qPrintable(request.text));
    QVERIFY(request.text.size() > QString("No sound output is available: ").size() + 5);

    // Once per run.
    m_main->mnuSpeakWindow_Click();
    QVERIFY(finished.wait(30000));
    QCOMPARE(prompts.messages.size(), 1);

    // Recording needs no sound output.
    QTemporaryDir dir;
    QVERIFY(engine->Record(document->Text(), dir.filePath("quiet.wav")));
    QTest::qWait(100);
    QCOMPARE(prompts.messages.size(), 1);
}

void tst_speaking::highlightMovesToTheActiveWindow()
{
    frmDocument* first = newDocument("One two three four five six seven eight nine ten eleven twelve");
    m_main->mnuFileNew_Click();
    frmDocument* second = m_main->ActiveDocument();
    second->editor()->setPlainText("Short");
    m_main->MdiArea()->setActiveSubWindow(first);

    clsSpeech* engine = m_main->SpeechEngine();
    QSignalSpy words(engine, &clsSpeech::Word);
    QSignalSpy finished(engine, &clsSpeech::Finished);
    m_main->mnuSpeakWindow_Click();
    QTRY_VERIFY_WITH_TIMEOUT(words.count() >= 2, 10000);
    m_main->MdiArea()->setActiveSubWindow(second);
    QCOMPARE(m_main->ActiveDocument(), second);
    const int switched = words.count();
    QTRY_VERIFY_WITH_TIMEOUT(words.count() > switched + 1, 10000);
    // Positions beyond the short text are clamped to it; the first window keeps its last highlight.
    const QTextCursor cursor = second->editor()->textCursor();
    QVERIFY(cursor.selectionEnd() <= second->Text().size());
    QVERIFY(finished.wait(30000));
    QCOMPARE(second->editor()->textCursor().position(), 0);
}

void tst_speaking::menuEnabling()
{
    auto item = [&](const char* name) { return m_main->MenuItem(QLatin1String(name)); };
    frmDocument* document = newDocument("Some words to speak for a little while, long enough to look at the menu.");

    m_main->mnuSpeech_Click();
    QVERIFY(item("mnuSpeakWindow")->isEnabled());
    QVERIFY(item("mnuRecordWindow")->isEnabled());
    QVERIFY(item("mnuRecordAll")->isEnabled());
    QVERIFY(!item("mnuSpeakSelected")->isEnabled());
    QVERIFY(!item("mnuStopSpeaking")->isEnabled());

    document->HighlightWord(0, 4);
    m_main->mnuSpeech_Click();
    QVERIFY(item("mnuSpeakSelected")->isEnabled());

    QSignalSpy finished(m_main->SpeechEngine(), &clsSpeech::Finished);
    m_main->mnuSpeakWindow_Click();
    m_main->mnuSpeech_Click();
    QVERIFY(!item("mnuSpeakWindow")->isEnabled());
    QVERIFY(!item("mnuSpeakSelected")->isEnabled());
    QVERIFY(!item("mnuRecordWindow")->isEnabled());
    QVERIFY(!item("mnuRecordAll")->isEnabled());
    QVERIFY(item("mnuStopSpeaking")->isEnabled());

    // The states stay until the menu opens again, also after the speech ended.
    m_main->mnuStopSpeaking_Click();
    QVERIFY(finished.count() == 1 || finished.wait(2000));
    QVERIFY(!item("mnuSpeakWindow")->isEnabled());

    document->Unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!m_main->ActiveDocument());
    m_main->mnuSpeech_Click();
    for (const char* name : {"mnuSpeakSelected", "mnuSpeakWindow", "mnuRecordWindow", "mnuRecordAll", "mnuStopSpeaking"})
        QVERIFY2(!item(name)->isEnabled(), name);
}

namespace {
const QString kStory = QStringLiteral(
    "The old lighthouse keeper climbed the narrow stairs every evening at dusk. He polished the great lens, "
    "trimmed the wick and watched the ships pass along the rocky coast. Storms came often in winter, and the "
    "waves crashed against the cliffs with a sound like thunder. Yet the light never failed, because he never "
    "forgot his duty.");
} // namespace

void tst_speaking::pauseHoldsTheWordAndResumesInPlace()
{
    frmDocument* document = newDocument(kStory);
    clsSpeech* engine = m_main->SpeechEngine();
    QAction* pause = m_main->MenuItem("mnuPauseSpeaking");
    SinkMonitor sink;
    if (!sink.start())
        QSKIP("the sound server's monitor cannot be recorded here");

    QSignalSpy words(engine, &clsSpeech::Word);
    m_main->mnuSpeakWindow_Click();
    QTRY_VERIFY_WITH_TIMEOUT(words.count() >= 6, 20000);
    QCOMPARE(pause->text(), QString("&Pause"));
    QVERIFY(pause->isEnabled());

    trigger("mnuPauseSpeaking");
    const qint64 lPausedAt = sink.frames();
    const int iHeard = int(words.count());
    const int iLastWord = words.last().at(0).toInt();
    QVERIFY(engine->IsPaused());
    QVERIFY(engine->IsSpeaking());
    QCOMPARE(pause->text(), QString("&Resume"));
    const QTextCursor held = document->editor()->textCursor();
    QCOMPARE(held.selectionStart(), iLastWord);
    QVERIFY(held.hasSelection());

    QTest::qWait(1200);
    // No word came, the word heard last stays marked, and the sink fell silent (the frames that
    // arrive first were played before the pause, later the more the machine is loaded; how soon
    // it falls silent is the highlight benchmark's to measure).
    QCOMPARE(words.count(), iHeard);
    QCOMPARE(document->editor()->textCursor().selectionStart(), iLastWord);
    const qint64 lSilentFrom = lPausedAt + SinkMonitor::Rate * 3 / 10;
    QVERIFY2(sink.frames() > lSilentFrom + SinkMonitor::Rate / 2, "the monitor stopped delivering");
    QVERIFY2(sink.peak(lSilentFrom, sink.frames()) <= kLoud, qPrintable(QString::number(sink.peak(lSilentFrom, sink.frames()))));

    const qint64 lResumedAt = sink.frames();
    trigger("mnuPauseSpeaking");
    QVERIFY(!engine->IsPaused());
    QCOMPARE(pause->text(), QString("&Pause"));
    QTRY_VERIFY_WITH_TIMEOUT(words.count() > iHeard, 5000);
    // The next word follows the one heard last: nothing said again, nothing left out.
    const QList<Span> expected = wordsOf(kStory);
    qsizetype i = 0;
    while (i < expected.size() && expected.at(i).start != iLastWord)
        ++i;
    QVERIFY(i + 1 < expected.size());
    QCOMPARE(words.at(iHeard).at(0).toInt(), expected.at(i + 1).start);
    QTRY_VERIFY_WITH_TIMEOUT(sink.peak(lResumedAt, sink.frames()) > kLoud, 5000);
}

void tst_speaking::pausedReadingEndsWithStop()
{
    newDocument(kStory);
    clsSpeech* engine = m_main->SpeechEngine();
    QSignalSpy words(engine, &clsSpeech::Word);
    QSignalSpy finished(engine, &clsSpeech::Finished);
    m_main->mnuSpeakWindow_Click();
    QVERIFY(words.wait(20000));
    trigger("mnuPauseSpeaking");
    QVERIFY(engine->IsPaused());
    m_main->mnuSpeech_Click();
    QVERIFY(m_main->MenuItem("mnuStopSpeaking")->isEnabled());
    trigger("mnuStopSpeaking");
    QVERIFY(finished.count() == 1 || finished.wait(2000));
    QVERIFY(!engine->IsSpeaking());
    QVERIFY(!engine->IsPaused());
    QCOMPARE(m_main->MenuItem("mnuPauseSpeaking")->text(), QString("&Pause"));
    QVERIFY(!m_main->MenuItem("mnuPauseSpeaking")->isEnabled());
    QCOMPARE(m_main->StatusText(), QString());

    // A new reading after it is not paused.
    m_main->mnuSpeakWindow_Click();
    QVERIFY(!engine->IsPaused());
    const int iBefore = int(words.count());
    QTRY_VERIFY_WITH_TIMEOUT(words.count() > iBefore, 20000);
}

void tst_speaking::speakFromCaretStartsAtTheSentence()
{
    frmDocument* document = newDocument(kStory);
    const int iCaret = int(kStory.indexOf("rocky"));
    const int iSentence = int(kStory.indexOf("He polished"));
    QTextCursor cursor = document->editor()->textCursor();
    cursor.setPosition(iCaret);
    document->editor()->setTextCursor(cursor);
    m_main->mnuSpeech_Click();
    QVERIFY(m_main->MenuItem("mnuSpeakFromCaret")->isEnabled());

    clsSpeech* engine = m_main->SpeechEngine();
    QList<Span> spans;
    connect(engine, &clsSpeech::Word, this, [&] {
        const QTextCursor shown = document->editor()->textCursor();
        spans << Span{shown.selectionStart(), shown.selectedText()};
    });
    QSignalSpy finished(engine, &clsSpeech::Finished);
    m_main->setRecordFileName(true); // the name belongs to Speak Window, not to reading on
    trigger("mnuSpeakFromCaret");
    QCOMPARE(m_main->StatusText(), QString("Speaking..."));
    QTRY_VERIFY_WITH_TIMEOUT(spans.size() >= 3, 20000);
    QCOMPARE(spans.at(0).start, iSentence);
    QCOMPARE(spans.at(0).text, QString("He"));
    QCOMPARE(spans.at(1).text, QString("polished"));
    QCOMPARE(spans.at(2).start, int(kStory.indexOf("the great")));
    m_main->mnuNextParagraph_Click(); // one paragraph: nothing follows, the reading ends
    QVERIFY(finished.count() >= 1 || finished.wait(2000));
    QVERIFY(!engine->IsSpeaking());
}

void tst_speaking::stepsBetweenSentencesAndParagraphs()
{
    ScriptedPrompts prompts;
    const QString text = QStringLiteral("First part opens here. It goes on a little.\n\n"
                                        "Second part starts now. Then it continues further.\n\n"
                                        "Third part ends the text.");
    frmDocument* document = newDocument(text);
    clsSpeech* engine = m_main->SpeechEngine();
    // Where each word was highlighted in the document.
    QList<int> highlighted;
    connect(engine, &clsSpeech::Word, this,
            [&] { highlighted << document->editor()->textCursor().selectionStart(); });
    auto restartedAt = [&](const char* command) {
        trigger(command);
        // Words of the dropped speech reach the window inside the command, before it returns.
        const qsizetype iBefore = highlighted.size();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(highlighted.size() > iBefore, 20000); }();
        return highlighted.size() > iBefore ? highlighted.at(iBefore) : -1;
    };

    m_main->mnuSpeakWindow_Click();
    QTRY_VERIFY_WITH_TIMEOUT(!highlighted.isEmpty(), 20000);
    QCOMPARE(restartedAt("mnuNextSentence"), int(text.indexOf("It goes")));
    QCOMPARE(document->editor()->textCursor().selectedText(), QString("It"));
    QCOMPARE(restartedAt("mnuNextParagraph"), int(text.indexOf("Second part")));
    QCOMPARE(restartedAt("mnuNextSentence"), int(text.indexOf("Then it")));
    // Back from the first word of a sentence: the one before it.
    QCOMPARE(restartedAt("mnuPreviousSentence"), int(text.indexOf("Second part")));
    QCOMPARE(restartedAt("mnuPreviousParagraph"), int(text.indexOf("First part")));
    // Back from within a sentence: its own start.
    QTRY_VERIFY_WITH_TIMEOUT(highlighted.last() >= int(text.indexOf("opens")), 20000);
    QCOMPARE(restartedAt("mnuPreviousSentence"), 0);
    QVERIFY(engine->IsSpeaking());
    QCOMPARE(prompts.messages.size(), 0);
}

void tst_speaking::stepWhilePausedRestartsThere()
{
    frmDocument* document = newDocument(kStory);
    clsSpeech* engine = m_main->SpeechEngine();
    QList<int> highlighted;
    connect(engine, &clsSpeech::Word, this,
            [&] { highlighted << document->editor()->textCursor().selectionStart(); });
    m_main->mnuSpeakWindow_Click();
    QTRY_VERIFY_WITH_TIMEOUT(!highlighted.isEmpty(), 20000);
    trigger("mnuPauseSpeaking");
    QVERIFY(engine->IsPaused());
    const qsizetype iBefore = highlighted.size();
    trigger("mnuNextSentence");
    QVERIFY(!engine->IsPaused());
    QCOMPARE(m_main->MenuItem("mnuPauseSpeaking")->text(), QString("&Pause"));
    QTRY_VERIFY_WITH_TIMEOUT(highlighted.size() > iBefore, 20000);
    QCOMPARE(highlighted.at(iBefore), int(kStory.indexOf("He polished")));
}

void tst_speaking::readerControlsFollowTheState()
{
    auto enabled = [&](const char* name) { return m_main->MenuItem(QLatin1String(name))->isEnabled(); };
    frmDocument* document = newDocument("A few words here. And a few more words there to read.");
    m_main->mnuSpeech_Click();
    QVERIFY(enabled("mnuSpeakFromCaret"));
    QVERIFY(!enabled("mnuPauseSpeaking"));
    QVERIFY(!enabled("mnuNextSentence"));

    // No menu opened: the keys act as soon as the reading runs, and stop when it ends.
    QSignalSpy finished(m_main->SpeechEngine(), &clsSpeech::Finished);
    m_main->mnuSpeakWindow_Click();
    for (const char* name : {"mnuPauseSpeaking", "mnuNextSentence", "mnuPreviousSentence", "mnuNextParagraph",
                             "mnuPreviousParagraph", "mnuFollow"})
        QVERIFY2(enabled(name), name);
    QVERIFY(finished.wait(30000));
    QVERIFY(!enabled("mnuPauseSpeaking"));
    QVERIFY(!enabled("mnuNextSentence"));

    // Speak Selected reads no document: nothing to step through, but it can pause.
    document->HighlightWord(0, 5);
    m_main->mnuSpeakSelected_Click();
    QVERIFY(enabled("mnuPauseSpeaking"));
    QVERIFY(!enabled("mnuNextSentence"));
    m_main->mnuStopSpeaking_Click();

    // The toolbar's button runs the same command.
    m_main->mnuSpeakWindow_Click();
    m_main->tbToolBar_ButtonClick("PauseSpeaking");
    QVERIFY(m_main->SpeechEngine()->IsPaused());
    m_main->tbToolBar_ButtonClick("PauseSpeaking");
    QVERIFY(!m_main->SpeechEngine()->IsPaused());

    document->Unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_main->mnuSpeech_Click();
    QVERIFY(!enabled("mnuSpeakFromCaret"));
}

QTEST_MAIN(tst_speaking)
#include "tst_speaking.moc"
