#include "App.h"
#include "StrictWave.h"
#include "TestSupport.h"
#include "clsSpeech.h"
#include "SpVoice.h"
#include "FliteEngine.h"
#include "PieceRing.h"
#include "PieceStream.h"
#include "PieceSynth.h"
#include "SampleQueue.h"
#include "SynthWorker.h"
#include "modSettings.h"

#include <QAudioDevice>
#include <QCollator>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QMediaDevices>
#include <QProcess>
#include <QSet>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <espeak-ng/speak_lib.h>
#include <sndfile.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cmath>
#include <memory>
#include <vector>

using WordList = QList<QPair<int, int>>;

namespace {

QString stored(const QString& sKey)
{
    return modSettings::GetSetting(App::Title(), QStringLiteral("Voice"), sKey, QStringLiteral("<missing>"));
}

void store(const QString& sKey, const QString& sValue)
{
    modSettings::SaveSetting(App::Title(), QStringLiteral("Voice"), sKey, sValue);
}

// An engine as the window keeps one: its settings read from the store at its start and written
// back at its end.
struct StoredEngine
{
    StoredEngine() { speech.applySettings(VoiceSettings::load()); }
    ~StoredEngine() { speech.settings().save(); }
    clsSpeech speech;
};

// Waits for the recording that StartRecording began; its outcome.
bool recordingEnds(clsSpeech& speech)
{
    QSignalSpy ended(&speech, &clsSpeech::RecordingEnded);
    if (!ended.wait(120000))
        return false;
    return ended.first().first().toBool();
}

// A text of paragraphs that differ from one another, so that words are told apart.
QString paragraphs(int iCount)
{
    static const char* const Subjects[] = {"The patient harbour", "A distant lantern", "Captain Ruiz", "The narrow meadow"};
    static const char* const Verbs[] = {"remembers", "carries", "measures", "answers"};
    QString sText;
    for (int i = 0; i < iCount; ++i) {
        for (int j = 0; j < 4; ++j)
            sText += QStringLiteral("%1 %2 letter %3 before the evening. ")
                         .arg(QLatin1String(Subjects[(i + j) % 4]), QLatin1String(Verbs[(i * 3 + j) % 4]))
                         .arg(i * 4 + j + 1);
        sText += QStringLiteral("\n\n");
    }
    return sText;
}

bool copyFolder(const QString& sFrom, const QString& sTo)
{
    QProcess copy;
    copy.start(QStringLiteral("cp"), {QStringLiteral("-r"), sFrom, sTo});
    return copy.waitForFinished(60000) && copy.exitCode() == 0;
}

// The length of sText as the flite program speaks it with the named voice.
double fliteSeconds(const QString& sVoice, const QString& sText)
{
    QTemporaryDir dir;
    const QString sTextFile = dir.filePath(QStringLiteral("text.txt"));
    const QString sWave = dir.filePath(QStringLiteral("flite.wav"));
    QFile file(sTextFile);
    if (!file.open(QIODevice::WriteOnly))
        return 0;
    file.write(sText.toUtf8() + '\n'); // the flite program drops a last word with no line end
    file.close();
    QProcess flite;
    flite.start(QStringLiteral("flite"), {QStringLiteral("-voice"), sVoice, QStringLiteral("-f"), sTextFile,
                                          QStringLiteral("-o"), sWave});
    if (!flite.waitForFinished(30000) || flite.exitCode() != 0)
        return 0;
    return readWave(sWave).seconds();
}

QString describe(const WordList& words)
{
    QStringList parts;
    for (const auto& [lPosition, lLength] : words)
        parts << QStringLiteral("%1,%2").arg(lPosition).arg(lLength);
    return parts.join(u' ');
}

// Speaks sText aloud and gathers its words until Finished.
WordList spokenWords(clsSpeech& speech, const QString& sText)
{
    WordList words;
    QObject::connect(&speech, &clsSpeech::Word, &speech,
                     [&words](qint32 lPosition, qint32 lLength) { words.append({lPosition, lLength}); });
    QSignalSpy finished(&speech, &clsSpeech::Finished);
    speech.Speak(sText);
    if (!finished.wait(20000))
        words.append({-1, -1});
    QObject::disconnect(&speech, &clsSpeech::Word, &speech, nullptr);
    return words;
}

// A request synthesized by the engine alone: all its samples and words, and how long after the
// request the first sample came.
struct Synthesized
{
    std::vector<qint16> samples;
    std::vector<SynthWord> words;
    int iRate = 0;
    double dFirstMs = -1;
};

bool synthesize(SpeechEngine& engine, const QString& sVoiceId, const QString& sText, bool bAloud, int iStream,
                Synthesized& result)
{
    SynthRequest request;
    request.iStream = iStream;
    request.sVoiceId = sVoiceId;
    request.text = std::make_shared<const QString>(sText);
    request.bAloud = bAloud;
    request.queue = std::make_shared<SampleQueue>(16000 * 600);
    QElapsedTimer timer;
    timer.start();
    engine.post(request);
    for (;;) {
        std::deque<SampleBlock> blocks = request.queue->popBatch(1);
        if (blocks.empty())
            return false;
        for (SampleBlock& block : blocks) {
            if (block.bEnd)
                return block.sError.isEmpty();
            if (result.dFirstMs < 0 && !block.samples.empty())
                result.dFirstMs = double(timer.nsecsElapsed()) / 1e6;
            if (block.lStreamStart != qint64(result.samples.size()))
                return false; // a gap or an overlap in the stream
            result.iRate = block.iRate;
            result.samples.insert(result.samples.end(), block.samples.begin(), block.samples.end());
            result.words.insert(result.words.end(), block.words.begin(), block.words.end());
        }
    }
}

// The longest run of quiet samples in [lFrom, lTo), in milliseconds.
double longestQuietMs(const std::vector<qint16>& samples, qint64 lFrom, qint64 lTo, int iRate)
{
    qint64 lRun = 0;
    qint64 lLongest = 0;
    for (qint64 i = std::max<qint64>(lFrom, 0); i < std::min<qint64>(lTo, qint64(samples.size())); ++i) {
        lRun = std::abs(int(samples[size_t(i)])) < 300 ? lRun + 1 : 0;
        lLongest = std::max(lLongest, lRun);
    }
    return double(lLongest) * 1000 / iRate;
}

qint64 firstLoud(const std::vector<qint16>& samples)
{
    const auto it = std::find_if(samples.begin(), samples.end(), [](qint16 s) { return std::abs(int(s)) >= 300; });
    return it - samples.begin();
}

} // namespace

class tst_speech : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void wordPositions_data();
    void wordPositions();
    void fliteWordPositions_data();
    void fliteWordPositions();
    void wordSamplesMatchRenderedAudio_data();
    void wordSamplesMatchRenderedAudio();
    void fliteHighlightsOnlyWordsOfTheText();
    void fliteStartsWithTheFirstPhrase_data();
    void fliteStartsWithTheFirstPhrase();
    void everyWordOnceInOrder_data();
    void everyWordOnceInOrder();
    void bothEnginesInOneQueue();
    void purgeStopsEitherEngineAtOnce_data();
    void purgeStopsEitherEngineAtOnce();
    void speakingReportsWhileRunning();
    void cancelStopsSpeechAndFinishedFollows();
    void purgeDropsQueuedSpeech();
    void recordRaisesNoEventsUntilNextSpeak();

    void recordingFormats_data();
    void recordingFormats();
    void recordingReportsProgress();
    void punctuationLengthensRecording();
    void higherRateShortensRecording();
    void everyRateIsASpeedOfItsOwn();
    void textWithMarkupCharactersIsRecordedInFull();
    void recordFailures_data();
    void recordFailures();
    void synthesisFailureEndsTheRecording();
    void cancelledRecordingLeavesNoFile();
    void recordingsOfOneTextAreAlike_data();
    void recordingsOfOneTextAreAlike();
    void pieceStreamTakesAnyChunks_data();
    void pieceStreamTakesAnyChunks();
    void ringCarriesAStreamToAnotherProcess();
    void readyWorkerSpeaksAsAFreshOne();
    void recordingSpokenAhead_data();
    void recordingSpokenAhead();
    void fullDiskStopsTheRecordingAtOnce();
    void recordingInPiecesReadsAsOne_data();
    void recordingInPiecesReadsAsOne();
    void stoppedPieceLeavesNothing_data();
    void stoppedPieceLeavesNothing();
    void folderRemovedWhileRecording();
    void recordingWithoutVoiceFails();

    void defaultsWithEmptyStore();
    void storedSettingsAreRestoredAndWrittenBack();
    void storedVoiceMustMatchCaseExactly();
    void localeChoosesTheFirstVoice();
    void punctuationTogglesOnlyItsBit();
    void tokenLists();
    void voiceOrder_data();
    void voiceOrder();

private:
    void speechDataChecks();

    QTemporaryDir m_dir;
    QString m_sDataFolder; // the copy of espeak-ng's data the test speaks from
    double m_dReferenceSeconds = 0;
    const QString m_sSentence = QStringLiteral("The quick brown fox jumps over the lazy dog.");
};

void tst_speech::initTestCase()
{
    // The test runs with a settings folder of its own, which also hides where the sound
    // server's socket is announced; point the client at the user's server directly so that
    // speech plays into the real (null) sink. Without a server, speech runs on a silent clock.
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER") && qEnvironmentVariableIsEmpty("PULSE_RUNTIME_PATH") &&
        qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QDir pulse(QDir::homePath() + QStringLiteral("/.config/pulse"));
        const QStringList runtime = pulse.entryList({QStringLiteral("*-runtime")}, QDir::Dirs);
        if (!runtime.isEmpty())
            qputenv("PULSE_RUNTIME_PATH", QFile::encodeName(QFileInfo(pulse.filePath(runtime.first())).canonicalFilePath()));
        if (pulse.exists(QStringLiteral("cookie")))
            qputenv("PULSE_COOKIE", QFile::encodeName(pulse.filePath(QStringLiteral("cookie"))));
    }
    qInfo() << "Audio outputs:" << QMediaDevices::audioOutputs().size();

    QVERIFY(m_dir.isValid());
    if (qEnvironmentVariableIsSet("PARLAVOX_NO_VOICE_RUN"))
        return; // nothing can be recorded in that run
    ScopedConfigHome home;
    speechDataChecks();

    clsSpeech speech;
    const QString sFile = m_dir.filePath(QStringLiteral("reference.wav"));
    QVERIFY(recordText(speech, m_sSentence, sFile));
    m_dReferenceSeconds = readWave(sFile).seconds();
    QVERIFY(m_dReferenceSeconds > 1.0);
}

void tst_speech::speechDataChecks()
{
    // espeak-ng ends the process when its data is missing or broken, and it reads its data only
    // once per process: so these come first, before any voice has started. Afterwards the whole
    // test speaks from a copy of the data, which a later case breaks on purpose.
    QProcess probe;
    probe.start(QStringLiteral("espeak-ng"), {QStringLiteral("--version")});
    QVERIFY(probe.waitForFinished(10000));
    const QString sVersion = QString::fromLocal8Bit(probe.readAllStandardOutput()).trimmed();
    const QString sInstalled = sVersion.mid(sVersion.indexOf(QLatin1String("Data at: ")) + 9).trimmed();
    QVERIFY2(QFileInfo(sInstalled).isDir(), qPrintable(sVersion));

    const QString sEmpty = m_dir.filePath(QStringLiteral("empty-data"));
    const QString sBroken = m_dir.filePath(QStringLiteral("broken-data"));
    m_sDataFolder = m_dir.filePath(QStringLiteral("data/espeak-ng-data"));
    QVERIFY(QDir().mkpath(sEmpty));
    QVERIFY(QDir().mkpath(QFileInfo(m_sDataFolder).path()));
    QVERIFY(copyFolder(sInstalled, sBroken));
    QVERIFY(copyFolder(sInstalled, m_sDataFolder));
    QFile phondata(sBroken + QStringLiteral("/phondata"));
    QVERIFY(phondata.open(QIODevice::WriteOnly | QIODevice::Truncate));
    phondata.write(QByteArray("\x01\x02\x03\x04broken", 10));
    phondata.close();

    const struct
    {
        QString sFolder;
        QString sReason;
    } cases[] = {{sEmpty, QStringLiteral("\"phontab\" is missing")}, {sBroken, QStringLiteral("version")}};
    for (const auto& c : cases) {
        qputenv("ESPEAK_DATA_PATH", QFile::encodeName(c.sFolder));
        ScopedConfigHome caseHome; // the voice chosen below is not the next case's
        clsSpeech speech;
        // No voice is chosen; only the other engine's voices are left to choose from.
        QVERIFY(!speech.Voice().has_value());
        for (const SpObjectToken& voice : speech.Voices())
            QVERIFY2(voice.Description.contains(QLatin1String(" - Flite ")), qPrintable(voice.Description));
        QVERIFY2(speech.StartError().startsWith(QLatin1String("espeak-ng cannot speak: ")), qPrintable(speech.StartError()));
        QVERIFY2(speech.StartError().contains(QDir::toNativeSeparators(c.sFolder)), qPrintable(speech.StartError()));
        QVERIFY2(speech.StartError().contains(c.sReason), qPrintable(speech.StartError()));
        QCOMPARE(speech.WorkingVoices().size(), speech.Voices().size());
        // Recording names the engine that failed and why, and offers the voices that work.
        const QString sFile = m_dir.filePath(QStringLiteral("no-voice.wav"));
        QVERIFY(!recordText(speech, QStringLiteral("Nothing to say"), sFile));
        const QString sError = speech.RecordError();
        QVERIFY2(sError.contains(sFile), qPrintable(sError));
        QVERIFY2(sError.contains(speech.StartError()), qPrintable(sError));
        QVERIFY2(sError.contains(QLatin1String("These voices work: ")), qPrintable(sError));
        QVERIFY2(sError.contains(QLatin1String("Flite slt")), qPrintable(sError));
        QVERIFY2(!sError.contains(QLatin1String("no voice is installed")), qPrintable(sError));
        // Speaking says so too, and still ends.
        QSignalSpy failed(&speech, &clsSpeech::SpeakFailed);
        QSignalSpy finished(&speech, &clsSpeech::Finished);
        speech.Speak(QStringLiteral("Nothing to say"));
        QVERIFY(finished.wait(20000));
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.first().first().toString(), speech.StartError());
        // A voice that works speaks.
        speech.setVoice(speech.WorkingVoices().first());
        QVERIFY(recordText(speech, QStringLiteral("Something to say"), sFile));
        QVERIFY(readWave(sFile).seconds() > 0.5);
    }
    qputenv("ESPEAK_DATA_PATH", QFile::encodeName(QFileInfo(m_sDataFolder).path()));
    clsSpeech speech;
    QVERIFY(speech.StartError().isEmpty());
    QVERIFY(speech.Voice().has_value());
}

void tst_speech::wordPositions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pitch");
    QTest::addColumn<WordList>("expected");

    QTest::newRow("plain ASCII") << QStringLiteral("Hello world, this is a test.") << 0
                                 << WordList{{0, 5}, {6, 5}, {13, 4}, {18, 2}, {21, 1}, {23, 4}};
    QTest::newRow("accented letters") << QStringLiteral("Café naïve résumé done") << 0
                                      << WordList{{0, 4}, {5, 5}, {11, 6}, {18, 4}};
    // The emoji is one code point but two UTF-16 units: the words after it move by one more.
    QTest::newRow("emoji") << QStringLiteral("Hi \U0001F600 there friend") << 0
                           << WordList{{0, 2}, {3, 2}, {6, 5}, {12, 6}};
    QTest::newRow("CR LF line breaks") << QStringLiteral("One two\r\nthree four\r\n\r\nfive") << 0
                                       << WordList{{0, 3}, {4, 3}, {9, 5}, {15, 4}, {23, 4}};
    // Markup characters in the text stay text, with or without the pitch element in front.
    QTest::newRow("markup characters, pitch -3") << QStringLiteral("a < b & c > d") << -3
                                                 << WordList{{0, 1}, {4, 1}, {6, 1}, {8, 1}, {12, 1}};
    QTest::newRow("markup characters, pitch +5") << QStringLiteral("Salt & pepper <b>now</b> fine") << 5
                                                 << WordList{{0, 4}, {5, 1}, {7, 6}, {25, 4}};
    // <PITCH MIDDLE="-3"> is 19 characters: a word at offset 0 is reported at 19 and raised at 0.
    QTest::newRow("19-character prefix") << QStringLiteral("Zero offset") << -3 << WordList{{0, 4}, {5, 6}};
}

void tst_speech::wordPositions()
{
    QFETCH(QString, text);
    QFETCH(int, pitch);
    QFETCH(WordList, expected);
    ScopedConfigHome home;
    clsSpeech speech;
    speech.setPitch(qint16(pitch));

    const WordList words = spokenWords(speech, text);
    QVERIFY2(!words.contains({-1, -1}), "no Finished");
    // Every word lies inside the caller's text...
    for (const auto& [lPosition, lLength] : words) {
        QVERIFY2(lPosition >= 0 && lLength > 0 && lPosition + lLength <= text.size(),
                 qPrintable(QStringLiteral("word %1,%2").arg(lPosition).arg(lLength)));
    }
    // ...and the expected ones come in order (espeak may add pseudo-words, e.g. for an emoji).
    qsizetype next = 0;
    for (const auto& word : words) {
        if (next < expected.size() && word == expected.at(next))
            ++next;
    }
    QVERIFY2(next == expected.size(), qPrintable(QStringLiteral("missing word %1,%2 in %3")
                                                     .arg(expected.value(next).first)
                                                     .arg(expected.value(next).second)
                                                     .arg(describe(words))));
}

void tst_speech::fliteWordPositions_data()
{
    QTest::addColumn<QString>("voice");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pitch");
    QTest::addColumn<WordList>("expected");

    const QString sSlt = QStringLiteral("English (America) - Flite slt (female)");
    const QString sKal = QStringLiteral("English (America) - Flite kal (male)");
    QTest::newRow("slt, plain ASCII") << sSlt << QStringLiteral("Hello world, this is a test.") << 0
                                      << WordList{{0, 5}, {6, 5}, {13, 4}, {18, 2}, {21, 1}, {23, 4}};
    QTest::newRow("kal, two sentences") << sKal << QStringLiteral("One two. Three four!") << 0
                                        << WordList{{0, 3}, {4, 3}, {9, 5}, {15, 4}};
    QTest::newRow("slt, accents and emoji, pitch 5")
        << sSlt << QStringLiteral("Caf\u00e9 \U0001F600 na\u00efve \u201cquoted\u201d done") << 5
        << WordList{{0, 4}, {8, 5}, {15, 6}, {23, 4}};
    QTest::newRow("slt, number and abbreviation")
        << sSlt << QStringLiteral("Dr. Smith paid $12 on 3/4, e.g. today.") << 0
        << WordList{{0, 2}, {4, 5}, {10, 4}, {15, 3}, {19, 2}, {22, 3}, {27, 3}, {32, 5}};
}

void tst_speech::fliteWordPositions()
{
    QFETCH(QString, voice);
    QFETCH(QString, text);
    QFETCH(int, pitch);
    QFETCH(WordList, expected);
    ScopedConfigHome home;
    clsSpeech speech;
    speech.setVoice(*speech.FindVoice(voice));
    speech.setPitch(qint16(pitch));
    const WordList words = spokenWords(speech, text);
    QVERIFY2(!words.contains({-1, -1}), "no Finished");
    qsizetype next = 0;
    for (const auto& word : words) {
        if (next < expected.size() && word == expected.at(next))
            ++next;
    }
    QVERIFY2(next == expected.size(), qPrintable(QStringLiteral("missing word %1,%2 in %3")
                                                     .arg(expected.value(next).first)
                                                     .arg(expected.value(next).second)
                                                     .arg(describe(words))));
}

void tst_speech::wordSamplesMatchRenderedAudio_data()
{
    QTest::addColumn<QString>("voice");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments"); // the text file and the output follow
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("lateMs"); // how far after its sound a word may be reported
    // Spoken aloud, the engine leaves out the lead-in silence the program starts with: the
    // first word comes at once, and the rest keep their places relative to it.
    QTest::addColumn<bool>("leadInLeftOut");

    // espeak-ng reports a word after a sentence's pause up to a tenth of a second after its
    // sound begins (its own events; the audio is the same as the program's). Flite's word
    // starts come from the segments' own times.
    QTest::newRow("espeak-ng") << QStringLiteral("English (America)") << QStringLiteral("espeak-ng")
                               << QStringList{"-v", "gmw/en-US", "-f", "%text", "-w", "%wave"} << 22050 << 120
                               << false;
    QTest::newRow("Flite slt") << QStringLiteral("English (America) - Flite slt (female)") << QStringLiteral("flite")
                               << QStringList{"-voice", "slt", "-f", "%text", "-o", "%wave"} << 16000 << 5 << true;
    QTest::newRow("Flite kal") << QStringLiteral("English (America) - Flite kal (male)") << QStringLiteral("flite")
                               << QStringList{"-voice", "kal", "-f", "%text", "-o", "%wave"} << 8000 << 5 << true;
}

void tst_speech::wordSamplesMatchRenderedAudio()
{
    // Each word is said after a pause: in the same text rendered by the engine's own program,
    // every word's first sample must lie where the sound starts again after the pause.
    QFETCH(QString, voice);
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(int, rate);
    QFETCH(int, lateMs);
    QFETCH(bool, leadInLeftOut);
    // Words without a silence inside them, so that every sound after a pause is a word's start.
    const QString sText = QStringLiteral("Anna. Lily. Mary. Nora.");
    const QString sTextFile = m_dir.filePath(QStringLiteral("pauses.txt"));
    const QString sWave = m_dir.filePath(QStringLiteral("pauses-%1.wav").arg(program));
    QFile text(sTextFile);
    QVERIFY(text.open(QIODevice::WriteOnly | QIODevice::Truncate));
    text.write(sText.toUtf8() + '\n'); // the flite program drops a last word with no line end
    text.close();
    arguments.replaceInStrings(QStringLiteral("%text"), sTextFile);
    arguments.replaceInStrings(QStringLiteral("%wave"), sWave);
    QProcess render;
    render.start(program, arguments);
    QVERIFY(render.waitForFinished(30000) && render.exitCode() == 0);

    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(sWave).constData(), SFM_READ, &info);
    QVERIFY(file);
    QCOMPARE(info.samplerate, rate);
    std::vector<short> samples(size_t(info.frames));
    sf_read_short(file, samples.data(), info.frames);
    sf_close(file);
    // Onsets: the first loud sample after at least 80 ms of quiet.
    QList<qint64> onsets;
    const qint64 lQuietNeeded = rate * 80 / 1000;
    qint64 lQuiet = lQuietNeeded;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(int(samples[i])) > 800) {
            if (lQuiet >= lQuietNeeded)
                onsets.append(qint64(i));
            lQuiet = 0;
        } else {
            ++lQuiet;
        }
    }

    ScopedConfigHome home;
    SpVoice speaker;
    const SpObjectTokens voices = speaker.GetVoices();
    const auto token = std::find_if(voices.begin(), voices.end(), [&](const SpObjectToken& t) { return t.Description == voice; });
    QVERIFY(token != voices.end());
    speaker.setVoice(*token);
    QList<qint64> starts;
    connect(&speaker, &SpVoice::Word, this, [&](int, qint64 lBytes, qint32, qint32) { starts.append(lBytes / 2); });
    QSignalSpy ended(&speaker, &SpVoice::EndStream);
    speaker.Speak(sText, SpVoice::SVSFlagsAsync);
    QVERIFY(ended.wait(20000));
    QStringList table;
    for (qsizetype i = 0; i < std::max(starts.size(), onsets.size()); ++i)
        table << QStringLiteral("%1/%2").arg(starts.value(i, -1)).arg(onsets.value(i, -1));
    qInfo() << "word starts/onsets:" << table.join(u' ');
    QCOMPARE(onsets.size(), 4);
    QCOMPARE(starts.size(), 4);
    if (leadInLeftOut) {
        // The first word within a few milliseconds of the start; the program's audio is read
        // from the same place on.
        QVERIFY2(starts.at(0) <= rate * 15 / 1000, qPrintable(QString::number(starts.at(0))));
        const qint64 lLeftOut = onsets.at(0) - starts.at(0);
        for (qint64& lOnset : onsets)
            lOnset -= lLeftOut;
    }
    for (int i = 0; i < 4; ++i) {
        const double dMs = double(onsets.at(i) - starts.at(i)) * 1000 / rate;
        QVERIFY2(dMs >= -lateMs && dMs <= 40,
                 qPrintable(QStringLiteral("word %1 starts %2 ms before its sound").arg(i).arg(dMs)));
    }
}

void tst_speech::fliteStartsWithTheFirstPhrase_data()
{
    QTest::addColumn<QString>("voice");
    QTest::addColumn<QString>("first"); // a first sentence of sixty words

    const QString sComma = QStringLiteral(
        "When the keeper woke, he climbed the narrow stairs every evening at dusk and polished the lens and "
        "watched the ships pass along the rocky coast while storms came often in winter and the waves crashed "
        "against the cliffs with a sound like thunder and yet the light never failed because he never forgot "
        "his duty to sailors at sea.");
    const QString sPlain = QStringLiteral(
        "The old lighthouse keeper climbed the narrow stairs every evening at dusk and polished the lens and "
        "watched the ships pass along the rocky coast while storms came often in winter and the waves crashed "
        "against the cliffs with a sound like thunder and yet the light never failed because he never forgot "
        "his duty to the sailors at sea.");
    QTest::newRow("slt, comma") << QStringLiteral("flite/slt") << sComma;
    QTest::newRow("slt, no comma") << QStringLiteral("flite/slt") << sPlain;
    QTest::newRow("kal, comma") << QStringLiteral("flite/kal") << sComma;
}

void tst_speech::fliteStartsWithTheFirstPhrase()
{
    // Spoken aloud, a long first sentence starts with its first phrase alone: its first sound
    // comes well before the whole sentence would have been synthesized, every word is there once
    // and in order, the seam pauses no longer than the sentence itself does, and what follows
    // the first sentence keeps its length and its words' places.
    QFETCH(QString, voice);
    QFETCH(QString, first);
    QCOMPARE(first.split(u' ', Qt::SkipEmptyParts).size(), 60);
    const QString sSecond = QStringLiteral("Sailors far out at sea would look for its steady beam.");
    const QString sText = first + u' ' + sSecond;
    FliteEngine engine;
    Synthesized whole;
    Synthesized aloud;
    double dWholeMs = 1e9;
    double dAloudMs = 1e9;
    // Whichever goes first, each at its quickest of a few rounds: a busy machine slows both.
    for (int i = 0; i < 3; ++i) {
        Synthesized w;
        Synthesized a;
        QVERIFY(synthesize(engine, voice, sText, false, 2 * i + 1, w));
        QVERIFY(synthesize(engine, voice, sText, true, 2 * i + 2, a));
        dWholeMs = std::min(dWholeMs, w.dFirstMs);
        dAloudMs = std::min(dAloudMs, a.dFirstMs);
        whole = std::move(w);
        aloud = std::move(a);
    }
    qInfo("first sample after %.1f ms aloud, %.1f ms whole", dAloudMs, dWholeMs);
    QVERIFY2(dAloudMs < dWholeMs * 0.5, qPrintable(QStringLiteral("%1 ms aloud, %2 ms whole").arg(dAloudMs).arg(dWholeMs)));

    // The same words, once each, in order.
    QCOMPARE(aloud.words.size(), whole.words.size());
    for (size_t i = 0; i < whole.words.size(); ++i) {
        QCOMPARE(aloud.words[i].lPosition, whole.words[i].lPosition);
        QCOMPARE(aloud.words[i].lLength, whole.words[i].lLength);
        if (i > 0)
            QVERIFY(aloud.words[i].lSample > aloud.words[i - 1].lSample);
    }
    const int iRate = whole.iRate;
    QCOMPARE(aloud.iRate, iRate);
    // No lead-in silence before the first word.
    QVERIFY2(firstLoud(aloud.samples) < iRate * 40 / 1000, qPrintable(QString::number(firstLoud(aloud.samples))));
    qInfo("first sound at sample %lld aloud, %lld whole", qlonglong(firstLoud(aloud.samples)), qlonglong(firstLoud(whole.samples)));

    // The second sentence and its words as without the cut, to the sample (its unvoiced sounds
    // are noise drawn on from the first sentence's: the samples themselves may differ).
    const auto second = std::find_if(whole.words.begin(), whole.words.end(),
                                     [&](const SynthWord& w) { return w.lPosition == first.size() + 1; });
    QVERIFY(second != whole.words.end());
    const size_t iSecond = size_t(second - whole.words.begin());
    const qint64 lWholeSecond = whole.words[iSecond].lSample;
    const qint64 lAloudSecond = aloud.words[iSecond].lSample;
    QCOMPARE(qint64(aloud.samples.size()) - lAloudSecond, qint64(whole.samples.size()) - lWholeSecond);
    for (size_t i = iSecond; i < whole.words.size(); ++i)
        QCOMPARE(aloud.words[i].lSample - lAloudSecond, whole.words[i].lSample - lWholeSecond);

    // The first sentence about as long as spoken whole, and no pause in it longer than its own.
    const double dAloudSeconds = double(lAloudSecond - aloud.words[0].lSample) / iRate;
    const double dWholeSeconds = double(lWholeSecond - whole.words[0].lSample) / iRate;
    QVERIFY2(std::abs(dAloudSeconds - dWholeSeconds) < 0.04 * dWholeSeconds,
             qPrintable(QStringLiteral("%1 s aloud, %2 s whole").arg(dAloudSeconds).arg(dWholeSeconds)));
    const qint64 lAloudLast = aloud.words[iSecond - 1].lSample;
    const qint64 lWholeLast = whole.words[iSecond - 1].lSample;
    const double dAloudPause = longestQuietMs(aloud.samples, firstLoud(aloud.samples), lAloudLast, iRate);
    const double dWholePause = longestQuietMs(whole.samples, firstLoud(whole.samples), lWholeLast, iRate);
    qInfo("longest pause in the first sentence: %.0f ms aloud, %.0f ms whole", dAloudPause, dWholePause);
    QVERIFY2(dAloudPause <= std::max(dWholePause, 160.0) + 20,
             qPrintable(QStringLiteral("%1 ms aloud, %2 ms whole").arg(dAloudPause).arg(dWholePause)));
    engine.stop();
}

void tst_speech::fliteHighlightsOnlyWordsOfTheText()
{
    // Flite reads numbers, abbreviations, symbols and punctuation its own way, and drops some:
    // whatever it highlights is a word of the text, in order, never a piece of one.
    const QString sText = QStringLiteral(
        "On 12/25/2023 at 3:45pm, Mr. O'Neil paid $1,234.56 (approx. 15%) for 2nd-hand CDs & DVDs -- "
        "e.g. \"Vol. II\"; see www.example.com/x?y=1... Done!\n\n\u00a7 4.2: 100 km/h, #7, Dr. No's 2x faster.");
    ScopedConfigHome home;
    clsSpeech speech;
    speech.setVoice(*speech.FindVoice(QStringLiteral("English (America) - Flite rms (male)")));
    speech.setRate(10);
    const WordList words = spokenWords(speech, sText);
    QVERIFY2(!words.contains({-1, -1}), "no Finished");
    QVERIFY2(words.size() >= 25, qPrintable(describe(words)));
    const auto isWordChar = [&](qsizetype i) { return i >= 0 && i < sText.size() && sText.at(i).isLetterOrNumber(); };
    qint32 lLast = -1;
    for (const auto& [lPosition, lLength] : words) {
        const QString sSpan = sText.mid(lPosition, lLength);
        const QString sWhere = QStringLiteral("\"%1\" at %2 in %3").arg(sSpan).arg(lPosition).arg(describe(words));
        QVERIFY2(lPosition > lLast, qPrintable(sWhere));
        lLast = lPosition;
        QVERIFY2(lLength > 0 && lPosition + lLength <= sText.size(), qPrintable(sWhere));
        QVERIFY2(std::none_of(sSpan.begin(), sSpan.end(), [](QChar c) { return c.isSpace(); }), qPrintable(sWhere));
        QVERIFY2(std::any_of(sSpan.begin(), sSpan.end(), [](QChar c) { return c.isLetterOrNumber(); }), qPrintable(sWhere));
        QVERIFY2(!isWordChar(lPosition - 1) && !isWordChar(lPosition + lLength), qPrintable(sWhere));
    }
}

void tst_speech::everyWordOnceInOrder_data()
{
    QTest::addColumn<QString>("voice");
    QTest::addColumn<QString>("text");
    const QString sEspeak = QStringLiteral("English (America)");
    const QString sSlt = QStringLiteral("English (America) - Flite slt (female)");
    const QString sKal = QStringLiteral("English (America) - Flite kal (male)");
    // espeak-ng reports a number's word again one character on ("2001" then "001 "), pieces of
    // one token each on their own, and no word at all for some short ones ("the" in "on the").
    const QString sNumbers = QStringLiteral("In 2001 the cat sat on the mat and 35 dogs ran.");
    const QString sTokens = QStringLiteral(
        "On 12/25/2023 at 3:45pm, Mr. O'Neil paid $1,234.56 (approx. 15%) for 2nd-hand CDs & DVDs -- e.g. "
        "\"Vol. II\"; see www.example.com/x?y=1... Done! 100 km/h, #7, well-known, I am a 1st.");
    const QString sPassage = QStringLiteral(
        "The old lighthouse keeper climbed the narrow stairs every evening at dusk. He polished the great lens, "
        "trimmed the wick and watched the ships pass along the rocky coast. Storms came often in winter, and the "
        "waves crashed against the cliffs with a sound like thunder. Yet the light never failed, because he never "
        "forgot his duty. Sailors far out at sea would look for its steady beam and know that they were nearly "
        "home.");
    for (const auto& [sName, sVoice] : {std::pair{"espeak-ng", sEspeak}, std::pair{"Flite slt", sSlt},
                                        std::pair{"Flite kal", sKal}}) {
        QTest::addRow("%s, numbers and short words", sName) << sVoice << sNumbers;
        QTest::addRow("%s, tokens of many pieces", sName) << sVoice << sTokens;
        QTest::addRow("%s, a passage", sName) << sVoice << sPassage;
    }
}

void tst_speech::everyWordOnceInOrder()
{
    // Each run of the text between white space that holds a letter or a digit is one word: it is
    // highlighted once, as a whole (all its letters and digits), and the words come in the
    // text's order. A run of symbols alone (such as "&") may be highlighted, once.
    QFETCH(QString, voice);
    QFETCH(QString, text);
    ScopedConfigHome home;
    clsSpeech speech;
    speech.setVoice(*speech.FindVoice(voice));
    speech.setRate(10); // the texts are long
    const WordList words = spokenWords(speech, text);
    QVERIFY2(!words.contains({-1, -1}), "no Finished");

    struct Token
    {
        int start;
        int end;
        int firstAlnum = -1;
        int lastAlnum = -1;
    };
    QList<Token> tokens;
    for (int i = 0; i < text.size();) {
        while (i < text.size() && text.at(i).isSpace())
            ++i;
        Token token{i, i};
        while (i < text.size() && !text.at(i).isSpace()) {
            if (text.at(i).isLetterOrNumber()) {
                if (token.firstAlnum < 0)
                    token.firstAlnum = i;
                token.lastAlnum = i;
            }
            ++i;
        }
        token.end = i;
        if (token.end > token.start)
            tokens << token;
    }
    QList<int> highlighted(tokens.size(), 0);
    int iLastToken = -1;
    for (const auto& [lPosition, lLength] : words) {
        const QString sWhere = QStringLiteral("\"%1\" at %2 in %3").arg(text.mid(lPosition, lLength)).arg(lPosition).arg(describe(words));
        const auto it = std::find_if(tokens.begin(), tokens.end(),
                                     [&](const Token& t) { return lPosition >= t.start && lPosition < t.end; });
        QVERIFY2(it != tokens.end(), qPrintable(sWhere));
        const int iToken = int(it - tokens.begin());
        QVERIFY2(iToken > iLastToken, qPrintable(QStringLiteral("out of order or twice: ") + sWhere));
        iLastToken = iToken;
        ++highlighted[iToken];
        QVERIFY2(lLength > 0 && lPosition + lLength <= it->end, qPrintable(sWhere));
        if (it->firstAlnum >= 0)
            QVERIFY2(lPosition <= it->firstAlnum && lPosition + lLength > it->lastAlnum,
                     qPrintable(QStringLiteral("not the whole word: ") + sWhere));
    }
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        if (tokens.at(i).firstAlnum >= 0)
            QVERIFY2(highlighted.at(i) == 1, qPrintable(QStringLiteral("never highlighted: \"%1\" in %2")
                                                            .arg(text.mid(tokens.at(i).start, tokens.at(i).end - tokens.at(i).start), describe(words))));
    }
}

void tst_speech::bothEnginesInOneQueue()
{
    // Speech queued without a purge may change voice, engine and sample rate (22050, 16000,
    // 8000 Hz) from one request to the next: each is played whole, its words in order.
    ScopedConfigHome home;
    clsSpeech speech;
    QList<int> order;
    connect(&speech, &clsSpeech::Word, this, [&](qint32 lPosition, qint32) { order.append(lPosition); });
    QSignalSpy finished(&speech, &clsSpeech::Finished);
    speech.setVoice(*speech.FindVoice(QStringLiteral("English (America)")));
    speech.Speak(QStringLiteral("Alpha"), false);
    speech.setVoice(*speech.FindVoice(QStringLiteral("English (America) - Flite slt (female)")));
    speech.Speak(QStringLiteral("Beta gamma"), false);
    speech.setVoice(*speech.FindVoice(QStringLiteral("English (America) - Flite kal (male)")));
    speech.Speak(QStringLiteral("Delta epsilon zeta"), false);
    speech.setVoice(*speech.FindVoice(QStringLiteral("English (America)")));
    speech.Speak(QStringLiteral("Eta"), false);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 4, 30000);
    QCOMPARE(order, QList<int>({0, 0, 5, 0, 6, 14, 0}));
    QVERIFY(!speech.IsSpeaking());
}

void tst_speech::purgeStopsEitherEngineAtOnce_data()
{
    QTest::addColumn<QString>("voice");
    QTest::addColumn<bool>("stopsInSentence"); // the engine stops inside a sentence it synthesizes
    QTest::newRow("espeak-ng") << QStringLiteral("English (America)") << true;
    QTest::newRow("Flite slt") << QStringLiteral("English (America) - Flite slt (female)") << true;
    // Flite's diphone voices (kal, kal16) finish the sentence they are synthesizing: the speech
    // still ends at once, but the next request waits for that sentence.
    QTest::newRow("Flite kal16") << QStringLiteral("English (America) - Flite kal16 (male)") << false;
}

void tst_speech::purgeStopsEitherEngineAtOnce()
{
    // One long sentence (Flite synthesizes sentence by sentence): Cancel ends it within 50 ms,
    // and the engine is free for the next request at once.
    QFETCH(QString, voice);
    QFETCH(bool, stopsInSentence);
    ScopedConfigHome home;
    clsSpeech speech;
    speech.setVoice(*speech.FindVoice(voice));
    QSignalSpy words(&speech, &clsSpeech::Word);
    QSignalSpy finished(&speech, &clsSpeech::Finished);
    QElapsedTimer timer;
    const auto speakAndCancel = [&] {
        words.clear();
        finished.clear();
        speech.Speak(QStringLiteral("and the quick brown fox jumps over the lazy dog ").repeated(40) + u'.');
        QVERIFY(words.wait(20000));
        timer.start();
        speech.Cancel();
        QVERIFY(!speech.IsSpeaking());
        QVERIFY(finished.count() == 1 || finished.wait(1000));
    };
    speakAndCancel();
    if (QTest::currentTestFailed())
        return;
    const qint64 lCancel = timer.elapsed();
    QVERIFY2(lCancel <= 50, qPrintable(QStringLiteral("%1 ms").arg(lCancel)));
    if (!stopsInSentence)
        return;

    // Each recording below starts a worker of its own, which costs about the margin itself: a
    // busy moment of the machine may delay one try, an engine still busy with the cancelled
    // sentence delays every one.
    const QString sFile = m_dir.filePath(QStringLiteral("after-purge.wav"));
    QString sLast;
    for (int iTry = 0; iTry < 3; ++iTry) {
        if (iTry > 0)
            speakAndCancel();
        if (QTest::currentTestFailed())
            return;
        timer.restart();
        QVERIFY(recordText(speech, QStringLiteral("Next."), sFile));
        const qint64 lNext = timer.elapsed();
        timer.restart();
        QVERIFY(recordText(speech, QStringLiteral("Next."), sFile));
        const qint64 lAlone = timer.elapsed();
        if (lNext <= lAlone + 50)
            return;
        sLast = QStringLiteral("%1 ms after the purge, %2 ms alone").arg(lNext).arg(lAlone);
    }
    QFAIL(qPrintable(sLast));
}

void tst_speech::speakingReportsWhileRunning()
{
    ScopedConfigHome home;
    clsSpeech speech;
    QVERIFY(!speech.IsSpeaking());
    QSignalSpy finished(&speech, &clsSpeech::Finished);
    QSignalSpy words(&speech, &clsSpeech::Word);
    speech.Speak(QStringLiteral("One two three."));
    QVERIFY(speech.IsSpeaking()); // from the request on, before any sound
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(words.count(), 3);
    QVERIFY(!speech.IsSpeaking());

    // Without a purge, a second request waits for the first: both end, in order.
    QList<int> order;
    connect(&speech, &clsSpeech::Word, this, [&](qint32 lPosition, qint32) { order.append(lPosition); });
    speech.Speak(QStringLiteral("Alpha"), false);
    speech.Speak(QStringLiteral("Beta gamma"), false);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 3, 20000);
    QCOMPARE(order, QList<int>({0, 0, 5}));

    // bNoCallbacks: speech runs, but nothing is raised for it.
    words.clear();
    speech.Speak(QStringLiteral("Quiet words"), true, false, true);
    QVERIFY(speech.IsSpeaking());
    QTRY_VERIFY_WITH_TIMEOUT(!speech.IsSpeaking(), 20000);
    QTest::qWait(100);
    QCOMPARE(words.count(), 0);
    QCOMPARE(finished.count(), 3);
}

void tst_speech::cancelStopsSpeechAndFinishedFollows()
{
    ScopedConfigHome home;
    clsSpeech speech;
    speech.setPitch(4); // Cancel then sends the prefix alone, as markup
    QSignalSpy words(&speech, &clsSpeech::Word);
    QSignalSpy finished(&speech, &clsSpeech::Finished);
    speech.Speak(QString(m_sSentence + u' ').repeated(20));
    QVERIFY(words.wait(20000));
    speech.Cancel();
    QVERIFY(!speech.IsSpeaking());
    // The dropped speech's end comes before Cancel returns.
    QCOMPARE(finished.count(), 1);
    const qsizetype lWords = words.count();
    QTest::qWait(300);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(words.count(), lWords);

    // Cancel with nothing running returns at once and raises nothing.
    speech.Cancel();
    QTest::qWait(100);
    QCOMPARE(finished.count(), 1);
}

void tst_speech::purgeDropsQueuedSpeech()
{
    ScopedConfigHome home;
    clsSpeech speech;
    QList<int> positions;
    connect(&speech, &clsSpeech::Word, this, [&](qint32 lPosition, qint32) { positions.append(lPosition); });
    QSignalSpy finished(&speech, &clsSpeech::Finished);
    speech.Speak(QString(m_sSentence + u' ').repeated(20));
    speech.Speak(QStringLiteral("Never spoken"), false);
    QTRY_VERIFY_WITH_TIMEOUT(!positions.isEmpty(), 20000);
    speech.Speak(QStringLiteral("Instead"));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 3, 20000); // two dropped, one spoken
    QCOMPARE(positions.last(), 0);
    QTest::qWait(200);
    QCOMPARE(finished.count(), 3);
    QVERIFY(!speech.IsSpeaking());
}

void tst_speech::recordRaisesNoEventsUntilNextSpeak()
{
    ScopedConfigHome home;
    clsSpeech speech;
    QSignalSpy words(&speech, &clsSpeech::Word);
    QSignalSpy finished(&speech, &clsSpeech::Finished);
    speech.Speak(QString(m_sSentence + u' ').repeated(5));
    QVERIFY(words.wait(20000));
    words.clear();

    // The recording purges the running speech: neither its end nor anything else is raised.
    QVERIFY(recordText(speech, QStringLiteral("Recorded words"), m_dir.filePath(QStringLiteral("quiet.wav"))));
    QVERIFY(!speech.IsSpeaking());
    QTest::qWait(500);
    QCOMPARE(words.count(), 0);
    QCOMPARE(finished.count(), 0);

    speech.Speak(QStringLiteral("Heard again"));
    QVERIFY(finished.wait(20000));
    QCOMPARE(words.count(), 2);
    QCOMPARE(finished.count(), 1);
}

void tst_speech::recordingFormats_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("subtype");
    QTest::addColumn<QString>("voice"); // empty: the default voice (espeak-ng's)

    const struct
    {
        const char* sName;
        int iFormat, iRate, iChannels, iSubtype;
    } formats[] = {{"4: 8 kHz 8-bit mono", 4, 8000, 1, SF_FORMAT_PCM_U8},
                   {"6: 8 kHz 16-bit mono", 6, 8000, 1, SF_FORMAT_PCM_16},
                   {"10: 11 kHz 16-bit mono", 10, 11025, 1, SF_FORMAT_PCM_16},
                   {"22: 22 kHz 16-bit mono", 22, 22050, 1, SF_FORMAT_PCM_16},
                   {"35: 44 kHz 16-bit stereo", 35, 44100, 2, SF_FORMAT_PCM_16}};
    // Flite's voices speak at 16 kHz (kal at 8 kHz): the writer resamples from the voice's rate.
    for (const QString& sVoice : {QString(), QStringLiteral("English (America) - Flite slt (female)"),
                                  QStringLiteral("English (America) - Flite kal (male)")}) {
        for (const auto& f : formats) {
            const QString sRow = sVoice.isEmpty() ? QString::fromLatin1(f.sName) : sVoice.section(u' ', -2, -2) + u' ' + QLatin1String(f.sName);
            QTest::newRow(qPrintable(sRow)) << f.iFormat << f.iRate << f.iChannels << f.iSubtype << sVoice;
        }
    }
}

void tst_speech::recordingFormats()
{
    QFETCH(int, format);
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(int, subtype);
    QFETCH(QString, voice);
    ScopedConfigHome home;
    clsSpeech speech;
    double dReferenceSeconds = m_dReferenceSeconds;
    if (!voice.isEmpty()) {
        speech.setVoice(*speech.FindVoice(voice));
        dReferenceSeconds = fliteSeconds(voice.section(u' ', -2, -2), m_sSentence);
        QVERIFY(dReferenceSeconds > 1.0);
    }
    speech.setRecordingFormat(qint16(format));
    const QString sFile = m_dir.filePath(QStringLiteral("format%1.wav").arg(format));
    QFile::remove(sFile);

    QVERIFY(recordText(speech, m_sSentence, sFile));
    QVERIFY2(speech.RecordError().isEmpty(), qPrintable(speech.RecordError()));
    const WaveInfo wave = readWave(sFile);
    QVERIFY(wave.bOpened);
    // Small recordings are plain PCM wave files, which every reader takes.
    QCOMPARE(wave.iMajor, int(SF_FORMAT_WAV));
    const StrictWave strict = StrictWave::read(sFile);
    QVERIFY2(strict.sError.isEmpty(), qPrintable(strict.sError));
    QVERIFY(!strict.bRf64);
    QCOMPARE(strict.iRate, rate);
    QCOMPARE(strict.iChannels, channels);
    QCOMPARE(strict.iBits, subtype == SF_FORMAT_PCM_U8 ? 8 : 16);
    QCOMPARE(strict.lFrames, wave.lFrames);
    QCOMPARE(wave.iRate, rate);
    QCOMPARE(wave.iChannels, channels);
    QCOMPARE(wave.iSubtype, subtype);
    QVERIFY(wave.bChannelsEqual);
    QVERIFY(wave.dPeak > 0.05); // speech, not silence
    QVERIFY2(std::fabs(wave.seconds() - dReferenceSeconds) <= dReferenceSeconds * 0.01,
             qPrintable(QStringLiteral("%1 s against %2 s").arg(wave.seconds()).arg(dReferenceSeconds)));

    // Recording again replaces the file rather than adding to it.
    QVERIFY(recordText(speech, QStringLiteral("Short."), sFile));
    QVERIFY(readWave(sFile).seconds() < dReferenceSeconds / 2);
}

void tst_speech::recordingReportsProgress()
{
    ScopedConfigHome home;
    clsSpeech speech;
    QList<int> progress;
    connect(&speech, &clsSpeech::RecordProgress, this, [&](int iPermille) { progress.append(iPermille); });
    QVERIFY(speech.StartRecording(QString(m_sSentence + u' ').repeated(200), m_dir.filePath(QStringLiteral("progress.wav"))));
    QVERIFY(speech.IsRecording());
    QVERIFY(recordingEnds(speech));
    QVERIFY(!speech.IsRecording());
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.last(), 1000);
    QVERIFY(std::is_sorted(progress.begin(), progress.end()));
}

void tst_speech::punctuationLengthensRecording()
{
    ScopedConfigHome home;
    clsSpeech speech;
    const QString sText = QStringLiteral("a, b. c!");
    const QString sOff = m_dir.filePath(QStringLiteral("punctuation-off.wav"));
    const QString sOn = m_dir.filePath(QStringLiteral("punctuation-on.wav"));
    QVERIFY(recordText(speech, sText, sOff));
    speech.setSpeakPunctuation(true);
    QVERIFY(recordText(speech, sText, sOn));
    QVERIFY2(readWave(sOn).seconds() > readWave(sOff).seconds() * 1.3,
             qPrintable(QStringLiteral("%1 s against %2 s").arg(readWave(sOn).seconds()).arg(readWave(sOff).seconds())));
}

void tst_speech::higherRateShortensRecording()
{
    ScopedConfigHome home;
    clsSpeech speech;
    const QString sFast = m_dir.filePath(QStringLiteral("rate10.wav"));
    const QString sSlow = m_dir.filePath(QStringLiteral("rate-5.wav"));
    speech.setRate(10);
    QVERIFY(recordText(speech, m_sSentence, sFast));
    speech.setRate(-5);
    QVERIFY(recordText(speech, m_sSentence, sSlow));
    QCOMPARE(speech.Rate(), qint16(-5));
    const double dFast = readWave(sFast).seconds();
    const double dSlow = readWave(sSlow).seconds();
    // Rate 0 (the reference) lies between; +10 is about three times as fast.
    QVERIFY2(dFast < m_dReferenceSeconds * 0.6, qPrintable(QString::number(dFast)));
    QVERIFY2(dSlow > m_dReferenceSeconds * 1.3, qPrintable(QString::number(dSlow)));
}

void tst_speech::everyRateIsASpeedOfItsOwn()
{
    // The rate slider's 21 positions: each one slower than the next, from espeak's slowest
    // (80 words per minute, against 175 at 0) to three times the default.
    ScopedConfigHome home;
    clsSpeech speech;
    const QString sText = QString(m_sSentence + u' ').repeated(3);
    QList<double> seconds;
    for (int iRate = -10; iRate <= 10; ++iRate) {
        speech.setRate(qint16(iRate));
        const QString sFile = m_dir.filePath(QStringLiteral("rate-step%1.wav").arg(iRate));
        QVERIFY(recordText(speech, sText, sFile));
        QCOMPARE(speech.Rate(), qint16(iRate)); // kept as given
        seconds.append(readWave(sFile).seconds());
    }
    QStringList table;
    for (int i = 0; i < seconds.size(); ++i)
        table << QStringLiteral("%1: %2 s").arg(i - 10).arg(seconds.at(i), 0, 'f', 3);
    for (int i = 1; i < seconds.size(); ++i)
        QVERIFY2(seconds.at(i) < seconds.at(i - 1) * 0.99, qPrintable(table.join(QStringLiteral(", "))));
    const double dDefault = seconds.at(10);
    QVERIFY2(seconds.first() > dDefault * 1.8, qPrintable(table.join(QStringLiteral(", "))));
    QVERIFY2(seconds.last() <= dDefault / 3, qPrintable(table.join(QStringLiteral(", "))));
}

void tst_speech::textWithMarkupCharactersIsRecordedInFull()
{
    // A document is plain text: what follows '<' or '&' must not be swallowed as markup,
    // with the pitch element in front or without it.
    ScopedConfigHome home;
    clsSpeech speech;
    const QString sHead = QStringLiteral("Look <here");
    const QString sText = sHead + QStringLiteral(" & there is much more text after the angle bracket to be said.");
    const QString sShort = m_dir.filePath(QStringLiteral("head.wav"));
    const QString sFull = m_dir.filePath(QStringLiteral("full.wav"));
    for (qint16 iPitch : {0, 5}) {
        speech.setPitch(iPitch);
        QVERIFY(recordText(speech, sHead, sShort));
        QVERIFY(recordText(speech, sText, sFull));
        QVERIFY(readWave(sFull).seconds() > readWave(sShort).seconds() + 2.0);
    }
}

void tst_speech::recordFailures_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("reason");

    QTest::newRow("missing folder") << QStringLiteral("/nonexistent-folder/out.wav") << 22
                                    << qt_error_string(ENOENT);
    QTest::newRow("folder as file") << QStringLiteral("/tmp") << 22 << qt_error_string(EISDIR);
    QTest::newRow("unknown format") << QString() << 99 << QStringLiteral("format 99");
}

void tst_speech::recordFailures()
{
    QFETCH(QString, fileName);
    QFETCH(int, format);
    QFETCH(QString, reason);
    if (fileName.isEmpty())
        fileName = m_dir.filePath(QStringLiteral("unknown-format.wav"));
    ScopedConfigHome home;
    clsSpeech speech;
    QSignalSpy words(&speech, &clsSpeech::Word);
    speech.setRecordingFormat(qint16(format));
    QCOMPARE(speech.RecordingFormat(), qint16(format)); // stored without a check

    QVERIFY(!recordText(speech, m_sSentence, fileName));
    QVERIFY2(speech.RecordError().contains(reason), qPrintable(speech.RecordError()));
    if (format == 22)
        QVERIFY(speech.RecordError().contains(fileName));

    // The engine is still usable.
    speech.setRecordingFormat(22);
    QVERIFY(recordText(speech, QStringLiteral("Fine"), m_dir.filePath(QStringLiteral("after-failure.wav"))));
    QVERIFY(speech.RecordError().isEmpty());
    QSignalSpy finished(&speech, &clsSpeech::Finished);
    speech.Speak(QStringLiteral("Still speaking"));
    QVERIFY(finished.wait(20000));
}

void tst_speech::synthesisFailureEndsTheRecording()
{
    // A request the synthesizer fails: the recording fails with the reason and the file's
    // name, and speaking ends as ever.
    ScopedConfigHome home;
    clsSpeech speech;
    // What was spoken before the failure is no recording: the earlier take stays.
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("failed")));
    const QDir folder(m_dir.filePath(QStringLiteral("failed")));
    const QString sFile = folder.filePath(QStringLiteral("failed-synthesis.wav"));
    QVERIFY(recordText(speech, QStringLiteral("An earlier take."), sFile));
    const QByteArray earlier = readBytes(sFile);
    SynthWorker::failNextRequest(QStringLiteral("the synthesizer broke down"));
    QVERIFY(!recordText(speech, QStringLiteral("Guten Tag"), sFile));
    QVERIFY2(speech.RecordError().contains(sFile), qPrintable(speech.RecordError()));
    QVERIFY2(speech.RecordError().contains(QLatin1String("the synthesizer broke down")), qPrintable(speech.RecordError()));
    QVERIFY(readBytes(sFile) == earlier);
    QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{QStringLiteral("failed-synthesis.wav")});

    QSignalSpy finished(&speech, &clsSpeech::Finished);
    SynthWorker::failNextRequest(QStringLiteral("again"));
    speech.Speak(QStringLiteral("Guten Tag"));
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.count(), 1);

    // The next request is spoken again.
    QVERIFY(recordText(speech, QStringLiteral("Fine again"), sFile));
    QVERIFY(readWave(sFile).seconds() > 0.5);
}

void tst_speech::fullDiskStopsTheRecordingAtOnce()
{
    // A full disk must end the recording at the first failed write, not after the whole text
    // has been spoken into nothing; the file that was there stays, and nothing is left beside it.
    QTemporaryDir dir(m_dir.filePath(QStringLiteral("full-XXXXXX")));
    const QByteArray folder = QFile::encodeName(dir.path());
    const bool bMounted = ::mount("tmpfs", folder.constData(), "tmpfs", 0, "size=64k") == 0;
    QString sReason = qt_error_string(ENOSPC);
    rlimit oldLimit{};
    if (!bMounted) {
        // Without the right to mount, a file size limit fails the writes just as well.
        qInfo("No tmpfs (%s): limiting the file size instead", qPrintable(qt_error_string(errno)));
        ::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &oldLimit);
        sReason = qt_error_string(EFBIG);
    }
    const auto cleanup = qScopeGuard([&] {
        if (bMounted)
            ::umount(folder.constData());
        else
            setrlimit(RLIMIT_FSIZE, &oldLimit);
    });

    ScopedConfigHome home;
    clsSpeech speech;
    const QString sFile = dir.filePath(QStringLiteral("old.wav"));
    speech.setRecordingFormat(4);
    QVERIFY2(recordText(speech, m_sSentence, sFile), qPrintable(speech.RecordError()));
    QFile file(sFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray old = file.readAll();
    file.close();
    if (!bMounted) {
        const rlimit limit{64 * 1024, oldLimit.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }

    // Half a minute of synthesis when spoken to the end.
    const QString sLong = QString(m_sSentence + u' ').repeated(8000);
    speech.setRecordingFormat(22);
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!recordText(speech, sLong, sFile));
    const qint64 lElapsed = timer.elapsed();
    QVERIFY2(speech.RecordError().contains(sFile), qPrintable(speech.RecordError()));
    QVERIFY2(speech.RecordError().contains(sReason), qPrintable(speech.RecordError()));
    QVERIFY2(lElapsed < 5000, qPrintable(QStringLiteral("%1 ms").arg(lElapsed)));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), old);
    file.close();
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"old.wav"});

    // The voice is free again at once.
    QSignalSpy finished(&speech, &clsSpeech::Finished);
    speech.Speak(QStringLiteral("Still speaking"));
    QVERIFY(finished.wait(20000));
}

void tst_speech::folderRemovedWhileRecording()
{
    // The folder goes while the recording runs: the recording fails, naming the file and why.
    ScopedConfigHome home;
    clsSpeech speech;
    const QString sFolder = m_dir.filePath(QStringLiteral("vanishing"));
    QVERIFY(QDir().mkpath(sFolder));
    const QString sFile = sFolder + QStringLiteral("/out.wav");
    bool bRemoved = false;
    connect(&speech, &clsSpeech::RecordProgress, this, [&] {
        if (!bRemoved)
            bRemoved = QDir(sFolder).removeRecursively();
    });
    QVERIFY(speech.StartRecording(QString(m_sSentence + u' ').repeated(50), sFile));
    QVERIFY(!recordingEnds(speech));
    QVERIFY(bRemoved);
    QVERIFY2(speech.RecordError().contains(sFile), qPrintable(speech.RecordError()));
    QVERIFY2(speech.RecordError().contains(qt_error_string(ENOENT)), qPrintable(speech.RecordError()));
    QVERIFY(!QFile::exists(sFile));
}

void tst_speech::recordingWithoutVoiceFails()
{
    // espeak-ng's data without any voice: recording must fail with a reason rather than write
    // an empty wave file. espeak-ng is set up once per process, so a second run of this test
    // program does it with such data.
    if (qEnvironmentVariableIsSet("PARLAVOX_NO_VOICE_RUN")) {
        ScopedConfigHome home;
        clsSpeech speech;
        QVERIFY(!speech.Voice());
        const QString sFile = m_dir.filePath(QStringLiteral("no-voice.wav"));
        QVERIFY(!recordText(speech, m_sSentence, sFile));
        QVERIFY2(speech.RecordError().contains(sFile), qPrintable(speech.RecordError()));
        QVERIFY2(speech.RecordError().contains(QStringLiteral("no voice")), qPrintable(speech.RecordError()));
        QVERIFY(!QFile::exists(sFile));
        return;
    }
    const char* pDataPath = nullptr;
    espeak_Info(&pDataPath);
    QVERIFY(pDataPath);
    // espeak-ng names its data folder itself; ESPEAK_DATA_PATH names the folder holding it.
    const QDir data(QFile::decodeName(pDataPath));
    QVERIFY(data.exists(QStringLiteral("phontab")));
    QTemporaryDir copy;
    QVERIFY(QDir(copy.path()).mkdir(QStringLiteral("espeak-ng-data")));
    for (const QString& sEntry : data.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        if (sEntry != QLatin1String("voices") && sEntry != QLatin1String("lang"))
            QVERIFY(QFile::link(data.filePath(sEntry), copy.filePath(QStringLiteral("espeak-ng-data/") + sEntry)));
    }
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ESPEAK_DATA_PATH"), copy.path());
    env.insert(QStringLiteral("PARLAVOX_NO_VOICE_RUN"), QStringLiteral("1"));
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QCoreApplication::applicationFilePath(), {QStringLiteral("recordingWithoutVoiceFails")});
    QVERIFY(run.waitForFinished(60000));
    const QByteArray output = run.readAll();
    QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, output.constData());
}

void tst_speech::recordingInPiecesReadsAsOne_data()
{
    QTest::addColumn<QString>("voice");
    QTest::addColumn<bool>("lexicon");
    QTest::newRow("espeak-ng") << QStringLiteral("English (America)") << false;
    QTest::newRow("Flite") << QStringLiteral("English (America) - Flite slt (female)") << false;
    // Each worker reads its piece through the same pronunciations.
    QTest::newRow("espeak-ng, pronunciations") << QStringLiteral("English (America)") << true;
}

void tst_speech::recordingInPiecesReadsAsOne()
{
    // A text recorded in pieces at once reads as the same text recorded whole: the same words
    // at the same places of the text, as long, and the pause where a piece ends no other than
    // the paragraph's. Flite speaks sentence by sentence, so its pieces sound exactly as the
    // whole; espeak-ng carries its wave generator's state through a text and from one text into
    // the next, which a fresh worker starts anew, so its words may drift a little.
    QFETCH(QString, voice);
    QFETCH(bool, lexicon);
    if (PieceSynth::cores() < 2)
        QSKIP("One core: a recording is never cut into pieces");
    ScopedConfigHome home;
    clsSpeech speech;
    const std::optional<SpObjectToken> token = speech.FindVoice(voice);
    QVERIFY(token);
    speech.setVoice(*token);
    speech.setRecordingFormat(22);
    if (lexicon) {
        LexiconEntry entry;
        entry.sWritten = QStringLiteral("letter");
        entry.sSpoken = QStringLiteral("long parcel of paper");
        speech.setLexicon({entry});
    }
    const QString sText = paragraphs(12);
    const auto restore = qScopeGuard([] { PieceSynth::setMinimumPiece(0); });

    PieceSynth::setMinimumPiece(sText.size());
    const QString sWhole = m_dir.filePath(QStringLiteral("whole.wav"));
    QVERIFY2(recordText(speech, sText, sWhole), qPrintable(speech.RecordError()));
    const std::vector<TimedWord> whole = speech.RecordedWords();

    const qsizetype lMinimum = sText.size() / 3;
    PieceSynth::setMinimumPiece(lMinimum);
    const std::vector<qsizetype> cuts = PieceSynth::cuts(sText, 2, lMinimum);
    QCOMPARE(cuts.size(), size_t(1));
    QVERIFY2(sText.mid(cuts.front() - 2, 2) == QLatin1String("\n\n"), "cut at a paragraph's end");
    QList<int> progress;
    const auto connection = connect(&speech, &clsSpeech::RecordProgress, this, [&](int iPermille) { progress << iPermille; });
    const QString sPieces = m_dir.filePath(QStringLiteral("pieces.wav"));
    QVERIFY2(recordText(speech, sText, sPieces), qPrintable(speech.RecordError()));
    disconnect(connection);
    const std::vector<TimedWord> pieces = speech.RecordedWords();
    QVERIFY(std::is_sorted(progress.begin(), progress.end()));
    QCOMPARE(progress.last(), 1000);

    QCOMPARE(pieces.size(), whole.size());
    const double dWhole = readWave(sWhole).seconds();
    const double dPieces = readWave(sPieces).seconds();
    QVERIFY2(std::abs(dPieces - dWhole) <= 0.005 * dWhole, qPrintable(QStringLiteral("%1 s in pieces, %2 s whole").arg(dPieces).arg(dWhole)));
    const bool bFlite = voice.contains(QLatin1String("Flite"));
    const double dRate = speech.RecordedRate();
    size_t iFirstAfterCut = 0;
    for (size_t i = 0; i < whole.size(); ++i) {
        QCOMPARE(pieces[i].lPosition, whole[i].lPosition);
        QCOMPARE(pieces[i].lLength, whole[i].lLength);
        const double dSeconds = double(whole[i].lFrame) / dRate;
        const double dDrift = std::abs(double(pieces[i].lFrame - whole[i].lFrame)) / dRate;
        // espeak-ng in this process carries its state from the texts spoken before: even two
        // whole takes of one text differ by tens of milliseconds, and the workers start afresh.
        const double dAllowed = bFlite ? 0.001 : std::max(0.06, 0.005 * dSeconds);
        QVERIFY2(dDrift <= dAllowed, qPrintable(QStringLiteral("word %1 at %2 s drifts %3 s").arg(i).arg(dSeconds).arg(dDrift)));
        if (whole[i].lPosition < cuts.front())
            iFirstAfterCut = i + 1;
    }
    // The pause between the pieces is the paragraph's pause of the whole recording.
    QVERIFY(iFirstAfterCut > 0 && iFirstAfterCut < whole.size());
    const auto pause = [&](const std::vector<TimedWord>& words) {
        return double(words[iFirstAfterCut].lFrame - words[iFirstAfterCut - 1].lFrame) / dRate;
    };
    QVERIFY2(std::abs(pause(pieces) - pause(whole)) <= (bFlite ? 0.001 : 0.015),
             qPrintable(QStringLiteral("%1 s in pieces, %2 s whole").arg(pause(pieces)).arg(pause(whole))));
}

void tst_speech::stoppedPieceLeavesNothing_data()
{
    QTest::addColumn<bool>("kill");
    QTest::addColumn<QString>("killed"); // the kind of process killed
    QTest::newRow("worker killed") << true << QStringLiteral("worker");
    // The workers die with the server that forked them.
    QTest::newRow("server killed") << true << QStringLiteral("server");
    QTest::newRow("cancelled") << false << QString();
}

void tst_speech::stoppedPieceLeavesNothing()
{
    // A piece whose worker dies fails the recording as a failed engine does, and a cancel stops
    // every worker: either way the earlier take stays as it was, nothing is left beside it, and
    // no worker goes on.
    QFETCH(bool, kill);
    QFETCH(QString, killed);
    if (PieceSynth::cores() < 2)
        QSKIP("One core: a recording is never cut into pieces");
    ScopedConfigHome home;
    clsSpeech speech;
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("stopped")));
    const QDir folder(m_dir.filePath(QStringLiteral("stopped")));
    const QString sFile = folder.filePath(QStringLiteral("book.wav"));
    QVERIFY(recordText(speech, QStringLiteral("An earlier take."), sFile));
    const QByteArray earlier = readBytes(sFile);

    const QString sText = paragraphs(400);
    QVERIFY(sText.size() > 2 * PieceSynth::DefaultMinimumPiece);
    QSignalSpy ended(&speech, &clsSpeech::RecordingEnded);
    QVERIFY(speech.StartRecording(sText, sFile));
    QVERIFY(QTest::qWaitFor([] { return pieceWorkers("worker").size() >= 2; }, 20000));
    QTest::qWait(300);
    if (kill)
        QCOMPARE(::kill(pieceWorkers(qPrintable(killed)).last(), SIGKILL), 0);
    else
        speech.CancelRecording();
    // A cancel may tell the end before it returns.
    QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty(), 20000);
    QCOMPARE(ended.first().first().toBool(), false);
    QCOMPARE(speech.RecordCancelled(), !kill);
    if (kill) {
        QVERIFY2(speech.RecordError().contains(sFile), qPrintable(speech.RecordError()));
        QVERIFY2(speech.RecordError().contains(QLatin1String("signal 9")), qPrintable(speech.RecordError()));
    } else {
        QVERIFY(speech.RecordError().isEmpty());
    }
    QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{QStringLiteral("book.wav")});
    QVERIFY(readBytes(sFile) == earlier);
    QVERIFY(QTest::qWaitFor([] { return pieceWorkers().isEmpty(); }, 5000));

    // The engine records as before.
    QVERIFY(recordText(speech, m_sSentence, sFile));
    QVERIFY(qAbs(readWave(sFile).seconds() - m_dReferenceSeconds) < 0.05);
}

void tst_speech::cancelledRecordingLeavesNoFile()
{
    ScopedConfigHome home;
    clsSpeech speech;
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("cancel")));
    const QDir folder(m_dir.filePath(QStringLiteral("cancel")));
    const QString sFile = folder.filePath(QStringLiteral("cancelled.wav"));
    speech.CancelRecording(); // no recording runs: nothing to stop, nothing remembered
    QVERIFY(recordText(speech, QStringLiteral("An earlier take."), sFile));
    const QByteArray earlier = readBytes(sFile);

    // Cancelled as the user does it: from an event handler while the recording runs.
    QList<int> progress;
    auto connection = connect(&speech, &clsSpeech::RecordProgress, this, [&](int iPermille) {
        progress << iPermille;
        if (iPermille > 0)
            speech.CancelRecording();
    });
    QVERIFY(speech.StartRecording(QString(m_sSentence + u' ').repeated(400), sFile));
    QVERIFY(!recordingEnds(speech));
    disconnect(connection);
    QVERIFY(speech.RecordCancelled());
    QVERIFY(speech.RecordError().isEmpty());
    QVERIFY(!progress.isEmpty() && progress.last() < 1000);
    // The earlier take is as it was, and nothing of the cancelled one is left beside it.
    QCOMPARE(folder.entryList(QDir::Files), QStringList{QStringLiteral("cancelled.wav")});
    QVERIFY(readBytes(sFile) == earlier);

    // The engine records and speaks as before.
    QVERIFY(recordText(speech, m_sSentence, sFile));
    QVERIFY(!speech.RecordCancelled());
    QVERIFY(qAbs(readWave(sFile).seconds() - m_dReferenceSeconds) < 0.05);
    QSignalSpy finished(&speech, &clsSpeech::Finished);
    speech.Speak(QStringLiteral("Still speaking"));
    QVERIFY(finished.wait(20000));
}

void tst_speech::recordingsOfOneTextAreAlike_data()
{
    QTest::addColumn<QString>("voice");
    QTest::newRow("espeak-ng") << QStringLiteral("English (America)");
    QTest::newRow("Flite") << QStringLiteral("English (America) - Flite slt (female)");
}

void tst_speech::recordingsOfOneTextAreAlike()
{
    // The engines draw noise from rand(): each recording starts from the same draws, whatever
    // was spoken before it, and whoever else uses rand() in the process is left where it was.
    QFETCH(QString, voice);
    ScopedConfigHome home;
    clsSpeech speech;
    const std::optional<SpObjectToken> token = speech.FindVoice(voice);
    QVERIFY(token);
    speech.setVoice(*token);
    const QString sText = QString(m_sSentence + u' ').repeated(3);
    QList<QByteArray> takes;
    for (int i = 0; i < 3; ++i) {
        srand(7);
        const int iExpected = rand();
        srand(7);
        const QString sFile = m_dir.filePath(QStringLiteral("alike-%1.wav").arg(i));
        QVERIFY(recordText(speech, sText, sFile));
        QCOMPARE(rand(), iExpected);
        takes << readBytes(sFile);
        // Speaking aloud in between draws too.
        QSignalSpy finished(&speech, &clsSpeech::Finished);
        speech.Speak(QStringLiteral("Something else in between."));
        QVERIFY(finished.wait(20000));
    }
    QVERIFY(takes.at(0).size() > 1000);
    QVERIFY(takes.at(0) == takes.at(1));
    QVERIFY(takes.at(0) == takes.at(2));
}

namespace {
// Blocks as a worker sends them: samples that tell where they are, words, a failure's text.
std::vector<SampleBlock> streamBlocks(int iCount)
{
    std::vector<SampleBlock> blocks;
    qint64 lStart = 0;
    for (int i = 0; i < iCount; ++i) {
        SampleBlock block;
        block.iRate = 22050;
        block.lStreamStart = lStart;
        block.iPermille = i * 1000 / iCount;
        block.samples.resize(size_t(100 + 997 * i % 3001));
        for (size_t k = 0; k < block.samples.size(); ++k)
            block.samples[k] = qint16((lStart + qint64(k)) * 7);
        if (i % 3 == 0)
            block.words.push_back({lStart + 5, i * 10, 4});
        lStart += qint64(block.samples.size());
        blocks.push_back(std::move(block));
    }
    SampleBlock end;
    end.iRate = 22050;
    end.lStreamStart = lStart;
    end.bEnd = true;
    end.iPermille = 1000;
    end.sError = QStringLiteral("espeak-ng cannot speak: \u00e9t\u00e9");
    blocks.push_back(std::move(end));
    return blocks;
}

bool sameBlock(const SampleBlock& a, const SampleBlock& b)
{
    const auto sameWords = std::equal(a.words.begin(), a.words.end(), b.words.begin(), b.words.end(),
                                      [](const SynthWord& x, const SynthWord& y) {
                                          return x.lSample == y.lSample && x.lPosition == y.lPosition &&
                                                 x.lLength == y.lLength;
                                      });
    return a.iRate == b.iRate && a.lStreamStart == b.lStreamStart && a.iPermille == b.iPermille &&
           a.bEnd == b.bEnd && a.samples == b.samples && sameWords && a.sError == b.sError;
}

// Everything a ring holds now.
QByteArray drain(PieceRing& ring)
{
    QByteArray data;
    const char* p = nullptr;
    while (ring.peek(p) > 0) {
        const size_t lWaiting = ring.peek(p);
        data.append(p, qsizetype(lWaiting));
        ring.consume(lWaiting);
    }
    return data;
}
} // namespace

void tst_speech::pieceStreamTakesAnyChunks_data()
{
    // The ring hands bytes on as they fit, so a block, or its header, may be cut anywhere.
    QTest::addColumn<int>("chunk");
    QTest::newRow("a byte at a time") << 1;
    QTest::newRow("within a header") << 7;
    QTest::newRow("odd") << 1001;
    QTest::newRow("larger than blocks") << 65536;
}

void tst_speech::pieceStreamTakesAnyChunks()
{
    QFETCH(int, chunk);
    const std::vector<SampleBlock> sent = streamBlocks(40);
    auto ring = PieceRing::create(size_t(16) << 20);
    QVERIFY(ring);
    for (const SampleBlock& block : sent)
        QVERIFY(PieceStream::write(block, *ring));
    ring->publish();
    const QByteArray data = drain(*ring);

    PieceStream stream;
    std::vector<SampleBlock> got;
    for (qsizetype i = 0; i < data.size(); i += chunk) {
        // Each chunk is gone once read: the stream may keep no pointer into it.
        QByteArray piece = data.mid(i, chunk);
        stream.feed(piece.constData(), piece.size());
        while (std::optional<SampleBlock> block = stream.next())
            got.push_back(std::move(*block));
        piece.fill('\xff');
    }
    QVERIFY(!stream.isCorrupt());
    QVERIFY(!stream.hasPartial());
    QCOMPARE(got.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i)
        QVERIFY2(sameBlock(got[i], sent[i]), qPrintable(QStringLiteral("block %1").arg(i)));

    // A torn stream is told as one, not read on.
    PieceStream torn;
    QByteArray garbage = data.mid(3, 100);
    torn.feed(garbage.constData(), garbage.size());
    QVERIFY(!torn.next());
    QVERIFY(torn.isCorrupt());
}

void tst_speech::ringCarriesAStreamToAnotherProcess()
{
    // A worker writes far more than the ring holds, across its end many times; what the
    // program reads is what was written, in order. The writer waits for room, and a reader that
    // lets go frees a writer that waits.
    const std::vector<SampleBlock> sent = streamBlocks(300);
    auto ring = PieceRing::create(8192);
    QVERIFY(ring);
    const int fdRing = ring->fd();
    const pid_t pid = ::fork();
    QVERIFY(pid >= 0);
    if (pid == 0) {
        const std::unique_ptr<PieceRing> written = PieceRing::attach(fdRing);
        bool bOk = written != nullptr;
        for (size_t i = 0; bOk && i < sent.size(); ++i) {
            bOk = PieceStream::write(sent[i], *written);
            if (i % 5 == 4)
                written->publish();
        }
        written->publish();
        // Nobody takes this: the reader lets go instead, and the writer hears of it.
        const QByteArray more(20000, 'x');
        const bool bRefused = bOk && !written->write(more.constData(), size_t(more.size()));
        std::_Exit(bOk ? (bRefused ? 0 : 3) : 2);
    }
    PieceStream stream;
    std::vector<SampleBlock> got;
    const char* p = nullptr;
    while (got.size() < sent.size() && ring->waitForData(10000)) {
        const size_t lWaiting = ring->peek(p);
        stream.feed(p, qsizetype(lWaiting));
        while (std::optional<SampleBlock> block = stream.next())
            got.push_back(std::move(*block));
        ring->consume(lWaiting);
    }
    ring->close();
    int iStatus = 0;
    QCOMPARE(::waitpid(pid, &iStatus, 0), pid);
    QVERIFY(WIFEXITED(iStatus));
    QCOMPARE(WEXITSTATUS(iStatus), 0);
    QCOMPARE(got.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i)
        QVERIFY2(sameBlock(got[i], sent[i]), qPrintable(QStringLiteral("block %1").arg(i)));
    QVERIFY(!PieceRing::attach(-1));
}

void tst_speech::readyWorkerSpeaksAsAFreshOne()
{
    // A recording that another follows has the next one's workers made ready while it is spoken:
    // a server that has loaded the engine forks each. A forked worker is told its voice and text
    // only then, speaks once, and gives the bytes a worker started for the recording gives; a
    // server that died meanwhile is replaced, and a cancel or the last recording leaves no
    // process behind.
    ScopedConfigHome home;
    clsSpeech speech;
    const std::optional<SpObjectToken> first = speech.FindVoice(QStringLiteral("English (America)"));
    const std::optional<SpObjectToken> second = speech.FindVoice(QStringLiteral("English (Great Britain)"));
    QVERIFY(first && second);
    const QString sText = QString(m_sSentence + u' ').repeated(3);
    RecordingRequest follows;
    follows.bNextFollows = true;
    const auto take = [&](const SpObjectToken& voice, qint16 iRate, const QString& sName,
                          const RecordingRequest& request) {
        speech.setVoice(voice);
        speech.setRate(iRate);
        const QString sFile = m_dir.filePath(sName);
        return recordText(speech, sText, sFile, 600000, request) ? readBytes(sFile) : QByteArray();
    };
    // Each started for its recording.
    const QByteArray fresh = take(*first, 0, QStringLiteral("ready-fresh.wav"), {});
    const QByteArray freshOther = take(*second, 3, QStringLiteral("ready-fresh-other.wav"), {});
    QVERIFY(fresh.size() > 1000);
    QVERIFY(freshOther.size() > 1000 && freshOther != fresh);
    // A recording ends with its last sample: its worker's exit is waited for after.
    QTRY_VERIFY_WITH_TIMEOUT(pieceWorkers().isEmpty(), 5000);

    // The server stays, with a worker that has the voice loaded waiting for the next request.
    const auto readyFor = [] {
        return pieceWorkers("worker").isEmpty() && pieceWorkers("server").size() == 1 &&
               pieceWorkers("waiting").size() == 1;
    };
    QVERIFY(take(*first, 0, QStringLiteral("ready-1.wav"), follows) == fresh);
    QTRY_VERIFY_WITH_TIMEOUT(readyFor(), 5000);
    const QList<pid_t> waiting = pieceWorkers("waiting");
    QVERIFY(take(*first, 0, QStringLiteral("ready-2.wav"), follows) == fresh);
    // The waiting worker spoke it, and the next one waits.
    QTRY_VERIFY_WITH_TIMEOUT(readyFor() && pieceWorkers("waiting") != waiting, 5000);
    // Another voice and rate reach a worker forked for them, and the next waits with that voice.
    QVERIFY(take(*second, 3, QStringLiteral("ready-3.wav"), follows) == freshOther);
    QVERIFY(take(*second, 3, QStringLiteral("ready-3b.wav"), follows) == freshOther);
    QTRY_VERIFY_WITH_TIMEOUT(readyFor(), 5000);
    const QList<pid_t> ready = pieceWorkers("server");
    QCOMPARE(ready.size(), 1);
    QCOMPARE(::kill(ready.first(), SIGKILL), 0);
    QTRY_VERIFY_WITH_TIMEOUT(pieceWorkers().isEmpty(), 5000);
    QVERIFY(take(*first, 0, QStringLiteral("ready-4.wav"), {}) == fresh);
    QTRY_VERIFY_WITH_TIMEOUT(pieceWorkers().isEmpty(), 5000);
    // The last recording, in another engine's voice, leaves no worker waiting.
    QVERIFY(take(*first, 0, QStringLiteral("ready-5.wav"), follows) == fresh);
    QTRY_VERIFY_WITH_TIMEOUT(readyFor(), 5000);
    const std::optional<SpObjectToken> flite = speech.FindVoice(QStringLiteral("English (America) - Flite slt (female)"));
    QVERIFY(flite);
    QVERIFY(take(*flite, 0, QStringLiteral("ready-flite.wav"), {}).size() > 1000);
    QTRY_VERIFY_WITH_TIMEOUT(pieceWorkers().isEmpty(), 5000);

    speech.setVoice(*first);
    QSignalSpy ended(&speech, &clsSpeech::RecordingEnded);
    QVERIFY(speech.StartRecording(QString(m_sSentence + u' ').repeated(400), m_dir.filePath(QStringLiteral("ready-cancelled.wav")), follows));
    // Its worker, and the server made ready for the next.
    QTRY_COMPARE_WITH_TIMEOUT(pieceWorkers("worker").size(), 1, 20000);
    QCOMPARE(pieceWorkers("server").size(), 1);
    speech.CancelRecording();
    QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(pieceWorkers().isEmpty(), 5000);
}

void tst_speech::recordingSpokenAhead_data()
{
    QTest::addColumn<QString>("next"); // what comes after the first recording
    QTest::newRow("the text spoken ahead") << QStringLiteral("same");
    QTest::newRow("the same text with pronunciations") << QStringLiteral("lexicon");
    QTest::newRow("another text") << QStringLiteral("text");
    QTest::newRow("another rate") << QStringLiteral("rate");
    QTest::newRow("a cancel") << QStringLiteral("cancel");
}

void tst_speech::recordingSpokenAhead()
{
    // A recording that knows the next one's text has it spoken meanwhile by a worker of its own.
    // The next recording takes it when it asks for exactly that, and its file is the one a worker
    // started for it gives; anything else, or a cancel, ends it, and no process stays behind.
    QFETCH(QString, next);
    if (!PieceSynth::hasWorker())
        QSKIP("the worker program is not built");
    if (PieceSynth::cores() < 2)
        QSKIP("One core: nothing is spoken ahead");
    ScopedConfigHome home;
    clsSpeech speech;
    const std::optional<SpObjectToken> voice = speech.FindVoice(QStringLiteral("English (America)"));
    QVERIFY(voice);
    speech.setVoice(*voice);
    const QString sFirst = QString(m_sSentence + u' ').repeated(2);
    const QString sAhead = QString(m_sSentence + u' ').repeated(4) + QStringLiteral("A letter came at noon.");
    const QString sSpoken = next == QLatin1String("text") ? QStringLiteral("Another text, read out instead.") : sAhead;
    const qint16 iRate = next == QLatin1String("rate") ? 3 : 0;
    if (next == QLatin1String("lexicon")) {
        LexiconEntry entry;
        entry.sWritten = QStringLiteral("letter");
        entry.sSpoken = QStringLiteral("long parcel of paper");
        speech.setLexicon({entry});
    }
    const auto file = [this](const char* pName) { return m_dir.filePath(QStringLiteral("ahead-%1.wav").arg(QLatin1String(pName))); };
    speech.setRate(iRate);
    QVERIFY2(recordText(speech, sSpoken, file("fresh")), qPrintable(speech.RecordError()));
    const QByteArray fresh = readBytes(file("fresh"));
    const std::vector<TimedWord> freshWords = speech.RecordedWords();
    QVERIFY(fresh.size() > 1000);
    QTRY_VERIFY_WITH_TIMEOUT(pieceWorkers().isEmpty(), 5000);

    speech.setRate(0);
    RecordingRequest request;
    request.bNextFollows = true;
    request.sNextText = sAhead;
    const int iTaken = PieceSynth::takenAhead();
    if (next == QLatin1String("cancel")) {
        // Long enough to be still spoken ahead when the cancel comes.
        request.sNextText = QString(m_sSentence + u' ').repeated(300);
        QSignalSpy ended(&speech, &clsSpeech::RecordingEnded);
        QVERIFY(speech.StartRecording(QString(m_sSentence + u' ').repeated(400), file("cancelled"), request));
        // The first recording's worker and the one speaking ahead.
        QTRY_COMPARE_WITH_TIMEOUT(pieceWorkers("worker").size(), 2, 20000);
        speech.CancelRecording();
        QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty(), 20000);
        QVERIFY(speech.RecordCancelled());
    } else {
        QVERIFY2(recordText(speech, sFirst, file("first"), 600000, request), qPrintable(speech.RecordError()));
        speech.setRate(iRate);
        QVERIFY2(recordText(speech, sSpoken, file("next")), qPrintable(speech.RecordError()));
        QVERIFY(readBytes(file("next")) == fresh);
        const std::vector<TimedWord> words = speech.RecordedWords();
        QCOMPARE(words.size(), freshWords.size());
        for (size_t i = 0; i < words.size(); ++i) {
            QCOMPARE(words[i].lPosition, freshWords[i].lPosition);
            QCOMPARE(words[i].lFrame, freshWords[i].lFrame);
        }
    }
    const bool bTaken = next == QLatin1String("same") || next == QLatin1String("lexicon");
    QCOMPARE(PieceSynth::takenAhead() - iTaken, bTaken ? 1 : 0);
    QTRY_VERIFY_WITH_TIMEOUT(pieceWorkers().isEmpty(), 5000);
}

void tst_speech::defaultsWithEmptyStore()
{
    ScopedConfigHome home;
    qputenv("LANG", "C.UTF-8");
    {
        StoredEngine engine;
        clsSpeech& speech = engine.speech;
        QCOMPARE(speech.RecordingFormat(), qint16(22));
        QCOMPARE(speech.Rate(), qint16(0));
        QCOMPARE(speech.Pitch(), qint16(0));
        QVERIFY(!speech.SpeakPunctuation());
        QVERIFY(speech.Voice().has_value());
        QCOMPARE(speech.Voice()->GetDescription(0), QStringLiteral("English (Great Britain)"));
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        QCOMPARE(speech.Output().has_value(), !device.isNull());
        if (speech.Output())
            QCOMPARE(speech.Output()->GetDescription(0), device.description());
        QVERIFY(!QFile::exists(home.settingsFile())); // nothing is written before the end
    }
    QCOMPARE(stored("RecordingFormat"), QStringLiteral("22"));
    QCOMPARE(stored("Rate"), QStringLiteral("0"));
    QCOMPARE(stored("Pitch"), QStringLiteral("0"));
    QCOMPARE(stored("Flags"), QStringLiteral("0"));
    QCOMPARE(stored("Voice"), QStringLiteral("English (Great Britain)"));
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    QCOMPARE(stored("Output"), device.isNull() ? QStringLiteral("<missing>") : device.description());
}

void tst_speech::storedSettingsAreRestoredAndWrittenBack()
{
    ScopedConfigHome home;
    const SpObjectTokens outputs = [] {
        clsSpeech probe;
        return probe.Outputs();
    }();
    QFile::remove(home.settingsFile());

    store("RecordingFormat", "35");
    store("Rate", "7.5 words");  // the number at the start, to the nearest even whole number
    store("Flags", "65");        // punctuation, and a bit the engine passes on untouched
    store("Pitch", "-3");
    store("Voice", "English (America)");
    if (!outputs.isEmpty())
        store("Output", outputs.last().Description);
    {
        StoredEngine engine;
        clsSpeech& speech = engine.speech;
        QCOMPARE(speech.RecordingFormat(), qint16(35));
        QCOMPARE(speech.Rate(), qint16(8));
        QVERIFY(speech.SpeakPunctuation());
        QCOMPARE(speech.Pitch(), qint16(-3));
        QCOMPARE(speech.Voice()->GetDescription(0), QStringLiteral("English (America)"));
        if (!outputs.isEmpty())
            QCOMPARE(speech.Output()->GetDescription(0), outputs.last().Description);
        store("Rate", "changed meanwhile"); // the engine writes its own values at the end
    }
    QCOMPARE(stored("RecordingFormat"), QStringLiteral("35"));
    QCOMPARE(stored("Rate"), QStringLiteral("8"));
    QCOMPARE(stored("Flags"), QStringLiteral("65"));
    QCOMPARE(stored("Pitch"), QStringLiteral("-3"));
    QCOMPARE(stored("Voice"), QStringLiteral("English (America)"));

    // An unknown output stays unknown: the platform's own is kept and written.
    store("Output", "No such device");
    store("Rate", "-12"); // beyond the dialog's range, passed through and read back as it is
    {
        StoredEngine engine;
        clsSpeech& speech = engine.speech;
        QCOMPARE(speech.Rate(), qint16(-12));
    }
    QCOMPARE(stored("Rate"), QStringLiteral("-12"));
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    QCOMPARE(stored("Output"), device.isNull() ? QStringLiteral("No such device") : device.description());
}

void tst_speech::storedVoiceMustMatchCaseExactly()
{
    ScopedConfigHome home;
    qputenv("LANG", "C.UTF-8");
    store("Voice", "english (america)");
    {
        StoredEngine engine;
        clsSpeech& speech = engine.speech;
        QVERIFY(!speech.FindVoice(QStringLiteral("english (america)")).has_value());
        QVERIFY(speech.FindVoice(QStringLiteral("English (America)")).has_value());
        QCOMPARE(speech.Voice()->GetDescription(0), QStringLiteral("English (Great Britain)"));
    }
    QCOMPARE(stored("Voice"), QStringLiteral("English (Great Britain)"));
}

void tst_speech::localeChoosesTheFirstVoice()
{
    const QByteArray old = qgetenv("LANG");
    const struct
    {
        const char* sLang;
        const char* sVoice;
    } cases[] = {{"de_DE.UTF-8", "German"}, {"en_US.UTF-8", "English (America)"}, {"xx_YY", "English (Great Britain)"}};
    for (const auto& c : cases) {
        qputenv("LANG", c.sLang);
        ScopedConfigHome home;
        clsSpeech speech;
        QCOMPARE(speech.Voice()->GetDescription(0), QString::fromLatin1(c.sVoice));
    }
    qputenv("LANG", old);
}

void tst_speech::punctuationTogglesOnlyItsBit()
{
    ScopedConfigHome home;
    store("Flags", "3"); // bits the engine never sets itself
    {
        StoredEngine engine;
        clsSpeech& speech = engine.speech;
        QVERIFY(!speech.SpeakPunctuation());
        speech.setSpeakPunctuation(true);
        QVERIFY(speech.SpeakPunctuation());
    }
    QCOMPARE(stored("Flags"), QStringLiteral("67"));
    {
        StoredEngine engine;
        clsSpeech& speech = engine.speech;
        speech.setSpeakPunctuation(false);
    }
    QCOMPARE(stored("Flags"), QStringLiteral("3"));
}

void tst_speech::tokenLists()
{
    ScopedConfigHome home;
    clsSpeech speech;
    const SpObjectTokens voices = speech.Voices();
    QVERIFY(voices.size() > 100);
    QCOMPARE(voices, speech.Voices());
    QCOMPARE(*speech.FindVoice(voices.at(3).Description), voices.at(3));
    speech.setVoice(voices.at(3));
    QCOMPARE(*speech.Voice(), voices.at(3));
    QVERIFY(!speech.FindVoice(QString()).has_value());

    const QList<QAudioDevice> devices = QMediaDevices::audioOutputs();
    const SpObjectTokens outputs = speech.Outputs();
    QCOMPARE(outputs.size(), devices.size());
    for (qsizetype i = 0; i < outputs.size(); ++i)
        QCOMPARE(outputs.at(i).Description, devices.at(i).description());
    QVERIFY(!speech.FindOutput(QStringLiteral("No such device")).has_value());
}

void tst_speech::voiceOrder_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QStringList>("first"); // the voices that must lead, in order
    QTest::addColumn<QString>("language");  // how the leading voices' descriptions begin

    QTest::newRow("German") << QByteArray("de_DE.UTF-8") << QStringList{"German"} << QString("German");
    QTest::newRow("American English") << QByteArray("en_US.UTF-8")
                                      << QStringList{"English (America)", "English (America) - Flite kal (male)",
                                                     "English (America) - Flite kal16 (male)",
                                                     "English (America) - Flite rms (male)",
                                                     "English (America) - Flite slt (female)",
                                                     "English (America, New York City)"}
                                      << QString("English");
    // No language of its own: English leads, as English is the default voice then.
    QTest::newRow("C") << QByteArray("C.UTF-8") << QStringList{"English (America)"} << QString("English");
    QTest::newRow("unknown") << QByteArray("xx_YY") << QStringList{"English (America)"} << QString("English");
}

void tst_speech::voiceOrder()
{
    QFETCH(QByteArray, locale);
    QFETCH(QStringList, first);
    QFETCH(QString, language);
    const QByteArray old = qgetenv("LANG");
    qputenv("LANG", locale);
    ScopedConfigHome home;
    clsSpeech speech;
    const SpObjectTokens voices = speech.Voices();
    qputenv("LANG", old);
    QVERIFY(voices.size() > 100);
    for (qsizetype i = 0; i < first.size(); ++i)
        QCOMPARE(voices.at(i).Description, first.at(i));

    // The user's language, then the rest: each part in the order a person reads the descriptions.
    qsizetype lRest = 0;
    while (lRest < voices.size() && voices.at(lRest).Description.startsWith(language))
        ++lRest;
    QVERIFY(lRest >= first.size());
    QCollator collator;
    collator.setNumericMode(true);
    const auto sorted = [&](qsizetype from, qsizetype to) {
        for (qsizetype i = from + 1; i < to; ++i) {
            if (collator.compare(voices.at(i - 1).Description, voices.at(i).Description) > 0)
                return voices.at(i - 1).Description + QStringLiteral(" before ") + voices.at(i).Description;
        }
        return QString();
    };
    QCOMPARE(sorted(0, lRest), QString());
    QCOMPARE(sorted(lRest, voices.size()), QString());
    for (qsizetype i = lRest; i < voices.size(); ++i)
        QVERIFY2(!voices.at(i).Description.startsWith(language), qPrintable(voices.at(i).Description));

    // Both engines' voices are in the one list, each description once.
    QSet<QString> descriptions;
    for (const SpObjectToken& voice : voices)
        descriptions.insert(voice.Description);
    QCOMPARE(descriptions.size(), voices.size());
    for (const char* sFlite : {"slt (female)", "rms (male)", "awb (male)", "kal (male)", "kal16 (male)"})
        QVERIFY(std::any_of(voices.begin(), voices.end(), [&](const SpObjectToken& voice) {
            return voice.Description.endsWith(QLatin1String(" - Flite ") + QLatin1String(sFlite));
        }));

    // Finding and choosing follow the same list, across the engines.
    const qsizetype lAwb = voices.indexOf(*speech.FindVoice(QStringLiteral("English (Scotland) - Flite awb (male)")));
    QVERIFY(lAwb >= 0);
    for (qsizetype i : {qsizetype(0), lAwb, lRest, voices.size() - 1}) {
        QCOMPARE(*speech.FindVoice(voices.at(i).Description), voices.at(i));
        speech.setVoice(voices.at(i));
        QCOMPARE(*speech.Voice(), voices.at(i));
    }
}

QTEST_GUILESS_MAIN(tst_speech)
#include "tst_speech.moc"
