/*
 * Runs conversions of wave files to MP3 through an external encoder program and checks what was
 * passed to it, what it left on disk and how failure, cancelling and progress come back. A shell
 * script usually plays the encoder: it logs its arguments and working folder, then ends the way
 * the test wants. A small wrapper starts the signal-driven converter and blocks, with the event
 * loop running, until one of its three outcomes arrives. Tests of real MP3 output are skipped when
 * /usr/bin/lame is not executable, and judge the result by walking its frame headers. Scoped
 * helpers set up settings and current folder first and undo them last, so their order of
 * declaration matters.
 */
#include "App.h"
#include "TestSupport.h"
#include "EncoderProgress.h"
#include "Mp3Converter.h"
#include "Mp3StreamWriter.h"
#include "clsEncoder.h"
#include "modSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <sndfile.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <sys/stat.h>
#include <numbers>
#include <vector>

namespace {

const QString kApp = QStringLiteral("Parlavox");
const QString kSection = QStringLiteral("Encoder");

// Empty data is a success and leaves an empty file, which eventsRunWhileWaiting() uses as its
// signal. The extra permissions are added to those the file already has, so the owner keeps read
// and write access.
bool writeFile(const QString& sPath, const QByteArray& data, QFileDevice::Permissions extra = {})
{
    QFile file(sPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return false;
    // Flushes the data and gives up the handle before the file can be run; Linux refuses to
    // execute a file that is still open for writing.
    file.close();
    return !extra || file.setPermissions(file.permissions() | extra);
}

// Makes a folder of the test's own the current one, as a recording command leaves it, for as long as it lives.
class ScopedCurrentDir
{
public:
    ScopedCurrentDir() : m_old(QDir::currentPath()) { QDir::setCurrent(m_dir.path()); }
    // The destructor body runs before the members are destroyed, so the process has already left
    // the temporary folder when QTemporaryDir deletes it.
    ~ScopedCurrentDir() { QDir::setCurrent(m_old); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& sName) const { return m_dir.filePath(sName); }

private:
    QTemporaryDir m_dir;
    QString m_old;
};

// A stand-in encoder: a shell script that records its arguments and working folder, then does
// what the test asks (by default writes a few bytes to its last argument, the MP3 file).
class FakeEncoder
{
public:
    // Relies on the shell variable last, which the preamble built in the constructor sets before
    // the body runs.
    static constexpr const char* kWritesMP3 = "printf 'fake mp3' > \"$last\"\n";

    // Builds the script as a fixed preamble followed by the body. The preamble logs the folder,
    // empties argv.txt, appends each argument with a NUL after it, and ends with a loop that does
    // nothing but leave the last argument in $last. NUL is the one byte an argument cannot
    // contain, so blanks, quotes and line breaks survive the log.
    explicit FakeEncoder(const QByteArray& body = kWritesMP3)
    {
        const QByteArray dir = QFile::encodeName(m_dir.path());
        const QByteArray script = "pwd > '" + dir + "/cwd.txt'\n"
                                  ": > '" + dir + "/argv.txt'\n"
                                  "for a in \"$@\"; do printf '%s\\0' \"$a\" >> '" + dir + "/argv.txt'; done\n"
                                  "for last; do :; done\n" + body;
        // The folder name stands between single quotes in the script, so a quote in it would break
        // the syntax and the encoder counts as not ready. Two broken variants are written beside
        // the good script: no-shebang may be executed but names no interpreter, and not-executable
        // has the right first line but no execute permission.
        m_bReady = !dir.contains('\'') && writeFile(path(), "#!/bin/sh\n" + script, QFile::ExeOwner) &&
                   writeFile(m_dir.filePath("no-shebang"), script, QFile::ExeOwner) &&
                   writeFile(m_dir.filePath("not-executable"), "#!/bin/sh\n" + script);
    }

    bool ready() const { return m_bReady; }
    QString path() const { return m_dir.filePath("encoder"); }
    QString filePath(const QString& sName) const { return m_dir.filePath(sName); }
    // The preamble creates argv.txt before the body starts, so this is true even for a script that
    // fails or is killed later, and false when the program could not be started.
    bool ran() const { return QFile::exists(filePath("argv.txt")); }

    QStringList arguments() const
    {
        QFile file(filePath("argv.txt"));
        if (!file.open(QIODevice::ReadOnly))
            return {QStringLiteral("<not run>")};
        QStringList list;
        // Since every argument ends with a NUL, splitting yields one empty piece too many: "-h",
        // NUL, "a.wav", NUL becomes "-h", "a.wav" and "". Without arguments the empty log still
        // splits into one empty piece, so removing the last entry is valid in that case too.
        for (const QByteArray& arg : file.readAll().split('\0'))
            list << QFile::decodeName(arg);
        list.removeLast(); // after the last terminator
        return list;
    }

    // The arguments, with the MP3 the encoder was told to write given as sTarget when it was a
    // working file of its own beside sTarget, as it must be.
    QStringList argumentsWritingTo(const QString& sTarget) const
    {
        // The name of the working file cannot be known beforehand, so it is recognised by its
        // shape. For the target /tmp/x/a.mp3 an argument such as /tmp/x/.abc.mp3 is replaced by
        // the target, while one in another folder or without the leading dot stays and makes the
        // caller's comparison fail with the real path shown.
        QStringList list = arguments();
        const QFileInfo written(list.value(list.size() - 1));
        const QFileInfo target(sTarget);
        if (written.absolutePath() == target.absolutePath() && written.fileName() != target.fileName() &&
            written.fileName().startsWith(u'.') && written.fileName().endsWith(QStringLiteral(".mp3")))
            list.last() = sTarget;
        return list;
    }

    QString workingDirectory() const
    {
        QFile file(filePath("cwd.txt"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // pwd ends its output with a line break, which has to go before the text can serve as a
        // path.
        return QFile::decodeName(file.readAll().trimmed());
    }

private:
    QTemporaryDir m_dir;
    bool m_bReady = false;
};

// A 16-bit mono wave file at 22050 Hz that sounds roughly like a voice: a harmonic buzz with
// syllable-rate loudness changes.
bool writeSpeechLikeWave(const QString& sPath, double dSeconds)
{
    constexpr int kRate = 22050;
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(QFile::encodeName(sPath).constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    // The length is cut down to whole samples: 1.5 seconds give 33075.
    std::vector<short> samples(static_cast<size_t>(dSeconds * kRate));
    constexpr double pi = std::numbers::pi;
    for (size_t i = 0; i < samples.size(); ++i) {
        const double t = double(i) / kRate;
        // The pitch value swings between 120 and 160, one and a half times a second.
        const double f0 = 140 + 20 * std::sin(2 * pi * 1.5 * t);
        double v = 0;
        for (int h = 1; h <= 8; ++h)
            v += std::sin(2 * pi * f0 * h * t) / h;
        // Loudness moves between 0 and 1 four times a second, so the file has near-silent
        // stretches as well as loud ones.
        const double envelope = 0.5 + 0.5 * std::sin(2 * pi * 4 * t);
        // The cast cannot overflow: the eight harmonics add up to at most 1 + 1/2 + ... + 1/8,
        // about 2.72, and 6000 times that is about 16300, half of what a short holds.
        samples[i] = static_cast<short>(6000 * envelope * v);
    }
    const sf_count_t written = sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    // sf_close() stands first so that the file is closed even when too few samples were written.
    return sf_close(file) == 0 && written == static_cast<sf_count_t>(samples.size());
}

// What the frame headers of an MP3 file say. Every frame must be a valid MPEG audio Layer III
// frame and the frames must fill the file exactly (apart from ID3 tags).
struct Mp3Summary
{
    // Empty when the file is valid. Otherwise it tells the first fault found, and the other fields
    // cover just the frames before it.
    QString error;
    QString version; // "1", "2" or "2.5"
    int sampleRate = 0;
    bool allMono = true;
    QList<int> bitrates; // kbps of the audio frames (an Xing/Info header frame is left out)
    qint64 samples = 0;  // of the audio frames
};

// Walks from frame to frame: each header gives the length of its frame, and the next header must
// start exactly there. One wrong length therefore shows up as a missing sync in the next round or
// as an overrun at the end.
Mp3Summary summarizeMp3(const QByteArray& data)
{
    Mp3Summary s;
    qsizetype pos = 0;
    // An ID3v2 tag has a 10-byte header whose last four bytes hold the size, seven bits in each.
    // The bytes 0, 0, 2, 1 mean 2 * 128 + 1 = 257, so the first frame is expected at 267.
    if (data.startsWith("ID3") && data.size() >= 10)
        pos = 10 + ((data[6] & 0x7f) << 21 | (data[7] & 0x7f) << 14 | (data[8] & 0x7f) << 7 | (data[9] & 0x7f));
    // The tables have 15 entries because index 15 is turned away before they are read; index 0, a
    // frame without a stated bitrate, is turned away as well since its length could not be worked
    // out.
    static const int kBitratesV1[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int kBitratesV2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static const int kRatesV1[] = {44100, 48000, 32000};
    bool first = true;
    while (pos < data.size()) {
        // An ID3v1 tag is exactly 128 bytes at the very end. Leaving the loop here keeps pos 128
        // short of the size, which the check after the loop accepts.
        if (data.size() - pos == 128 && data.mid(pos, 3) == "TAG")
            break;
        // The lambda below reads up to pos + 3. The return uses a comma expression: it sets the
        // message first and then hands back the summary itself.
        if (data.size() - pos < 4)
            return s.error = QStringLiteral("truncated header at %1").arg(pos), s;
        // QByteArray holds char, which may be signed; without the cast a 0xff byte would compare
        // as -1 and no sync would ever be found.
        const auto b = [&](int i) { return static_cast<unsigned char>(data[pos + i]); };
        // A frame starts with eleven set bits: the whole first byte and the top three of the
        // second.
        if (b(0) != 0xff || (b(1) & 0xe0) != 0xe0)
            return s.error = QStringLiteral("no frame sync at %1").arg(pos), s;
        const int versionBits = (b(1) >> 3) & 3;
        const int layerBits = (b(1) >> 1) & 3;
        const int bitrateIndex = b(2) >> 4;
        const int rateIndex = (b(2) >> 2) & 3;
        // Version value 1 and sample rate index 3 are reserved, and layer value 1 stands for Layer
        // III. Passing this check also keeps the indexes inside the tables below.
        if (versionBits == 1 || layerBits != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
            return s.error = QStringLiteral("not a Layer III frame at %1").arg(pos), s;
        const bool v1 = versionBits == 3;
        const QString version = v1 ? QStringLiteral("1") : versionBits == 2 ? QStringLiteral("2") : QStringLiteral("2.5");
        // MPEG-2 halves the MPEG-1 rates and MPEG-2.5 quarters them: 44100 becomes 22050 or 11025.
        const int rate = kRatesV1[rateIndex] / (v1 ? 1 : versionBits == 2 ? 2 : 4);
        const int kbps = v1 ? kBitratesV1[bitrateIndex] : kBitratesV2[bitrateIndex];
        // The division drops the fraction and the padding bit adds one byte to make up for it now
        // and then. An MPEG-2 frame of 32 kbps at 22050 Hz has 72 * 32000 / 22050 = 104 bytes, or
        // 105 with padding. With the values let through above the length is above zero, so the
        // loop always moves on.
        const int length = (v1 ? 144 : 72) * kbps * 1000 / rate + ((b(2) >> 1) & 1);
        // The first frame sets version and rate, and each later one has to match them.
        if (s.version.isEmpty()) {
            s.version = version;
            s.sampleRate = rate;
        } else if (version != s.version || rate != s.sampleRate) {
            return s.error = QStringLiteral("format changes at %1").arg(pos), s;
        }
        // Channel mode 3, in the top two bits of the fourth byte, is mono. One frame in another
        // mode clears the flag for good.
        s.allMono = s.allMono && (b(3) >> 6) == 3;
        // The marker follows the 4-byte header and at most 32 bytes of side information, so 48
        // bytes are enough to find it. It is looked for in the first frame alone, because the same
        // letters could turn up by chance in later audio data.
        const QByteArray head = data.mid(pos, 48);
        if (!(first && (head.contains("Xing") || head.contains("Info")))) {
            s.bitrates << kbps;
            // Counted per channel: a Layer III frame carries 1152 samples in MPEG-1 and 576 in the
            // two lower versions.
            s.samples += v1 ? 1152 : 576;
        }
        first = false;
        pos += length;
    }
    // Without the ID3v1 exit the loop ends at or beyond the end of the data, so a difference here
    // means that the last frame claims more bytes than there are.
    if (pos != data.size() && data.size() - pos != 128)
        s.error = QStringLiteral("last frame overruns the file");
    // An earlier message is kept, as it tells more than the mere absence of frames.
    if (s.bitrates.isEmpty() && s.error.isEmpty())
        s.error = QStringLiteral("no audio frames");
    return s;
}

// A file's permission bits, or -1 when it is missing.
int modeOf(const QString& sPath)
{
    // The word struct is needed because the function stat has the same name. The mask drops the
    // file type bits and leaves values such as 0640 to compare with.
    struct stat info{};
    return ::stat(QFile::encodeName(sPath).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}


// One conversion as the recording job runs it, waited for; shaped like the encoder's settings so
// that a test reads as the command does. Failures are collected, not shown.
class Conversion
{
public:
    // Open to the tests, so that one can set single values or put in the settings of a stored
    // encoder as a whole.
    EncoderSettings settings;
    Mp3Converter converter;
    QStringList failures;

    void setEncoder(const QString& sFileName) { settings.sFileName = sFileName; }
    void setQuality(qint32 lQuality) { settings.lQuality = lQuality; }
    void setKeepWave(bool bKeepWave) { settings.bKeepWave = bKeepWave; }
    bool Cancelled() const { return m_bCancelled; }
    void Cancel() { converter.cancel(); }

    // Returns true only after finished; failure, cancelling and the timeout all give false and are
    // told apart by failures and Cancelled(). Events are handled during the wait, so timers and
    // progress slots of the calling test run inside this call.
    bool Compress(const QString& sWaveFile, const QString& sMP3File)
    {
        // The object may be used for several conversions, so what the previous one left behind is
        // cleared first.
        failures.clear();
        m_bCancelled = false;
        bool bEnded = false;
        bool bConverted = false;
        // Owns the three connections below. The lambdas refer to local variables, so the
        // connections must end when this function returns, while the converter lives on;
        // destroying the context does that.
        QObject context;
        QObject::connect(&converter, &Mp3Converter::finished, &context, [&] { bEnded = bConverted = true; });
        QObject::connect(&converter, &Mp3Converter::failed, &context, [&](const QString& sMessage) {
            failures << sMessage;
            bEnded = true;
        });
        QObject::connect(&converter, &Mp3Converter::cancelled, &context, [&] { bEnded = m_bCancelled = true; });
        // Started after the signals are connected, so that an outcome emitted during start()
        // itself would not be missed.
        converter.start(settings, sWaveFile, sMP3File);
        if (!QTest::qWaitFor([&] { return bEnded; }, 120000))
            failures << QStringLiteral("no end within two minutes");
        return bConverted;
    }

private:
    bool m_bCancelled = false;
};

} // namespace

// Qt Test runs the private slots in the order declared. A slot whose name ends in _data is not a
// test: it fills the table for the slot of the same name, which then runs once per row with fresh
// local objects, and so with a new folder and a new script each time.
class tst_encoder : public QObject
{
    Q_OBJECT

private slots:
    void emptyStoreGivesDefaultsAndWritesAllKeys();
    void storedTextIsRead_data();
    void storedTextIsRead();
    void propertiesAreWrittenAtTheEnd();
    void handEditedOptionsAreUsedAndKeptUnchanged_data();
    void handEditedOptionsAreUsedAndKeptUnchanged();

    void argumentsFollowTheQuality_data();
    void argumentsFollowTheQuality();
    void pathsArriveAsSingleArguments_data();
    void pathsArriveAsSingleArguments();
    void keepWaveDecidesTheWaveFile_data();
    void keepWaveDecidesTheWaveFile();
    void oneNameForBothKeepsTheFile_data();
    void oneNameForBothKeepsTheFile();
    void failuresAreReportedAndKeepTheWave_data();
    void failuresAreReportedAndKeepTheWave();
    void eventsRunWhileWaiting();
    void plentifulOutputDoesNotStallTheEncoder();
    void cancelEndsTheEncoderAndKeepsTheWave();
    void existingMp3IsReplacedOnlyBySuccess_data();
    void existingMp3IsReplacedOnlyBySuccess();
    void newMp3IsAnOrdinaryFile();

    void progressReadPieceByPiece_data();
    void progressReadPieceByPiece();
    void progressFromRealLame();

    void realLameMakesValidMp3_data();
    void realLameMakesValidMp3();

    void mp3MadeWhileRecordingIsTheConvertedWave_data();
    void mp3MadeWhileRecordingIsTheConvertedWave();
    void mp3MadeWhileRecordingCarriesTags();
    void mp3WhileRecordingFailuresLeaveTheOldFile_data();
    void mp3WhileRecordingFailuresLeaveTheOldFile();
};

// An encoder as the window keeps one: its settings read from the store at its start and written
// back at its end.
struct StoredEncoder
{
    StoredEncoder() { encoder.applySettings(EncoderSettings::load()); }
    // Saving happens when the object goes out of scope. Tests that look at the stored result
    // therefore put it in an inner block, and the configuration home has to be declared before it
    // so that it is still in place at this moment.
    ~StoredEncoder() { encoder.settings().save(); }
    clsEncoder encoder;
};

void tst_encoder::emptyStoreGivesDefaultsAndWritesAllKeys()
{
    ScopedConfigHome home;
    {
        // The block ends before the file is read, because it is the destructor that writes it.
        StoredEncoder stored;
        clsEncoder& encoder = stored.encoder;
        QCOMPARE(encoder.Encoder(), QString("/usr/bin/lame"));
        QCOMPARE(encoder.Enabled(), false);
        QCOMPARE(encoder.KeepWave(), false);
        QCOMPARE(encoder.Quality(), 1);
        QVERIFY(!QFile::exists(home.settingsFile())); // nothing is written during the run
    }
    const QList<QPair<QString, QString>> expected = {
        {"FileName", "/usr/bin/lame"},          {"Enabled", "False"},
        {"KeepWave", "False"},                  {"Quality", "1"},
        {"PhoneOptions", "--preset phone -mm"}, {"VoiceOptions", "-b32 -h -mm"},
        {"RadioOptions", "-b64 -h -mm"},        {"MusicOptions", "--preset radio"},
    };
    const QStringList lines = QString::fromUtf8(readBytes(home.settingsFile())).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.value(0), QString("[Encoder]"));
    // One line for the section and one for each key: together with the lookups below this shows
    // that nothing else was written. The order of the keys is left open.
    QCOMPARE(lines.size(), 1 + expected.size());
    for (const auto& [key, value] : expected) {
        // Each value is checked twice, as raw text in the file and as read back through the
        // settings functions, so a quoting that only those functions understand would be noticed.
        QVERIFY2(lines.contains(key + '=' + value), qPrintable(key));
        QCOMPARE(modSettings::GetSetting(kApp, kSection, key, "<missing>"), value);
    }
}

void tst_encoder::storedTextIsRead_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QVariant>("expected");
    QTest::addColumn<QString>("writtenBack");

    QTest::newRow("Enabled True") << "Enabled" << "True" << QVariant(true) << "True";
    // Only the exact spelling True counts as true. Any other text reads as false, and the save at
    // the end then replaces it with False.
    QTest::newRow("Enabled true") << "Enabled" << "true" << QVariant(false) << "False";
    QTest::newRow("Enabled TRUE") << "Enabled" << "TRUE" << QVariant(false) << "False";
    QTest::newRow("Enabled -1") << "Enabled" << "-1" << QVariant(false) << "False";
    QTest::newRow("KeepWave True") << "KeepWave" << "True" << QVariant(true) << "True";
    QTest::newRow("KeepWave true") << "KeepWave" << "true" << QVariant(false) << "False";
    QTest::newRow("Quality 3") << "Quality" << "3" << QVariant(3) << "3";
    // Halves go to the even neighbour, so 2.5 gives 2 while 3.5 gives 4.
    QTest::newRow("Quality 2.5") << "Quality" << "2.5" << QVariant(2) << "2";
    QTest::newRow("Quality 3.5") << "Quality" << "3.5" << QVariant(4) << "4";
    // The number is taken from the start of the text: "2 kbps" gives 2, and text without a leading
    // number gives 0.
    QTest::newRow("Quality abc") << "Quality" << "abc" << QVariant(0) << "0";
    QTest::newRow("Quality 2 kbps") << "Quality" << "2 kbps" << QVariant(2) << "2";
    // Numbers outside 0 to 3 are neither clamped nor replaced by the default;
    // argumentsFollowTheQuality() shows what a conversion makes of them.
    QTest::newRow("Quality 7") << "Quality" << "7" << QVariant(7) << "7";
    QTest::newRow("Quality -1") << "Quality" << "-1" << QVariant(-1) << "-1";
    QTest::newRow("FileName") << "FileName" << "/opt/my encoder/lame" << QVariant("/opt/my encoder/lame")
                              << "/opt/my encoder/lame";
}

void tst_encoder::storedTextIsRead()
{
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(QVariant, expected);
    QFETCH(QString, writtenBack);
    ScopedConfigHome home;
    // Has to come before the encoder is created, as its constructor is what reads the store.
    modSettings::SaveSetting(kApp, kSection, key, stored);
    {
        StoredEncoder stored;
        clsEncoder& encoder = stored.encoder;
        // Wrapping each property in a QVariant lets one comparison serve keys of different types;
        // a key other than the three named is taken to be FileName.
        const QVariant actual = key == "Enabled"    ? QVariant(encoder.Enabled())
                                : key == "KeepWave" ? QVariant(encoder.KeepWave())
                                : key == "Quality"  ? QVariant(encoder.Quality())
                                                    : QVariant(encoder.Encoder());
        QCOMPARE(actual, expected);
    }
    // The encoder has been saved by now, so this sees the normal form of the value: a stored "3.5"
    // has become "4".
    QCOMPARE(modSettings::GetSetting(kApp, kSection, key), writtenBack);
}

void tst_encoder::propertiesAreWrittenAtTheEnd()
{
    ScopedConfigHome home;
    {
        StoredEncoder stored;
        clsEncoder& encoder = stored.encoder;
        // The path need not exist: setting, reading and saving it are all this test does with it.
        encoder.setEncoder("/somewhere/else/lame");
        encoder.setEnabled(true);
        encoder.setKeepWave(true);
        encoder.setQuality(3);
        QCOMPARE(encoder.Encoder(), QString("/somewhere/else/lame"));
        QCOMPARE(encoder.Quality(), 3);
    }
    // The first encoder is gone and has saved itself, so the new values can be looked up here.
    QCOMPARE(modSettings::GetSetting(kApp, kSection, "FileName"), QString("/somewhere/else/lame"));
    QCOMPARE(modSettings::GetSetting(kApp, kSection, "Enabled"), QString("True"));
    QCOMPARE(modSettings::GetSetting(kApp, kSection, "KeepWave"), QString("True"));
    QCOMPARE(modSettings::GetSetting(kApp, kSection, "Quality"), QString("3"));

    // ... and read at the next start.
    StoredEncoder stored;
    clsEncoder& next = stored.encoder;
    QCOMPARE(next.Encoder(), QString("/somewhere/else/lame"));
    QCOMPARE(next.Enabled(), true);
    QCOMPARE(next.KeepWave(), true);
    QCOMPARE(next.Quality(), 3);
}

void tst_encoder::handEditedOptionsAreUsedAndKeptUnchanged_data()
{
    QTest::addColumn<QString>("voiceOptions");
    QTest::addColumn<QStringList>("expectedOptions");
    // Runs of blanks separate arguments and leave no empty ones, while the double quotes hold the
    // title together and are themselves removed.
    QTest::newRow("quoted title, blanks, comma")
        << "  -b48 --tt \"My talk, part 1\"  -mm " << QStringList{"-b48", "--tt", "My talk, part 1", "-mm"};
    // Text is split at the blank only, so the substitution arrives as two harmless-looking pieces
    // and nothing runs touch.
    QTest::newRow("shell syntax stays literal") << "--tc $(touch pwned);x" << QStringList{"--tc", "$(touch", "pwned);x"};
    // An empty text that is stored stays empty: it means no options and does not bring back the
    // default -b32 -h -mm.
    QTest::newRow("empty") << "" << QStringList{};
}

void tst_encoder::handEditedOptionsAreUsedAndKeptUnchanged()
{
    QFETCH(QString, voiceOptions);
    QFETCH(QStringList, expectedOptions);
    ScopedConfigHome home;
    ScopedCurrentDir cwd;
    ScriptedPrompts prompts;
    FakeEncoder fake;
    QVERIFY(fake.ready());
    modSettings::SaveSetting(kApp, kSection, "VoiceOptions", voiceOptions);
    // Quality 1 selects VoiceOptions, the key this test has edited.
    modSettings::SaveSetting(kApp, kSection, "Quality", "1");
    {
        StoredEncoder stored;
        clsEncoder& encoder = stored.encoder;
        encoder.setEncoder(fake.path());
        QVERIFY(writeFile("a.wav", "RIFF"));
        Conversion conversion;
        conversion.settings = encoder.settings();
        // The names are relative but the expected arguments are absolute. The encoder runs in
        // another folder, as argumentsFollowTheQuality() checks, and would not find a relative
        // name there.
        conversion.Compress("a.wav", "a.mp3");
        QCOMPARE(conversion.failures.size(), 0);
        QCOMPARE(fake.argumentsWritingTo(cwd.filePath("a.mp3")),
                 (expectedOptions + QStringList{cwd.filePath("a.wav"), cwd.filePath("a.mp3")}));
    }
    QVERIFY(!QFile::exists(cwd.filePath("pwned")));
    // Compared after the save, so the double blanks and quotes must come through loading and
    // saving untouched and not be rebuilt from the split arguments.
    QCOMPARE(modSettings::GetSetting(kApp, kSection, "VoiceOptions", "<missing>"), voiceOptions);
    // This key was never stored by the test; it shows that saving also fills in the defaults of
    // the others.
    QCOMPARE(modSettings::GetSetting(kApp, kSection, "PhoneOptions"), QString("--preset phone -mm"));
}

void tst_encoder::argumentsFollowTheQuality_data()
{
    QTest::addColumn<int>("quality");
    QTest::addColumn<QStringList>("expectedOptions");
    QTest::newRow("0 phone") << 0 << QStringList{"--preset", "phone", "-mm"};
    QTest::newRow("1 voice") << 1 << QStringList{"-b32", "-h", "-mm"};
    QTest::newRow("2 radio") << 2 << QStringList{"-b64", "-h", "-mm"};
    QTest::newRow("3 music") << 3 << QStringList{"--preset", "radio"};
    // A quality without options of its own still converts: the encoder then gets just the two file
    // names.
    QTest::newRow("7 none") << 7 << QStringList{};
    QTest::newRow("-1 none") << -1 << QStringList{};
}

void tst_encoder::argumentsFollowTheQuality()
{
    QFETCH(int, quality);
    QFETCH(QStringList, expectedOptions);
    ScopedConfigHome home;
    ScopedCurrentDir cwd;
    ScriptedPrompts prompts;
    FakeEncoder fake;
    QVERIFY(fake.ready());
    Conversion encoder;
    encoder.setEncoder(fake.path());
    encoder.setQuality(quality);
    QVERIFY(writeFile("a.wav", "RIFF"));

    encoder.Compress("a.wav", "a.mp3");

    QCOMPARE(encoder.failures.size(), 0);
    QCOMPARE(fake.argumentsWritingTo(cwd.filePath("a.mp3")),
                 (expectedOptions + QStringList{cwd.filePath("a.wav"), cwd.filePath("a.mp3")}));
    // Both sides are resolved first, since pwd and the application may name the same folder
    // through different symbolic links.
    QCOMPARE(QFileInfo(fake.workingDirectory()).canonicalFilePath(), QFileInfo(App::Path()).canonicalFilePath());
    QVERIFY(QFileInfo(cwd.filePath("a.mp3")).size() > 0);
    // KeepWave is off by default, so a successful conversion removes its source.
    QVERIFY(!QFile::exists(cwd.filePath("a.wav")));
}

void tst_encoder::pathsArriveAsSingleArguments_data()
{
    QTest::addColumn<QString>("stem");
    // Two blanks in a row and one at the end of the stem would be lost if the name were ever
    // joined into a command line and split again.
    QTest::newRow("blanks") << "my  recording ";
    QTest::newRow("quotes") << "it's \"quoted\" \\ here";
    QTest::newRow("command substitution") << "$(touch pwned)";
    QTest::newRow("backquotes") << "`touch pwned`";
    QTest::newRow("semicolon") << "a; touch pwned;";
    QTest::newRow("pipe and ampersand") << "a | touch pwned & b";
    // As a bare relative name "--decode.wav" would look like an option to the encoder; made
    // absolute, it starts with a slash.
    QTest::newRow("leading dash") << "--decode";
    QTest::newRow("sub folder") << "sub dir/take 1";
    // The literal is split after \xa7 because the next letter, a, is a hexadecimal digit and would
    // be read as part of the escape.
    QTest::newRow("unicode") << QString::fromUtf8("Fran\xc3\xa7" "ais \xe2\x80\x94 1");
}

void tst_encoder::pathsArriveAsSingleArguments()
{
    QFETCH(QString, stem);
    ScopedConfigHome home;
    ScopedCurrentDir cwd;
    ScriptedPrompts prompts;
    FakeEncoder fake;
    QVERIFY(fake.ready());
    // Needed by the "sub folder" row alone, whose files lie one level down.
    QVERIFY(QDir(cwd.path()).mkpath("sub dir"));
    const QString wave = stem + ".wav";
    const QString mp3 = stem + ".mp3";
    QVERIFY(writeFile(wave, "RIFF"));
    // A command run by a shell could leave its file in the folder the encoder is started in, so
    // that folder is searched as well as the current one and the script's own.
    const QString pwnedInEncoderFolder = QDir(App::Path()).filePath("pwned");
    QFile::remove(pwnedInEncoderFolder); // left by an earlier faulty build, if any

    Conversion encoder;
    encoder.setEncoder(fake.path());
    encoder.setQuality(2);
    encoder.Compress(wave, mp3);

    QCOMPARE(encoder.failures.size(), 0);
    QCOMPARE(fake.argumentsWritingTo(cwd.filePath(mp3)),
             (QStringList{"-b64", "-h", "-mm", cwd.filePath(wave), cwd.filePath(mp3)}));
    QVERIFY(QFileInfo(cwd.filePath(mp3)).size() > 0);
    QVERIFY(!QFile::exists(cwd.filePath(wave)));
    QVERIFY(!QFile::exists(cwd.filePath("pwned")));
    QVERIFY(!QFile::exists(pwnedInEncoderFolder));
    QVERIFY(!QFile::exists(fake.filePath("pwned")));
}

void tst_encoder::keepWaveDecidesTheWaveFile_data()
{
    QTest::addColumn<bool>("keepWave");
    QTest::newRow("KeepWave False") << false;
    QTest::newRow("KeepWave True") << true;
}

void tst_encoder::keepWaveDecidesTheWaveFile()
{
    QFETCH(bool, keepWave);
    ScopedConfigHome home;
    ScopedCurrentDir cwd;
    ScriptedPrompts prompts;
    FakeEncoder fake;
    QVERIFY(fake.ready());
    QVERIFY(writeFile("take.wav", "RIFF"));
    Conversion encoder;
    encoder.setEncoder(fake.path());
    encoder.setKeepWave(keepWave);

    encoder.Compress("take.wav", "take.mp3");

    QCOMPARE(encoder.failures.size(), 0);
    QVERIFY(fake.ran());
    // A single comparison covers both rows: the wave exists afterwards exactly when it was to be
    // kept.
    QCOMPARE(QFile::exists(cwd.filePath("take.wav")), keepWave);
    QVERIFY(QFileInfo(cwd.filePath("take.mp3")).size() > 0);
}

void tst_encoder::oneNameForBothKeepsTheFile_data()
{
    QTest::addColumn<QString>("mp3");
    QTest::newRow("same name") << "take.wav";
    QTest::newRow("same file, other spelling") << "sub/../take.wav";
    // The folder is created anew for each run and is unknown while the table is built, so the test
    // puts its path in for <cwd>.
    QTest::newRow("same file, absolute") << "<cwd>/take.wav";
}

// An encoder that writes through a temporary file succeeds when given the wave file's own name:
// that file is then the MP3 file and must stay.
void tst_encoder::oneNameForBothKeepsTheFile()
{
    QFETCH(QString, mp3);
    ScopedConfigHome home;
    ScopedCurrentDir cwd;
    ScriptedPrompts prompts;
    FakeEncoder fake("printf 'fake mp3' > \"$last.tmp\" && mv \"$last.tmp\" \"$last\"\n");
    QVERIFY(fake.ready());
    // The system resolves "sub/../take.wav" through sub, so the folder has to exist for the name
    // to lead to the wave file.
    QVERIFY(QDir(cwd.path()).mkdir("sub"));
    QVERIFY(writeFile("take.wav", "RIFF"));
    Conversion encoder;
    encoder.setEncoder(fake.path());
    // Set on purpose: deleting the source after success is what would destroy the result here.
    encoder.setKeepWave(false);

    encoder.Compress("take.wav", mp3.replace("<cwd>", cwd.path()));

    QVERIFY(fake.ran());
    QCOMPARE(encoder.failures.size(), 0);
    // The content has changed from RIFF to the encoder's output, so the file is the new MP3 and
    // not a wave file left alone.
    QCOMPARE(readBytes(cwd.filePath("take.wav")), QByteArray("fake mp3"));
}

void tst_encoder::failuresAreReportedAndKeepTheWave_data()
{
    QTest::addColumn<QString>("encoderKind");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("unableToLocate"); // else "Error encoding "
    QTest::addColumn<bool>("scriptRuns");

    const QByteArray writes = FakeEncoder::kWritesMP3;
    // These three rows have no file at the encoder's path and are reported as not found. The two
    // after them name a file that exists but cannot be started, which gives the general encoding
    // error.
    QTest::newRow("missing path") << "missing" << writes << true << false;
    QTest::newRow("empty path") << "empty" << writes << true << false;
    QTest::newRow("directory") << "directory" << writes << true << false;
    QTest::newRow("not executable") << "not-executable" << writes << false << false;
    // Would succeed if a shell stepped in to run it.
    QTest::newRow("not a program") << "no-shebang" << writes << false << false;
    // The script writes a usable MP3 before it fails, so the way it ended has to count for more
    // than the file it left.
    QTest::newRow("exit 1") << "script" << writes + "exit 1\n" << false << true;
    QTest::newRow("killed by a signal") << "script" << writes + "kill -9 $$\n" << false << true;
    // Here it is the other way round: the exit code is 0, but without any bytes in the MP3 the
    // conversion must still fail.
    QTest::newRow("no MP3 written") << "script" << QByteArray("exit 0\n") << false << true;
    QTest::newRow("empty MP3 written") << "script" << QByteArray(": > \"$last\"\n") << false << true;
}

void tst_encoder::failuresAreReportedAndKeepTheWave()
{
    QFETCH(QString, encoderKind);
    QFETCH(QByteArray, body);
    QFETCH(bool, unableToLocate);
    QFETCH(bool, scriptRuns);
    ScopedConfigHome home;
    ScopedCurrentDir cwd;
    ScriptedPrompts prompts;
    FakeEncoder fake(body);
    QVERIFY(fake.ready());
    // "not-executable" and "no-shebang" fall through to the last branch, where the kind is also
    // the file name. "directory" names the encoder's own folder.
    const QString encoderPath = encoderKind == "missing"     ? fake.filePath("no such encoder")
                                : encoderKind == "empty"     ? QString()
                                : encoderKind == "directory" ? fake.filePath(".")
                                : encoderKind == "script"    ? fake.path()
                                                             : fake.filePath(encoderKind);
    QVERIFY(writeFile("take 1.wav", "RIFF"));
    Conversion encoder;
    encoder.setEncoder(encoderPath);

    encoder.Compress("take 1.wav", "take 1.mp3");

    // Exactly one message: a start that fails must not be followed by a second report for the same
    // run.
    QCOMPARE(encoder.failures.size(), 1);
    // The path is shown as it was set, so with an empty one the message ends after the blank. The
    // encoding error gives the MP3 name as the caller wrote it, not the absolute path.
    QCOMPARE(encoder.failures.first(), unableToLocate ? "Unable to locate MP3 encoder " + encoderPath
                                          : QString("Error encoding take 1.mp3"));
    QCOMPARE(fake.ran(), scriptRuns);
    QVERIFY(QFile::exists(cwd.filePath("take 1.wav")));
}

void tst_encoder::eventsRunWhileWaiting()
{
    ScopedConfigHome home;
    ScopedCurrentDir cwd;
    ScriptedPrompts prompts;
    // The encoder ends only once the test's timer has fired, which needs the event loop to run
    // during the wait; it gives up after about 30 seconds so that a frozen wait fails, not hangs.
    FakeEncoder fake("i=0\n"
                     "while [ ! -e \"$(dirname \"$0\")/go\" ]; do\n"
                     "  i=$((i + 1)); [ $i -gt 600 ] && exit 3; sleep 0.05\n"
                     "done\n" +
                     QByteArray(FakeEncoder::kWritesMP3));
    QVERIFY(fake.ready());
    QVERIFY(writeFile("a.wav", "RIFF"));
    Conversion encoder;
    encoder.setEncoder(fake.path());
    bool fired = false;
    // A timer with no delay still needs the event loop, which first runs inside Compress(). The
    // file "go" is written to the folder of the script, where the script looks for it by way of
    // $0.
    QTimer::singleShot(0, [&] {
        fired = true;
        writeFile(fake.filePath("go"), "");
    });

    encoder.Compress("a.wav", "a.mp3");

    QVERIFY(fired);
    QCOMPARE(encoder.failures.size(), 0);
    QVERIFY(!QFile::exists(cwd.filePath("a.wav")));
}

void tst_encoder::plentifulOutputDoesNotStallTheEncoder()
{
    ScopedConfigHome home;
    ScopedCurrentDir cwd;
    ScriptedPrompts prompts;
    // Far more than a pipe holds, on both channels, as a chatty encoder writes progress; bounded so
    // that a blocked write fails the test instead of hanging it.
    FakeEncoder fake("timeout 30 head -c 4000000 /dev/zero || exit 3\n"
                     "timeout 30 head -c 4000000 /dev/zero >&2 || exit 4\n" +
                     QByteArray(FakeEncoder::kWritesMP3));
    QVERIFY(fake.ready());
    QVERIFY(writeFile("a.wav", "RIFF"));
    Conversion encoder;
    encoder.setEncoder(fake.path());
    // Created before the conversion, since a spy records only what is emitted after it has been
    // attached.
    QSignalSpy progress(&encoder.converter, &Mp3Converter::progress);

    encoder.Compress("a.wav", "a.mp3");

    QCOMPARE(encoder.failures.size(), 0);
    QVERIFY(QFileInfo(cwd.filePath("a.mp3")).size() > 0);
    // Nothing readable as progress: the caller keeps its indeterminate bar.
    QCOMPARE(progress.count(), 0);
    QVERIFY(!encoder.Cancelled());
}

void tst_encoder::cancelEndsTheEncoderAndKeepsTheWave()
{
    ScopedConfigHome home;
    ScopedCurrentDir cwd;
    ScriptedPrompts prompts;
    // A slow encoder that has begun its MP3 file and reports its frames as lame does; left alone
    // it would take ten seconds.
    FakeEncoder fake("echo $$ > \"$(dirname \"$0\")/pid\"\n"
                     "printf 'part of an mp3' > \"$last\"\n"
                     "i=0\n"
                     "while [ $i -lt 100 ]; do i=$((i + 1)); printf '%5d/100   (%d%%)|\\r' $i $i >&2; sleep 0.1; done\n" +
                     QByteArray(FakeEncoder::kWritesMP3));
    QVERIFY(fake.ready());
    QVERIFY(writeFile("take.wav", "RIFF"));
    Conversion encoder;
    encoder.setEncoder(fake.path());
    QList<int> progress;
    // The script reports 1/100, 2/100 and so on, which arrive as 10, 20, 30 thousandths.
    // Cancelling from 30 on stops it after a few tenths of a second, with its partial MP3 already
    // written.
    connect(&encoder.converter, &Mp3Converter::progress, this, [&](int iPermille) {
        progress << iPermille;
        if (iPermille >= 30)
            encoder.Cancel();
    });

    encoder.Compress("take.wav", "take.mp3");

    QVERIFY(encoder.Cancelled());
    // The first report cannot be below 10, for the script starts counting at 1. A last one below
    // 1000 shows that it did not run to its end.
    QVERIFY2(!progress.isEmpty() && progress.first() >= 10 && progress.last() < 1000,
             qPrintable(QString::number(progress.size())));
    QVERIFY(std::is_sorted(progress.begin(), progress.end()));
    // Cancelling is an outcome of its own and brings no error message.
    QCOMPARE(encoder.failures.size(), 0);
    QVERIFY(!QFile::exists(cwd.filePath("take.mp3")));
    QVERIFY(QFile::exists(cwd.filePath("take.wav")));
    // The encoder process is gone, not left running in the background.
    QFile pidFile(fake.filePath("pid"));
    QVERIFY(pidFile.open(QIODevice::ReadOnly));
    const pid_t pid = pid_t(pidFile.readAll().trimmed().toInt());
    QVERIFY(pid > 0);
    // Signal 0 is not delivered but only tests whether the process exists. One that has ended but
    // has not been waited for still exists in this sense, so ESRCH proves that it was also
    // collected.
    QVERIFY(::kill(pid, 0) == -1 && errno == ESRCH);

    // The next conversion is not taken for cancelled.
    FakeEncoder quick;
    QVERIFY(quick.ready());
    encoder.setEncoder(quick.path());
    // Uses the same converter object again, with the progress slot still connected; this script
    // reports no progress, so nothing cancels it.
    encoder.Compress("take.wav", "take.mp3");
    QVERIFY(!encoder.Cancelled());
    QVERIFY(QFileInfo(cwd.filePath("take.mp3")).size() > 0);
}

void tst_encoder::existingMp3IsReplacedOnlyBySuccess_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<bool>("succeeds");
    const QByteArray partial = "printf 'part of an mp3' > \"$last\"\n";
    // The partial rows write to their output before they end, so an encoder working directly on
    // the old MP3 would have damaged it by then.
    QTest::newRow("exit 1 after part of it") << partial + "exit 1\n" << false << false;
    QTest::newRow("killed after part of it") << partial + "kill -9 $$\n" << false << false;
    QTest::newRow("empty MP3 written") << QByteArray(": > \"$last\"\n") << false << false;
    QTest::newRow("cancelled after part of it")
        << partial + "i=0\n"
                     "while [ $i -lt 100 ]; do i=$((i + 1)); printf '%5d/100   (%d%%)|\\r' $i $i >&2; sleep 0.1; done\n"
        << true << false;
    QTest::newRow("succeeds") << QByteArray(FakeEncoder::kWritesMP3) << false << true;
}

// The encoder never writes onto the MP3 it is to replace: only a finished conversion takes its
// place, with the old file's permissions, and nothing is left beside it either way.
void tst_encoder::existingMp3IsReplacedOnlyBySuccess()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, cancel);
    QFETCH(bool, succeeds);
    ScopedConfigHome home;
    ScopedCurrentDir cwd;
    ScriptedPrompts prompts;
    FakeEncoder fake(body);
    QVERIFY(fake.ready());
    QVERIFY(writeFile("take.wav", "RIFF"));
    QVERIFY(writeFile("take.mp3", "an older, good mp3"));
    // Differs from the 0644 a new file gets under the usual umask, so the check below can tell
    // whether the old permissions were carried over.
    QVERIFY(::chmod("take.mp3", 0640) == 0);
    Conversion encoder;
    encoder.setEncoder(fake.path());
    // The first progress report cancels the conversion. The slot takes no argument, so Qt drops
    // the number the signal carries.
    if (cancel)
        connect(&encoder.converter, &Mp3Converter::progress, &encoder.converter, &Mp3Converter::cancel);

    const bool converted = encoder.Compress("take.wav", "take.mp3");

    QCOMPARE(converted, succeeds);
    QCOMPARE(encoder.Cancelled(), cancel);
    QCOMPARE(readBytes(cwd.filePath("take.mp3")), succeeds ? QByteArray("fake mp3") : QByteArray("an older, good mp3"));
    QCOMPARE(modeOf(cwd.filePath("take.mp3")), 0640);
    const QStringList expected = succeeds ? QStringList{"take.mp3"} : QStringList{"take.mp3", "take.wav"};
    // Hidden files are listed too, because the encoder's working file has a name that starts with
    // a dot. Success also removes the wave, which leaves the MP3 alone in the folder.
    QCOMPARE(QDir(cwd.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
    // Only the rows that fail on their own report an error; success and cancelling report none.
    QCOMPARE(encoder.failures.size(), succeeds || cancel ? 0 : 1);
}

// A new MP3 gets the permissions any new file of the user's gets, not those of a private
// temporary file.
void tst_encoder::newMp3IsAnOrdinaryFile()
{
    ScopedConfigHome home;
    ScopedCurrentDir cwd;
    ScriptedPrompts prompts;
    FakeEncoder fake;
    QVERIFY(fake.ready());
    QVERIFY(writeFile("take.wav", "RIFF"));
    // Fixes the outcome whatever the user's own mask is: 0666 without the bits of 022 is 0644. The
    // mask belongs to the whole process, so it is put back before the checks, which return from
    // the function when they fail.
    const mode_t old = ::umask(022);
    Conversion encoder;
    encoder.setEncoder(fake.path());
    const bool converted = encoder.Compress("take.wav", "take.mp3");
    ::umask(old);
    QVERIFY(converted);
    QCOMPARE(modeOf(cwd.filePath("take.mp3")), 0644);
}

void tst_encoder::progressReadPieceByPiece_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QList<int>>("expected");
    // The last line of the header has a frame count without a total, from which no share can be
    // worked out, so the header adds nothing to the expected lists.
    const QByteArray header = "LAME 3.100 64bits (http://lame.sf.net)\n"
                              "Encoding a.wav to a.mp3\n"
                              "\r    Frame          |  CPU time/estim | REAL time/estim | play/CPU |    ETA \n"
                              "     0/       ( 0%)|    0:00/     :  |    0:00/     :  |         x|     :  \r";
    // Shares are thousandths: 100 of 400 frames give 250. The lines begin with the codes lame
    // sends to move the cursor, and these must not hide the counts.
    QTest::newRow("lame's lines") << header + "     0/400   ( 0%)|    0:00/    0:00|\n"
                                              "\x1b[K\x1b[A\r   100/400   (25%)|    0:01/    0:04|\n"
                                              "\r   300/400   (75%)|    0:03/    0:04|\n"
                                              "\r   400/400   (100%)|    0:04/    0:04|\n"
                                  << QList<int>{0, 250, 750, 1000};
    // "200/4" may be the start of "200/400", so it must not be used until its line has ended.
    QTest::newRow("an unfinished line waits") << header + "\r   100/400   (25%)|\n\r   200/4" << QList<int>{250};
    // "0:01/ 0:04" has a slash as well but holds times, and "12/40" lacks the percentage that
    // follows a real frame count.
    QTest::newRow("times are no frame counts") << QByteArray("    0:01/    0:04|\n   12/40\n") << QList<int>{};
    // A share above the whole is left out, and reading goes on with the next line: 10 of 400 gives
    // 25.
    QTest::newRow("more frames than all") << QByteArray("   500/400   (125%)|\n   10/400 ( 2%)|\n") << QList<int>{25};
    // Fractions are dropped, so 1 and 2 of 3000 both give 0 and the second is not reported again;
    // 3 of 3000 gives 1.
    QTest::newRow("the same share once") << QByteArray(" 1/3000 ( 0%)|\n 2/3000 ( 0%)|\n 3/3000 ( 0%)|\n") << QList<int>{0, 1};
    // Very long output without a line end must not keep the parser from finding the count that
    // comes after it.
    QTest::newRow("a count after endless output") << QByteArray(100000, 'x') + "   10/40   (25%)|\n"
                                                  << QList<int>{250};
}

void tst_encoder::progressReadPieceByPiece()
{
    QFETCH(QByteArray, output);
    QFETCH(QList<int>, expected);
    // However the pipe cuts the output, the same shares come out; a piece reports its last share.
    for (qsizetype lPiece : {qsizetype(1), qsizetype(7), output.size()}) {
        // With all output in a single piece feed() is called once and can return just one share,
        // the last. This overwrites the expected list, so the full size has to stay the last of
        // the three piece sizes.
        if (lPiece == output.size() && expected.size() > 1)
            expected = {expected.last()};
        // The parser keeps unfinished text between calls, so each piece size starts with a new
        // one.
        EncoderProgress progress;
        QList<int> shares;
        for (qsizetype i = 0; i < output.size(); i += lPiece) {
            // sliced() must stay inside the data, so the final piece is cut to what is left. A
            // negative result means that the piece brought no new share.
            const int iPermille = progress.feed(QByteArrayView(output).sliced(i, std::min(lPiece, output.size() - i)));
            if (iPermille >= 0)
                shares << iPermille;
        }
        QCOMPARE(shares, expected);
    }
}

void tst_encoder::progressFromRealLame()
{
    if (!QFileInfo("/usr/bin/lame").isExecutable())
        QSKIP("the lame package is not installed");
    ScopedConfigHome home;
    ScopedCurrentDir cwd;
    ScriptedPrompts prompts;
    // Long enough for many progress lines: 40 seconds at 22050 Hz make more than 1500 frames of
    // 576 samples.
    QVERIFY(writeSpeechLikeWave("long.wav", 40));

    // What lame writes to a pipe, read back in small pieces.
    QProcess lame;
    lame.start("/usr/bin/lame", {"-b32", "-h", "-mm", "long.wav", "direct.mp3"});
    QVERIFY(lame.waitForFinished(60000));
    QCOMPARE(lame.exitCode(), 0);
    // QProcess has collected the error output during the wait, so it can be cut into pieces after
    // lame has ended.
    const QByteArray output = lame.readAllStandardError();
    EncoderProgress parser;
    QList<int> shares;
    for (qsizetype i = 0; i < output.size(); i += 5) {
        const int iPermille = parser.feed(QByteArrayView(output).sliced(i, std::min<qsizetype>(5, output.size() - i)));
        if (iPermille >= 0)
            shares << iPermille;
    }
    QVERIFY2(shares.size() >= 10, qPrintable(QString::number(shares.size())));
    QVERIFY(std::is_sorted(shares.begin(), shares.end()));
    // The first share lies below a tenth, so progress is reported from early on and not just near
    // the end.
    QVERIFY(shares.first() < 100);
    QCOMPARE(shares.last(), 1000);

    // And as Compress reads it while lame runs.
    Conversion encoder;
    // No encoder path is set here: the default settings already name /usr/bin/lame.
    encoder.setKeepWave(true);
    QList<int> reported;
    connect(&encoder.converter, &Mp3Converter::progress, this, [&](int iPermille) { reported << iPermille; });
    encoder.Compress("long.wav", "long.mp3");
    QCOMPARE(encoder.failures.size(), 0);
    QVERIFY(!reported.isEmpty());
    QVERIFY(std::is_sorted(reported.begin(), reported.end()));
    QCOMPARE(reported.last(), 1000);
}

void tst_encoder::realLameMakesValidMp3_data()
{
    QTest::addColumn<int>("quality");
    QTest::addColumn<bool>("keepWave");
    QTest::addColumn<QString>("mpegVersion");
    QTest::addColumn<int>("sampleRate");
    QTest::addColumn<int>("constantKbps"); // 0: the bitrate may vary
    QTest::addColumn<int>("minAverageKbps");
    QTest::addColumn<int>("maxAverageKbps");
    QTest::newRow("0 phone") << 0 << false << "2" << 16000 << 0 << 8 << 28;
    // Equal limits with a constant bitrate: each frame must have 32 kbps, and so must the average.
    QTest::newRow("1 voice") << 1 << true << "2" << 22050 << 32 << 32 << 32;
    QTest::newRow("2 radio") << 2 << false << "2" << 22050 << 64 << 64 << 64;
    QTest::newRow("3 music") << 3 << true << "2" << 22050 << 0 << 80 << 160;
}

void tst_encoder::realLameMakesValidMp3()
{
    QFETCH(int, quality);
    QFETCH(bool, keepWave);
    QFETCH(QString, mpegVersion);
    QFETCH(int, sampleRate);
    QFETCH(int, constantKbps);
    QFETCH(int, minAverageKbps);
    QFETCH(int, maxAverageKbps);
    if (!QFileInfo("/usr/bin/lame").isExecutable())
        QSKIP("the lame package is not installed");
    ScopedConfigHome home;
    ScopedCurrentDir cwd;
    ScriptedPrompts prompts;
    constexpr double kSeconds = 1.5;
    const QString wave = "Talk (take 1).wav";
    const QString mp3 = "Talk (take 1).mp3";
    QVERIFY(writeSpeechLikeWave(wave, kSeconds));
    // The file names hold blanks and brackets, which a real encoder has to receive unharmed as
    // well.
    Conversion encoder; // the default encoder path: the installed lame
    encoder.setQuality(quality);
    encoder.setKeepWave(keepWave);

    encoder.Compress(wave, mp3);

    QCOMPARE(encoder.failures.size(), 0);
    QCOMPARE(QFile::exists(cwd.filePath(wave)), keepWave);
    const Mp3Summary mp3Info = summarizeMp3(readBytes(cwd.filePath(mp3)));
    QVERIFY2(mp3Info.error.isEmpty(), qPrintable(mp3Info.error));
    QCOMPARE(mp3Info.version, mpegVersion);
    QCOMPARE(mp3Info.sampleRate, sampleRate);
    QVERIFY(mp3Info.allMono);
    qint64 kbpsSum = 0;
    for (int kbps : mp3Info.bitrates) {
        if (constantKbps)
            QCOMPARE(kbps, constantKbps);
        kbpsSum += kbps;
    }
    // Frames of one file all last equally long, so the plain mean of their bitrates is the true
    // average. The division is sound because a file without audio frames has already failed
    // through its error text.
    const double averageKbps = double(kbpsSum) / mp3Info.bitrates.size();
    QVERIFY2(averageKbps >= minAverageKbps && averageKbps <= maxAverageKbps, qPrintable(QString::number(averageKbps)));
    // The frames hold the whole recording plus the encoder's delay and padding, a few frames at most.
    const double seconds = double(mp3Info.samples) / mp3Info.sampleRate;
    // At 22050 Hz the 0.2 seconds allowed are 4410 samples, between seven and eight frames.
    QVERIFY2(seconds >= kSeconds && seconds <= kSeconds + 0.2, qPrintable(QString::number(seconds)));
}

void tst_encoder::mp3MadeWhileRecordingIsTheConvertedWave_data()
{
    QTest::addColumn<int>("quality");
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("keepWave");
    QTest::newRow("phone, 8 kHz 8-bit") << 0 << 4 << true;
    QTest::newRow("voice, 11 kHz") << 1 << 10 << true;
    QTest::newRow("radio, 22 kHz") << 2 << 22 << true;
    QTest::newRow("music, 44 kHz stereo") << 3 << 35 << true;
    QTest::newRow("voice, wave not kept") << 1 << 22 << false;
}

void tst_encoder::mp3MadeWhileRecordingIsTheConvertedWave()
{
    // Fed as the recording is written, the encoder makes the MP3 it makes of the finished wave
    // file with the same options: same format, same audio frames. (Reading from a pipe, lame
    // may leave out the one frame that tells players its delay and padding.)
    QFETCH(int, quality);
    QFETCH(int, format);
    QFETCH(bool, keepWave);
    if (!QFileInfo("/usr/bin/lame").isExecutable())
        QSKIP("the lame package is not installed");
    ScopedConfigHome home;
    ScopedCurrentDir cwd;
    EncoderSettings encoder;
    encoder.sFileName = "/usr/bin/lame";
    encoder.lQuality = quality;
    encoder.bKeepWave = keepWave;
    // Checked first, because the rest of the test makes sense only for settings that allow
    // encoding during the recording.
    QVERIFY(Mp3StreamWriter::canStream(encoder));
    const QString wave = cwd.filePath("Talk (take 1).wav");
    const QString mp3 = cwd.filePath("Talk (take 1).mp3");
    {
        // Held in a block of its own so that the writer is destroyed, with all it cleans up,
        // before the folder is looked at.
        const auto writer = std::make_unique<Mp3StreamWriter>(encoder, wave);
        QVERIFY2(writer->open(mp3, format), qPrintable(writer->errorString()));
        // Three seconds in mono at 22050 Hz, or 132300 bytes. Ten rounds of it come to 1323000
        // bytes, just above 1 MiB.
        std::vector<qint16> samples(22050 * 3);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = qint16(9000 * std::sin(double(i) * 0.05) * std::sin(double(i) * 0.0007));
        // Longer than the writer's 1 MiB pieces, so that the encoder is fed while writing goes on.
        for (int i = 0; i < 10; ++i)
            QVERIFY(writer->write(samples.data(), qint64(samples.size())));
        // The MP3 appears under its own name only through close(), so nobody finds a half-written
        // file there during a recording.
        QVERIFY(!QFile::exists(mp3));
        QVERIFY2(writer->close(), qPrintable(writer->errorString()));
        QVERIFY(writer->waveComplete());
    }
    QCOMPARE(QFile::exists(wave), keepWave);
    // The comparison below converts the wave file itself, so the row that does not keep it ends
    // here.
    if (!keepWave)
        return;
    QCOMPARE(QDir(cwd.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    const QString converted = cwd.filePath("converted.mp3");
    // Picks the options by quality, 0 to 3. They repeat the defaults checked in
    // emptyStoreGivesDefaultsAndWritesAllKeys(); if a default changes, this list has to follow or
    // the two files will differ.
    QStringList arguments = QProcess::splitCommand(QStringList{"--preset phone -mm", "-b32 -h -mm", "-b64 -h -mm",
                                                               "--preset radio"}[quality]);
    // The operator << adds to the list and returns it. execute() gives lame's exit code, or a
    // negative value if it could not be started or crashed.
    QCOMPARE(QProcess::execute("/usr/bin/lame", arguments << "--quiet" << wave << converted), 0);
    const QByteArray streamed = readBytes(mp3);
    const QByteArray expected = readBytes(converted);
    QVERIFY(streamed.size() > 1000);
    const Mp3Summary got = summarizeMp3(streamed);
    const Mp3Summary want = summarizeMp3(expected);
    QVERIFY2(got.error.isEmpty(), qPrintable(got.error));
    QCOMPARE(got.version, want.version);
    QCOMPARE(got.sampleRate, want.sampleRate);
    QCOMPARE(got.allMono, want.allMono);
    // Leaves room for one MPEG-1 frame or two of the shorter MPEG-2 frames.
    QVERIFY2(std::abs(got.samples - want.samples) <= 1152,
             qPrintable(QStringLiteral("%1 %2").arg(got.samples).arg(want.samples)));
    // The sizes may differ by one percent, which takes in the missing information frame but not a
    // different bitrate.
    QVERIFY2(std::abs(streamed.size() - expected.size()) <= expected.size() / 100,
             qPrintable(QStringLiteral("%1 %2").arg(streamed.size()).arg(expected.size())));
}

void tst_encoder::mp3MadeWhileRecordingCarriesTags()
{
    if (!QFileInfo("/usr/bin/lame").isExecutable())
        QSKIP("the lame package is not installed");
    ScopedCurrentDir cwd;
    // Program and options are passed in directly, so this test needs no settings store.
    Mp3StreamWriter writer("/usr/bin/lame", {"-b32", "-h", "-mm"}, cwd.path(), cwd.filePath("t.wav"), false);
    // A title that looks like an option stays the title.
    writer.setTags({QStringLiteral("--preset insane Œuvre"), QStringLiteral("eSpeak (en-gb)"),
                    QStringLiteral("Books"), 7});
    QVERIFY(writer.open(cwd.filePath("t.mp3"), 22));
    std::vector<qint16> samples(22050, 1000);
    QVERIFY(writer.write(samples.data(), qint64(samples.size())));
    QVERIFY2(writer.close(), qPrintable(writer.errorString()));
    const QByteArray bytes = readBytes(cwd.filePath("t.mp3"));
    QVERIFY(bytes.startsWith("ID3"));
    // Gives the bytes of a string as they lie in memory, two for each UTF-16 unit, so that text
    // can be searched for in the raw tag. Œ does not exist in Latin-1, which makes UTF-16 the form
    // to look for.
    const auto utf16 = [](const QString& s) {
        return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
    };
    for (const QString& sTag : {QStringLiteral("--preset insane Œuvre"), QStringLiteral("eSpeak (en-gb)"), QStringLiteral("Books")})
        QVERIFY2(bytes.contains(utf16(sTag)), qPrintable(sTag));
    QVERIFY(bytes.contains(utf16(QStringLiteral("7"))));
}

void tst_encoder::mp3WhileRecordingFailuresLeaveTheOldFile_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("message");
    // True only for the encoder that takes in all the sound and fails afterwards: the recording is
    // complete by then and worth keeping. In the other rows it was cut short or never begun.
    QTest::addColumn<bool>("waveStays");
    QTest::newRow("missing encoder") << "missing" << "Unable to locate MP3 encoder " << false;
    QTest::newRow("encoder fails") << "fails" << "Error encoding " << true;
    QTest::newRow("encoder stops reading") << "stops" << "Error encoding " << false;
    QTest::newRow("missing folder") << "folder" << "No such file or directory" << false;
    QTest::newRow("abandoned") << "abandon" << "" << false;
}

void tst_encoder::mp3WhileRecordingFailuresLeaveTheOldFile()
{
    QFETCH(QString, failure);
    QFETCH(QString, message);
    QFETCH(bool, waveStays);
    ScopedCurrentDir cwd;
    // This one reads everything and then fails, so the fault shows up only at close(). The next
    // one ends without reading, so it can be noticed while sound is still being written.
    FakeEncoder fails("cat > /dev/null; exit 1\n");
    FakeEncoder stops("exit 0\n");
    QVERIFY(fails.ready() && stops.ready());
    QString sEncoder = failure == "fails" ? fails.path() : failure == "stops" ? stops.path() : "/usr/bin/lame";
    if (failure == "missing")
        sEncoder = cwd.filePath("no-lame");
    QString mp3 = cwd.filePath("old.mp3");
    QVERIFY(writeFile(mp3, "old mp3"));
    // The folder gone does not exist, and the wave path below is derived from the MP3 path, so
    // neither file can be created.
    if (failure == "folder")
        mp3 = cwd.filePath("gone/new.mp3");
    const QString wave = QFileInfo(mp3).absolutePath() + "/old.wav";
    Mp3StreamWriter writer(sEncoder, {"-b32"}, cwd.path(), wave, false);
    bool bOk = writer.open(mp3, 22);
    // Enough to fill the socket's buffer: an encoder that reads nothing is found out.
    std::vector<qint16> samples(22050 * 30, 300);
    // Each round is 30 seconds or 1323000 bytes, four rounds 120 seconds or about 5.3 million.
    // Writing stops at the first failure, as it does in a recording that watches the result.
    for (int i = 0; bOk && i < 4; ++i)
        bOk = writer.write(samples.data(), qint64(samples.size()));
    if (failure == "abandon") {
        QVERIFY(bOk);
        writer.abandon();
    } else {
        // The failure may come from open(), write() or close(), depending on the row. close() is
        // called only if all went well before it, so the message checked next belongs to the first
        // step that failed.
        QVERIFY(!(bOk && writer.close()));
        QVERIFY2(writer.errorString().contains(message), qPrintable(writer.errorString()));
        if (failure == "missing")
            QCOMPARE(writer.errorString(), "Unable to locate MP3 encoder " + sEncoder);
        if (failure == "fails")
            QCOMPARE(writer.errorString(), "Error encoding " + mp3);
    }
    // Holds for each row, the abandoned one included: the old MP3 must not lose a byte unless a
    // new one has been finished.
    QCOMPARE(readBytes(cwd.filePath("old.mp3")), QByteArray("old mp3"));
    QStringList expected{"old.mp3"};
    if (waveStays)
        expected << "old.wav";
    // The exact list also rules out hidden working files and a leftover wave in the rows where
    // none should stay.
    QCOMPARE(QDir(cwd.path()).entryList(QDir::Files | QDir::Hidden), expected);
    // Reading 120 seconds back as more than 100 shows that the kept wave was properly closed with
    // its true length and not merely left on disk.
    if (waveStays)
        QVERIFY(readWave(wave).seconds() > 100);
}

// Supplies main(). The class is declared in a source file rather than a header, so the code moc
// generates for it has to be included below, after the class definition.
QTEST_MAIN(tst_encoder)
#include "tst_encoder.moc"
