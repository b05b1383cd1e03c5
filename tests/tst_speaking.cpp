/*
 * Runs the speech commands of the main window end to end and checks what a user would see or hear:
 * the highlighted word, the status bar, the enabled menu items, the message boxes and, in one
 * test, the recorded sound. Each test starts with a new window from init(), puts text in a
 * document and starts a reading through a menu handler, a key or the toolbar. It then follows the
 * engine's Word and Finished signals with spies. Many of those signals arrive while the event loop
 * turns, so waiting is done with qWait(), the QTRY macros and QSignalSpy::wait(). A highlight is
 * an ordinary editor selection, which is why the tests read it from the editor's text cursor.
 */
#include "SynthWorker.h"
#include "TestSupport.h"
#include "clsSpeech.h"
#include "frmDocument.h"
#include "frmOptions.h"
#include "frmParlavox.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QMdiArea>
#include <QProcess>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

// A stretch of document text with its place, used both for the words expected and for the
// selections the highlight really made, so that the two lists can be compared entry by entry.
struct Span
{
    // Counted in UTF-16 units as QTextCursor positions are, so the two compare directly; an emoji
    // outside the basic plane takes two.
    int start;
    QString text;
};

// The words of a text as the highlight must show them: runs between blanks and line breaks.
QList<Span> wordsOf(const QString& text)
{
    // "Two words" gives {0, "Two"} and {4, "words"}. Punctuation stays attached to its word, as in
    // "dusk.".
    QList<Span> words;
    int i = 0;
    while (i < text.size()) {
        while (i < text.size() && text.at(i).isSpace())
            ++i;
        const int start = i;
        while (i < text.size() && !text.at(i).isSpace())
            ++i;
        // After trailing blanks, start equals the text's size and no run follows; the test keeps
        // an empty last word out of the list.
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
    // Has to agree with the --rate argument in start(). The recording is mono, so one sample is
    // one frame and Rate frames are one second.
    static constexpr int Rate = 22050;

    // Returns true only once a first frame has arrived, which shows that the monitor delivers and
    // not merely that the process started. On false the caller skips its test.
    bool start()
    {
        // Raw signed 16-bit mono output has no header, so take() can read the bytes straight as
        // samples. The short latency keeps the recording close behind what is played.
        m_parec.start(QStringLiteral("parec"),
                      {QStringLiteral("--raw"), QStringLiteral("--format=s16le"), QStringLiteral("--rate=22050"),
                       QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=10"),
                       QStringLiteral("--device=@DEFAULT_MONITOR@")});
        if (!m_parec.waitForStarted(5000))
            return false;
        QObject::connect(&m_parec, &QProcess::readyReadStandardOutput, [this] { take(); });
        QElapsedTimer waited;
        waited.start();
        // qWait() keeps the event loop turning, so output is collected while this waits, for at
        // most ten seconds.
        while (frames() == 0 && waited.elapsed() < 10000)
            QTest::qWait(20);
        return frames() > 0;
    }
    // Members are destroyed in reverse order, so both buffers go before m_parec. Ending the
    // process here means that its last output, which may still call take(), finds them alive.
    ~SinkMonitor()
    {
        m_parec.kill();
        m_parec.waitForFinished(2000);
    }
    // Collects the waiting output first, so the count is current. Tests use it as a position in
    // the recording: sound that arrives later has an index at or above it.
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
        // Both ends are clamped to what has been recorded, so a range without frames gives 0.
        // Samples are widened to int before abs(), because -32768 has no positive counterpart in
        // 16 bits.
        for (qint64 i = std::max<qint64>(lFrom, 0); i < std::min<qint64>(lTo, qint64(m_samples.size())); ++i)
            iPeak = std::max(iPeak, std::abs(int(m_samples[size_t(i)])));
        return iPeak;
    }

private:
    // Moves the process's output into m_samples, whole samples only. It is called both from the
    // ready-read signal and from the getters, and a call with nothing new changes nothing.
    void take()
    {
        m_pending += m_parec.readAllStandardOutput();
        // Output can break off in the middle of a sample. Of 5 pending bytes, 2 samples are taken
        // and 4 bytes removed; the fifth waits for its other half. Dropping it would shift all
        // later samples by one byte.
        const qsizetype lCount = m_pending.size() / 2;
        const auto* pSamples = reinterpret_cast<const qint16*>(m_pending.constData());
        m_samples.insert(m_samples.end(), pSamples, pSamples + lCount);
        m_pending.remove(0, lCount * 2);
    }

    QProcess m_parec;
    // Between calls of take() this holds at most one byte, the first half of a split sample.
    QByteArray m_pending;
    // The whole recording since start(). It is never trimmed, so a position got from frames()
    // stays valid for a later peak().
    std::vector<qint16> m_samples;
};

// Speech is heard above this.
constexpr int kLoud = 300;

} // namespace

// QtTest runs the private slots as tests, and a slot whose name ends in _data supplies the rows
// for the test of the same name. The private helpers below are not slots, so they are not taken
// for tests.
class tst_speaking : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls init() before and cleanup() after each test function, and for each data row
    // too, so every row has its own window and engine state.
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
    void engineFailureIsToldWithTheVoicesThatWork();
    void highlightStaysInTheSpokenDocument();
    void editingTheSpokenDocument_data();
    void editingTheSpokenDocument();
    void menuEnabling();
    void keysFollowTheState();
    void pauseHoldsTheWordAndResumesInPlace();
    void pausedReadingEndsWithStop();
    void speakFromCaretStartsAtTheSentence();
    void stepsBetweenSentencesAndParagraphs();
    void stepWhilePausedRestartsThere();
    void readerControlsFollowTheState();
    void voiceChangedWhileReading_data();
    void voiceChangedWhileReading();

private:
    // Fires the menu item's action rather than calling a handler, so the connection from the item
    // to its command is tested as well.
    void trigger(const char* name) { m_main->MenuItem(QLatin1String(name))->trigger(); }
    frmDocument* newDocument(const QString& text);
    // Speaks the active document and returns every selection the highlight made.
    QList<Span> spokenSpans(frmDocument* document);
    // Opens Options, lets change() set its controls, and presses OK.
    bool changeOptions(const std::function<void(frmOptions*)>& change);

    // Declared before m_main, so that it also outlives the window if the members are destroyed
    // without cleanup() having reset them.
    std::unique_ptr<ScopedConfigHome> m_home;
    std::unique_ptr<frmParlavox> m_main;
};

void tst_speaking::init()
{
    // Has to be in place before the main window is made; cleanup() takes the two down in the
    // opposite order.
    m_home = std::make_unique<ScopedConfigHome>();
    m_main = makeMainWindow();
    m_main->show();
}

void tst_speaking::cleanup()
{
    // Speech is cancelled first, so that no reading is under way while its document and then the
    // window are taken down.
    m_main->SpeechEngine()->Cancel();
    for (frmDocument* document : m_main->ActiveDocuments())
        document->Unload();
    m_main.reset();
    // The global is a plain pointer and does not notice that the window is gone, so it is cleared
    // by hand before the next test makes another one.
    g_frmMain = nullptr;
    m_home.reset();
}

// Uses File New when there is no active document or the active one reports IsEmpty(); otherwise
// the active document is kept and its text replaced. A test that needs a second document therefore
// calls mnuFileNew_Click() itself.
frmDocument* tst_speaking::newDocument(const QString& text)
{
    frmDocument* document = m_main->ActiveDocument();
    if (!document || document->IsEmpty()) {
        m_main->mnuFileNew_Click();
        document = m_main->ActiveDocument();
    }
    // setPlainText() also puts the caret at position 0 and drops any selection, which is the
    // starting state the caret checks count on.
    document->editor()->setPlainText(text);
    return document;
}

// Reads the selection from the editor at each Word signal, so the result is what was shown and not
// what the engine reported. It returns after Finished, or after 30 seconds with a failure
// recorded.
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
    // QVERIFY leaves its function with a bare return, which does not compile in one that returns a
    // list, hence the lambda. A failure is recorded and the spans so far are still returned.
    // wait() counts only signals after its call, so Finished has to come through the event loop,
    // not inside the click.
    [&] { QVERIFY(finished.wait(30000)); }();
    // The lambda refers to the local list and the parameter, so it must not be called once this
    // function has returned.
    disconnect(connection);
    return spans;
}

bool tst_speaking::changeOptions(const std::function<void(frmOptions*)>& change)
{
    bool bSawDialog = false;
    // Queued before the dialog opens, because the code after the menu call runs only when that
    // call returns. The timer fires in the event loop that runs while the dialog is open. The
    // lambda refers to locals here, so it has to run before this function ends.
    QTimer::singleShot(0, this, [&] {
        frmOptions* dialog = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* options = qobject_cast<frmOptions*>(widget); options && options->isVisible())
                dialog = options;
        // Without a visible Options dialog nothing is changed or pressed and the result stays
        // false, which the caller's QVERIFY reports.
        if (!dialog)
            return;
        bSawDialog = true;
        change(dialog);
        // A click on the real button takes the path a user takes; calling accept() could pass over
        // what the button does. The object name has to stay "cmdOK" for this to find it.
        QTest::mouseClick(dialog->findChild<QPushButton*>("cmdOK"), Qt::LeftButton);
    });
    m_main->mnuViewOptions_Click();
    return bSawDialog;
}

void tst_speaking::highlightFollowsTheWords_data()
{
    QTest::addColumn<QString>("text");
    // Whether the document's name is spoken ahead of its text. Those words have no place in the
    // document, so they must not move the highlight.
    QTest::addColumn<bool>("spokenName");
    QTest::addColumn<int>("pitch");
    QTest::newRow("plain") << "The quick brown fox jumps over the lazy dog" << false << 0;
    QTest::newRow("with the document's name") << "Seven silver swans sang softly" << true << 0;
    // Characters that mean something in markup have to be read as text without shifting the
    // offsets. Only Markup, like, and, stays and text are demanded later, since "<b>" and "&" are
    // not made of letters alone.
    QTest::newRow("pitch raised") << "Markup like <b> and & stays text" << false << 5;
    QTest::newRow("pitch lowered, name spoken") << "Low and slow" << true << -3;
    // Offsets must count UTF-16 units, not bytes or code points. The emoji takes units 11 and 12,
    // so "now" begins at 14 and "next", after the line break, at 18. Counting code points would
    // put both one too low.
    QTest::newRow("accents, emoji, line break") << QString::fromUtf8("Caf\xc3\xa9 cr\xc3\xa8me \xf0\x9f\x98\x80 now\nnext line here")
                                                << false << 0;
}

void tst_speaking::highlightFollowsTheWords()
{
    QFETCH(QString, text);
    QFETCH(bool, spokenName);
    QFETCH(int, pitch);
    // Name and pitch are set before the reading starts, as both change what is sent to the engine
    // ahead of or around the text.
    m_main->setRecordFileName(spokenName);
    m_main->SpeechEngine()->setPitch(static_cast<qint16>(pitch));
    frmDocument* document = newDocument(text);

    const QList<Span> spans = spokenSpans(document);
    // Taken from the document rather than from the row, so the offsets are checked against the
    // text the editor really holds.
    const QString shown = document->Text();
    QVERIFY2(!spans.isEmpty(), "no word was highlighted");
    // Every highlight lies in the document's own text (none in the spoken name)...
    for (const Span& span : spans)
        QVERIFY(span.start >= 0 && span.start + span.text.size() <= shown.size());
    // ...and every plain word of it is highlighted exactly, in order. Between them espeak may add
    // words of its own, such as "b" inside "<b>" or the spoken name of an emoji.
    QList<Span> expected;
    for (const Span& word : wordsOf(shown)) {
        // Keeps only words made of letters alone. This drops "<b>", "&" and the emoji, whose
        // surrogate halves do not count as letters.
        bool letters = true;
        for (QChar c : word.text)
            letters = letters && c.isLetter();
        if (letters)
            expected << word;
    }
    // Matches the expected words as an ordered subsequence: next moves on only when both place and
    // text agree. Extra spans are passed over, while a missing, displaced or out-of-order word
    // leaves next short of the end.
    qsizetype next = 0;
    for (const Span& span : spans) {
        if (next < expected.size() && span.start == expected.at(next).start && span.text == expected.at(next).text)
            ++next;
    }
    // value() instead of at(), so that building the message cannot index past the list when every
    // word was matched.
    QVERIFY2(next == expected.size(), qPrintable("not highlighted: " + expected.value(next).text));
    // Every row's text begins with a word, so the first highlight has to be at 0, also when the
    // name was spoken before it.
    QCOMPARE(spans.first().start, 0);
}

void tst_speaking::finishedClearsHighlightAndStatus()
{
    frmDocument* document = newDocument("Two words");
    spokenSpans(document);
    QCOMPARE(m_main->StatusText(), QString());
    QVERIFY(!document->editor()->textCursor().hasSelection());
    // The caret returns to 0, where newDocument() left it, and does not stay at the last word
    // read.
    QCOMPARE(document->editor()->textCursor().position(), 0);
}

// An empty text gives no Word but must still give Finished; without it, spokenSpans() would fail
// after its 30 seconds and the window would stay in its speaking state.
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
    // A marker text: if it is still there after the command, Speak Selected without a selection
    // touched neither the speech nor the status bar.
    m_main->ShowStatus("before");
    m_main->mnuSpeakSelected_Click();
    QVERIFY(!engine->IsSpeaking());
    QCOMPARE(m_main->StatusText(), QString("before"));

    // Stands in for the user's selection: seven characters from 0, the word "Nothing".
    document->HighlightWord(0, 7);
    QSignalSpy words(engine, &clsSpeech::Word);
    QSignalSpy finished(engine, &clsSpeech::Finished);
    m_main->tbToolBar_ButtonClick("SpeakSelected");
    QCOMPARE(m_main->StatusText(), QString("Speaking..."));
    QVERIFY(engine->IsSpeaking());
    // Speak Selected gives no Finished, so its end can only be found by polling IsSpeaking().
    QTRY_VERIFY_WITH_TIMEOUT(!engine->IsSpeaking(), 10000);
    // Leaves time for a late signal to arrive; otherwise the zero counts below would prove little.
    QTest::qWait(200);
    QCOMPARE(words.count(), 0);
    QCOMPARE(finished.count(), 0);
    // The status is cleared on Finished, which does not come here, so the text stays after the
    // speech has ended.
    QCOMPARE(m_main->StatusText(), QString("Speaking..."));
    QCOMPARE(document->SelectedText(), QString("Nothing"));
}

void tst_speaking::stopEndsSpeechAndFinishedFollows()
{
    // 38 characters repeated 20 times, 760 in all, so that the speech cannot reach its own end
    // before Stop is tried.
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
    // Finished may come inside the Stop command or later through the event loop. The count covers
    // the first case, which wait() alone would miss.
    QVERIFY(finished.count() == 1 || finished.wait(2000));
    QVERIFY(!engine->IsSpeaking());
    // Counted after the end, then compared after 300 ms of running event loop, so a word still
    // queued from the stopped speech would show.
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
    // As no Finished may come, nothing would clear this text; it also shows that Stop itself wrote
    // nothing, from the toolbar or from the menu.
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
    // Four words in, a restart can be told from a continuation: the next word would begin at 23
    // ("epsilon") if the reading went on, and at 0 if it began again.
    QTRY_VERIFY_WITH_TIMEOUT(words.count() >= 4, 15000);
    const int before = words.count();
    QSignalSpy finished(engine, &clsSpeech::Finished);
    m_main->tbToolBar_ButtonClick("SpeakWindow");
    // The entry at index before is the first word after the second command; its first argument is
    // the word's position in the document.
    QTRY_VERIFY_WITH_TIMEOUT(words.count() > before, 10000);
    // The document is spoken again from its first word.
    QCOMPARE(words.at(before).at(0).toInt(), 0);
    // wait() needs a signal that comes after this line, so the Finished of the dropped reading
    // cannot satisfy it.
    QVERIFY(finished.wait(30000));
}

void tst_speaking::secondSpeakWindowKeepsTheStatus()
{
    newDocument(QString("A text long enough to be still speaking when it starts again. ").repeated(4));
    clsSpeech* engine = m_main->SpeechEngine();
    QSignalSpy words(engine, &clsSpeech::Word);
    m_main->mnuSpeakWindow_Click();
    QVERIFY(words.wait(15000));
    // Made after the first Speak, so it counts the end of the dropped reading as 1 and that of the
    // new one as 2.
    QSignalSpy finished(engine, &clsSpeech::Finished);
    m_main->mnuSpeakWindow_Click();
    // The dropped speech has ended by now; only the new one goes on, and says so.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(m_main->StatusText(), QString("Speaking..."));
    // A delayed end of the first reading would arrive in this time, clear the status and raise the
    // count.
    QTest::qWait(300);
    QVERIFY(engine->IsSpeaking());
    QCOMPARE(m_main->StatusText(), QString("Speaking..."));
    QCOMPARE(finished.count(), 1);
    m_main->mnuStopSpeaking_Click();
    // Checked without waiting: Finished has to have come by the time the Stop command returns.
    QCOMPARE(finished.count(), 2);
    QCOMPARE(m_main->StatusText(), QString());
}

void tst_speaking::noSoundOutputIsToldOnce()
{
    // A socket path that does not exist, so a client told to use it reaches no sound server.
    const QByteArray noServer("unix:/nonexistent/parlavox-test-no-sound-server");
    if (!m_main->SpeechEngine()->Outputs().isEmpty()) {
        // The child gets this same value. If it still finds an output it skips, and does not start
        // a child of its own without end.
        if (qgetenv("PULSE_SERVER") == noServer)
            QSKIP("a sound output is reachable without the sound server; this case needs none");
        // This run has a sound output: the case runs again in a child that reaches none.
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PULSE_SERVER"), QString::fromLatin1(noServer));
        child.setProcessEnvironment(environment);
        // The child runs this one test function only, through the same executable.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("noSoundOutputIsToldOnce")});
        QVERIFY(child.waitForFinished(120000));
        const QString sOutput = QString::fromLocal8Bit(child.readAllStandardOutput() + child.readAllStandardError());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(sOutput));
        // A skipped test also leaves exit code 0, so the PASS line is looked for as well; without
        // it, a child that skipped would count as a success.
        QVERIFY2(sOutput.contains(QStringLiteral("PASS   : tst_speaking::noSoundOutputIsToldOnce()")),
                 qPrintable(sOutput));
        return;
    }

    // Gathers the requests for message boxes in a list, so the test can count and read them
    // without a dialog that waits for a click.
    ScriptedPrompts prompts;
    frmDocument* document = newDocument("Heard by nobody");
    clsSpeech* engine = m_main->SpeechEngine();
    QSignalSpy words(engine, &clsSpeech::Word);
    QSignalSpy finished(engine, &clsSpeech::Finished);
    const QString sSilent = QStringLiteral("Speaking without sound: ");
    m_main->mnuSpeakWindow_Click();
    // The status bar says why nothing is heard while the words go by.
    QTRY_VERIFY2_WITH_TIMEOUT(m_main->StatusText().startsWith(sSilent) || finished.count() > 0,
                              qPrintable(m_main->StatusText()), 10000);
    QVERIFY2(m_main->StatusText().startsWith(sSilent), qPrintable(m_main->StatusText()));
    // Asks for more than five characters after the prefix: a reason has to be given, whatever its
    // wording on this machine.
    QVERIFY(m_main->StatusText().size() > sSilent.size() + 5);
    QCOMPARE(finished.count(), 0);
    QVERIFY(finished.wait(30000));
    // The silent clock still gave every word and the end.
    QCOMPARE(words.count(), 3);
    QCOMPARE(prompts.messages.size(), 1);
    const Prompt::MessageRequest& request = prompts.messages.first();
    QCOMPARE(request.title, QString("Parlavox"));
    QCOMPARE(request.icon, QMessageBox::Warning);
    QVERIFY2(request.text.startsWith("No sound output is available: "), qPrintable(request.text));
    QVERIFY(request.text.size() > QString("No sound output is available: ").size() + 5);

    // The box once per run; the status bar at every Speak, Speak Selected too.
    m_main->mnuSpeakWindow_Click();
    // The first reading has already given one Finished, so here the second marks that the message
    // did not come in time.
    QTRY_VERIFY2_WITH_TIMEOUT(m_main->StatusText().startsWith(sSilent) || finished.count() > 1,
                              qPrintable(m_main->StatusText()), 10000);
    QVERIFY2(m_main->StatusText().startsWith(sSilent), qPrintable(m_main->StatusText()));
    QVERIFY(finished.wait(30000));
    document->HighlightWord(0, 5);
    m_main->mnuSpeakSelected_Click();
    QTRY_VERIFY2_WITH_TIMEOUT(m_main->StatusText().startsWith(sSilent), qPrintable(m_main->StatusText()), 10000);
    // Speak Selected raises no Finished, so its end is polled before the number of boxes is
    // checked again.
    QTRY_VERIFY_WITH_TIMEOUT(!engine->IsSpeaking(), 10000);
    QCOMPARE(prompts.messages.size(), 1);

    // Recording needs no sound output.
    QTemporaryDir dir;
    QVERIFY(recordText(*engine, document->Text(), dir.filePath("quiet.wav")));
    // A message raised late by the recording would arrive in this time and raise the count.
    QTest::qWait(100);
    QCOMPARE(prompts.messages.size(), 1);
}

void tst_speaking::engineFailureIsToldWithTheVoicesThatWork()
{
    // The engine fails the request (as espeak-ng does with broken data): the user learns which
    // engine failed and why, in the status bar and a message that offers the voices that work.
    ScriptedPrompts prompts;
    newDocument("Nothing will be heard of this");
    clsSpeech* engine = m_main->SpeechEngine();
    QSignalSpy finished(engine, &clsSpeech::Finished);
    // Set before the command, as it applies to the next request alone; the second Speak further
    // down is therefore spoken normally.
    SynthWorker::failNextRequest(QStringLiteral("its data is broken"));
    m_main->mnuSpeakWindow_Click();
    // The failure may be reported inside the command or later, so both the count and the wait are
    // tried. Finished comes for a failed reading as well.
    QVERIFY(finished.count() > 0 || finished.wait(20000));
    QCOMPARE(prompts.messages.size(), 1);
    const QString sText = prompts.messages.first().text;
    QVERIFY2(sText.startsWith(QStringLiteral("espeak-ng cannot speak: its data is broken")), qPrintable(sText));
    QVERIFY2(sText.contains(QStringLiteral("Flite slt")), qPrintable(sText));
    QCOMPARE(prompts.messages.first().icon, QMessageBox::Warning);
    // The end of the failed speech leaves the reason in the status bar.
    QCOMPARE(m_main->StatusText(), QStringLiteral("espeak-ng cannot speak: its data is broken"));

    // The next Speak is spoken and ends as ever.
    m_main->mnuSpeakWindow_Click();
    // This wait needs a new Finished, so the one from the failed reading does not count. The end
    // of this good reading also clears the reason from the status bar.
    QVERIFY(finished.wait(30000));
    QCOMPARE(prompts.messages.size(), 1);
    QCOMPARE(m_main->StatusText(), QString());
}

void tst_speaking::highlightStaysInTheSpokenDocument()
{
    frmDocument* first = newDocument("One two three four five six seven eight nine ten eleven twelve thirteen");
    // Called directly, because newDocument() would reuse the first document now that it has text.
    m_main->mnuFileNew_Click();
    frmDocument* second = m_main->ActiveDocument();
    second->editor()->setPlainText("Database schema");
    QTextCursor caret(second->editor()->document());
    // Position 8 is right behind "Database". Typing "xx" there must give "Databasexx schema" with
    // the caret at 10; a highlight made in the wrong window would move the caret or have the typed
    // keys replace a word.
    caret.setPosition(8);
    second->editor()->setTextCursor(caret);
    m_main->MdiArea()->setActiveSubWindow(first);

    clsSpeech* engine = m_main->SpeechEngine();
    QSignalSpy words(engine, &clsSpeech::Word);
    QSignalSpy finished(engine, &clsSpeech::Finished);
    m_main->mnuSpeakWindow_Click();
    QTRY_VERIFY_WITH_TIMEOUT(words.count() >= 2, 10000);
    // The user goes to the other window and types there while the first is read.
    m_main->MdiArea()->setActiveSubWindow(second);
    QCOMPARE(m_main->ActiveDocument(), second);
    const int switched = words.count();
    // At least two more words have to come, so at least one of them is highlighted wholly after
    // the switch of windows.
    QTRY_VERIFY_WITH_TIMEOUT(words.count() > switched + 1, 10000);
    QVERIFY(!second->editor()->textCursor().hasSelection());
    QCOMPARE(second->editor()->textCursor().position(), 8);
    QTest::keyClicks(second->editor(), "xx");
    const int typed = words.count();
    // Again two words, this time after the typing, to show that an edit in the other document
    // neither stops the reading nor draws the highlight there.
    QTRY_VERIFY_WITH_TIMEOUT(words.count() > typed + 1, 10000);
    QCOMPARE(second->Text(), QString("Databasexx schema"));
    QVERIFY(!second->editor()->textCursor().hasSelection());
    QCOMPARE(second->editor()->textCursor().position(), 10);
    // The spoken document has the highlight meanwhile.
    QVERIFY(first->editor()->textCursor().hasSelection());

    QVERIFY(finished.wait(30000));
    QCOMPARE(second->Text(), QString("Databasexx schema"));
    QCOMPARE(second->editor()->textCursor().position(), 10);
    QVERIFY(!first->editor()->textCursor().hasSelection());
    QCOMPARE(first->editor()->textCursor().position(), 0);
    QCOMPARE(first->Text(), QString("One two three four five six seven eight nine ten eleven twelve thirteen"));
}

void tst_speaking::editingTheSpokenDocument_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("caret");   // where the user's caret is when the reading starts
    QTest::addColumn<int>("clickAt"); // where the user clicks while it is read; -1: nowhere
    QTest::addColumn<QString>("expected");
    // Must stay the same as the literal in the test itself, which builds the document from it and
    // compares with it to tell whether the text was changed.
    const QString text = QStringLiteral("Please do not touch the text while it is read aloud to you now");
    QTest::newRow("typed key") << "key Z" << 0 << -1 << "Z" + text;
    // The click at 7 moves the user's caret from 0 to just before "do", and the key goes there,
    // not to where the reading began.
    QTest::newRow("typed key after a click") << "key Z" << 0 << 7 << text.left(7) + "Z" + text.mid(7);
    // Position 6 is just behind "Please". The four key rows at this caret change exactly one place
    // there: Ctrl+V and Return insert, Backspace takes the "e" at 5 ("Pleas do"), Delete takes the
    // blank at 6 ("Pleasedo").
    QTest::newRow("Ctrl+V") << "ctrl+v" << 6 << -1 << text.left(6) + "Z" + text.mid(6);
    QTest::newRow("Edit Paste") << "menu paste" << int(text.size()) << -1 << text + "Z";
    QTest::newRow("Backspace") << "backspace" << 6 << -1 << text.left(5) + text.mid(6);
    QTest::newRow("Delete") << "delete" << 6 << -1 << text.left(6) + text.mid(7);
    QTest::newRow("Return") << "return" << 6 << -1 << text.left(6) + "\n" + text.mid(6);
    // The highlighted word is a selection to the editor but not to the user, so Cut has to leave
    // the text whole.
    QTest::newRow("Edit Cut, nothing selected") << "menu cut" << 6 << -1 << text;
}

void tst_speaking::editingTheSpokenDocument()
{
    // The reading's highlight is a selection; the user's input acts at the user's caret and
    // takes away no character the user did not select, whichever word is highlighted.
    QFETCH(QString, input);
    QFETCH(int, caret);
    QFETCH(int, clickAt);
    QFETCH(QString, expected);
    frmDocument* document = newDocument("Please do not touch the text while it is read aloud to you now");
    QPlainTextEdit* editor = document->editor();
    QTextCursor cursor(editor->document());
    // Set before the reading starts. This is the user's caret, which the highlight then covers
    // with its own selection and which the later input must still find.
    cursor.setPosition(caret);
    editor->setTextCursor(cursor);
    // Both paste rows insert this one letter, so they can be checked like a typed key.
    QGuiApplication::clipboard()->setText("Z");

    clsSpeech* engine = m_main->SpeechEngine();
    QSignalSpy words(engine, &clsSpeech::Word);
    QSignalSpy finished(engine, &clsSpeech::Finished);
    m_main->mnuSpeakWindow_Click();
    QTRY_VERIFY_WITH_TIMEOUT(words.count() >= 2, 10000);
    if (clickAt >= 0) {
        QTextCursor at(editor->document());
        at.setPosition(clickAt);
        // The click goes to the viewport, whose coordinates cursorRect() uses.
        QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, editor->cursorRect(at).center());
        QCOMPARE(editor->textCursor().position(), clickAt);
        // The click removes the selection; waiting for another word makes the highlight return, so
        // the input below meets a selected word again.
        const int clicked = words.count();
        QTRY_VERIFY_WITH_TIMEOUT(words.count() > clicked, 10000);
    }
    // The input has to come while a word is selected. With only a caret in the editor, the row
    // would pass without testing anything.
    QTRY_VERIFY_WITH_TIMEOUT(editor->textCursor().hasSelection(), 10000);
    QVERIFY(engine->IsSpeaking());
    if (input == "key Z")
        QTest::keyClick(editor, 'Z');
    else if (input == "ctrl+v")
        QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    else if (input == "menu paste")
        m_main->mnuEditPaste_Click();
    else if (input == "menu cut")
        m_main->mnuEditCut_Click();
    else if (input == "backspace")
        QTest::keyClick(editor, Qt::Key_Backspace);
    else if (input == "delete")
        QTest::keyClick(editor, Qt::Key_Delete);
    else if (input == "return")
        QTest::keyClick(editor, Qt::Key_Return);
    // Compared right after the input, before the event loop has had a chance to run further words.
    QCOMPARE(document->Text(), expected);

    // All rows but the cut change the text. Those must stop the reading; in the cut row it runs on
    // to its own end.
    if (document->Text() != QStringLiteral("Please do not touch the text while it is read aloud to you now")) {
        // A changed text is no longer what is read: the reading stops, and the caret stays
        // where the edit left it.
        const int after = editor->textCursor().position();
        QVERIFY(finished.count() > 0 || finished.wait(5000));
        QVERIFY(!engine->IsSpeaking());
        QVERIFY(!editor->textCursor().hasSelection());
        QCOMPARE(editor->textCursor().position(), after);
        // Taken after the end; a further word would move the caret or select text in a document
        // the user is editing.
        const int stopped = words.count();
        QTest::qWait(300);
        QCOMPARE(words.count(), stopped);
        QCOMPARE(document->Text(), expected);
        QCOMPARE(m_main->StatusText(), QString());
    } else {
        QVERIFY(finished.wait(30000));
    }
}

void tst_speaking::menuEnabling()
{
    auto item = [&](const char* name) { return m_main->MenuItem(QLatin1String(name)); };
    frmDocument* document = newDocument("Some words to speak for a little while, long enough to look at the menu.");

    // Calls the handler for opening the Speech menu, after which the items have to match the
    // present state.
    m_main->mnuSpeech_Click();
    QVERIFY(item("mnuSpeakWindow")->isEnabled());
    QVERIFY(item("mnuRecordWindow")->isEnabled());
    QVERIFY(item("mnuRecordAll")->isEnabled());
    QVERIFY(!item("mnuSpeakSelected")->isEnabled());
    QVERIFY(!item("mnuStopSpeaking")->isEnabled());

    document->HighlightWord(0, 4);
    m_main->mnuSpeech_Click();
    QVERIFY(item("mnuSpeakSelected")->isEnabled());

    // Made before the reading so that the end caused by Stop is counted even if it comes inside
    // the command.
    QSignalSpy finished(m_main->SpeechEngine(), &clsSpeech::Finished);
    m_main->mnuSpeakWindow_Click();
    m_main->mnuSpeech_Click();
    QVERIFY(!item("mnuSpeakWindow")->isEnabled());
    QVERIFY(!item("mnuSpeakSelected")->isEnabled());
    QVERIFY(!item("mnuRecordWindow")->isEnabled());
    QVERIFY(!item("mnuRecordAll")->isEnabled());
    QVERIFY(item("mnuStopSpeaking")->isEnabled());

    // The end of the speech enables the items again without the menu.
    m_main->mnuStopSpeaking_Click();
    QVERIFY(finished.count() == 1 || finished.wait(2000));
    QVERIFY(item("mnuSpeakWindow")->isEnabled());
    QVERIFY(!item("mnuStopSpeaking")->isEnabled());

    document->Unload();
    // A deferred deletion is carried out only when its event is delivered, and the test has not
    // returned to the event loop since Unload(). Sending the events here makes the document
    // disappear before the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!m_main->ActiveDocument());
    m_main->mnuSpeech_Click();
    // Without a document all five items have to be off, Stop included, as nothing is being read
    // either.
    for (const char* name : {"mnuSpeakSelected", "mnuSpeakWindow", "mnuRecordWindow", "mnuRecordAll", "mnuStopSpeaking"})
        QVERIFY2(!item(name)->isEnabled(), name);
}

void tst_speaking::keysFollowTheState()
{
    // F2 and F4 work by the state at the moment they are pressed, not by the state when the
    // Speech menu was last opened.
    auto item = [&](const char* name) { return m_main->MenuItem(QLatin1String(name)); };
    QApplication::setActiveWindow(m_main.get());
    // Shortcuts act only in the active window, so key presses sent before activation would be
    // lost.
    QVERIFY(QTest::qWaitForWindowActive(m_main.get()));
    frmDocument* document = newDocument("A text that is read for a while, so that a key can stop it before its end.");
    clsSpeech* engine = m_main->SpeechEngine();
    QSignalSpy finished(engine, &clsSpeech::Finished);

    m_main->mnuSpeech_Click(); // opened while idle
    // F3 starts the reading. The menu was last opened while idle, so Stop being enabled next shows
    // that the start itself updates the items.
    QTest::keyClick(document->editor(), Qt::Key_F3);
    QVERIFY(engine->IsSpeaking());
    QVERIFY(item("mnuStopSpeaking")->isEnabled());
    QVERIFY(!item("mnuSpeakWindow")->isEnabled());
    QTest::keyClick(document->editor(), Qt::Key_F4);
    QVERIFY(finished.count() == 1 || finished.wait(2000));
    QVERIFY(!engine->IsSpeaking());
    QVERIFY(item("mnuSpeakWindow")->isEnabled());
    QVERIFY(!item("mnuStopSpeaking")->isEnabled());

    // A selection made after the menu was opened enables F2; it speaks the selection.
    QVERIFY(!item("mnuSpeakSelected")->isEnabled());
    // Ctrl+Home and then Shift+Right select just the first character, "A", enough to enable F2 and
    // short enough to end quickly.
    QTest::keyClick(document->editor(), Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(document->editor(), Qt::Key_Right, Qt::ShiftModifier);
    QVERIFY(item("mnuSpeakSelected")->isEnabled());
    QTest::keyClick(document->editor(), Qt::Key_F2);
    QVERIFY(engine->IsSpeaking());
    QCOMPARE(m_main->StatusText(), QString("Speaking..."));
    // Its end, which raises no event, enables the items again.
    QTRY_VERIFY_WITH_TIMEOUT(item("mnuSpeakWindow")->isEnabled(), 10000);
    QVERIFY(!engine->IsSpeaking());

    // Another window without a selection: F2 is off there.
    m_main->mnuFileNew_Click();
    QVERIFY(m_main->ActiveDocument() != document);
    QVERIFY(!item("mnuSpeakSelected")->isEnabled());
    m_main->MdiArea()->setActiveSubWindow(document);
    // The first document kept its selection while the other was active, so coming back to it
    // enables F2 without the menu being opened.
    QVERIFY(item("mnuSpeakSelected")->isEnabled());
}

namespace {
// One paragraph of four sentences, long enough to be paused and stepped through. Tests find their
// places with indexOf(), so a phrase they look for has to occur there first: "He polished" at the
// start of the second sentence, "rocky" inside it.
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
    // Started before the reading, so that the recording already runs when the pause comes. Without
    // a monitor the sound checks below mean nothing and the test is skipped.
    if (!sink.start())
        QSKIP("the sound server's monitor cannot be recorded here");

    QSignalSpy words(engine, &clsSpeech::Word);
    m_main->mnuSpeakWindow_Click();
    QTRY_VERIFY_WITH_TIMEOUT(words.count() >= 6, 20000);
    QCOMPARE(pause->text(), QString("&Pause"));
    QVERIFY(pause->isEnabled());

    trigger("mnuPauseSpeaking");
    // Read straight after the command, as the mark from which the silence check counts the frames
    // that arrive later.
    const qint64 lPausedAt = sink.frames();
    const int iHeard = int(words.count());
    const int iLastWord = words.last().at(0).toInt();
    QVERIFY(engine->IsPaused());
    // A paused reading still counts as speaking, which is what keeps Stop usable.
    QVERIFY(engine->IsSpeaking());
    QCOMPARE(pause->text(), QString("&Resume"));
    const QTextCursor held = document->editor()->textCursor();
    QCOMPARE(held.selectionStart(), iLastWord);
    QVERIFY(held.hasSelection());

    QTest::qWait(1200);
    // No word came, the word heard last stays marked, and the sink falls silent: the frames that
    // arrive first were played before the pause, and the more the machine is loaded the later they
    // come, so silence is looked for in the latest frames (how soon it falls silent is the
    // highlight benchmark's to measure).
    QCOMPARE(words.count(), iHeard);
    QCOMPARE(document->editor()->textCursor().selectionStart(), iLastWord);
    // Two conditions: more than a second of frames since the pause, so a stalled monitor cannot
    // pass for silence, and no sample above kLoud in the last 0.4 seconds, 22050 * 4 / 10 = 8820
    // frames.
    const auto lateFramesSilent = [&] {
        const qint64 lNow = sink.frames();
        return lNow > lPausedAt + SinkMonitor::Rate && sink.peak(lNow - SinkMonitor::Rate * 4 / 10, lNow) <= kLoud;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(lateFramesSilent(), "the sink did not fall silent, or the monitor stopped delivering", 8000);
    QCOMPARE(words.count(), iHeard);

    // Marks the recording just before the resume, so the loudness check at the end looks only at
    // sound from then on.
    const qint64 lResumedAt = sink.frames();
    trigger("mnuPauseSpeaking");
    QVERIFY(!engine->IsPaused());
    QCOMPARE(pause->text(), QString("&Pause"));
    QTRY_VERIFY_WITH_TIMEOUT(words.count() > iHeard, 5000);
    // The next word follows the one heard last: nothing said again, nothing left out.
    const QList<Span> expected = wordsOf(kStory);
    // Looks up the word heard last by its position. If that was "the" at 34, the first word after
    // the resume has to be "narrow" at 38: 34 again would be a repeat, anything later a gap.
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
    // Opening the menu during the pause must not turn Stop off.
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
    // The pause must end with the stopped reading and not be carried into the next one; the new
    // word below shows that it really runs.
    QVERIFY(!engine->IsPaused());
    const int iBefore = int(words.count());
    QTRY_VERIFY_WITH_TIMEOUT(words.count() > iBefore, 20000);
}

void tst_speaking::speakFromCaretStartsAtTheSentence()
{
    frmDocument* document = newDocument(kStory);
    // The caret is put inside the second sentence, so reading from it has to go back to that
    // sentence's start, neither to the start of the text nor to the word at the caret.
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
    // Checking three words in a row shows that the offsets stay right when the reading does not
    // begin at 0.
    QCOMPARE(spans.at(2).start, int(kStory.indexOf("the great")));
    m_main->mnuNextParagraph_Click(); // one paragraph: nothing follows, the reading ends
    QVERIFY(finished.count() >= 1 || finished.wait(2000));
    QVERIFY(!engine->IsSpeaking());
}

void tst_speaking::stepsBetweenSentencesAndParagraphs()
{
    ScriptedPrompts prompts;
    // Three paragraphs parted by blank lines, the first two with two sentences each, so that both
    // kinds of step have somewhere to go in either direction.
    const QString text = QStringLiteral("First part opens here. It goes on a little.\n\n"
                                        "Second part starts now. Then it continues further.\n\n"
                                        "Third part ends the text.");
    frmDocument* document = newDocument(text);
    clsSpeech* engine = m_main->SpeechEngine();
    // Where each word was highlighted in the document.
    QList<int> highlighted;
    connect(engine, &clsSpeech::Word, this,
            [&] { highlighted << document->editor()->textCursor().selectionStart(); });
    // Runs a step command and returns where the first word after it was highlighted, or -1 if none
    // came within 20 seconds. The inner lambda is needed because the QTRY macro returns without a
    // value on failure.
    auto restartedAt = [&](const char* command) {
        trigger(command);
        // Words of the dropped speech reach the window inside the command, before it returns.
        const qsizetype iBefore = highlighted.size();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(highlighted.size() > iBefore, 20000); }();
        return highlighted.size() > iBefore ? highlighted.at(iBefore) : -1;
    };

    m_main->mnuSpeakWindow_Click();
    QTRY_VERIFY_WITH_TIMEOUT(!highlighted.isEmpty(), 20000);
    // "It goes" begins at 23. The step is taken from the first sentence at 0, so anything lower
    // would mean that the same sentence was read again.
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
    // Taken while paused, so the entry at this index is the first word of the reading the step
    // began.
    const qsizetype iBefore = highlighted.size();
    trigger("mnuNextSentence");
    // A step lifts the pause by itself; a reading that stayed paused would show no word at its new
    // place.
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
    // From here on mnuSpeech_Click() is not called, so the items can only change because the
    // reading starts and ends.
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
    // One command both pauses and resumes, so the same button is pressed twice.
    m_main->tbToolBar_ButtonClick("PauseSpeaking");
    QVERIFY(m_main->SpeechEngine()->IsPaused());
    m_main->tbToolBar_ButtonClick("PauseSpeaking");
    QVERIFY(!m_main->SpeechEngine()->IsPaused());

    document->Unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_main->mnuSpeech_Click();
    QVERIFY(!enabled("mnuSpeakFromCaret"));
}

void tst_speaking::voiceChangedWhileReading_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("paused");
    QTest::newRow("rate, while it sounds") << "rate" << false;
    // Changing an option while paused has to leave the pause in force, and the rest of the text
    // must still follow the change after the resume.
    QTest::newRow("rate, while paused") << "rate" << true;
    QTest::newRow("pitch") << "pitch" << false;
    QTest::newRow("voice of another engine") << "voice" << false;
}

// Options changed while reading: the sentence being heard goes on as it is, and the reading goes
// on from the next one in the new voice, with no word said twice or left out, and one end.
void tst_speaking::voiceChangedWhileReading()
{
    // The text has four sentences, so that sentences remain after the change whose speed and words
    // can be checked.
    QFETCH(QString, change);
    QFETCH(bool, paused);
    const QString text = QStringLiteral(
        "First we read this opening sentence slowly and calmly to the end. Then the second sentence comes "
        "along with several more words in it. A third sentence follows after that one with more words to "
        "read. The fourth sentence closes the text at last.");
    frmDocument* document = newDocument(text);
    clsSpeech* engine = m_main->SpeechEngine();
    const std::optional<SpObjectToken> firstVoice = engine->Voice();
    QVERIFY(firstVoice);
    QString sOtherVoice;
    if (change == "voice") {
        // Keeps the last voice whose description mentions Flite. With none installed the row is
        // skipped, as the change needs a second engine.
        for (const SpObjectToken& voice : engine->Voices())
            if (voice.Description.contains(QStringLiteral("Flite")))
                sOtherVoice = voice.Description;
        if (sOtherVoice.isEmpty())
            QSKIP("no Flite voice is installed");
    }
    QList<int> highlighted;
    // Runs parallel to highlighted: entry i is the time in milliseconds at which word i was
    // marked.
    QList<qint64> heardAt;
    QElapsedTimer clock;
    clock.start();
    connect(engine, &clsSpeech::Word, this, [&] {
        highlighted << document->editor()->textCursor().selectionStart();
        heardAt << clock.elapsed();
    });
    QSignalSpy finished(engine, &clsSpeech::Finished);
    // A slow start, set on the engine directly. The dialog later raises the rate from -3 to 6, a
    // gap wide enough to measure.
    engine->setRate(-3);
    m_main->mnuSpeakWindow_Click();
    // Three words give the two intervals from which the speed before the change is worked out.
    QTRY_VERIFY_WITH_TIMEOUT(highlighted.size() >= 3, 20000);
    if (paused) {
        trigger("mnuPauseSpeaking");
        QVERIFY(engine->IsPaused());
    }
    QVERIFY(changeOptions([&](frmOptions* dialog) {
        if (change == "rate") {
            dialog->findChild<QSlider*>("sldRate")->setValue(6);
        } else if (change == "pitch") {
            dialog->findChild<QSlider*>("sldPitch")->setValue(8);
        } else {
            auto* voices = dialog->findChild<QComboBox*>("cboVoices");
            voices->setCurrentIndex(voices->findText(sOtherVoice));
            // setCurrentIndex() does not emit activated(), which QComboBox keeps for choices made
            // by the user, so the signal is sent by hand as if the entry had been picked.
            emit voices->activated(voices->currentIndex());
        }
    }));
    // The word heard when OK was pressed: its sentence goes on as it was.
    const int iChangedAt = highlighted.last();
    QVERIFY(engine->IsSpeaking());
    if (paused) {
        // The change waits for the resume: nothing is heard meanwhile.
        QVERIFY(engine->IsPaused());
        // The count must stand still for 600 ms: applying the new setting may not start the sound
        // again by itself.
        const qsizetype iHeld = highlighted.size();
        QTest::qWait(600);
        QCOMPARE(highlighted.size(), iHeld);
        trigger("mnuPauseSpeaking");
        QVERIFY(!engine->IsPaused());
    }
    QVERIFY(finished.wait(60000));
    QTest::qWait(300);
    // The change of voice happens within one reading, so Finished may come only once. The wait
    // above gives a second one time to show.
    QCOMPARE(finished.count(), 1);
    QVERIFY(!engine->IsSpeaking());

    // Every word highlighted once, in order: the first sentence finished, none said again.
    QList<int> expected;
    for (const Span& word : wordsOf(text))
        expected << word.start;
    // Comparing the whole lists catches a repeated, missing or misplaced word, most of all at the
    // seam where the new voice takes over.
    QCOMPARE(highlighted, expected);

    if (change == "rate") {
        // The mean time from word to word within each sentence: the second one on come faster.
        const QList<int> sentences{0, int(text.indexOf("Then")), int(text.indexOf("A third")),
                                   int(text.indexOf("The fourth")), int(text.size())};
        const auto wordTime = [&](int iSentence) {
            qint64 lSum = 0;
            int iCount = 0;
            for (qsizetype i = 0; i + 1 < highlighted.size(); ++i) {
                // Both words of a pair have to lie in the sentence, so the pause between two
                // sentences does not enter the mean.
                if (highlighted.at(i) >= sentences.at(iSentence) && highlighted.at(i + 1) < sentences.at(iSentence + 1)) {
                    lSum += heardAt.at(i + 1) - heardAt.at(i);
                    ++iCount;
                }
            }
            return iCount > 0 ? double(lSum) / iCount : 0.0;
        };
        // Before the change (the first words of the first sentence) against after it, from the
        // sentence after the one heard then (on a busy machine, OK may come late in the first).
        const double dBefore = double(heardAt.at(2) - heardAt.at(0)) / 2;
        // Finds the first sentence that begins after the word heard at the change. "Then" is at
        // 66, so a change at 14 gives 1, and a change at 66 itself gives 2, because that sentence
        // had already begun.
        int iFirstChanged = 1;
        while (iFirstChanged < 4 && sentences.at(iFirstChanged) <= iChangedAt)
            ++iFirstChanged;
        QVERIFY2(iFirstChanged < 4, "the change came after the last sentence began");
        // A pause after the first few words holds the reading in the first sentence however slow
        // the machine is, so the second has to be the first changed one.
        if (paused)
            QCOMPARE(iFirstChanged, 1);
        for (int iSentence = iFirstChanged; iSentence < 4; ++iSentence)
            QVERIFY2(wordTime(iSentence) < dBefore * 0.7,
                     qPrintable(QStringLiteral("sentence %1: %2 ms a word, before the change %3 ms")
                                    .arg(iSentence + 1)
                                    .arg(wordTime(iSentence))
                                    .arg(dBefore)));
    }
    if (change == "voice")
        QCOMPARE(engine->Voice()->Description, sOtherVoice);
    QVERIFY(engine->Voice());
}

// Supplies main() with an application object and runs the slots. The class with Q_OBJECT is
// defined in this source file and not in a header, so its moc output is included at the end, after
// the class is known.
QTEST_MAIN(tst_speaking)
#include "tst_speaking.moc"
