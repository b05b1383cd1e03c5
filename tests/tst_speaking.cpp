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

#include <memory>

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

private:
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

QTEST_MAIN(tst_speaking)
#include "tst_speaking.moc"
