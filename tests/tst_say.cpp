// parlavox-say as a user runs it: the real program in a process of its own, without a display,
// its recordings read back from disk.

#include "DocumentSource.h"
#include "ImportFixtures.h"
#include "TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// A wave file without the tags that follow its audio (the LIST chunk taken off, the RIFF size set
// back): recordings of the same words under other names or numbers compare byte for byte.
QByteArray audioOf(QByteArray wave)
{
    // The offsets hold only for a plain header: 12 bytes of RIFF and WAVE, a 24-byte format chunk,
    // then "data" at 36 and its length at 40. Anything else, an empty array from a failed read
    // included, comes back unchanged, so a caller that needs a real recording has to check for
    // "RIFF" itself.
    if (wave.size() < 44 || !wave.startsWith("RIFF") || wave.mid(36, 4) != "data")
        return wave;
    // The length is read as 32 bits but kept in 64, so adding the header to a length near the 4 GB
    // limit cannot wrap round.
    const quint64 lData = qFromLittleEndian<quint32>(wave.constData() + 40);
    // RIFF chunks start on even offsets, so audio of odd length is followed by one pad byte. With
    // 1001 bytes of audio the end is 44 + 1001 + 1 = 1046.
    const quint64 lEnd = 44 + lData + (lData & 1);
    // Only a LIST chunk that directly follows the audio is cut. Because the end lies inside the
    // array, a file cut short of its declared length is left as it is.
    if (lEnd < quint64(wave.size()) && wave.mid(qsizetype(lEnd), 4) == "LIST") {
        wave.truncate(qsizetype(lEnd));
        // The RIFF size counts everything after its own first 8 bytes, so an end of 1046 gives
        // 1038. Left alone, it would still carry the length of the tags, and two equal recordings
        // would differ in bytes 4 to 7.
        qToLittleEndian<quint32>(quint32(lEnd - 8), wave.data() + 4);
    }
    return wave;
}

// formats() bounds the length of this sentence when spoken, between 1.5 and 6 seconds, so a much
// shorter or longer text here needs new bounds there.
const QString kSentence = QStringLiteral("The quick brown fox jumps over the lazy dog.");

// What one run of the program gave.
struct SayResult
{
    // It stays at -1 when the program could not be started or ran out of time. No test expects
    // that value, so such a run fails at its first check of the exit code.
    int iExit = -1;
    // It is set only for a run that ended within the time limit. One that was killed for taking
    // too long is told by iExit and sErr instead.
    bool bCrashed = false;
    QByteArray out;
    QString sErr;
};

// Everything a test folder holds, hidden files included, as sorted relative names.
QStringList listing(const QString& sFolder)
{
    // The walk goes down into folders and puts the folder's name before each name found there.
    // Because hidden entries count, comparing this list with the expected one also catches a work
    // file left behind under a dotted name.
    QStringList as;
    QDir dir(sFolder);
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                                                   QDir::Name)) {
        // A folder appears only through the files in it, so an empty one leaves no trace in the
        // list. A folder that does not exist gives an empty list too.
        if (info.isDir()) {
            for (const QString& sInner : listing(info.filePath()))
                as << info.fileName() + u'/' + sInner;
        } else {
            as << info.fileName();
        }
    }
    return as;
}

// Many sentences: a recording that takes a while.
QByteArray longText(int iSentences)
{
    // The number makes each sentence different, so a piece that is lost, repeated or swapped
    // changes the audio. Callers choose the size by need: 6 sentences for a small document, 3000
    // for one that is still being recorded when the test looks at it.
    QByteArray text;
    for (int i = 0; i < iSentences; ++i)
        text += "Sentence number " + QByteArray::number(i) + " goes on about the weather, the sea and the hills.\n";
    return text;
}

QList<ImportFixtures::ZipPart> docxParts(const QByteArray& paragraphs)
{
    // The paragraphs go into the document as raw XML, so the caller must pass them already escaped
    // and with the "w:" prefix that this namespace declares.
    const QByteArray ns = R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")";
    return {{QStringLiteral("[Content_Types].xml"), "<Types/>"},
            {QStringLiteral("word/document.xml"), "<w:document " + ns + "><w:body>" + paragraphs + "</w:body></w:document>"}};
}

// Whether the process, or a child of it, has a file in sFolder open: its recording is under way
// (the wave file it writes may have no name yet).
bool writingInto(qint64 pid, const QString& sFolder)
{
    // Links under /proc show resolved paths, so the folder has to be resolved as well or a
    // temporary folder behind a symbolic link would never match. The closing slash keeps "out"
    // from matching "out2". The folder must exist: the canonical path of a missing one is empty,
    // which leaves "/" as the prefix, and that fits nearly any open file.
    const QString sPrefix = QFileInfo(sFolder).canonicalFilePath() + u'/';
    QList<qint64> pids{pid};
    // This list holds the children started by the main thread, whose task number equals the
    // process number. If it cannot be opened, only the process itself is looked at.
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (children.open(QIODevice::ReadOnly))
        for (const QByteArray& child : children.readAll().split(' '))
            if (!child.trimmed().isEmpty())
                pids << child.trimmed().toLongLong();
    for (const qint64 one : std::as_const(pids)) {
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(one));
        // Each entry is a link to what the descriptor has open. Pipes and sockets point at no real
        // path, and Qt lists such links only with QDir::System. An unnamed file still shows its
        // folder at the start of the link's target, so comparing the prefix finds it before it has
        // a name.
        for (const QString& sFd : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System))
            if (QFile::symLinkTarget(fds.filePath(sFd)).startsWith(sPrefix))
                return true;
    }
    // A process that has already ended has no descriptors to list and gives false as well, so
    // callers that wait for true need a time limit of their own.
    return false;
}

} // namespace

// Each test arranges files in a temporary folder, runs the program there through run() and checks
// exit code, output and files. Qt Test calls a "_data" slot first and then the slot of the same
// name once for each row, with init() and cleanup() round every row. The exit codes expected are 0
// for success, 1 for an output that cannot be written, 2 for a refused command line, 3 for an
// unreadable input, 4 for a failed encoder and 130 for an interrupted run.
class tst_say : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void formats_data();
    void formats();
    void inputsGiveOneRecording_data();
    void inputsGiveOneRecording();
    void emptyTextGivesAnEmptyRecording_data();
    void emptyTextGivesAnEmptyRecording();
    void outputTargets();
    void voices_data();
    void voices();
    void voiceSettings_data();
    void voiceSettings();
    void mp3_data();
    void mp3();
    void encoderFailure_data();
    void encoderFailure();
    void parallelMatchesSerial_data();
    void parallelMatchesSerial();
    void print_data();
    void print();
    void helpAndVersion();
    void recordingLoadsNoSoundOrReaders();
    void progressAndQuiet();
    void inputErrors_data();
    void inputErrors();
    void unwritableTarget_data();
    void unwritableTarget();
    void interrupt_data();
    void interrupt();
    void settingsReadNeverWritten_data();
    void settingsReadNeverWritten();
    void lexicon_data();
    void lexicon();
    void lexiconProblems();
    void chapters_data();
    void chapters();
    void trackNumbers();

private:
    // It only joins names and creates nothing. Folders have to be made by write(), by reference()
    // or by the test itself.
    QString path(const QString& sName) const { return m_pDir->filePath(sName); }
    QString write(const QString& sName, const QByteArray& bytes) const;
    QProcessEnvironment environment() const;
    void prepare(QProcess& process, const QStringList& asArguments) const;
    SayResult run(const QStringList& asArguments, const QByteArray& input = QByteArray(),
                  const std::function<void(QProcess&)>& setUp = {}) const;
    // A recording made by a run of its own, for comparing bytes.
    QByteArray reference(const QStringList& asArguments, const QString& sName);
    void writeSettings(const QByteArray& ini) const;

    // Set by init() and dropped by cleanup(), so every helper that calls path() may be used only
    // between the two.
    std::unique_ptr<QTemporaryDir> m_pDir;
};

// A new tree for each row means that no recording, setting or lexicon of an earlier row can
// influence the next. "config" and "data" stand in for the user's own folders and "work" is the
// program's current folder. When a check here fails, Qt Test does not run the test function.
void tst_say::init()
{
    m_pDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_pDir->isValid());
    QVERIFY(QDir().mkpath(path(QStringLiteral("config"))));
    QVERIFY(QDir().mkpath(path(QStringLiteral("data"))));
    QVERIFY(QDir().mkpath(path(QStringLiteral("work"))));
}

void tst_say::cleanup()
{
    // Destroying the object deletes the folder with all that is in it, after a failed row too, so
    // whatever is needed to explain a failure has to be in the check's message.
    m_pDir.reset();
}

QString tst_say::write(const QString& sName, const QByteArray& bytes) const
{
    // Parent folders are made on the way, so a test can name "in/fox.txt" without preparing "in".
    // The full path is returned for use as an argument. A failure only warns, because QVERIFY
    // leaves with a plain return, which does not suit a function that has a result.
    const QString sPath = path(sName);
    QDir().mkpath(QFileInfo(sPath).absolutePath());
    if (!ImportFixtures::writeFile(sPath, bytes))
        qWarning("cannot write %s", qPrintable(sPath));
    return sPath;
}

QProcessEnvironment tst_say::environment() const
{
    // A terminal without a display: no X, no Wayland, no platform forced by the test runner.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // These two point the program at the temporary tree, so the settings and lexicon of whoever
    // runs the tests neither affect the results nor get touched. The rest of the environment is
    // passed on as it is.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
    return env;
}

void tst_say::prepare(QProcess& process, const QStringList& asArguments) const
{
    // PARLAVOX_SAY has to be defined by the build as a string literal with the program's path,
    // since QStringLiteral accepts nothing else.
    process.setProgram(QStringLiteral(PARLAVOX_SAY));
    process.setArguments(asArguments);
    process.setProcessEnvironment(environment());
    // Relative names in the arguments resolve against this folder, which
    // settingsReadNeverWritten() uses for names such as "rec.wav". print() checks that the folder
    // stays empty.
    process.setWorkingDirectory(path(QStringLiteral("work")));
}

SayResult tst_say::run(const QStringList& asArguments, const QByteArray& input,
                       const std::function<void(QProcess&)>& setUp) const
{
    QProcess process;
    prepare(process, asArguments);
    // This runs after prepare(), so it can override what was set there, and before start(), since
    // a child process modifier or a redirected output takes effect only when the process is
    // started.
    if (setUp)
        setUp(process);
    process.start();
    SayResult result;
    if (!process.waitForStarted(10000))
        return result;
    // Null and empty differ here: the default argument is null and writes nothing, while given
    // input goes to the program's standard input.
    if (!input.isNull())
        process.write(input);
    // The end of input must be signalled whether or not anything was written. Otherwise a program
    // that reads its text from standard input would wait for more until the time limit. Bytes
    // still queued are sent before the channel closes.
    process.closeWriteChannel();
    // While it waits, QProcess moves both output pipes into its own buffers, so a whole recording
    // on standard output cannot fill a pipe and stall the program. After three minutes the process
    // is killed and waited for, so that it is gone before the QProcess object is destroyed.
    if (!process.waitForFinished(180000)) {
        process.kill();
        process.waitForFinished();
        result.sErr = QStringLiteral("<timed out>");
        return result;
    }
    // The exit code means something only after a normal exit, so a test that cares about the
    // difference looks at bCrashed first, as unwritableTarget() does.
    result.bCrashed = process.exitStatus() != QProcess::NormalExit;
    result.iExit = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.sErr = QString::fromUtf8(process.readAllStandardError());
    return result;
}

QByteArray tst_say::reference(const QStringList& asArguments, const QString& sName)
{
    // References go into a folder of their own, so they never turn up in a listing of "out". Some
    // tests open the file again by this name to measure its length, so the name passed in matters.
    const QString sFile = path(QStringLiteral("reference/") + sName);
    QDir().mkpath(QFileInfo(sFile).absolutePath());
    // The run uses the same settings and data folders as the run under test. A stored setting or
    // lexicon therefore changes the reference too, and has to be written after it if the reference
    // is to be without it.
    const SayResult result = run(QStringList{QStringLiteral("-q"), QStringLiteral("-o"), sFile} + asArguments);
    // A failed run only warns and may return no bytes. A comparison of two empty arrays would
    // succeed, so tests also check for "RIFF", for a minimum size or for a difference from another
    // recording.
    if (result.iExit != 0)
        qWarning("reference run failed: %s", qPrintable(result.sErr));
    return audioOf(readBytes(sFile));
}

void tst_say::writeSettings(const QByteArray& ini) const
{
    // The path lies under the XDG_CONFIG_HOME that environment() sets. The whole file is replaced,
    // so all sections needed must come in one call.
    write(QStringLiteral("config/Parlavox/Parlavox.conf"), ini);
}

void tst_say::formats_data()
{
    // Each row pairs a number for -f with the rate, channels and sample type that the file must
    // then have, the last one in libsndfile's constants.
    QTest::addColumn<int>("iFormat");
    QTest::addColumn<int>("iRate");
    QTest::addColumn<int>("iChannels");
    QTest::addColumn<int>("iSubtype");
    QTest::newRow("4: 8 kHz 8 bit") << 4 << 8000 << 1 << int(SF_FORMAT_PCM_U8);
    QTest::newRow("6: 8 kHz 16 bit") << 6 << 8000 << 1 << int(SF_FORMAT_PCM_16);
    QTest::newRow("10: 11 kHz") << 10 << 11025 << 1 << int(SF_FORMAT_PCM_16);
    QTest::newRow("22: 22 kHz") << 22 << 22050 << 1 << int(SF_FORMAT_PCM_16);
    QTest::newRow("35: 44 kHz stereo") << 35 << 44100 << 2 << int(SF_FORMAT_PCM_16);
}

void tst_say::formats()
{
    QFETCH(int, iFormat);
    QFETCH(int, iRate);
    QFETCH(int, iChannels);
    QFETCH(int, iSubtype);
    const QString sText = write(QStringLiteral("in/fox.txt"), kSentence.toUtf8());
    const QString sOut = path(QStringLiteral("out/fox.wav"));
    QDir().mkpath(path(QStringLiteral("out")));
    const SayResult result = run({QStringLiteral("-f"), QString::number(iFormat), QStringLiteral("-o"), sOut, sText});
    QCOMPARE(result.iExit, 0);
    const WaveInfo wave = readWave(sOut);
    QVERIFY(wave.bOpened);
    QCOMPARE(wave.iMajor, int(SF_FORMAT_WAV));
    QCOMPARE(wave.iRate, iRate);
    QCOMPARE(wave.iChannels, iChannels);
    QCOMPARE(wave.iSubtype, iSubtype);
    // The bounds are loose because engines differ in pace, yet they catch a wrong rate in the
    // header. Three seconds made at 22050 Hz but labelled 8000 Hz would read as 3 * 22050 / 8000,
    // about 8.3 seconds, which is over the limit.
    QVERIFY2(wave.seconds() > 1.5 && wave.seconds() < 6, qPrintable(QString::number(wave.seconds())));
    // A file of the right length could still be silent, so some sample has to rise above 5 percent
    // of full scale.
    QVERIFY(wave.dPeak > 0.05);
    QVERIFY(wave.bChannelsEqual);
    QCOMPARE(listing(path(QStringLiteral("out"))), QStringList{QStringLiteral("fox.wav")});
}

void tst_say::inputsGiveOneRecording_data()
{
    QTest::addColumn<QString>("sHow");
    QTest::newRow("file") << "file";
    QTest::newRow("--text") << "text";
    QTest::newRow("standard input") << "stdin";
    QTest::newRow("standard output") << "stdout";
}

void tst_say::inputsGiveOneRecording()
{
    // The same words give the same bytes, however they come in and go out.
    QFETCH(QString, sHow);
    // The reference comes from a run with --text. The "--text" row thus shows that a second run
    // repeats the first byte for byte, and the other rows that their route changes nothing.
    const QByteArray expected = reference({QStringLiteral("--text"), kSentence}, QStringLiteral("fox.wav"));
    QVERIFY(expected.startsWith("RIFF"));
    const QString sText = write(QStringLiteral("fox.txt"), kSentence.toUtf8());
    const QString sOut = path(QStringLiteral("out.wav"));
    SayResult result;
    // The four ways differ only in arguments and input. With neither a file nor a text given, the
    // program reads standard input, and "-" as the target sends the recording to standard output.
    if (sHow == QLatin1String("file"))
        result = run({QStringLiteral("-o"), sOut, sText});
    else if (sHow == QLatin1String("text"))
        result = run({QStringLiteral("-o"), sOut, QStringLiteral("-t"), kSentence});
    else if (sHow == QLatin1String("stdin"))
        result = run({QStringLiteral("-o"), sOut}, kSentence.toUtf8());
    else
        result = run({QStringLiteral("-o"), QStringLiteral("-"), sText});
    QCOMPARE(result.iExit, 0);
    const QByteArray actual =
        sHow == QLatin1String("stdout") ? audioOf(result.out) : audioOf(readBytes(sOut));
    // The sizes are compared first because their difference is readable in a failure message. The
    // bytes are then checked as a plain truth value, which keeps a whole recording out of the log.
    QCOMPARE(actual.size(), expected.size());
    QVERIFY(actual == expected);
    if (sHow == QLatin1String("stdout"))
        QVERIFY(!QFile::exists(sOut));
}

void tst_say::emptyTextGivesAnEmptyRecording_data()
{
    QTest::addColumn<QString>("sHow");
    QTest::newRow("empty file") << "file";
    QTest::newRow("empty --text") << "text";
}

void tst_say::emptyTextGivesAnEmptyRecording()
{
    // Nothing to say is said at once: the recording used to wait for an end that never came.
    QFETCH(QString, sHow);
    const QString sOut = path(QStringLiteral("empty.wav"));
    // The null string still reaches the program as an empty argument after -t, so this asks for an
    // empty text, which is not the same as leaving the option out.
    const SayResult result = sHow == QLatin1String("file")
                                 ? run({QStringLiteral("-o"), sOut, write(QStringLiteral("empty.txt"), QByteArray())})
                                 : run({QStringLiteral("-o"), sOut, QStringLiteral("-t"), QString()});
    QCOMPARE(result.iExit, 0);
    const QByteArray wave = audioOf(readBytes(sOut));
    QVERIFY(wave.startsWith("RIFF"));
    // The header must be complete even without any audio. The limit that follows allows less than
    // 2 * 22050 / 20 = 2205 bytes, which is 50 milliseconds at 22050 Hz with two bytes a sample.
    QCOMPARE(wave.mid(36, 4), QByteArray("data"));
    // The engine may give a few milliseconds of silence; no more.
    QVERIFY2(wave.size() - 44 < 2 * 22050 / 20, qPrintable(QString::number(wave.size())));
}

void tst_say::outputTargets()
{
    const QString sOne = write(QStringLiteral("in/one.txt"), "One small document.");
    const QString sTwo = write(QStringLiteral("in/two.html"), "<html><body><p>Two small documents.</p></body></html>");

    // One input and an existing folder: the recording is named after the input.
    QVERIFY(QDir().mkpath(path(QStringLiteral("folder"))));
    SayResult result = run({QStringLiteral("-o"), path(QStringLiteral("folder")), sOne});
    QCOMPARE(result.iExit, 0);
    QCOMPARE(listing(path(QStringLiteral("folder"))), QStringList{QStringLiteral("one.wav")});
    QVERIFY(readWave(path(QStringLiteral("folder/one.wav"))).lFrames > 0);

    // Several inputs: a folder, made when missing, one recording each.
    result = run({QStringLiteral("-o"), path(QStringLiteral("made/here")), sOne, sTwo});
    QCOMPARE(result.iExit, 0);
    QCOMPARE(listing(path(QStringLiteral("made/here"))), (QStringList{QStringLiteral("one.wav"), QStringLiteral("two.wav")}));
    // A document gives the same audio alone and among others. Whole files may differ, since
    // several inputs are numbered in their tags, so the tags are taken off first.
    QCOMPARE(audioOf(readBytes(path(QStringLiteral("made/here/one.wav")))),
             audioOf(readBytes(path(QStringLiteral("folder/one.wav")))));
    QVERIFY(readWave(path(QStringLiteral("made/here/two.wav"))).lFrames > 0);

    // Several inputs and a file in the way: refused, nothing touched.
    const QString sFile = write(QStringLiteral("plain"), "keep");
    result = run({QStringLiteral("-o"), sFile, sOne, sTwo});
    // The refusal has to come before any recording is made, which is why the file in the way is
    // read back afterwards.
    QCOMPARE(result.iExit, 2);
    QVERIFY2(result.sErr.contains(QStringLiteral("no folder")), qPrintable(result.sErr));
    QCOMPARE(readBytes(sFile), QByteArray("keep"));

    // Standard output takes one document only.
    result = run({QStringLiteral("-o"), QStringLiteral("-"), sOne, sTwo});
    QCOMPARE(result.iExit, 2);
    QVERIFY(result.out.isEmpty());
}

void tst_say::voices_data()
{
    // A name may be given in full, in any letter case or as a part that fits one voice only.
    // "kal16" fits one, while "Flite" fits at least kal16 and slt and is refused instead of
    // picking one.
    QTest::addColumn<QString>("sVoice");
    QTest::addColumn<QString>("sSameAs"); // the full name it stands for; empty: an error
    QTest::addColumn<QString>("sError");
    QTest::newRow("full name") << "English (Great Britain)" << "English (Great Britain)" << "";
    QTest::newRow("other letter case") << "english (great britain)" << "English (Great Britain)" << "";
    QTest::newRow("part of one description") << "kal16" << "English (America) - Flite kal16 (male)" << "";
    QTest::newRow("Flite voice by full name")
        << "English (America) - Flite slt (female)" << "English (America) - Flite slt (female)" << "";
    QTest::newRow("part of several") << "Flite" << "" << "could be any of";
    QTest::newRow("unknown") << "Klingon Opera" << "" << "No voice is called \"Klingon Opera\"";
}

void tst_say::voices()
{
    QFETCH(QString, sVoice);
    QFETCH(QString, sSameAs);
    QFETCH(QString, sError);
    // The voices that the rows rely on are checked against the program's own list first, so a
    // machine without Flite fails here with a clear cause and not in a comparison of bytes.
    const SayResult list = run({QStringLiteral("--voices")});
    QCOMPARE(list.iExit, 0);
    const QStringList asVoices = QString::fromUtf8(list.out).split(u'\n', Qt::SkipEmptyParts);
    QVERIFY(asVoices.contains(QStringLiteral("English (Great Britain)")));
    QVERIFY(asVoices.contains(QStringLiteral("English (America) - Flite kal16 (male)")));

    const QString sOut = path(QStringLiteral("out/voice.wav"));
    QDir().mkpath(path(QStringLiteral("out")));
    const SayResult result = run({QStringLiteral("-v"), sVoice, QStringLiteral("-o"), sOut, QStringLiteral("-t"), kSentence});
    // Error rows leave sSameAs empty, so they must return before the comparison with a reference.
    if (!sError.isEmpty()) {
        QCOMPARE(result.iExit, 2);
        QVERIFY2(result.sErr.contains(sError), qPrintable(result.sErr));
        QVERIFY(listing(path(QStringLiteral("out"))).isEmpty());
        return;
    }
    QCOMPARE(result.iExit, 0);
    const QByteArray expected = reference({QStringLiteral("-v"), sSameAs, QStringLiteral("-t"), kSentence},
                                          QStringLiteral("voice.wav"));
    QVERIFY(audioOf(readBytes(sOut)) == expected);
    // And the voice really is another one than the default.
    const QByteArray other = reference({QStringLiteral("-v"), QStringLiteral("English (America)"), QStringLiteral("-t"), kSentence},
                                       QStringLiteral("default.wav"));
    // A program that ignored -v would give the default voice in both runs and pass the comparison
    // above. Only this difference shows that the option had an effect.
    QVERIFY(expected != other);
}

void tst_say::voiceSettings_data()
{
    QTest::addColumn<QStringList>("asOptions");
    // The two ratios bound the length against a recording of the same text without options. For
    // "fast", a plain recording of 4 seconds has to shrink to between 0.8 and 3 seconds.
    QTest::addColumn<double>("dLowRatio"); // the recording's length against the plain one
    QTest::addColumn<double>("dHighRatio");
    QTest::newRow("fast") << QStringList{QStringLiteral("-r"), QStringLiteral("8")} << 0.2 << 0.75;
    QTest::newRow("slow") << QStringList{QStringLiteral("--rate"), QStringLiteral("-8")} << 1.3 << 4.0;
    QTest::newRow("high pitch") << QStringList{QStringLiteral("-p"), QStringLiteral("20")} << 0.8 << 1.25;
    QTest::newRow("punctuation") << QStringList{QStringLiteral("--punctuation")} << 1.3 << 5.0;
}

void tst_say::voiceSettings()
{
    QFETCH(QStringList, asOptions);
    QFETCH(double, dLowRatio);
    QFETCH(double, dHighRatio);
    // The text has six marks in five words, so speaking the marks aloud adds much to the length.
    // The "punctuation" row needs that to reach its lower bound of 1.3.
    const QString sText = QStringLiteral("One, two; three: four (five).");
    const QByteArray plain = reference({QStringLiteral("-t"), sText}, QStringLiteral("plain.wav"));
    const QString sOut = path(QStringLiteral("set.wav"));
    const SayResult result = run(asOptions + QStringList{QStringLiteral("-o"), sOut, QStringLiteral("-t"), sText});
    QCOMPARE(result.iExit, 0);
    QVERIFY(audioOf(readBytes(sOut)) != plain);
    // The plain file is the one that reference() wrote above under this name, so that call must
    // come before this line.
    const double dRatio = readWave(sOut).seconds() / readWave(path(QStringLiteral("reference/plain.wav"))).seconds();
    QVERIFY2(dRatio >= dLowRatio && dRatio <= dHighRatio, qPrintable(QString::number(dRatio)));

    // Out of range: refused before anything is made.
    QFile::remove(sOut);
    QStringList asWrong = asOptions;
    // Options with a value have two entries, and the value is swapped for one out of range.
    // "--punctuation" stands alone and has no value to spoil, so it gets a rate that is no number
    // instead.
    if (asWrong.size() == 2)
        asWrong[1] = QStringLiteral("99");
    else
        asWrong << QStringLiteral("--rate") << QStringLiteral("fast");
    const SayResult wrong = run(asWrong + QStringList{QStringLiteral("-o"), sOut, QStringLiteral("-t"), sText});
    QCOMPARE(wrong.iExit, 2);
    QVERIFY(!QFile::exists(sOut));
}

void tst_say::mp3_data()
{
    QTest::addColumn<QStringList>("asOptions");
    QTest::addColumn<int>("iKbps"); // the bit rate the quality's lame options give
    // Stored quality unless given: 1, "-b32".
    QTest::newRow("stored quality") << QStringList{QStringLiteral("--mp3")} << 32;
    QTest::newRow("quality 0") << QStringList{QStringLiteral("--mp3"), QStringLiteral("0")} << 16;
    QTest::newRow("quality 2") << QStringList{QStringLiteral("--mp3"), QStringLiteral("2")} << 64;
}

void tst_say::mp3()
{
    QFETCH(QStringList, asOptions);
    QFETCH(int, iKbps);
    // Without the encoder each row is reported as skipped and not as failed. encoderFailure()
    // needs no such test because it names encoders of its own.
    if (!QFile::exists(QStringLiteral("/usr/bin/lame")))
        QSKIP("lame is not installed");
    const QString sText = write(QStringLiteral("in/fox.txt"), kSentence.toUtf8());
    QVERIFY(QDir().mkpath(path(QStringLiteral("out"))));
    // The quality before the file: "--mp3 0 fox.txt" takes 0 as the quality, not as a file.
    const SayResult result = run(asOptions + QStringList{QStringLiteral("-o"), path(QStringLiteral("out")), sText});
    QCOMPARE(result.iExit, 0);
    // The MP3 file alone: the wave file was only a step on the way.
    QCOMPARE(listing(path(QStringLiteral("out"))), QStringList{QStringLiteral("fox.mp3")});
    const QByteArray mp3 = readBytes(path(QStringLiteral("out/fox.mp3")));
    // An MP3 file starts with an ID3 tag or directly with a frame, whose first eleven bits are all
    // set. With the bytes 0xFF 0xFB, 0xFB & 0xE0 gives 0xE0 and passes. The casts matter because
    // char may be signed, and 0xFF would then compare as -1.
    QVERIFY(mp3.startsWith("ID3") || (mp3.size() > 2 && quint8(mp3[0]) == 0xFF && (quint8(mp3[1]) & 0xE0) == 0xE0));
    // Its size follows the bit rate over the recording's length.
    reference({sText}, QStringLiteral("fox.wav"));
    const double dSeconds = readWave(path(QStringLiteral("reference/fox.wav"))).seconds();
    // Kilobits per second times 1000, divided by 8, gives bytes per second: 3 seconds at 32 kbps
    // come to 12000 bytes.
    const double dExpected = dSeconds * iKbps * 1000 / 8;
    // The range is wide enough for tags and padding but still tells neighbouring qualities apart.
    // For 3 seconds at 16 kbps 6000 bytes are expected and up to 11600 accepted, so a file made at
    // 32 kbps with its 12000 bytes would fail.
    QVERIFY2(mp3.size() > dExpected * 0.6 && mp3.size() < dExpected * 1.6 + 2000,
             qPrintable(QStringLiteral("%1 bytes for %2 s at %3 kbps").arg(mp3.size()).arg(dSeconds).arg(iKbps)));
}

void tst_say::encoderFailure_data()
{
    QTest::addColumn<QString>("sEncoder");
    QTest::addColumn<QString>("sError");
    // The rows cover two different failures: an encoder that is not there, and one that starts but
    // ends at once with a failing exit code.
    QTest::newRow("missing") << "/nonexistent/lame" << "Unable to locate MP3 encoder /nonexistent/lame";
    QTest::newRow("failing") << "/bin/false" << "Error encoding";
}

void tst_say::encoderFailure()
{
    QFETCH(QString, sEncoder);
    QFETCH(QString, sError);
    writeSettings("[Encoder]\nFileName=" + sEncoder.toUtf8() + "\n");
    const QString sText = write(QStringLiteral("in/fox.txt"), kSentence.toUtf8());
    // The target already exists before the run, so the test can tell a result that is put in place
    // only on success from one that overwrites the old file early.
    const QString sEarlier = write(QStringLiteral("out/fox.mp3"), "an earlier MP3");
    const SayResult result = run({QStringLiteral("--mp3"), QStringLiteral("-o"), sEarlier, sText});
    QCOMPARE(result.iExit, 4);
    QVERIFY2(result.sErr.contains(sError), qPrintable(result.sErr));
    // Nothing new, nothing half-made, the earlier file as it was.
    QCOMPARE(listing(path(QStringLiteral("out"))), QStringList{QStringLiteral("fox.mp3")});
    QCOMPARE(readBytes(sEarlier), QByteArray("an earlier MP3"));

    // Several documents: every one reports the failure, and none is left half-made.
    const QString sOther = write(QStringLiteral("in/other.txt"), "Another one.");
    const SayResult several = run({QStringLiteral("--mp3"), QStringLiteral("-j"), QStringLiteral("2"),
                                   QStringLiteral("-o"), path(QStringLiteral("out")), sText, sOther});
    QCOMPARE(several.iExit, 4);
    QVERIFY2(several.sErr.contains(sError), qPrintable(several.sErr));
    // The second run would have made "other.mp3". Neither that nor a wave file from the step
    // before encoding may remain, so the folder still lists just the earlier file.
    QCOMPARE(listing(path(QStringLiteral("out"))), QStringList{QStringLiteral("fox.mp3")});
    QCOMPARE(readBytes(sEarlier), QByteArray("an earlier MP3"));
}

void tst_say::parallelMatchesSerial_data()
{
    // espeak-ng's documents are recorded from the run's own process, one worker each; Flite's
    // each in a run of its own.
    QTest::addColumn<QString>("sVoice");
    QTest::newRow("espeak-ng") << "Great Britain";
    QTest::newRow("Flite") << "Flite slt";
}

void tst_say::parallelMatchesSerial()
{
    QFETCH(QString, sVoice);
    // Documents of different kinds and sizes, recorded two at a time and each on its own.
    QStringList asInputs;
    // The first document is the longest, so with two jobs the shorter ones can finish while it is
    // still being spoken. A result that depended on the order of finishing would show up in the
    // comparison below.
    asInputs << write(QStringLiteral("in/a.txt"), longText(6));
    asInputs << write(QStringLiteral("in/b.txt"), kSentence.toUtf8());
    asInputs << write(QStringLiteral("in/c.html"), "<html><body><h1>Title</h1><p>Some words, and more.</p></body></html>");
    asInputs << write(QStringLiteral("in/d.txt"), "Short.");
    const QStringList asOptions{QStringLiteral("-f"), QStringLiteral("10"), QStringLiteral("-v"), sVoice};
    const SayResult result = run(asOptions + QStringList{QStringLiteral("-j"), QStringLiteral("2"), QStringLiteral("-o"),
                                                         path(QStringLiteral("parallel"))} + asInputs);
    QCOMPARE(result.iExit, 0);
    QCOMPARE(listing(path(QStringLiteral("parallel"))),
             (QStringList{QStringLiteral("a.wav"), QStringLiteral("b.wav"), QStringLiteral("c.wav"), QStringLiteral("d.wav")}));
    for (const QString& sInput : std::as_const(asInputs)) {
        const QString sName = QFileInfo(sInput).completeBaseName() + QStringLiteral(".wav");
        // Each document is recorded again by itself with the same format and voice but without -j,
        // so parallel work and the company of other documents are the only differences.
        const QByteArray serial = reference(asOptions + QStringList{sInput}, sName);
        // Two files that could not be read would compare as equal. The minimum size rules that
        // out.
        QVERIFY(serial.size() > 1000);
        QVERIFY2(audioOf(readBytes(path(QStringLiteral("parallel/") + sName))) == serial, qPrintable(sName));
        // Only the tags set them apart: several inputs are numbered.
        QVERIFY(readBytes(path(QStringLiteral("parallel/") + sName)).contains("ITRK"));
    }
}

void tst_say::print_data()
{
    QTest::addColumn<QString>("sName");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("asExpected"); // lines that must be in the output
    QTest::newRow("UTF-8 text") << "a.txt" << QByteArray("Crème brûlée\r\nfür Zoë — ok\n")
                                << QStringList{QStringLiteral("Crème brûlée\nfür Zoë — ok\n")};
    // These bytes are not valid UTF-8, so the text has to be recognised as Windows-1252. The
    // quotes settle which 8-bit encoding was used, since 0x93 and 0x94 are control characters in
    // Latin-1. The input has no line end, yet the output is expected to have one.
    QTest::newRow("Windows-1252 text") << "b.txt" << QByteArray("caf\xe9 na\xefve \x93quoted\x94")
                                       << QStringList{QStringLiteral("café naïve “quoted”\n")};
    // The two bytes 0xFF 0xFE mark little-endian UTF-16. The five letters follow as 10 bytes taken
    // straight from memory, so mark and text agree only on a little-endian machine.
    QTest::newRow("UTF-16 text") << "c.txt"
                                 << QByteArray("\xff\xfe") + QByteArray(reinterpret_cast<const char*>(u"Grüße"), 10)
                                 << QStringList{QStringLiteral("Grüße\n")};
    QTest::newRow("HTML") << "d.html"
                          << QByteArray("<html><head><title>T</title><style>p{}</style></head><body>"
                                        "<h1>Über uns</h1><p>Caf&eacute; &amp; cr&egrave;me.</p></body></html>")
                          << QStringList{QStringLiteral("Über uns"), QStringLiteral("Café & crème.")};
    // The bytes "docx" are a marker, not a document: print() sees them and builds the zip archive
    // itself.
    QTest::newRow("DOCX") << "e.docx"
                          << QByteArray("docx")
                          << QStringList{QStringLiteral("Erste Zeile"), QStringLiteral("Straße à la carte")};
    // Read through the reader module, which the run loads only for such a document.
    QTest::newRow("PDF") << "f.pdf" << ImportFixtures::onePagePdf("Read from a page") << QStringList{QStringLiteral("Read from a page")};
}

void tst_say::print()
{
    QFETCH(QString, sName);
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, asExpected);
    QString sFile = path(QStringLiteral("in/") + sName);
    QDir().mkpath(path(QStringLiteral("in")));
    if (bytes == "docx") {
        QVERIFY(ImportFixtures::writeZip(
            sFile, docxParts("<w:p><w:r><w:t>Erste Zeile</w:t></w:r></w:p>"
                             "<w:p><w:r><w:t>Straße à la carte</w:t></w:r></w:p>")));
    } else {
        write(QStringLiteral("in/") + sName, bytes);
    }
    const SayResult result = run({QStringLiteral("--print"), sFile});
    QCOMPARE(result.iExit, 0);
    QVERIFY2(result.sErr.isEmpty(), qPrintable(result.sErr));
    const QString sOut = QString::fromUtf8(result.out);
    // Invalid bytes would have become replacement characters when decoded, and encoding those
    // again gives other bytes than the program wrote.
    QCOMPARE(sOut.toUtf8(), result.out); // valid UTF-8
    for (const QString& sLine : std::as_const(asExpected))
        QVERIFY2(sOut.contains(sLine), qPrintable(sOut));
    // As the document window shows it: its one reader, line ends as one "\n".
    const DocumentSource::Result source = DocumentSource::read(sFile);
    QVERIFY(source.ok());
    QString sShown = source.sText;
    // The reader may keep Windows line ends in its text while the program prints plain ones, so
    // they are evened out before the comparison. Blank space at both ends is ignored there,
    // because the program adds a final line end.
    sShown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QVERIFY(!sOut.contains(u'\r'));
    QCOMPARE(sOut.trimmed(), sShown.trimmed());
    // Printing makes no recording and plays nothing.
    QCOMPARE(listing(path(QStringLiteral("work"))), QStringList());
}

void tst_say::helpAndVersion()
{
    // Without a display (the runs here have none), and with nothing else asked.
    const SayResult help = run({QStringLiteral("--help")});
    QCOMPARE(help.iExit, 0);
    QVERIFY2(help.out.contains("--jobs") && help.out.contains("--output"), help.out.constData());
    const SayResult version = run({QStringLiteral("--version")});
    QCOMPARE(version.iExit, 0);
    // The output must be this one line and nothing else, for example "parlavox-say 1.2.3" with its
    // line end.
    QVERIFY2(QRegularExpression(QStringLiteral("^parlavox-say \\d+\\.\\d+\\.\\d+\\n$"))
                 .match(QString::fromUtf8(version.out))
                 .hasMatch(),
             version.out.constData());
}

void tst_say::recordingLoadsNoSoundOrReaders()
{
    // Several documents at once, recorded from one process: the libraries for playing sound and
    // for reading PDF, EPUB and the like stay out of it, and so does a process per document.
    QStringList asInputs;
    // The documents are long so that both are still being recorded while the process is examined.
    for (int i = 0; i < 2; ++i)
        asInputs << write(QStringLiteral("in/book%1.txt").arg(i), longText(3000));
    QProcess process;
    // run() returns only after the program has ended, so this test starts the process itself and
    // looks at it while it is alive.
    prepare(process, QStringList{QStringLiteral("-j"), QStringLiteral("2"), QStringLiteral("-o"), path(QStringLiteral("out"))} +
                         asInputs);
    process.start();
    QVERIFY(process.waitForStarted());
    const qint64 pid = process.processId();
    QElapsedTimer timer;
    timer.start();
    // The folder is made here without waiting for the program, because writingInto() gives a
    // meaningful answer only for a folder that exists.
    QDir().mkpath(path(QStringLiteral("out")));
    // It looks every 20 milliseconds for at most 10 seconds. The check that follows repeats the
    // question, so running out of time counts as a failure.
    while (!writingInto(pid, path(QStringLiteral("out"))) && timer.elapsed() < 10000)
        QTest::qWait(20);
    QVERIFY(writingInto(pid, path(QStringLiteral("out"))));
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    // The map lists the libraries loaded at this moment. Taken during a recording, it also shows
    // those loaded on demand after the start.
    const QByteArray mapped = maps.readAll();
    for (const char* pLibrary : {"libQt6Multimedia", "libQt6Gui", "libpoppler", "libzip", "libxml2", "parlavox-sound",
                                 "parlavox-documents"})
        QVERIFY2(!mapped.contains(pLibrary), pLibrary);
    // A child run would be started from the main thread.
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    QVERIFY(children.open(QIODevice::ReadOnly));
    for (const QByteArray& child : children.readAll().split(' ')) {
        // The kernel keeps at most 15 characters of a process name here, and "parlavox-say" with
        // its 12 fits. A child that has ended in the meantime cannot be opened and is passed over,
        // while helper programs of another name are allowed.
        QFile comm(QStringLiteral("/proc/%1/comm").arg(QString::fromLatin1(child.trimmed())));
        if (!child.trimmed().isEmpty() && comm.open(QIODevice::ReadOnly))
            QVERIFY2(!comm.readAll().startsWith("parlavox-say"), child.constData());
    }
    ::kill(pid_t(pid), SIGINT);
    QVERIFY(process.waitForFinished(20000));
    // By the shell's convention an interrupted program ends with 128 plus the signal's number, and
    // SIGINT is 2.
    QCOMPARE(process.exitCode(), 130);
}

void tst_say::progressAndQuiet()
{
    const QString sOne = write(QStringLiteral("in/one.txt"), "One.");
    const QString sTwo = write(QStringLiteral("in/two.txt"), "Two.");
    // Not a terminal: one line per document.
    SayResult result = run({QStringLiteral("-o"), path(QStringLiteral("out")), sOne, sTwo});
    QCOMPARE(result.iExit, 0);
    QVERIFY2(result.sErr.contains(QStringLiteral("Recorded ") + sOne), qPrintable(result.sErr));
    QVERIFY2(result.sErr.contains(QStringLiteral("Recorded ") + sTwo), qPrintable(result.sErr));
    // Two line ends for two documents: any further message, such as a warning or a running
    // percentage, would fail here.
    QCOMPARE(result.sErr.count(u'\n'), 2);
    QVERIFY(result.out.isEmpty());

    result = run({QStringLiteral("-q"), QStringLiteral("-o"), path(QStringLiteral("quiet")), sOne, sTwo});
    QCOMPARE(result.iExit, 0);
    QVERIFY2(result.sErr.isEmpty(), qPrintable(result.sErr));
    QVERIFY(result.out.isEmpty());
    QCOMPARE(listing(path(QStringLiteral("quiet"))), (QStringList{QStringLiteral("one.wav"), QStringLiteral("two.wav")}));

    // Speaking aloud into the sound server, quietly.
    result = run({QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("Hello.")});
    // With no output named the text is spoken, so this run needs a working sound output on the
    // test machine.
    QCOMPARE(result.iExit, 0);
    QVERIFY2(result.sErr.isEmpty(), qPrintable(result.sErr));
}

void tst_say::inputErrors_data()
{
    QTest::addColumn<QStringList>("asInputs"); // names under in/; "missing" ones are not made
    QTest::addColumn<QString>("sError");
    QTest::addColumn<QStringList>("asMade");   // recordings that must exist afterwards
    QTest::newRow("missing file") << QStringList{QStringLiteral("missing.txt")} << "missing.txt" << QStringList();
    // One bad input does not stop the others: the good document is still recorded, yet the exit
    // code reports the failure.
    QTest::newRow("missing among others")
        << QStringList{QStringLiteral("good.txt"), QStringLiteral("missing.txt")} << "missing.txt"
        << QStringList{QStringLiteral("good.wav")};
    QTest::newRow("binary file") << QStringList{QStringLiteral("binary.txt")} << "binary.txt" << QStringList();
    QTest::newRow("damaged DOCX") << QStringList{QStringLiteral("broken.docx")} << "broken.docx" << QStringList();
}

void tst_say::inputErrors()
{
    QFETCH(QStringList, asInputs);
    QFETCH(QString, sError);
    QFETCH(QStringList, asMade);
    write(QStringLiteral("in/good.txt"), "Good.");
    // The length is given because the bytes contain zeros, at which a plain conversion would stop.
    // It counts 14 written bytes and the literal's own closing zero. The literal is split after
    // \x7f because the "E" of "ELF" is a hex digit and would be taken into the escape.
    write(QStringLiteral("in/binary.txt"), QByteArray("\x7f" "ELF\0\0\0\0\x01\x02\x03\0\0\0", 15));
    // The text starts with the signature of a zip archive and has nothing valid after it, so a
    // look at the first four bytes is not enough to find the damage.
    write(QStringLiteral("in/broken.docx"), "PK\x03\x04 not really a zip");
    QStringList asFiles;
    for (const QString& sInput : std::as_const(asInputs))
        asFiles << path(QStringLiteral("in/") + sInput);
    // A single input gets a file name as its target, while several need a folder. The folder "out"
    // exists in both cases, so the only thing wrong in these runs is the input.
    const QString sOut = asFiles.size() == 1 ? path(QStringLiteral("out/one.wav")) : path(QStringLiteral("out"));
    QDir().mkpath(path(QStringLiteral("out")));
    const SayResult result = run(QStringList{QStringLiteral("-o"), sOut} + asFiles);
    QCOMPARE(result.iExit, 3);
    QVERIFY2(result.sErr.contains(sError), qPrintable(result.sErr));
    QCOMPARE(listing(path(QStringLiteral("out"))), asMade);
    // --print says the same.
    const SayResult print = run(QStringList{QStringLiteral("--print")} + asFiles);
    QCOMPARE(print.iExit, 3);
    QVERIFY2(print.sErr.contains(sError), qPrintable(print.sErr));
}

void tst_say::unwritableTarget_data()
{
    QTest::addColumn<QString>("sCase");
    QTest::addColumn<QString>("sNamed"); // in the message
    // A missing folder is not made for a single target file, unlike the output folder for several
    // inputs in outputTargets().
    QTest::newRow("folder that is gone") << "gone" << "gone/long.wav";
    QTest::newRow("folder that is a file") << "file" << "long.wav/long.wav";
    // The closing quote is part of what is looked for, so the message has to name exactly this
    // path. A longer name that merely begins with it would not match.
    QTest::newRow("full disk") << "full" << "out/long.wav\"";
    QTest::newRow("full disk, with MP3") << "full-mp3" << "out/long.mp3\"";
    QTest::newRow("full disk, two at once") << "full-parallel" << "out/long.wav\"";
    // A book is spoken in pieces at once: the file fills while later pieces wait their turn.
    QTest::newRow("full disk, in pieces") << "full-pieces" << "out/long.wav\"";
    QTest::newRow("standard output full") << "stdout" << "standard output";
}

void tst_say::unwritableTarget()
{
    QFETCH(QString, sCase);
    // The length decides how the text is handled: 1200 sentences are enough to be spoken in
    // pieces, while 40 already exceed the size limit set below.
    const QString sText = write(QStringLiteral("in/long.txt"), longText(sCase == QLatin1String("full-pieces") ? 1200 : 40));
    const QString sOther = write(QStringLiteral("in/other.txt"), longText(30));
    const QString sEarlier = write(QStringLiteral("out/long.wav"), "an earlier recording");
    QStringList asArguments;
    std::function<void(QProcess&)> setUp;
    // A disk that fills after 200 KB: the process may write no more (EFBIG as ENOSPC would be).
    const auto fullDisk = [](QProcess& process) {
        // This code runs in the child between fork and exec, where only calls safe in a signal
        // handler are allowed. Both the ignored signal and the limit outlast the exec. Without
        // ignoring SIGXFSZ, the first write past the limit would kill the program where it should
        // see a failing write.
        process.setChildProcessModifier([] {
            ::signal(SIGXFSZ, SIG_IGN);
            // The limit of 204800 bytes counts for each file by itself and is passed on to child
            // processes. At 22050 Hz with 16-bit mono samples it is reached after about 4.6
            // seconds of audio.
            const rlimit limit{200 * 1024, 200 * 1024};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
    };
    if (sCase == QLatin1String("gone")) {
        asArguments = {QStringLiteral("-o"), path(QStringLiteral("gone/long.wav")), sText};
    } else if (sCase == QLatin1String("file")) {
        // An existing file is used as if it were a folder, so the path can neither be opened nor
        // created.
        asArguments = {QStringLiteral("-o"), sEarlier + QStringLiteral("/long.wav"), sText};
    } else if (sCase == QLatin1String("full") || sCase == QLatin1String("full-pieces")) {
        asArguments = {QStringLiteral("-o"), sEarlier, sText};
        setUp = fullDisk;
    } else if (sCase == QLatin1String("full-mp3")) {
        if (!QFile::exists(QStringLiteral("/usr/bin/lame")))
            QSKIP("lame is not installed");
        // It must be written before the listing is taken further down, as it is one of the files
        // that have to be there after the run.
        write(QStringLiteral("out/long.mp3"), "an earlier MP3");
        asArguments = {QStringLiteral("--mp3"), QStringLiteral("3"), QStringLiteral("-o"), path(QStringLiteral("out/long.mp3")), sText};
        setUp = fullDisk;
    } else if (sCase == QLatin1String("full-parallel")) {
        asArguments = {QStringLiteral("-j"), QStringLiteral("2"), QStringLiteral("-o"), path(QStringLiteral("out")), sText, sOther};
        setUp = fullDisk;
    } else {
        asArguments = {QStringLiteral("-o"), QStringLiteral("-"), sText};
        // Every write to /dev/full fails with "no space left". The redirection also means that
        // nothing arrives in the result's output, so this case is judged by exit code and message.
        setUp = [](QProcess& process) { process.setStandardOutputFile(QStringLiteral("/dev/full")); };
    }
    // This is taken after every case has placed its files and just before the run, so any
    // difference afterwards comes from the program.
    const QStringList asExpected = listing(path(QStringLiteral("out")));
    const SayResult result = run(asArguments, QByteArray(), setUp);
    QVERIFY2(!result.bCrashed, qPrintable(result.sErr));
    QCOMPARE(result.iExit, 1);
    // The message names what the user asked for, not a file on the way to it.
    QFETCH(QString, sNamed);
    QVERIFY2(result.sErr.contains(QStringLiteral("parlavox-say: ")) && result.sErr.contains(sNamed), qPrintable(result.sErr));
    // Names with this prefix belong to work files. The user never asked for them, so they must not
    // appear in an error.
    QVERIFY2(!result.sErr.contains(QStringLiteral(".parlavox-say-")), qPrintable(result.sErr));
    QVERIFY2(!result.sErr.contains(QStringLiteral("Recorded")), qPrintable(result.sErr));
    // No partial file, and what was there is as it was.
    QCOMPARE(listing(path(QStringLiteral("out"))), asExpected);
    QCOMPARE(readBytes(sEarlier), QByteArray("an earlier recording"));
}

void tst_say::interrupt_data()
{
    // The word "stdout" in a row is no option of the program. It tells interrupt() to use standard
    // output as the target and is removed before the run.
    QTest::addColumn<QStringList>("asOptions");
    QTest::addColumn<int>("iInputs");
    QTest::addColumn<bool>("bGroup");   // Ctrl+C in a terminal: every process of the run gets it
    QTest::addColumn<int>("iSignal");
    QTest::newRow("one document") << QStringList() << 1 << false << int(SIGINT);
    QTest::newRow("one document, Ctrl+C") << QStringList() << 1 << true << int(SIGINT);
    QTest::newRow("one document, SIGTERM") << QStringList() << 1 << false << int(SIGTERM);
    QTest::newRow("standard output") << QStringList{QStringLiteral("stdout")} << 1 << true << int(SIGINT);
    QTest::newRow("MP3") << QStringList{QStringLiteral("--mp3")} << 1 << true << int(SIGINT);
    QTest::newRow("two at once") << QStringList{QStringLiteral("-j"), QStringLiteral("2")} << 2 << false << int(SIGINT);
    QTest::newRow("two at once, Ctrl+C") << QStringList{QStringLiteral("-j"), QStringLiteral("2")} << 2 << true << int(SIGINT);
}

void tst_say::interrupt()
{
    QFETCH(QStringList, asOptions);
    QFETCH(int, iInputs);
    QFETCH(bool, bGroup);
    QFETCH(int, iSignal);
    const bool bMp3 = asOptions.contains(QStringLiteral("--mp3"));
    if (bMp3 && !QFile::exists(QStringLiteral("/usr/bin/lame")))
        QSKIP("lame is not installed");
    const bool bStdout = asOptions.removeAll(QStringLiteral("stdout")) > 0;
    QStringList asInputs;
    for (int i = 0; i < iInputs; ++i) {
        const QString sName = QStringLiteral("book%1").arg(i);
        asInputs << write(QStringLiteral("in/%1.txt").arg(sName), longText(3000));
        // Files it was to replace.
        write(QStringLiteral("out/%1.%2").arg(sName, bMp3 ? QStringLiteral("mp3") : QStringLiteral("wav")),
              "earlier " + sName.toUtf8());
    }
    // The earlier files are both the targets and the proof: after the interrupt the folder must
    // hold the same names with the same contents.
    const QStringList asBefore = listing(path(QStringLiteral("out")));
    // A single document gets the one file already in "out" as its target, such as "out/book0.wav",
    // and two get the folder.
    const QString sTarget = bStdout ? QStringLiteral("-")
                            : iInputs == 1 ? path(QStringLiteral("out/") + QFileInfo(asBefore.first()).fileName())
                                           : path(QStringLiteral("out"));

    QProcess process;
    prepare(process, asOptions + QStringList{QStringLiteral("-o"), sTarget} + asInputs);
    // The child becomes the leader of a new process group whose number is its own process number.
    // Without that it would share the group of the test runner, and a signal to the whole group
    // would end the tests as well.
    if (bGroup)
        process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.start();
    QVERIFY(process.waitForStarted());
    const qint64 pid = process.processId();
    // Interrupt once the recording is under way: a file in the folder is open (or, for standard
    // output, whose work file is among the temporary files, a moment has passed).
    QElapsedTimer timer;
    timer.start();
    if (bStdout) {
        // The work file for standard output lies outside "out", so there is nothing to watch for
        // and a fixed wait has to do.
        QTest::qWait(2500);
    } else {
        while (!writingInto(pid, path(QStringLiteral("out"))) && timer.elapsed() < 10000)
            QTest::qWait(20);
        QVERIFY(writingInto(pid, path(QStringLiteral("out"))));
        // The file was only just opened. Half a second more lets audio get into it, so the
        // interrupt meets a partly written recording.
        QTest::qWait(500);
    }
    // A run that has already ended would make the rest meaningless, so its exit code and messages
    // are shown here in place of a puzzling failure later.
    QVERIFY2(process.state() == QProcess::Running,
             qPrintable(QStringLiteral("ended early with %1: %2").arg(process.exitCode()).arg(QString::fromUtf8(process.readAllStandardError()))));
    // A negative number addresses the whole process group, which is how a terminal delivers
    // Ctrl+C. Otherwise only the main process gets the signal and has to stop its own children.
    QCOMPARE(::kill(bGroup ? pid_t(-pid) : pid_t(pid), iSignal), 0);
    QVERIFY(process.waitForFinished(20000));
    // A normal exit means that the program caught the signal and ended by itself, which gives it
    // the chance to clean up. The exit code is 130 for SIGTERM too.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 130);
    // The recording reaches standard output only once it is complete, so an interrupted run must
    // have sent nothing at all.
    if (bStdout)
        QVERIFY(process.readAllStandardOutput().isEmpty());
    // No child left behind to finish its file later.
    QTest::qWait(500);
    // A child that went on after the main process ended would by now have replaced a file or left
    // a new one. Hidden names are listed as well, so leftover work files count.
    QCOMPARE(listing(path(QStringLiteral("out"))), asBefore);
    for (const QString& sName : asBefore)
        QCOMPARE(readBytes(path(QStringLiteral("out/") + sName)), "earlier " + QFileInfo(sName).completeBaseName().toUtf8());
}

void tst_say::settingsReadNeverWritten_data()
{
    // File names are relative here and resolve in the "work" folder, where the test puts a.txt and
    // b.txt.
    QTest::addColumn<QStringList>("asArguments");
    QTest::addColumn<int>("iRate"); // of the recording made; 0 for none
    QTest::newRow("recording") << QStringList{QStringLiteral("-o"), QStringLiteral("rec.wav"), QStringLiteral("-t"), QStringLiteral("Hello.")}
                               << 11025;
    // The stored format is 10, which gives 11025 Hz. The option -f 6 has to win over it, hence the
    // 8000.
    QTest::newRow("options over the stored ones")
        << QStringList{QStringLiteral("-f"), QStringLiteral("6"), QStringLiteral("-r"), QStringLiteral("0"), QStringLiteral("-o"),
                       QStringLiteral("rec.wav"), QStringLiteral("-t"), QStringLiteral("Hello.")}
        << 8000;
    QTest::newRow("two at once") << QStringList{QStringLiteral("-j"), QStringLiteral("2"), QStringLiteral("-o"), QStringLiteral("folder"),
                                                QStringLiteral("a.txt"), QStringLiteral("b.txt")}
                                 << 11025;
    QTest::newRow("MP3") << QStringList{QStringLiteral("--mp3"), QStringLiteral("0"), QStringLiteral("-o"), QStringLiteral("rec.mp3"),
                                        QStringLiteral("-t"), QStringLiteral("Hello.")}
                         << 0;
    QTest::newRow("speaking aloud") << QStringList{QStringLiteral("-t"), QStringLiteral("Hello.")} << 0;
    QTest::newRow("voices") << QStringList{QStringLiteral("--voices")} << 0;
    QTest::newRow("print") << QStringList{QStringLiteral("--print"), QStringLiteral("a.txt")} << 0;
    QTest::newRow("unknown voice") << QStringList{QStringLiteral("-v"), QStringLiteral("nobody"), QStringLiteral("-o"),
                                                  QStringLiteral("rec.wav"), QStringLiteral("a.txt")}
                                   << 0;
}

void tst_say::settingsReadNeverWritten()
{
    QFETCH(QStringList, asArguments);
    QFETCH(int, iRate);
    // As a person may have left it: comments, keys of other sections, a value it does not know.
    const QByteArray ini = "; kept by hand\n[Voice]\nVoice=English (Great Britain)\nRecordingFormat=10\nRate=3\n"
                           "Unknown=yes\n\n[Settings]\nZoom=4\n\n[Encoder]\nQuality=2\n";
    writeSettings(ini);
    const QString sSettings = path(QStringLiteral("config/Parlavox/Parlavox.conf"));
    // With the time set three days back, any write shows in the date, even one that puts back the
    // same bytes and that a comparison of contents would miss.
    const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-3);
    {
        QFile file(sSettings);
        // The file has to be open for its time to be set, and ReadWrite opens it without emptying
        // it. The block closes it again before the program runs.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(old, QFileDevice::FileModificationTime));
    }
    write(QStringLiteral("work/a.txt"), "First.");
    write(QStringLiteral("work/b.txt"), "Second.");
    // The program's own folder: the sound system's client library may keep a cookie beside it.
    const QStringList asConfigBefore = listing(path(QStringLiteral("config/Parlavox")));

    const SayResult result = run(asArguments);
    // The row with the unknown voice is meant to fail, and its settings must survive just the
    // same. All other rows have to succeed, or an unchanged file would prove little.
    QVERIFY2(result.iExit == 0 || asArguments.contains(QStringLiteral("nobody")), qPrintable(result.sErr));

    QCOMPARE(readBytes(sSettings), ini);
    QCOMPARE(QFileInfo(sSettings).lastModified().toUTC(), old);
    // A lock file or a temporary copy left beside the settings would show up here.
    QCOMPARE(listing(path(QStringLiteral("config/Parlavox"))), asConfigBefore);
    if (iRate > 0) {
        // The stored format and voice were read.
        const QString sMade = asArguments.contains(QStringLiteral("folder")) ? path(QStringLiteral("work/folder/a.wav"))
                                                                             : path(QStringLiteral("work/rec.wav"));
        QCOMPARE(readWave(sMade).iRate, iRate);
    }
}

void tst_say::lexicon_data()
{
    QTest::addColumn<QString>("sWhere");      // "option": --lexicon FILE; "user": the user's lexicon file
    QTest::addColumn<QStringList>("asOptions");
    QTest::newRow("--lexicon") << "option" << QStringList();
    QTest::newRow("the user's lexicon") << "user" << QStringList();
    QTest::newRow("--lexicon, two at once") << "option" << QStringList{QStringLiteral("-j"), QStringLiteral("2")};
    QTest::newRow("the user's lexicon, two at once") << "user" << QStringList{QStringLiteral("-j"), QStringLiteral("2")};
    QTest::newRow("--lexicon, Flite voice") << "option" << QStringList{QStringLiteral("-v"), QStringLiteral("slt")};
}

void tst_say::lexicon()
{
    QFETCH(QString, sWhere);
    QFETCH(QStringList, asOptions);
    // The two texts need different kinds of entry: "Zorblax" stands as a word of its own, while
    // "QQX" is only a part of "QQXs".
    const QString sA = write(QStringLiteral("in/a.txt"), "I met Zorblax at noon.");
    const QString sB = write(QStringLiteral("in/b.txt"), "The QQXs are ripe.");
    // Only the voice is passed on to the reference runs. The option -j says how the work is shared
    // out and has no place in them.
    const QStringList asVoice = asOptions.contains(QStringLiteral("slt")) ? asOptions : QStringList();

    // What the lexicon says, recorded before there is one.
    const QByteArray expectedA = reference(asVoice + QStringList{QStringLiteral("-t"), QStringLiteral("I met banana at noon.")},
                                           QStringLiteral("a.wav"));
    // The odd spelling is what replacement inside a word gives: "QQX" becomes "cherry" and the "s"
    // stays, so the engine receives "cherrys".
    const QByteArray expectedB = reference(asVoice + QStringList{QStringLiteral("-t"), QStringLiteral("The cherrys are ripe.")},
                                           QStringLiteral("b.wav"));
    // If the unknown word happened to sound like its replacement, the test would pass without a
    // lexicon. This run has to come before the user's lexicon is written, since that would apply
    // to it as well.
    QVERIFY(expectedA != reference(asVoice + QStringList{sA}, QStringLiteral("plain.wav")));

    // The columns are separated by tabs: what is written, what is spoken and, if needed, how to
    // match. "anywhere" lets an entry apply inside a longer word, and a line starting with # is a
    // comment.
    const QByteArray lexicon = "# names\nZorblax\tbanana\nQQX\tcherry\tanywhere\n";
    const QString sLexicon = sWhere == QLatin1String("user") ? write(QStringLiteral("data/Parlavox/lexicon.tsv"), lexicon)
                                                              : write(QStringLiteral("lists/names.tsv"), lexicon);
    const QStringList asLexicon = sWhere == QLatin1String("user")
                                      ? QStringList()
                                      : QStringList{QStringLiteral("--lexicon"), sLexicon};
    const QDateTime stamp = QFileInfo(sLexicon).lastModified();
    SayResult result;
    if (asOptions.contains(QStringLiteral("-j"))) {
        result = run(asLexicon + asOptions + QStringList{QStringLiteral("-o"), path(QStringLiteral("out")), sA, sB});
        QCOMPARE(result.iExit, 0);
        QVERIFY(audioOf(readBytes(path(QStringLiteral("out/a.wav")))) == expectedA);
        QVERIFY(audioOf(readBytes(path(QStringLiteral("out/b.wav")))) == expectedB);
    } else {
        result = run(asLexicon + asOptions + QStringList{QStringLiteral("-o"), path(QStringLiteral("a.wav")), sA});
        QCOMPARE(result.iExit, 0);
        QVERIFY(audioOf(readBytes(path(QStringLiteral("a.wav")))) == expectedA);
    }
    // One line is expected for each document recorded, two with -j and one without, so a complaint
    // about any line of the lexicon would be noticed.
    QVERIFY2(result.sErr.count(u'\n') == (asOptions.contains(QStringLiteral("-j")) ? 2 : 1), qPrintable(result.sErr));
    // --print shows the written words, as the window does.
    const SayResult print = run(asLexicon + QStringList{QStringLiteral("--print"), sA});
    QCOMPARE(print.out, QByteArray("I met Zorblax at noon.\n"));
    // The lexicon is read, never written.
    QCOMPARE(readBytes(sLexicon), lexicon);
    QCOMPARE(QFileInfo(sLexicon).lastModified(), stamp);
}

void tst_say::lexiconProblems()
{
    const QString sText = write(QStringLiteral("in/a.txt"), "I met Zorblax at noon.");
    const QByteArray expected = reference({QStringLiteral("-t"), QStringLiteral("I met banana at noon.")}, QStringLiteral("a.wav"));

    // A file named that is not there: nothing is recorded with a lexicon the user did not get.
    SayResult result = run({QStringLiteral("--lexicon"), path(QStringLiteral("nowhere.tsv")), QStringLiteral("-o"),
                            path(QStringLiteral("a.wav")), sText});
    // A missing lexicon counts as a wrong command line, so the run stops before the recording
    // instead of carrying on without it.
    QCOMPARE(result.iExit, 2);
    QVERIFY2(result.sErr.contains(path(QStringLiteral("nowhere.tsv"))), qPrintable(result.sErr));
    QVERIFY(!QFile::exists(path(QStringLiteral("a.wav"))));

    // A line that cannot be read is told with its number; the others still apply.
    const QByteArray lexicon = "Zorblax\tbanana\n(unclosed\tx\tregex\n";
    const QString sLexicon = write(QStringLiteral("bad.tsv"), lexicon);
    result = run({QStringLiteral("--lexicon"), sLexicon, QStringLiteral("-o"), path(QStringLiteral("a.wav")), sText});
    QCOMPARE(result.iExit, 0);
    // The second line has an unclosed parenthesis and is therefore no valid regular expression. It
    // costs a warning but not the run, and the entry on the first line must still take effect.
    QVERIFY2(result.sErr.contains(QStringLiteral("line 2")), qPrintable(result.sErr));
    QVERIFY(audioOf(readBytes(path(QStringLiteral("a.wav")))) == expected);
    QCOMPARE(readBytes(sLexicon), lexicon);

    // The same for the user's own lexicon file, which stays as it was.
    const QString sUser = write(QStringLiteral("data/Parlavox/lexicon.tsv"), lexicon);
    // The file from the run before has the very bytes expected next, so it must go, or the check
    // would pass even if nothing were recorded.
    QFile::remove(path(QStringLiteral("a.wav")));
    result = run({QStringLiteral("-o"), path(QStringLiteral("a.wav")), sText});
    QCOMPARE(result.iExit, 0);
    QVERIFY2(result.sErr.contains(QStringLiteral("line 2")), qPrintable(result.sErr));
    QVERIFY(audioOf(readBytes(path(QStringLiteral("a.wav")))) == expected);
    QCOMPARE(readBytes(sUser), lexicon);
}

void tst_say::chapters_data()
{
    QTest::addColumn<QString>("sInput");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QStringList>("asOptions");
    QTest::addColumn<QStringList>("asExpected"); // the output folder's files
    // A slash cannot be part of a file name, so the heading "Two / Three" appears as "Two - Three"
    // in the name. chapters() checks that the title tag keeps the slash.
    QTest::newRow("html headings, FLAC")
        << "in/book.html" << QByteArray("<h1>One</h1><p>First words.</p><h2>Two / Three</h2><p>Last words.</p>")
        << QByteArray() << QStringList{QStringLiteral("-o"), QStringLiteral("out/Book.flac")}
        << QStringList{"Book - 01 - One.flac", "Book - 02 - Two - Three.flac", "Book.m3u"};
    // Text ahead of the first heading becomes a chapter of its own called "Opening" and takes
    // number 01, which moves "CHAPTER I" to 02. With a folder as the target, the names begin with
    // the input's base name.
    QTest::newRow("plain text, the built-in pattern, subtitles")
        << "in/tale.txt" << QByteArray("A Tale\n\nCHAPTER I\nWords.\n\nChapter 2\nMore words.\n") << QByteArray()
        << QStringList{QStringLiteral("--subtitles"), QStringLiteral("srt"), QStringLiteral("-o"), QStringLiteral("out")}
        << QStringList{"tale - 01 - Opening.srt", "tale - 01 - Opening.wav", "tale - 02 - CHAPTER I.srt",
                       "tale - 02 - CHAPTER I.wav", "tale - 03 - Chapter 2.srt", "tale - 03 - Chapter 2.wav",
                       "tale.m3u"};
    // The doubled backslash is C++ notation, and the settings file holds it once. The setting must
    // be there before the run because the pattern is read from it.
    QTest::newRow("plain text, a stored pattern")
        << "in/play.txt" << QByteArray("Scene 1\nWords.\nScene 2\nMore words.\n")
        << QByteArray("[Settings]\nChapterPattern=Scene \\d+\n")
        << QStringList{QStringLiteral("-o"), QStringLiteral("out/play.wav")}
        << QStringList{"play - 01 - Scene 1.wav", "play - 02 - Scene 2.wav", "play.m3u"};
    // When nothing matches as a heading, the target name is used as given, with no number and no
    // playlist.
    QTest::newRow("no chapters: one file") << "in/plain.txt" << kSentence.toUtf8() << QByteArray()
                                           << QStringList{QStringLiteral("-o"), QStringLiteral("out/plain.wav")}
                                           << QStringList{"plain.wav"};
}

void tst_say::chapters()
{
    QFETCH(QString, sInput);
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, settings);
    QFETCH(QStringList, asOptions);
    QFETCH(QStringList, asExpected);
    if (!settings.isEmpty())
        writeSettings(settings);
    const QString sFile = write(sInput, bytes);
    QVERIFY(QDir().mkpath(path(QStringLiteral("out"))));
    // The rows cannot know the temporary folder, so arguments starting with "out" are completed
    // here. Left relative, they would end up under "work".
    for (QString& sOption : asOptions) {
        if (sOption.startsWith(u"out"))
            sOption = path(sOption);
    }
    const SayResult result = run(QStringList{QStringLiteral("--chapters")} + asOptions + QStringList{sFile});
    QVERIFY2(result.iExit == 0, qPrintable(result.sErr));
    QCOMPARE(listing(path(QStringLiteral("out"))), asExpected);
    const QStringList asPlaylists = asExpected.filter(QStringLiteral(".m3u"));
    if (asPlaylists.isEmpty())
        return;
    // The playlist names every chapter's file, relative, in order, with a length and its title.
    const QStringList asLines = QString::fromUtf8(readBytes(path(QStringLiteral("out/") + asPlaylists.first())))
                                    .split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(asLines.first(), QStringLiteral("#EXTM3U"));
    // Subtitle files are left out because the playlist names audio only. The two-digit numbers
    // make the order by name the same as the order of the chapters.
    const QStringList asAudio = asExpected.filter(QRegularExpression(QStringLiteral("\\.(wav|flac)$")));
    // There is one header line and two lines for each chapter, so the tale with its three chapters
    // has 7.
    QCOMPARE(asLines.size(), 1 + 2 * asAudio.size());
    for (qsizetype i = 0; i < asAudio.size(); ++i) {
        QVERIFY2(QRegularExpression(QStringLiteral("^#EXTINF:[0-9]+,.+$")).match(asLines.at(1 + 2 * i)).hasMatch(),
                 qPrintable(asLines.at(1 + 2 * i)));
        QCOMPARE(asLines.at(2 + 2 * i), asAudio.at(i));
    }
    // FLAC keeps each chapter's title, the book and the chapter's place as tags.
    if (asAudio.first().endsWith(u".flac")) {
        // FLAC stores its tags as plain text, so searching the raw file is enough. Lower case is
        // used because the case of tag names carries no meaning.
        const QByteArray second = readBytes(path(QStringLiteral("out/") + asAudio.at(1))).toLower();
        QVERIFY(second.contains("title=two / three"));
        QVERIFY(second.contains("album=book"));
        QVERIFY(second.contains("tracknumber=2"));
    }
}

void tst_say::trackNumbers()
{
    // Several inputs are numbered in the order given, recorded one by one or two at a time.
    const QStringList asInputs{write(QStringLiteral("in/b.txt"), "Bee."), write(QStringLiteral("in/a.txt"), "Ay.")};
    // The inputs are given as b before a, so numbers handed out by name would come out the wrong
    // way round. Each job count gets its own folder, "out1" or "out2", so the second pass cannot
    // read the files of the first.
    for (const QString& sJobs : {QStringLiteral("1"), QStringLiteral("2")}) {
        const QString sOut = path(QStringLiteral("out") + sJobs);
        const SayResult result = run(QStringList{QStringLiteral("-j"), sJobs, QStringLiteral("-f"), QStringLiteral("flac"),
                                                 QStringLiteral("-o"), sOut} +
                                     asInputs);
        QVERIFY2(result.iExit == 0, qPrintable(result.sErr));
        QVERIFY(readBytes(sOut + QStringLiteral("/b.flac")).toLower().contains("tracknumber=1"));
        QVERIFY(readBytes(sOut + QStringLiteral("/a.flac")).toLower().contains("tracknumber=2"));
    }
    // One input has no track number.
    const SayResult one = run({QStringLiteral("-o"), path(QStringLiteral("one.flac")), asInputs.first()});
    // No -f is given in this run: the ending of the target name alone has to select FLAC, whose
    // tags are then searched for a track number.
    QCOMPARE(one.iExit, 0);
    QVERIFY(!readBytes(path(QStringLiteral("one.flac"))).toLower().contains("tracknumber"));
    // Chapters need files to go into.
    const SayResult aloud = run({QStringLiteral("--chapters"), asInputs.first()});
    // With no output named the text would be spoken aloud, so --chapters is refused as a wrong
    // command line and the message must name the option.
    QCOMPARE(aloud.iExit, 2);
    QVERIFY2(aloud.sErr.contains(QStringLiteral("--chapters")), qPrintable(aloud.sErr));
}

// This main function creates a QCoreApplication and no graphical one, so the tests themselves run
// without a display too. The .moc file has to be included after it because the class with Q_OBJECT
// is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(tst_say)
#include "tst_say.moc"
