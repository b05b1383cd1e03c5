#include "ImportFixtures.h"
#include "TestSupport.h"
#include "clsEncoder.h"
#include "clsSpeech.h"
#include "frmDocument.h"
#include "frmParlavox.h"
#include "modSettings.h"

#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QtTest>

#include <sndfile.h>

#include <memory>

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
    void mp3NamedLikeTheWave_data() { recordWindowWithConversion_data(); }
    void mp3NamedLikeTheWave();
    void cancelledDialogRecordsNothing();
    void recordingFormatFromSettings();
    void recordAllRotatesVoices();
    void recordAllClosesSavedDocuments();
    void recordAllExitsWhenNoWindowIsLeft();
    void spokenNameMakesTheRecordingLonger();
    void unwritableFolderIsReported();
    void recordAllNamesImportAfterSource();

private:
    frmDocument* document(const QString& text, const QString& saveAs = QString());
    void makeMain();

    QTemporaryDir m_voices;
    std::unique_ptr<QTemporaryDir> m_work;
    std::unique_ptr<ScopedConfigHome> m_home;
    std::unique_ptr<ScriptedPrompts> m_prompts;
    std::unique_ptr<frmParlavox> m_main;
};

void tst_recording::initTestCase()
{
    // espeak-ng reads its voices from ESPEAK_DATA_PATH: give this run exactly three, beside
    // Flite's five, so that the rotation goes through both engines and wraps within nine documents.
    const QString source = QStringLiteral("/usr/lib/x86_64-linux-gnu/espeak-ng-data");
    QDir().mkpath(m_voices.filePath("espeak-ng-data/lang/gmw"));
    const auto entries = QDir(source).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        if (entry != "lang" && entry != "voices")
            QVERIFY(QFile::link(source + '/' + entry, m_voices.filePath("espeak-ng-data/" + entry)));
    }
    for (const char* voice : {"en", "en-US", "en-GB-x-rp"})
        QVERIFY(QFile::link(source + "/lang/gmw/" + voice, m_voices.filePath(QString("espeak-ng-data/lang/gmw/") + voice)));
    qputenv("ESPEAK_DATA_PATH", m_voices.path().toUtf8());
}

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

void tst_recording::cleanup()
{
    if (m_main) {
        for (frmDocument* document : m_main->ActiveDocuments())
            document->Unload();
        m_main.reset();
    }
    g_frmMain = nullptr;
    m_prompts.reset();
    m_home.reset();
    QDir::setCurrent(QDir::tempPath());
    m_work.reset();
}

frmDocument* tst_recording::document(const QString& text, const QString& saveAs)
{
    frmDocument* document = m_main->ActiveDocument();
    if (!document || document->IsEmpty() || !document->FileName().isEmpty()) {
        m_main->mnuFileNew_Click();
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
    m_prompts->fileAnswers << QStringList{chosen};
    m_main->mnuRecordWindow_Click();

    QCOMPARE(m_prompts->files.size(), 1);
    const Prompt::FileRequest& request = m_prompts->files.first();
    QCOMPARE(request.mode, Prompt::FileRequest::Save);
    QCOMPARE(request.title, QString("Save As"));
    QCOMPARE(request.initialPath, m_work->filePath("report.wav"));
    QCOMPARE(request.nameFilters, QStringList({"Wave Files (*.wav)", "All Files (*)"}));
    QCOMPARE(request.defaultSuffix, QString("wav"));
    QVERIFY(request.confirmOverwrite);

    const WaveInfo wave = readWave(chosen);
    QCOMPARE(wave.iRate, 22050);
    QCOMPARE(wave.iChannels, 1);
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
    encoder->setKeepWave(keepWave);
    document("Converted to MP3.", m_work->filePath("talk.txt"));
    QDir().mkpath(m_work->filePath("out"));
    const QString mp3 = m_work->filePath("out/chosen.mp3");
    m_prompts->fileAnswers << QStringList{mp3};
    m_main->mnuRecordWindow_Click();

    QCOMPARE(m_prompts->files.size(), 1);
    QCOMPARE(m_prompts->files.first().initialPath, m_work->filePath("talk.mp3"));
    QCOMPARE(m_prompts->files.first().nameFilters, QStringList({"MP3 Files (*.mp3)", "All Files (*)"}));
    QCOMPARE(m_prompts->files.first().defaultSuffix, QString("mp3"));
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

    const QString mp3 = wave + ".mp3";
    QVERIFY(QFileInfo(mp3).size() > 0);
    // An MPEG audio frame, not a wave file.
    const QByteArray head = readBytes(mp3).left(2);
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
    m_main->ShowStatus("before");
    m_main->mnuRecordWindow_Click(); // the dialog is cancelled
    QCOMPARE(m_prompts->files.size(), 1);
    QCOMPARE(m_prompts->files.first().initialPath, QString("Document1.wav"));
    QCOMPARE(m_main->StatusText(), QString("before"));
    QVERIFY(QDir(m_work->path()).entryList(QDir::Files).isEmpty());
}

void tst_recording::recordingFormatFromSettings()
{
    modSettings::SaveSetting("Parlavox", "Voice", "RecordingFormat", "35");
    makeMain();
    document("Stereo at forty-four kilohertz.");
    const QString chosen = m_work->filePath("stereo.wav");
    m_prompts->fileAnswers << QStringList{chosen};
    m_main->tbToolBar_ButtonClick("RecordWindow");
    const WaveInfo wave = readWave(chosen);
    QCOMPARE(wave.iRate, 44100);
    QCOMPARE(wave.iChannels, 2);
}

void tst_recording::recordAllRotatesVoices()
{
    makeMain();
    clsSpeech* engine = m_main->SpeechEngine();
    const SpObjectTokens voices = engine->Voices();
    QCOMPARE(voices.size(), 8);
    engine->setVoice(voices.at(1));
    m_main->setRotateVoices(true);
    for (const char* text : {"first", "second", "third", "fourth", "fifth", "sixth", "seventh", "eighth", "ninth"})
        document(text);

    // The voice in force when each recording reports its first progress.
    QStringList used;
    QString recording;
    connect(engine, &clsSpeech::RecordProgress, this, [&] {
        if (m_main->StatusText() == recording)
            return;
        recording = m_main->StatusText();
        used << engine->Voice()->Description + " / " + m_main->VoiceText();
    });
    m_main->tbToolBar_ButtonClick("RecordAll");

    QCOMPARE(m_prompts->files.size(), 0);
    const auto shown = [&](int i) { return voices.at(i).Description + " / " + voices.at(i).Description; };
    QStringList expected;
    for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 0})
        expected << shown(i);
    QCOMPARE(used, expected);
    QVERIFY(used.join(' ').contains(" - Flite "));
    for (int i = 1; i <= 9; ++i)
        QVERIFY2(readWave(m_work->filePath(QString("Document%1.wav").arg(i))).lFrames > 0, qPrintable(QString::number(i)));
    QCOMPARE(engine->Voice()->Id, voices.at(1).Id);
    QCOMPARE(m_main->VoiceText(), voices.at(1).Description);
    QCOMPARE(m_main->StatusText(), QString("All recordings finished"));
}

void tst_recording::recordAllClosesSavedDocuments()
{
    makeMain();
    m_main->setCloseAfterRecording(true);
    frmDocument* saved = document("Saved and unchanged.", m_work->filePath("saved.txt"));
    frmDocument* changed = document("Saved, then changed.", m_work->filePath("changed.txt"));
    QTest::keyClicks(changed->editor(), " More.");
    frmDocument* unsaved = document("Never saved.");
    QVERIFY(saved && changed->IsModified() && unsaved->FileName().isEmpty());
    m_main->mnuRecordAll_Click();

    const QList<frmDocument*> left = m_main->ActiveDocuments();
    QCOMPARE(left.size(), 2);
    QVERIFY(left.contains(changed));
    QVERIFY(left.contains(unsaved));
    QVERIFY(m_main->isVisible());
    QVERIFY(QFile::exists(m_work->filePath("saved.wav")));
    QVERIFY(QFile::exists(m_work->filePath("changed.wav")));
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
    QCOMPARE(m_main->ActiveDocuments().size(), 0);
    QVERIFY(!m_main->isVisible());
    // Exit stored the window's settings as any exit does.
    QCOMPARE(modSettings::GetSetting("Parlavox", "Settings", "CloseAfterRecording"), QString("True"));
}

void tst_recording::spokenNameMakesTheRecordingLonger()
{
    makeMain();
    document("Body text.", m_work->filePath("a rather long document name.txt"));
    m_prompts->fileAnswers << QStringList{m_work->filePath("plain.wav")} << QStringList{m_work->filePath("named.wav")};
    m_main->mnuRecordWindow_Click();
    m_main->setRecordFileName(true);
    m_main->mnuRecordWindow_Click();
    const WaveInfo plain = readWave(m_work->filePath("plain.wav"));
    const WaveInfo named = readWave(m_work->filePath("named.wav"));
    QVERIFY(plain.lFrames > 0);
    QVERIFY2(named.lFrames > plain.lFrames * 2, qPrintable(QString("%1 vs %2").arg(named.lFrames).arg(plain.lFrames)));
}

void tst_recording::unwritableFolderIsReported()
{
    makeMain();
    QDir().mkpath(m_work->filePath("gone"));
    document("The folder of this one disappears.", m_work->filePath("gone/lost.txt"));
    document("This one is recorded all the same.", m_work->filePath("kept.txt"));
    QVERIFY(QDir(m_work->filePath("gone")).removeRecursively());

    QStringList statusWhileAsked;
    m_prompts->onMessage = [&](const Prompt::MessageRequest&) { statusWhileAsked << m_main->StatusText(); };
    m_main->mnuRecordAll_Click();

    QCOMPARE(m_prompts->messages.size(), 1);
    const Prompt::MessageRequest& message = m_prompts->messages.first();
    QCOMPARE(message.title, QString("Parlavox"));
    QVERIFY(message.text.contains(m_work->filePath("gone/lost.wav")));
    QVERIFY(!statusWhileAsked.first().endsWith("Finished"));
    QVERIFY(readWave(m_work->filePath("kept.wav")).lFrames > 0);
    QCOMPARE(m_main->StatusText(), QString("All recordings finished"));
}

// An imported document is recorded under its source's name, beside it; the source stays as it was.
void tst_recording::recordAllNamesImportAfterSource()
{
    makeMain();
    const QString pdf = m_work->filePath("paper.pdf");
    QVERIFY(ImportFixtures::writePaperPdf(pdf));
    const QByteArray source = ImportFixtures::readFile(pdf);
    QVERIFY(m_main->ActiveDocument()->LoadFile(pdf));
    m_main->mnuRecordAll_Click();
    QCOMPARE(m_prompts->files.size(), 0);
    QCOMPARE(m_prompts->messages.size(), 0);
    QVERIFY(readWave(m_work->filePath("paper.wav")).lFrames > 0);
    QCOMPARE(ImportFixtures::readFile(pdf), source);
}

QTEST_MAIN(tst_recording)
#include "tst_recording.moc"

