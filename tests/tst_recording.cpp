/*
 * Drives the main window through whole recordings and then inspects what is left: files, their
 * formats, the status line, open documents and the questions asked. A test builds the window with
 * makeMain(), fills documents with document(), queues the answers to coming dialogs in m_prompts,
 * triggers a menu or toolbar action and waits in finishWork() before checking. Cancelling, closing
 * or typing during a recording is done from handlers of the progress signals, since the work is
 * then under way. init() and cleanup() give each test its own working folder, settings and
 * prompts, while the set of voices is made once for the whole run.
 */
#include "ImportFixtures.h"
#include "OutputFormats.h"
#include "PieceSynth.h"
#include "TestSupport.h"
#include "TimeLeft.h"
#include "clsEncoder.h"
#include "clsSpeech.h"
#include "frmDocument.h"
#include "frmParlavox.h"
#include "modSettings.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QtTest>

#include <sndfile.h>

#include <memory>

// Slots run in the order declared here, wherever they are defined, with init() before and
// cleanup() after each test or data row.
class tst_recording : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void recordWindowWithoutConversion();
    void recordWindowWithConversion_data();
    void recordWindowWithConversion();
    // Reuses the two keepWave rows of the other test; Qt Test looks the data up by this name.
    void mp3NamedLikeTheWave_data() { recordWindowWithConversion_data(); }
    void mp3NamedLikeTheWave();
    void cancelledDialogRecordsNothing();
    void recordingFormatFromSettings();
    void recordAllRotatesVoices();
    void recordAllClosesSavedDocuments();
    void recordAllExitsWhenNoWindowIsLeft();
    void spokenNameMakesTheRecordingLonger();
    void unwritableFolderIsReported();
    void cancelRecordWindow_data();
    void cancelRecordWindow();
    void onlyCancelTakesInputWhileRecording();
    void cancelConversion();
    void cancelRecordAll();
    void closeBoxWhileRecording_data();
    void closeBoxWhileRecording();
    void timeLeft_data();
    void timeLeft();
    void recordAllGivesEachDocumentItsOwnFiles_data();
    void recordAllGivesEachDocumentItsOwnFiles();
    void recordAllKeepsChaptersApart();
    void recordAllKeepsTheBlanksOfTheSourceFolder();
    void mp3LeavesAnotherWaveAlone_data();
    void mp3LeavesAnotherWaveAlone();
    void failedConversionShowsInTheStatus_data();
    void failedConversionShowsInTheStatus();
    void recordWindowPicksTheFormatByName_data();
    void recordWindowPicksTheFormatByName();
    void recordAllUsesTheOptionsFormat_data();
    void recordAllUsesTheOptionsFormat();
    void recordingsOfOneDocumentAreAlike();

private:
    frmDocument* document(const QString& text, const QString& saveAs = QString());
    // Not part of init(), so that a test can store settings first and have the new window read
    // them.
    void makeMain();
    static QStringList inProcessFilters();
    QString slowEncoder();
    QString failingEncoder();
    QAbstractButton* cancelButton() const;

    // Belongs to the whole run: espeak-ng reads its voices from this folder in every test, so it
    // must outlive the windows.
    QTemporaryDir m_voices;
    std::unique_ptr<QTemporaryDir> m_work;
    std::unique_ptr<ScopedConfigHome> m_home;
    std::unique_ptr<ScriptedPrompts> m_prompts;
    // Declared last, so it is also destroyed first, before the prompts, settings and working
    // folder that it may still use.
    std::unique_ptr<frmParlavox> m_main;
};

// The filters the Record dialogs add after their own two. They are taken from the formats
// available at run time, so the expectation follows what the installed libsndfile can write.
QStringList tst_recording::inProcessFilters()
{
    QStringList asFilters;
    for (const OutputFormat* format : availableOutputFormats()) {
        if (format->writer == OutputFormat::Sndfile)
            asFilters << format->filter();
    }
    return asFilters;
}

void tst_recording::initTestCase()
{
    // espeak-ng reads its voices from ESPEAK_DATA_PATH: give this run exactly three, beside
    // Flite's five, so that the rotation goes through both engines and wraps within nine documents.
    const QString source = QStringLiteral("/usr/lib/x86_64-linux-gnu/espeak-ng-data");
    // The lang folder is made as a real folder, since a link to the installed one would bring in
    // the complete set of languages.
    QDir().mkpath(m_voices.filePath("espeak-ng-data/lang/gmw"));
    const auto entries = QDir(source).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        // Everything but the two voice folders is linked from the installed data, so phonemes and
        // dictionaries are there while the choice of voices stays ours.
        if (entry != "lang" && entry != "voices")
            QVERIFY(QFile::link(source + '/' + entry, m_voices.filePath("espeak-ng-data/" + entry)));
    }
    for (const char* voice : {"en", "en-US", "en-GB-x-rp"})
        QVERIFY(QFile::link(source + "/lang/gmw/" + voice, m_voices.filePath(QString("espeak-ng-data/lang/gmw/") + voice)));
    // Set before any test builds a window, so that the engine finds it when it starts. The
    // variable names the folder that contains espeak-ng-data, not that folder itself.
    qputenv("ESPEAK_DATA_PATH", m_voices.path().toUtf8());
}

// The working folder comes first because the process moves into it. The settings home and the
// prompts must be in place before a test calls makeMain().
void tst_recording::init()
{
    m_work = std::make_unique<QTemporaryDir>();
    // Never-saved documents are recorded relative to the working folder.
    QDir::setCurrent(m_work->path());
    m_home = std::make_unique<ScopedConfigHome>();
    m_prompts = std::make_unique<ScriptedPrompts>();
}

void tst_recording::makeMain()
{
    m_main = makeMainWindow();
    m_main->show();
}

// Takes the test apart in reverse. Documents are unloaded before their window goes, and the
// prompts outlast both in case something is still asked. It also runs after a failed test, so it
// copes with a window that was never made.
void tst_recording::cleanup()
{
    if (m_main) {
        for (frmDocument* document : m_main->ActiveDocuments())
            document->Unload();
        m_main.reset();
    }
    // The global pointer would otherwise still point at the destroyed window when the next test
    // starts.
    g_frmMain = nullptr;
    m_prompts.reset();
    m_home.reset();
    // The process leaves the working folder before it is deleted, so that it does not stay in a
    // folder that no longer exists.
    QDir::setCurrent(QDir::tempPath());
    m_work.reset();
}

// Puts text into a document and, given a path, saves it there, which leaves it unmodified with a
// file name. Without a path it stays unsaved. A document that already has a file name is not
// reused: File New makes another one, so successive saved documents get a window each. Needs
// makeMain() first.
frmDocument* tst_recording::document(const QString& text, const QString& saveAs)
{
    frmDocument* document = m_main->ActiveDocument();
    if (!document || document->IsEmpty() || !document->FileName().isEmpty()) {
        m_main->mnuFileNew_Click();
        // File New makes another document the active one, so the pointer has to be fetched again.
        document = m_main->ActiveDocument();
    }
    document->editor()->setPlainText(text);
    if (!saveAs.isEmpty())
        document->SaveFile(saveAs);
    return document;
}

void tst_recording::recordWindowWithoutConversion()
{
    makeMain();
    const QString report = m_work->filePath("report.txt");
    document("A short report.", report);
    const QString chosen = m_work->filePath("chosen name.wav");
    // Answers are queued before the action that opens the dialog, because the action reads them
    // while it runs.
    m_prompts->fileAnswers << QStringList{chosen};
    m_main->mnuRecordWindow_Click();
    // The menu action only starts the work. Without this wait the file could be checked while it
    // is still being written.
    QVERIFY(finishWork(m_main.get()));

    QCOMPARE(m_prompts->files.size(), 1);
    const Prompt::FileRequest& request = m_prompts->files.first();
    QCOMPARE(request.mode, Prompt::FileRequest::Save);
    QCOMPARE(request.title, QString("Save As"));
    // The suggestion is the document's own path with the extension changed, report.txt to
    // report.wav; the file recorded is nevertheless the one chosen.
    QCOMPARE(request.initialPath, m_work->filePath("report.wav"));
    // The two filters first, then the formats written in-process.
    QCOMPARE(request.nameFilters.mid(0, 2), QStringList({"Wave Files (*.wav)", "All Files (*)"}));
    QCOMPARE(request.nameFilters.mid(2), inProcessFilters());
    QCOMPARE(request.defaultSuffix, QString("wav"));
    QVERIFY(request.confirmOverwrite);

    const WaveInfo wave = readWave(chosen);
    QCOMPARE(wave.iRate, 22050);
    QCOMPARE(wave.iChannels, 1);
    // More than half a second of sound at 22050 frames a second, which rules out a file that holds
    // little more than a header.
    QVERIFY(wave.lFrames > 22050 / 2);
    QCOMPARE(m_main->StatusText(), "Recording " + chosen + " ... Finished");
}

void tst_recording::recordWindowWithConversion_data()
{
    QTest::addColumn<bool>("keepWave");
    QTest::newRow("wave deleted") << false;
    QTest::newRow("wave kept") << true;
}

void tst_recording::recordWindowWithConversion()
{
    QFETCH(bool, keepWave);
    makeMain();
    clsEncoder* encoder = m_main->EncoderEngine();
    encoder->setEncoder("/usr/bin/lame");
    encoder->setEnabled(true);
    encoder->setQuality(1);
    // Set for both rows, since whether the intermediate wave file survives is all that differs
    // between them.
    encoder->setKeepWave(keepWave);
    document("Converted to MP3.", m_work->filePath("talk.txt"));
    // The chosen folder is not the document's folder. This way the checks can tell whether the
    // wave went beside the MP3 or beside the text.
    QDir().mkpath(m_work->filePath("out"));
    const QString mp3 = m_work->filePath("out/chosen.mp3");
    m_prompts->fileAnswers << QStringList{mp3};
    m_main->mnuRecordWindow_Click();
    QVERIFY(finishWork(m_main.get()));

    QCOMPARE(m_prompts->files.size(), 1);
    QCOMPARE(m_prompts->files.first().initialPath, m_work->filePath("talk.mp3"));
    QCOMPARE(m_prompts->files.first().nameFilters.mid(0, 2), QStringList({"MP3 Files (*.mp3)", "All Files (*)"}));
    QCOMPARE(m_prompts->files.first().nameFilters.mid(2), inProcessFilters());
    QCOMPARE(m_prompts->files.first().defaultSuffix, QString("mp3"));
    // size() gives 0 for a file that does not exist, so this covers a missing file and an empty
    // one.
    QVERIFY(QFileInfo(mp3).size() > 0);
    // The wave file was written beside the MP3 file.
    QCOMPARE(QFile::exists(m_work->filePath("out/chosen.wav")), keepWave);
    QVERIFY(!QFile::exists(m_work->filePath("talk.wav")));
    QCOMPARE(m_main->StatusText(), "Compressing " + mp3 + " ... Finished");
    QVERIFY(m_prompts->messages.isEmpty());
}

// "talk.wav" typed in the MP3 dialog would make the wave and the MP3 one file, converted over
// itself and then deleted: the MP3 gets its own extension appended instead.
void tst_recording::mp3NamedLikeTheWave()
{
    QFETCH(bool, keepWave);
    makeMain();
    clsEncoder* encoder = m_main->EncoderEngine();
    encoder->setEncoder("/usr/bin/lame");
    encoder->setEnabled(true);
    encoder->setKeepWave(keepWave);
    document("Named like the wave.", m_work->filePath("talk.txt"));
    const QString wave = m_work->filePath("talk.wav");
    m_prompts->fileAnswers << QStringList{wave};
    m_main->mnuRecordWindow_Click();
    QVERIFY(finishWork(m_main.get()));

    // The extension is added to the full name, talk.wav to talk.wav.mp3, which leaves talk.wav
    // free for the recording itself.
    const QString mp3 = wave + ".mp3";
    QVERIFY(QFileInfo(mp3).size() > 0);
    // An MPEG audio frame, not a wave file (after the ID3v2 tag that names the recording).
    QByteArray bytes = readBytes(mp3);
    // An ID3v2 tag has a ten-byte header whose last four bytes hold the length of the rest, seven
    // bits in each. Bytes 0, 0, 2, 1 mean 2 * 128 + 1 = 257, so 267 bytes are removed to reach the
    // first audio frame.
    if (bytes.startsWith("ID3") && bytes.size() > 10)
        bytes.remove(0, 10 + ((quint8(bytes[6]) << 21) | (quint8(bytes[7]) << 14) | (quint8(bytes[8]) << 7) | quint8(bytes[9])));
    const QByteArray head = bytes.left(2);
    // An MPEG frame starts with eleven set bits: a full 0xFF and the top three bits of the next
    // byte. A wave file would start with "RIFF" instead.
    QVERIFY(head.size() == 2 && quint8(head[0]) == 0xFF && (quint8(head[1]) & 0xE0) == 0xE0);
    QCOMPARE(QFile::exists(wave), keepWave);
    if (keepWave)
        QVERIFY(readWave(wave).lFrames > 0);
    QCOMPARE(m_main->StatusText(), "Compressing " + mp3 + " ... Finished");
    QVERIFY(m_prompts->messages.isEmpty());
}

void tst_recording::cancelledDialogRecordsNothing()
{
    makeMain();
    document("Never recorded.");
    // A known text in the status line shows that cancelling leaves it alone, which a status left
    // over from start-up would not prove.
    m_main->ShowStatus("before");
    m_main->mnuRecordWindow_Click(); // the dialog is cancelled
    QVERIFY(finishWork(m_main.get()));
    QCOMPARE(m_prompts->files.size(), 1);
    // A document without a file is suggested under its window name with no folder, so it would
    // land in the current folder.
    QCOMPARE(m_prompts->files.first().initialPath, QString("Document1.wav"));
    QCOMPARE(m_main->StatusText(), QString("before"));
    QVERIFY(QDir(m_work->path()).entryList(QDir::Files).isEmpty());
}

void tst_recording::recordingFormatFromSettings()
{
    // Has to be stored before makeMain(), since the window takes its recording format from the
    // settings as it is built.
    modSettings::SaveSetting("Parlavox", "Voice", "RecordingFormat", "35");
    makeMain();
    document("Stereo at forty-four kilohertz.");
    const QString chosen = m_work->filePath("stereo.wav");
    m_prompts->fileAnswers << QStringList{chosen};
    // Uses the toolbar button where other tests use the menu, so both routes to Record Window are
    // covered.
    m_main->tbToolBar_ButtonClick("RecordWindow");
    QVERIFY(finishWork(m_main.get()));
    const WaveInfo wave = readWave(chosen);
    QCOMPARE(wave.iRate, 44100);
    QCOMPARE(wave.iChannels, 2);
}

void tst_recording::recordAllRotatesVoices()
{
    makeMain();
    clsSpeech* engine = m_main->SpeechEngine();
    const SpObjectTokens voices = engine->Voices();
    // The three linked espeak-ng voices and Flite's five. The count is checked first because the
    // rotation expected below depends on it.
    QCOMPARE(voices.size(), 8);
    // Starts from the second voice, so that a rotation beginning at the first and the later return
    // to the chosen one can both be seen.
    engine->setVoice(voices.at(1));
    m_main->setRotateVoices(true);
    for (const char* text : {"first", "second", "third", "fourth", "fifth", "sixth", "seventh", "eighth", "ninth"})
        document(text);

    // The voice in force when each recording reports its first progress.
    QStringList used;
    QString recording;
    // Progress comes many times for one recording. The status line names the file being recorded,
    // so a changed text marks a new recording and one entry is taken for each.
    connect(engine, &clsSpeech::RecordProgress, this, [&] {
        if (m_main->StatusText() == recording)
            return;
        recording = m_main->StatusText();
        // Notes the engine's voice and the one the window displays, which have to change together.
        used << engine->Voice()->Description + " / " + m_main->VoiceText();
    });
    m_main->tbToolBar_ButtonClick("RecordAll");
    QVERIFY(finishWork(m_main.get()));

    QCOMPARE(m_prompts->files.size(), 0);
    const auto shown = [&](int i) { return voices.at(i).Description + " / " + voices.at(i).Description; };
    QStringList expected;
    // Rotation starts at the first voice in the list, not at the chosen one, and the ninth
    // document wraps round to voice 0 after the eight are used up.
    for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 0})
        expected << shown(i);
    QCOMPARE(used, expected);
    QVERIFY(used.join(' ').contains(" - Flite "));
    for (int i = 1; i <= 9; ++i)
        QVERIFY2(readWave(m_work->filePath(QString("Document%1.wav").arg(i))).lFrames > 0, qPrintable(QString::number(i)));
    // Rotation is temporary: the voice chosen before Record All is in force again afterwards, in
    // the engine and on display.
    QCOMPARE(engine->Voice()->Id, voices.at(1).Id);
    QCOMPARE(m_main->VoiceText(), voices.at(1).Description);
    QCOMPARE(m_main->StatusText(), QString("All recordings finished"));
    // Workers end on their own shortly after the recording, so the check is repeated for up to
    // five seconds instead of made once.
    QTRY_VERIFY_WITH_TIMEOUT(pieceWorkers().isEmpty(), 5000);
}

void tst_recording::recordAllClosesSavedDocuments()
{
    makeMain();
    m_main->setCloseAfterRecording(true);
    frmDocument* saved = document("Saved and unchanged.", m_work->filePath("saved.txt"));
    frmDocument* changed = document("Saved, then changed.", m_work->filePath("changed.txt"));
    // Typed through the keyboard, so the document counts as modified the way a user's edit makes
    // it. Closing it unasked would lose that text.
    QTest::keyClicks(changed->editor(), " More.");
    frmDocument* unsaved = document("Never saved.");
    QVERIFY(saved && changed->IsModified() && unsaved->FileName().isEmpty());
    m_main->mnuRecordAll_Click();
    QVERIFY(finishWork(m_main.get()));

    // Only the two documents that must stay are looked up. The pointer to the saved one may no
    // longer be used here, since its window has been closed.
    const QList<frmDocument*> left = m_main->ActiveDocuments();
    QCOMPARE(left.size(), 2);
    QVERIFY(left.contains(changed));
    QVERIFY(left.contains(unsaved));
    QVERIFY(m_main->isVisible());
    QVERIFY(QFile::exists(m_work->filePath("saved.wav")));
    QVERIFY(QFile::exists(m_work->filePath("changed.wav")));
    // The third document has no file, so its recording takes the window's name. It is recorded
    // like the others, although it is not closed.
    QVERIFY(QFile::exists(m_work->filePath("Document3.wav")));
    QVERIFY(m_main->StatusText() != QString("All recordings finished"));
}

void tst_recording::recordAllExitsWhenNoWindowIsLeft()
{
    makeMain();
    m_main->setCloseAfterRecording(true);
    document("One.", m_work->filePath("one.txt"));
    document("Two.", m_work->filePath("two.txt"));
    m_main->mnuRecordAll_Click();
    QVERIFY(finishWork(m_main.get()));
    // The main window has closed but the object still belongs to m_main, so its documents and
    // visibility can be asked for.
    QCOMPARE(m_main->ActiveDocuments().size(), 0);
    QVERIFY(!m_main->isVisible());
    // Exit stored the window's settings as any exit does.
    QCOMPARE(modSettings::GetSetting("Parlavox", "Settings", "CloseAfterRecording"), QString("True"));
}

void tst_recording::spokenNameMakesTheRecordingLonger()
{
    makeMain();
    document("Body text.", m_work->filePath("a rather long document name.txt"));
    // Two answers for two recordings of one document. Between them only the option to speak the
    // file name changes, so any difference in length comes from that.
    m_prompts->fileAnswers << QStringList{m_work->filePath("plain.wav")} << QStringList{m_work->filePath("named.wav")};
    m_main->mnuRecordWindow_Click();
    QVERIFY(finishWork(m_main.get()));
    m_main->setRecordFileName(true);
    m_main->mnuRecordWindow_Click();
    QVERIFY(finishWork(m_main.get()));
    const WaveInfo plain = readWave(m_work->filePath("plain.wav"));
    const WaveInfo named = readWave(m_work->filePath("named.wav"));
    QVERIFY(plain.lFrames > 0);
    // The name is much longer than the two words of the body, so speaking it must more than double
    // the length. A small difference would not prove that the name was read in full.
    QVERIFY2(named.lFrames > plain.lFrames * 2, qPrintable(QString("%1 vs %2").arg(named.lFrames).arg(plain.lFrames)));
}

void tst_recording::unwritableFolderIsReported()
{
    makeMain();
    QDir().mkpath(m_work->filePath("gone"));
    document("The folder of this one disappears.", m_work->filePath("gone/lost.txt"));
    document("This one is recorded all the same.", m_work->filePath("kept.txt"));
    // The folder goes after the document was saved in it, so the document still names a path where
    // no recording can be created.
    QVERIFY(QDir(m_work->filePath("gone")).removeRecursively());

    QStringList statusWhileAsked;
    // Runs while the message is being answered, which is the one moment to see what the status
    // line said beneath it.
    m_prompts->onMessage = [&](const Prompt::MessageRequest&) { statusWhileAsked << m_main->StatusText(); };
    m_main->mnuRecordAll_Click();
    QVERIFY(finishWork(m_main.get()));

    QCOMPARE(m_prompts->messages.size(), 1);
    const Prompt::MessageRequest& message = m_prompts->messages.first();
    QCOMPARE(message.title, QString("Parlavox"));
    QVERIFY(message.text.contains(m_work->filePath("gone/lost.wav")));
    QVERIFY(!statusWhileAsked.first().endsWith("Finished"));
    QVERIFY(readWave(m_work->filePath("kept.wav")).lFrames > 0);
    // One failure does not stop the run: the second document is recorded, and the closing status
    // is the same as after a run without trouble.
    QCOMPARE(m_main->StatusText(), QString("All recordings finished"));
}

// An imported document is recorded beside its source: the folder's blanks are part of its path,
// only the name loses its own.
void tst_recording::recordAllKeepsTheBlanksOfTheSourceFolder()
{
    makeMain();
    const QString folder = m_work->filePath("my documents");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(ImportFixtures::writeFile(folder + "/user guide.html", "<html><body><p>Read from HTML.</p></body></html>"));
    m_prompts->fileAnswers << QStringList{folder + "/user guide.html"};
    m_main->mnuFileOpen_Click();
    QCOMPARE(m_main->ActiveDocuments().size(), 1);
    m_main->mnuRecordAll_Click();
    QVERIFY(finishWork(m_main.get()));
    QCOMPARE(m_prompts->messages.size(), 0);
    // The folder keeps its blank, while "user guide.html" becomes userguide.html. The old
    // extension stays in the name and .wav follows it.
    QVERIFY(readWave(folder + "/userguide.html.wav").lFrames > 0);
    QCOMPARE(m_main->StatusText(), QString("All recordings finished"));
}

void tst_recording::recordAllGivesEachDocumentItsOwnFiles_data()
{
    QTest::addColumn<bool>("convert");
    QTest::newRow("wave files") << false;
    QTest::newRow("MP3 files") << true;
}

// Documents of one name: imported from several kinds of one source, the same source imported
// twice, the same text file open twice. Each has a caption of its own and a recording of its own;
// the imported ones are recorded under their source's name, beside it, and the sources stay.
void tst_recording::recordAllGivesEachDocumentItsOwnFiles()
{
    QFETCH(bool, convert);
    makeMain();
    clsEncoder* encoder = m_main->EncoderEngine();
    encoder->setEncoder("/usr/bin/lame");
    encoder->setEnabled(convert);
    const QString pdf = m_work->filePath("ug.pdf");
    QVERIFY(ImportFixtures::writePaperPdf(pdf));
    QVERIFY(ImportFixtures::writeFile(m_work->filePath("ug.html"), "<html><body><p>Read from HTML.</p></body></html>"));
    QVERIFY(ImportFixtures::writeFile(m_work->filePath("ug.rtf"), "{\\rtf1\\ansi Read from RTF.}"));
    QVERIFY(ImportFixtures::writeFile(m_work->filePath("ug.txt"), "Read from plain text."));
    // The source's bytes are kept from before the run, since an output named too closely after an
    // imported file could overwrite it.
    const QByteArray source = ImportFixtures::readFile(pdf);
    // The PDF and the text file come up a second time at the end, so these documents meet one
    // opened under the same name.
    const QStringList opened{"ug.html", "ug.pdf", "ug.rtf", "ug.txt", "ug.pdf", "ug.txt"};
    for (const QString& name : opened) {
        m_prompts->fileAnswers << QStringList{m_work->filePath(name)};
        m_main->mnuFileOpen_Click();
    }
    QCOMPARE(m_prompts->messages.size(), 0);
    QStringList captions;
    for (frmDocument* doc : m_main->ActiveDocuments())
        captions << doc->windowTitle();
    // Imported documents show their source's name with .txt added and a star, as their text has
    // not been saved. The plain text file keeps its own name and has no star. The second copy of
    // either gets "(2)".
    QCOMPARE(captions, QStringList({m_work->filePath("ug.html.txt*"), m_work->filePath("ug.pdf.txt*"),
                                    m_work->filePath("ug.rtf.txt*"), m_work->filePath("ug.txt"),
                                    m_work->filePath("ug.pdf (2).txt*"), m_work->filePath("ug.txt (2)")}));
    m_main->mnuRecordAll_Click();
    QVERIFY(finishWork(m_main.get()));

    QCOMPARE(m_prompts->files.size(), opened.size()); // the Open dialogs alone
    QCOMPARE(m_prompts->messages.size(), 0);
    QCOMPARE(m_main->StatusText(), QString("All recordings finished"));
    const QString extension = convert ? "mp3" : "wav";
    QStringList expected;
    // Imported names keep their source's extension but lose the blank before the number, giving
    // "ug.pdf(2)". The text file drops .txt and keeps its blank, giving "ug (2)".
    for (const char* stem : {"ug.html", "ug.pdf", "ug.rtf", "ug", "ug.pdf(2)", "ug (2)"})
        expected << QString(stem) + "." + extension;
    expected.sort();
    // Both extensions and hidden names are listed whichever format is used, so a leftover wave
    // file after conversion or a hidden working file makes the comparison fail.
    QCOMPARE(QDir(m_work->path()).entryList({"*.wav", "*.mp3", ".*"}, QDir::Files | QDir::Hidden, QDir::Name),
             expected);
    for (const QString& name : expected) {
        if (convert)
            QVERIFY2(QFileInfo(m_work->filePath(name)).size() > 0, qPrintable(name));
        else
            QVERIFY2(readWave(m_work->filePath(name)).lFrames > 0, qPrintable(name));
    }
    QCOMPARE(ImportFixtures::readFile(pdf), source);
}

// With "Split into chapters", the files of one book must not replace another's from the same run:
// ".notes" and "notes" make the same names as files, and a document may be named as another
// book's chapter. Each later one gets a number, and every recording stays.
void tst_recording::recordAllKeepsChaptersApart()
{
    makeMain();
    m_main->setSplitChapters(true);
    // Both places marked %1 are filled by a single arg call, so the two books have the same
    // chapter titles but different text.
    const QString book = "Chapter 1\nThe %1 book begins.\n\nChapter 2\nThe %1 book ends.\n";
    document(book.arg("first"), m_work->filePath("notes.txt"));
    document(book.arg("second"), m_work->filePath(".notes.txt"));
    // This name equals the first book's first chapter file without its extension, so recording it
    // under its own name would replace that chapter.
    document("A document of its own, without chapters.", m_work->filePath("notes - 01 - Chapter 1.txt"));
    m_main->mnuRecordAll_Click();
    QVERIFY(finishWork(m_main.get()));
    QCOMPARE(m_prompts->messages.size(), 0);
    QCOMPARE(m_main->StatusText(), QString("All recordings finished"));

    // The first book keeps the plain names. The second gets its number before the chapter part, so
    // its files stay together, and the single document gets its number at the end.
    QStringList expected{"notes - 01 - Chapter 1.wav",     "notes - 02 - Chapter 2.wav",     "notes.m3u",
                         "notes (2) - 01 - Chapter 1.wav", "notes (2) - 02 - Chapter 2.wav", "notes (2).m3u",
                         "notes - 01 - Chapter 1 (2).wav"};
    expected.sort();
    // No working files or folders stay either.
    QCOMPARE(QDir(m_work->path())
                 .entryList({"*.wav", "*.m3u", ".parlavox*"},
                            QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
             expected);
    for (const QString& name : expected) {
        if (name.endsWith(".wav"))
            QVERIFY2(readWave(m_work->filePath(name)).lFrames > 0, qPrintable(name));
    }
    // Each playlist names its own book's files.
    QVERIFY(readBytes(m_work->filePath("notes (2).m3u")).contains("\nnotes (2) - 02 - Chapter 2.wav\n"));
    QVERIFY(readBytes(m_work->filePath("notes.m3u")).contains("\nnotes - 02 - Chapter 2.wav\n"));
}

QString tst_recording::slowEncoder()
{
    // Begins its MP3 file and reports its frames as lame does; left alone it takes ten seconds.
    const QString path = m_work->filePath("slow encoder");
    QFile file(path);
    // The loop does nothing but leave the last argument in $last, which is where the MP3 is to be
    // written. Progress goes to stderr and ends in a carriage return, as on a terminal where each
    // report overwrites the one before.
    const QByteArray script = "#!/bin/sh\n"
                              "for last; do :; done\n"
                              "printf 'part of an mp3' > \"$last\"\n"
                              "i=0\n"
                              "while [ $i -lt 100 ]; do i=$((i + 1)); printf '%5d/100   (%d%%)|\\r' $i $i >&2; sleep 0.1; done\n"
                              "printf 'whole mp3' > \"$last\"\n";
    // A short write would leave half a script that could still run, so the sizes are compared. The
    // empty path returned then makes the conversion in the test fail visibly.
    if (!file.open(QIODevice::WriteOnly) || file.write(script) != script.size())
        return {};
    // Closed before use, so that the complete script is on disk when the program starts it.
    file.close();
    file.setPermissions(file.permissions() | QFile::ExeOwner);
    return path;
}

QString tst_recording::failingEncoder()
{
    // Begins its MP3 file, then fails as an encoder does on input it cannot read.
    const QString path = m_work->filePath("failing encoder");
    QFile file(path);
    // The part of an MP3 written before the exit matters: it lets the tests check that a failed
    // conversion leaves no MP3 file behind.
    const QByteArray script = "#!/bin/sh\n"
                              "for last; do :; done\n"
                              "printf 'part of an mp3' > \"$last\"\n"
                              "exit 1\n";
    if (!file.open(QIODevice::WriteOnly) || file.write(script) != script.size())
        return {};
    file.close();
    file.setPermissions(file.permissions() | QFile::ExeOwner);
    return path;
}

// Looked up anew at each use by its object name. The window must exist, so makeMain() has to come
// first.
QAbstractButton* tst_recording::cancelButton() const
{
    return m_main->findChild<QAbstractButton*>("cmdCancel");
}

void tst_recording::cancelRecordWindow_data()
{
    QTest::addColumn<bool>("byEsc");
    QTest::newRow("Cancel button") << false;
    QTest::newRow("Esc") << true;
}

void tst_recording::cancelRecordWindow()
{
    QFETCH(bool, byEsc);
    makeMain();
    m_main->activateWindow();
    // Keys go to the active window, so the Esc row depends on this; the window system may take a
    // moment to grant it.
    QVERIFY(QTest::qWaitForWindowActive(m_main.get()));
    QVERIFY(!cancelButton()->isVisible());
    // Conversion and closing are on: a cancelled recording does neither.
    clsEncoder* encoder = m_main->EncoderEngine();
    encoder->setEncoder("/usr/bin/lame");
    encoder->setEnabled(true);
    m_main->setCloseAfterRecording(true);
    // Long enough that the recording is still running when the first progress above zero arrives.
    frmDocument* doc = document(QString("A long text that takes its time. ").repeated(300), m_work->filePath("long.txt"));
    const QString mp3 = m_work->filePath("long.mp3");
    const QString wave = m_work->filePath("long.wav");
    m_prompts->fileAnswers << QStringList{mp3};

    bool visibleWhileRecording = false;
    // The connection is kept because it has to be cut before the second recording, which would
    // otherwise be cancelled in the same way.
    auto connection = connect(m_main->SpeechEngine(), &clsSpeech::RecordProgress, this, [&](int iPermille) {
        // Waits until some sound has been made, and stops acting once the button is disabled, so
        // later progress does not cancel again.
        if (iPermille == 0 || !cancelButton()->isEnabled())
            return;
        visibleWhileRecording = cancelButton()->isVisible();
        if (byEsc)
            QTest::keyClick(doc->editor(), Qt::Key_Escape);
        else
            QTest::mouseClick(cancelButton(), Qt::LeftButton);
    });
    m_main->mnuRecordWindow_Click();
    QVERIFY(finishWork(m_main.get()));

    QVERIFY(visibleWhileRecording);
    // The status names the wave although an MP3 was chosen: the recording comes first and was
    // cancelled before the conversion began.
    QCOMPARE(m_main->StatusText(), "Recording " + wave + " ... Cancelled");
    QVERIFY(!QFile::exists(wave));
    QVERIFY(!QFile::exists(mp3));
    QVERIFY(m_prompts->messages.isEmpty());
    // Closing after recording is switched on, but a cancelled document has no recording to show
    // for it and stays open.
    QCOMPARE(m_main->ActiveDocuments().size(), 1);
    QVERIFY(!cancelButton()->isVisible());
    QVERIFY(!m_main->IsWorking());

    // The next recording runs to its end.
    disconnect(connection);
    // Closing and conversion are switched off for the second run, so the wave itself is the result
    // and the document stays open for it.
    m_main->setCloseAfterRecording(false);
    encoder->setEnabled(false);
    doc->editor()->setPlainText("Short this time.");
    m_prompts->fileAnswers << QStringList{wave};
    m_main->mnuRecordWindow_Click();
    QVERIFY(finishWork(m_main.get()));
    QCOMPARE(m_main->StatusText(), "Recording " + wave + " ... Finished");
    QVERIFY(readWave(wave).lFrames > 0);
}

void tst_recording::onlyCancelTakesInputWhileRecording()
{
    makeMain();
    m_main->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_main.get()));
    frmDocument* doc = document(QString("Typed into while it is recorded. ").repeated(200));
    // Taken from the document rather than from the string set, so the later comparison does not
    // depend on how the editor hands its text back.
    const QString text = doc->Text();
    const QString wave = m_work->filePath("typed.wav");
    m_prompts->fileAnswers << QStringList{wave};

    bool tried = false;
    connect(m_main->SpeechEngine(), &clsSpeech::RecordProgress, this, [&](int iPermille) {
        if (iPermille == 0 || tried)
            return;
        // Set before the events are sent, so that progress arriving while they are handled does
        // not send them a second time.
        tried = true;
        QTest::keyClicks(doc->editor(), "typed");
        QTest::keyClick(doc->editor(), Qt::Key_N, Qt::ControlModifier); // File New
        QTest::keyClick(doc->editor(), Qt::Key_F9);                      // Record Window again
        QTest::mouseClick(doc->editor()->viewport(), Qt::LeftButton);
    });
    m_main->mnuRecordWindow_Click();
    QVERIFY(finishWork(m_main.get()));

    QVERIFY(tried);
    // The typed letters must not be in the text, File New must not have added a document, and F9
    // must not have opened a second dialog.
    QCOMPARE(doc->Text(), text);
    QCOMPARE(m_main->ActiveDocuments().size(), 1);
    QCOMPARE(m_prompts->files.size(), 1);
    QCOMPARE(m_main->StatusText(), "Recording " + wave + " ... Finished");
    // Afterwards the document takes keys again.
    QTest::keyClicks(doc->editor(), "typed");
    QVERIFY(doc->Text().contains("typed"));
}

void tst_recording::cancelConversion()
{
    makeMain();
    clsEncoder* encoder = m_main->EncoderEngine();
    // An encoder of known slowness is used because a real one would finish this short text before
    // any time could be shown.
    encoder->setEncoder(slowEncoder());
    encoder->setEnabled(true);
    document("Converted slowly.", m_work->filePath("slow.txt"));
    const QString mp3 = m_work->filePath("slow.mp3");
    const QString wave = m_work->filePath("slow.wav");
    m_prompts->fileAnswers << QStringList{mp3};

    // Cancelled once the time left shows, which takes a conversion of more than a few seconds.
    auto* bar = m_main->findChild<QProgressBar*>("sbProgress");
    QVERIFY(bar);
    QString shown;
    // The bar also moves during the recording, so the status is checked for the conversion. A
    // filled shown means the click was made, which limits it to one. A QCOMPARE that fails in here
    // leaves just the lambda, and the test is still marked as failed.
    connect(bar, &QProgressBar::valueChanged, this, [&] {
        if (!m_main->StatusText().startsWith("Compressing") || !bar->isTextVisible() || !shown.isEmpty())
            return;
        QCOMPARE(bar->toolTip(), bar->text());
        shown = bar->text();
        QTest::mouseClick(cancelButton(), Qt::LeftButton);
    });
    m_main->mnuRecordWindow_Click();
    QVERIFY(finishWork(m_main.get()));

    // The text read from the bar must be minutes and two digits of seconds. An empty string,
    // meaning the time never showed, fails here too.
    QVERIFY2(QRegularExpression("^\\d+:\\d\\d left$").match(shown).hasMatch(), qPrintable(shown));
    QCOMPARE(m_main->StatusText(), "Compressing " + mp3 + " ... Cancelled");
    QVERIFY(!QFile::exists(mp3));
    // The script had already written part of the MP3, and that is gone. The finished wave stays,
    // so cancelling a conversion does not cost the recording.
    QVERIFY(readWave(wave).lFrames > 0);
    QVERIFY(m_prompts->messages.isEmpty());
    QVERIFY(!bar->isVisible());
    QVERIFY(!bar->isTextVisible());
}

void tst_recording::cancelRecordAll()
{
    makeMain();
    clsSpeech* engine = m_main->SpeechEngine();
    const SpObjectTokens voices = engine->Voices();
    // Neither the first voice nor the second, which the rotation would give to the two documents,
    // so the restored voice below cannot be there by chance.
    engine->setVoice(voices.at(2));
    m_main->setRotateVoices(true);
    m_main->setCloseAfterRecording(true);
    document("First, recorded and closed.", m_work->filePath("first.txt"));
    // The second text is long so that the cancel falls inside its recording; the others are short
    // because nothing has to happen during them.
    document(QString("Second, cancelled while it is recorded. ").repeated(200), m_work->filePath("second.txt"));
    document("Third, never recorded.", m_work->filePath("third.txt"));

    connect(engine, &clsSpeech::RecordProgress, this, [&](int iPermille) {
        // The status is checked for the file name, so progress of the first document does nothing
        // and that one runs to its end.
        if (iPermille > 0 && m_main->StatusText().contains("second.wav") && cancelButton()->isEnabled())
            QTest::mouseClick(cancelButton(), Qt::LeftButton);
    });
    m_main->mnuRecordAll_Click();
    QVERIFY(finishWork(m_main.get()));

    QCOMPARE(m_main->StatusText(), "Recording " + m_work->filePath("second.wav") + " ... Cancelled");
    // Cancelling ends the whole run, yet keeps what was finished: the first file stays, the second
    // leaves nothing and the third is not begun.
    QVERIFY(readWave(m_work->filePath("first.wav")).lFrames > 0);
    QVERIFY(!QFile::exists(m_work->filePath("second.wav")));
    QVERIFY(!QFile::exists(m_work->filePath("third.wav")));
    // Only the finished one was closed; the program goes on with the voice chosen before.
    QStringList left;
    for (frmDocument* doc : m_main->ActiveDocuments())
        left << QFileInfo(doc->FileName()).fileName();
    QCOMPARE(left, QStringList({"second.txt", "third.txt"}));
    QVERIFY(m_main->isVisible());
    QCOMPARE(engine->Voice()->Id, voices.at(2).Id);
    QCOMPARE(m_main->VoiceText(), voices.at(2).Description);
    QVERIFY(!m_main->IsWorking());
    // The worker made ready for the third document goes with the cancel.
    QTRY_VERIFY_WITH_TIMEOUT(pieceWorkers().isEmpty(), 5000);
}

void tst_recording::closeBoxWhileRecording_data()
{
    QTest::addColumn<bool>("quit");          // the answer to "Cancel the recording and quit?"
    QTest::addColumn<bool>("closeDocument"); // the answer to the unsaved document's question
    QTest::newRow("No goes on") << false << true;
    QTest::newRow("Yes, but the document stays: goes on") << true << false;
    QTest::newRow("Yes cancels and quits") << true << true;
}

void tst_recording::closeBoxWhileRecording()
{
    QFETCH(bool, quit);
    QFETCH(bool, closeDocument);
    makeMain();
    frmDocument* doc = document(QString("Recorded while the window is closed. ").repeated(200));
    const QString wave = m_work->filePath("closing.wav");
    m_prompts->fileAnswers << QStringList{wave};
    // The recording's question, then (after Yes) the unsaved document's own question.
    m_prompts->messageAnswers << (quit ? QMessageBox::Yes : QMessageBox::No)
                              << (closeDocument ? QMessageBox::Yes : QMessageBox::No);
    // Whether the recording still ran when the document was asked.
    bool recordingWhileAsked = false;
    // Saves how things stood when the document was asked. The status still ending in " ..." means
    // that nothing had been cancelled by then.
    m_prompts->onMessage = [&](const Prompt::MessageRequest& request) {
        if (request.text.contains("has been modified"))
            recordingWhileAsked = m_main->StatusText() == "Recording " + wave + " ...";
    };

    bool closed = false;
    connect(m_main->SpeechEngine(), &clsSpeech::RecordProgress, this, [&](int iPermille) {
        if (iPermille == 0 || closed)
            return;
        // Set before close(), because close() asks its question at once and further progress could
        // come in before it returns.
        closed = true;
        m_main->close(); // as the close box does
    });
    m_main->mnuRecordWindow_Click();
    QVERIFY(finishWork(m_main.get()));

    QVERIFY(closed);
    // value(0) gives an empty request if nothing was asked, so the comparisons below fail with a
    // message instead of reading past the end of the list.
    const Prompt::MessageRequest asked = m_prompts->messages.value(0);
    QCOMPARE(asked.text, QString("Cancel the recording and quit?"));
    QCOMPARE(asked.title, QString("Parlavox"));
    QCOMPARE(asked.buttons, QMessageBox::StandardButtons(QMessageBox::Yes | QMessageBox::No));
    if (quit) {
        // The document was asked before anything was cancelled.
        QCOMPARE(m_prompts->messages.size(), 2);
        QVERIFY(m_prompts->messages.at(1).text.contains("has been modified"));
        QVERIFY(recordingWhileAsked);
    }
    if (!quit || !closeDocument) {
        QCOMPARE(m_main->StatusText(), "Recording " + wave + " ... Finished");
        QVERIFY(readWave(wave).lFrames > 0);
        // Gives a close that was wrongly put off the time to happen, before the window is found to
        // be still there.
        QTest::qWait(50);
        QVERIFY(m_main->isVisible());
        QCOMPARE(m_main->ActiveDocuments().size(), 1);
        QCOMPARE(m_prompts->messages.size(), quit ? 2 : 1);
        return;
    }
    QCOMPARE(m_main->StatusText(), "Recording " + wave + " ... Cancelled");
    QVERIFY(!QFile::exists(wave));
    // Then the close goes ahead without asking the document again, and the program ends.
    QTRY_VERIFY(!m_main->isVisible());
    QCOMPARE(m_prompts->messages.size(), 2);
    QVERIFY(doc == nullptr || m_main->ActiveDocuments().isEmpty());
}

void tst_recording::timeLeft_data()
{
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<int>("permille");
    QTest::addColumn<QString>("shown"); // empty: nothing shown
    // Below two seconds no estimate is given, even with half the work done. With nothing done
    // there is no rate to reckon with, and with everything done there is nothing left.
    QTest::newRow("too early to tell") << qint64(1999) << 500 << QString();
    QTest::newRow("nothing done yet") << qint64(5000) << 0 << QString();
    QTest::newRow("all done") << qint64(5000) << 1000 << QString();
    // The rest is taken to go at the same rate: 250 permille in 3 s leaves 750 permille, three
    // times as much, so 9 s.
    QTest::newRow("a quarter in 3 s") << qint64(3000) << 250 << "0:09 left";
    // 2500 ms * 1 / 999 is about 2.5 ms, which is rounded up to a full second so that "0:00 left"
    // does not appear while work remains.
    QTest::newRow("rounded up") << qint64(2500) << 999 << "0:01 left";
    // 65 s for a tenth leaves nine times that, 585 s, which is 9 minutes and 45 seconds.
    QTest::newRow("minutes") << qint64(65000) << 100 << "9:45 left";
    // 60 s for one hundredth leaves 99 times that, 5940 s, or 1:39:00. Above an hour the minutes
    // take two digits as well.
    QTest::newRow("hours") << qint64(60000) << 10 << "1:39:00 left";
}

void tst_recording::timeLeft()
{
    QFETCH(qint64, elapsedMs);
    QFETCH(int, permille);
    QFETCH(QString, shown);
    const int seconds = TimeLeft::estimate(elapsedMs, permille);
    // A negative estimate means there is nothing to show, so it is not passed on to text().
    QCOMPARE(seconds < 0 ? QString() : TimeLeft::text(seconds), shown);
}

void tst_recording::mp3LeavesAnotherWaveAlone_data()
{
    QTest::addColumn<bool>("keepWave");
    QTest::addColumn<bool>("encoderWorks");
    // The button is kept as a plain number so that 0 can stand for no question at all.
    QTest::addColumn<int>("answer"); // to the question about the wave file; 0: none expected
    // With the wave not kept there is no question, because the recording does not need the name
    // mine.wav in the end and can go elsewhere meanwhile.
    QTest::newRow("wave not kept") << false << true << 0;
    QTest::newRow("wave not kept, conversion fails") << false << false << 0;
    QTest::newRow("wave kept, not replaced") << true << true << int(QMessageBox::No);
    QTest::newRow("wave kept, replaced") << true << true << int(QMessageBox::Yes);
}

// "mine.wav" is a file of the user's, unrelated to "mine.mp3" chosen in the dialog, which asked
// about the MP3 alone: it is replaced only with the user's yes.
void tst_recording::mp3LeavesAnotherWaveAlone()
{
    QFETCH(bool, keepWave);
    QFETCH(bool, encoderWorks);
    QFETCH(int, answer);
    makeMain();
    clsEncoder* encoder = m_main->EncoderEngine();
    encoder->setEncoder(encoderWorks ? QString("/usr/bin/lame") : failingEncoder());
    encoder->setEnabled(true);
    encoder->setKeepWave(keepWave);
    QDir().mkpath(m_work->filePath("out"));
    const QString mine = m_work->filePath("out/mine.wav");
    const QByteArray minesBytes = "not a recording of this program";
    {
        QFile file(mine);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(minesBytes) == minesBytes.size());
    }
    document("Recorded beside another wave file.");
    const QString mp3 = m_work->filePath("out/mine.mp3");
    m_prompts->fileAnswers << QStringList{mp3};
    if (answer)
        m_prompts->messageAnswers << QMessageBox::StandardButton(answer);
    m_main->mnuRecordWindow_Click();
    QVERIFY(finishWork(m_main.get()));

    const bool replaced = answer == QMessageBox::Yes;
    // "No" gives up the recording as a whole, so there is no MP3 either, not just no wave.
    const bool recorded = answer != QMessageBox::No;
    // No message at all is right only when nothing was asked and the conversion worked. The
    // failing encoder brings a message of its own without any question.
    QCOMPARE(m_prompts->messages.isEmpty(), answer == 0 && encoderWorks);
    if (answer) {
        const Prompt::MessageRequest& asked = m_prompts->messages.first();
        QCOMPARE(asked.text, QString("mine.wav already exists.\nDo you want to replace it?"));
        QCOMPARE(asked.buttons, QMessageBox::StandardButtons(QMessageBox::Yes | QMessageBox::No));
        // The harmless answer is preselected, so pressing Enter without reading does not replace
        // the file.
        QCOMPARE(asked.defaultButton, QMessageBox::No);
    }
    if (replaced)
        QVERIFY(readWave(mine).lFrames > 0);
    else
        QCOMPARE(readBytes(mine), minesBytes);
    QCOMPARE(QFileInfo(mp3).size() > 0, recorded && encoderWorks);
    // A recording that was not converted stays, beside the other file.
    QStringList expected{"mine.wav"};
    if (recorded && encoderWorks)
        expected << "mine.mp3";
    // When the conversion fails the wave is the only copy of the recording, so it is kept although
    // keepWave is off, under a numbered name because mine.wav is taken.
    if (!encoderWorks)
        expected << "mine (2).wav";
    expected.sort();
    QCOMPARE(QDir(m_work->filePath("out")).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
    if (!encoderWorks)
        QVERIFY(readWave(m_work->filePath("out/mine (2).wav")).lFrames > 0);
}

void tst_recording::failedConversionShowsInTheStatus_data()
{
    QTest::addColumn<QString>("encoderKind");
    QTest::addColumn<QString>("message");
    // The words in angle brackets are filled in by the test, since the temporary folder is not
    // known while the rows are made.
    QTest::newRow("missing encoder") << "missing" << "Unable to locate MP3 encoder <encoder>";
    QTest::newRow("encoder exits with 1") << "failing" << "Error encoding <mp3>";
}

void tst_recording::failedConversionShowsInTheStatus()
{
    QFETCH(QString, encoderKind);
    QFETCH(QString, message);
    makeMain();
    // A path inside the working folder where nothing was created, so the encoder is certain to be
    // missing.
    const QString encoderPath = encoderKind == "missing" ? m_work->filePath("no such encoder") : failingEncoder();
    clsEncoder* encoder = m_main->EncoderEngine();
    encoder->setEncoder(encoderPath);
    encoder->setEnabled(true);
    document("Recorded, but never converted.", m_work->filePath("talk.txt"));
    const QString mp3 = m_work->filePath("talk.mp3");
    m_prompts->fileAnswers << QStringList{mp3};
    QStringList statusWhileWarned;
    m_prompts->onMessage = [&](const Prompt::MessageRequest&) { statusWhileWarned << m_main->StatusText(); };
    m_main->mnuRecordWindow_Click();
    QVERIFY(finishWork(m_main.get()));

    QCOMPARE(m_prompts->messages.size(), 1);
    // replace() changes message in place and returns it, so both marks can be handled in one go; a
    // mark the row does not have changes nothing.
    QCOMPARE(m_prompts->messages.first().text, message.replace("<encoder>", encoderPath).replace("<mp3>", mp3));
    // The warning comes while the status still shows the conversion as running. "Failed" is put
    // there afterwards, so it remains visible once the message is gone.
    QCOMPARE(statusWhileWarned, QStringList{"Compressing " + mp3 + " ..."});
    QCOMPARE(m_main->StatusText(), "Compressing " + mp3 + " ... Failed");
    QVERIFY(!QFile::exists(mp3));
    QVERIFY(readWave(m_work->filePath("talk.wav")).lFrames > 0);
}

// The tests defined after this line belong to the run as well: the class declares them, and the
// linker joins the definitions whatever their place.
QTEST_MAIN(tst_recording)
#include "tst_recording.moc"


void tst_recording::recordWindowPicksTheFormatByName_data()
{
    // convert says which dialog Record Window shows, and major is the container type expected in
    // the file written.
    QTest::addColumn<bool>("convert");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<int>("major");
    QTest::newRow("wave dialog, .flac") << false << QString("talk.flac") << int(SF_FORMAT_FLAC);
    // Opus and Vorbis both live in an Ogg container, so the type compared is the same for .opus
    // and .ogg.
    QTest::newRow("wave dialog, .opus") << false << QString("talk.opus") << int(SF_FORMAT_OGG);
    QTest::newRow("MP3 dialog, .ogg") << true << QString("talk.ogg") << int(SF_FORMAT_OGG);
    QTest::newRow("MP3 dialog, .mp3") << true << QString("talk.mp3") << int(SF_FORMAT_MPEG);
}

void tst_recording::recordWindowPicksTheFormatByName()
{
    // The name chosen in Record Window's dialog picks the format; FLAC, Ogg Vorbis and Opus are
    // recorded straight into the file, with no wave file beside it and nothing to convert.
    QFETCH(bool, convert);
    QFETCH(QString, chosen);
    QFETCH(int, major);
    const OutputFormat* format = outputFormatForFile(chosen);
    // Skipped before a window is built: which formats can be written depends on the libsndfile
    // installed, and its lack is no failure of the program.
    if (!format->isAvailable())
        QSKIP("the installed libsndfile cannot write this format");
    makeMain();
    clsEncoder* encoder = m_main->EncoderEngine();
    encoder->setEncoder("/usr/bin/lame");
    // In the .ogg row conversion is on, but the chosen name must win and keep the MP3 encoder out
    // of it.
    encoder->setEnabled(convert);
    m_main->setSubtitles("srt");
    document("Recorded by its name. It has two sentences.", m_work->filePath("source.txt"));
    QDir().mkpath(m_work->filePath("out"));
    const QString sChosen = m_work->filePath("out/" + chosen);
    m_prompts->fileAnswers << QStringList{sChosen};
    m_main->mnuRecordWindow_Click();
    QVERIFY(finishWork(m_main.get()));
    QVERIFY(m_prompts->messages.isEmpty());

    // libsndfile wants the structure zeroed before a file is opened for reading, and fills it from
    // the file's header.
    SF_INFO info{};
    SNDFILE* handle = sf_open(QFile::encodeName(sChosen).constData(), SFM_READ, &info);
    QVERIFY(handle);
    sf_close(handle);
    // The upper part of format is the container and the lower part the encoding inside it. The
    // mask keeps the container, so the name alone cannot pass for the right format.
    QCOMPARE(info.format & SF_FORMAT_TYPEMASK, major);
    const QString sBase = QFileInfo(chosen).completeBaseName();
    // The full listing, hidden files included, shows the sound and its subtitles and nothing else.
    // A wave used on the way would be found here.
    QCOMPARE(QDir(m_work->filePath("out")).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             QStringList({chosen, sBase + ".srt"}));
    // Of the formats tried here only the MP3 goes through the encoder, so only its last status
    // speaks of compressing.
    const QString sDone = major == SF_FORMAT_MPEG ? "Compressing " + sChosen + " ... Finished"
                                                  : "Recording " + sChosen + " ... Finished";
    QCOMPARE(m_main->StatusText(), sDone);
}

void tst_recording::recordAllUsesTheOptionsFormat_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("major");
    QTest::newRow("flac") << QString("flac") << int(SF_FORMAT_FLAC);
    QTest::newRow("opus") << QString("opus") << int(SF_FORMAT_OGG);
    QTest::newRow("mp3") << QString("mp3") << int(SF_FORMAT_MPEG);
}

void tst_recording::recordAllUsesTheOptionsFormat()
{
    // Record All (with rotation) records each document in the format set in Options, with its
    // subtitles beside it; the documents' order is the track number.
    QFETCH(QString, key);
    QFETCH(int, major);
    if (!findOutputFormat(key)->isAvailable())
        QSKIP("the installed libsndfile cannot write this format");
    makeMain();
    // Just the path is set, not the switch for conversion: the format chosen for Record All
    // decides by itself that the encoder is needed.
    m_main->EncoderEngine()->setEncoder("/usr/bin/lame");
    m_main->setRecordAllFormat(key);
    m_main->setSubtitles("vtt");
    m_main->setRotateVoices(true);
    document("The first document.", m_work->filePath("one.txt"));
    document("The second document.", m_work->filePath("two.txt"));
    m_main->mnuRecordAll_Click();
    QVERIFY(finishWork(m_main.get()));
    QVERIFY(m_prompts->messages.isEmpty());
    QCOMPARE(m_main->StatusText(), QString("All recordings finished"));
    int iTrack = 0;
    for (const char* pName : {"one", "two"}) {
        ++iTrack;
        const QString sFile = m_work->filePath(QString::fromLatin1(pName) + u'.' + key);
        SF_INFO info{};
        SNDFILE* handle = sf_open(QFile::encodeName(sFile).constData(), SFM_READ, &info);
        QVERIFY2(handle, qPrintable(sFile));
        // Read before the file is closed, because the text returned belongs to the open handle.
        // The MP3 row leaves this check out.
        if (major != SF_FORMAT_MPEG)
            QCOMPARE(QString::fromUtf8(sf_get_string(handle, SF_STR_TRACKNUMBER)), QString::number(iTrack));
        sf_close(handle);
        QCOMPARE(info.format & SF_FORMAT_TYPEMASK, major);
        QVERIFY(QFile::exists(m_work->filePath(QString::fromLatin1(pName) + ".vtt")));
        // Holds for the MP3 row too, where a wave had to be made first and must be gone again.
        QVERIFY(!QFile::exists(m_work->filePath(QString::fromLatin1(pName) + ".wav")));
    }
}

void tst_recording::recordingsOfOneDocumentAreAlike()
{
    // espeak-ng carries its state from one text into the next: one document gives the same file
    // however often, and wherever, it is recorded (Record Window, Record All, parlavox-say).
    makeMain();
    const QString text = "The first take of a text, with 12 numbers in it. Is the second one the same? "
                         "It should be, to the last sample, whatever was spoken in between.";
    document(text, m_work->filePath("same.txt"));
    m_prompts->fileAnswers << QStringList{m_work->filePath("window-1.wav")};
    m_main->mnuRecordWindow_Click();
    QVERIFY(finishWork(m_main.get()));
    // Created before Speak(), so that the signal is caught even if it comes quickly.
    QSignalSpy finished(m_main->SpeechEngine(), &clsSpeech::Finished);
    // Puts another text through the engine between the two recordings, so that any state carried
    // over would change the second one.
    m_main->SpeechEngine()->Speak("Something else in between.");
    QVERIFY(finished.wait(20000));
    m_prompts->fileAnswers << QStringList{m_work->filePath("window-2.wav")};
    m_main->mnuRecordWindow_Click();
    QVERIFY(finishWork(m_main.get()));
    // With these there are three open documents of the same text, and Record All takes one after
    // the other.
    document(text, m_work->filePath("copy.txt"));
    document(text, m_work->filePath("again.txt"));
    // The second and third documents are spoken ahead, each while the one before is recorded
    // (given a core to spare).
    const int iTaken = PieceSynth::takenAhead();
    m_main->mnuRecordAll_Click();
    QVERIFY(finishWork(m_main.get()));
    // The first document has none before it to be spoken behind, so at most two of the three can
    // be taken ahead. On a single core none is.
    QCOMPARE(PieceSynth::takenAhead() - iTaken, PieceSynth::cores() > 1 ? 2 : 0);
    QTRY_VERIFY_WITH_TIMEOUT(pieceWorkers().isEmpty(), 5000);
    QVERIFY2(m_prompts->messages.isEmpty(), qPrintable(m_prompts->messages.value(0).text));

    QProcess say;
    // With an empty standard input the tool cannot sit waiting for text from the terminal the
    // tests were started in.
    say.setStandardInputFile(QProcess::nullDevice());
    // The program is expected beside the test's own executable. It inherits the environment, and
    // with it the reduced set of voices.
    say.start(QCoreApplication::applicationDirPath() + "/parlavox-say",
              {"-q", "-o", m_work->filePath("say.wav"), m_work->filePath("same.txt")});
    QVERIFY(say.waitForFinished(180000));
    QCOMPARE(say.exitCode(), 0);

    const QByteArray first = readBytes(m_work->filePath("window-1.wav"));
    // More than three seconds of sound, so the comparisons that follow cannot succeed on
    // recordings that are equal for being empty.
    QVERIFY(readWave(m_work->filePath("window-1.wav")).lFrames > 22050 * 3);
    // Compared byte for byte, header included, since neither of these two files carries tags.
    for (const char* name : {"window-2.wav", "say.wav"})
        QVERIFY2(readBytes(m_work->filePath(name)) == first, name);
    // Record All's files carry their document's tags: their sound is the same.
    const auto samples = [](const QString& path) {
        // A file that cannot be opened gives an empty list, which then differs from the reference,
        // known to be over three seconds long. The size is frames times channels, because
        // sf_read_short counts single samples.
        SF_INFO info{};
        SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
        std::vector<short> all(file ? size_t(info.frames * info.channels) : 0);
        if (file) {
            sf_read_short(file, all.data(), sf_count_t(all.size()));
            sf_close(file);
        }
        return all;
    };
    const std::vector<short> sound = samples(m_work->filePath("window-1.wav"));
    for (const char* name : {"same.wav", "copy.wav", "again.wav"})
        QVERIFY2(samples(m_work->filePath(name)) == sound, name);
}
