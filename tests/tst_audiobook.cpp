// Recordings as audiobooks: the formats written in-process, their tags, and subtitles timed by
// the voice's own words.
#include "ChapterRecordingJob.h"
#include "OutputFormats.h"
#include "PieceSynth.h"
#include "RecordingJob.h"
#include "SndfileWriter.h"
#include "SndfileTags.h"
#include "StrictWave.h"
#include "SubtitleCues.h"
#include "SubtitleWriter.h"
#include "TestSupport.h"
#include "WavWriter.h"
#include "clsSpeech.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sndfile.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// The peak of 16000 is just under half of the 16-bit range, which leaves room for a lossy codec to
// overshoot without clipping. The sample count is cut to a whole number: 3.0 seconds at 22050 Hz
// give 66150 samples.
std::vector<qint16> tone(int iRate, double dSeconds, double dFrequency = 440.0)
{
    std::vector<qint16> samples(size_t(iRate * dSeconds));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = qint16(std::lround(16000.0 * std::sin(2 * M_PI * dFrequency * double(i) / iRate)));
    return samples;
}

// Samples come back interleaved, so a stereo file gives two values per frame. A file that cannot
// be opened gives an empty vector, which a comparison of sizes or samples then shows.
std::vector<short> readShorts(const QString& sFileName)
{
    SF_INFO info{};
    SNDFILE* handle = sf_open(QFile::encodeName(sFileName).constData(), SFM_READ, &info);
    if (!handle)
        return {};
    std::vector<short> samples(size_t(info.frames * info.channels));
    // sf_readf_short counts frames, not samples. Shrinking to what was really read keeps unread
    // zeros from passing as audio when the header promises more frames than can be decoded.
    samples.resize(size_t(sf_readf_short(handle, samples.data(), info.frames) * info.channels));
    sf_close(handle);
    return samples;
}

// A file that nothing may replace, rename or remove while it lives (the immutable attribute; needs
// root and a file system that keeps it).
class ScopedImmutable
{
public:
    // Nothing is thrown when the attribute cannot be set; isSet() tells, and the caller skips its
    // test. The descriptor stays open for the destructor, which needs it to take the attribute off
    // again.
    explicit ScopedImmutable(const QString& sFile)
        : m_fd(::open(QFile::encodeName(sFile).constData(), O_RDONLY))
    {
        int iFlags = 0;
        // The three steps hang together by &&, so a failed open or a failed read of the flags
        // writes nothing. The comma expression adds the bit to the flags just read and then stores
        // them, which keeps the file's other attributes.
        m_bSet = m_fd >= 0 && ::ioctl(m_fd, FS_IOC_GETFLAGS, &iFlags) == 0 &&
                 (iFlags |= FS_IMMUTABLE_FL, ::ioctl(m_fd, FS_IOC_SETFLAGS, &iFlags) == 0);
    }
    // The flags are read afresh and just the one bit is cleared. This has to happen before the
    // temporary folder around the file is deleted, or the file could not be removed; an object
    // declared after that folder is destroyed in the right order.
    ~ScopedImmutable()
    {
        int iFlags = 0;
        if (m_bSet && ::ioctl(m_fd, FS_IOC_GETFLAGS, &iFlags) == 0) {
            iFlags &= ~FS_IMMUTABLE_FL;
            ::ioctl(m_fd, FS_IOC_SETFLAGS, &iFlags);
        }
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would hold the same descriptor, and the second destructor would work on a number that
    // is closed or already belongs to another file.
    ScopedImmutable(const ScopedImmutable&) = delete;
    ScopedImmutable& operator=(const ScopedImmutable&) = delete;
    bool isSet() const { return m_bSet; }

private:
    int m_fd = -1;
    bool m_bSet = false;
};

// Hidden and system entries are included so that a leftover working file shows up in the
// comparison. Sorting by name lets callers compare the result with a sorted list of expected
// names. Folders are not listed; the tests that care about those list them separately.
QStringList filesIn(const QString& sFolder)
{
    return QDir(sFolder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Opens and writes but does not close, so that the caller can look at the state before the end,
// such as the target not being there yet. The caller has to call close() and check its result too.
bool writeTone(AudioFileWriter& writer, const QString& sFile, int iFormat, double dSeconds)
{
    const std::vector<qint16> samples = tone(kEngineSampleRate, dSeconds);
    return writer.open(sFile, iFormat) && writer.write(samples.data(), qint64(samples.size()));
}

// A small file system of our own for the length of a test: read-only, or nearly full. Mounting
// needs root; without it the caller falls back on other means.
class ScopedMount
{
public:
    // The new file system covers the folder: files put there earlier are hidden until it is
    // unmounted. Callers therefore write their old files after mounting. The flags and options go
    // to mount() unchanged, for example "size=64k" for a disk that fills up quickly.
    ScopedMount(const QString& sFolder, unsigned long lFlags, const char* pOptions)
        : m_folder(QFile::encodeName(sFolder))
    {
        m_bMounted = ::mount("tmpfs", m_folder.constData(), "tmpfs", lFlags, pOptions) == 0;
    }
    // Unmounting fails while a file on it is still open, so whatever writes there has to be gone
    // first. Declaring the mount after the temporary folder gets it unmounted before that folder
    // is deleted.
    ~ScopedMount()
    {
        if (m_bMounted)
            ::umount(m_folder.constData());
    }
    bool isMounted() const { return m_bMounted; }

private:
    QByteArray m_folder;
    bool m_bMounted = false;
};

// Test tables carry the format's id as an int, since a plain int needs no metatype registration;
// this turns it back into the table entry.
const OutputFormat& format(int iId)
{
    return outputFormat(OutputFormat::Id(iId));
}

// How a recording job ended.
struct JobEnd
{
    // Stays empty until one of the job's three end signals arrives, which is what runJob() waits
    // for. On a timeout it holds a sentence saying so, so that a comparison with the expected end
    // fails and shows why.
    QString sEnd; // "finished", "failed" or "cancelled"
    RecordingJob::Step step = RecordingJob::Step::Recording;
    QString sReason;
    QList<RecordingJob::Step> steps; // as stepStarted told them
};

// Runs one job to its end while the event loop turns, and gathers its signals into a JobEnd. The
// job is a local object, so nothing of it outlives the call. The default recording format 22
// stands for 22050 Hz, 16 bits, mono in the tables below, and 35 for 44100 Hz stereo.
JobEnd runJob(clsSpeech& engine, const QString& sText, const RecordingOutput& output, qint16 iFormat = 22)
{
    // A copy of the engine's settings is changed, so the format chosen here goes to this job
    // through its arguments.
    VoiceSettings voice = engine.settings();
    voice.iRecordingFormat = iFormat;
    RecordingJob job(engine, sText, voice, output);
    JobEnd end;
    QObject::connect(&job, &RecordingJob::stepStarted, [&](RecordingJob::Step step) { end.steps << step; });
    QObject::connect(&job, &RecordingJob::finished, [&] { end.sEnd = QStringLiteral("finished"); });
    QObject::connect(&job, &RecordingJob::failed, [&](RecordingJob::Step step, const QString& sReason) {
        end.sEnd = QStringLiteral("failed");
        end.step = step;
        end.sReason = sReason;
    });
    QObject::connect(&job, &RecordingJob::cancelled, [&](RecordingJob::Step step) {
        end.sEnd = QStringLiteral("cancelled");
        end.step = step;
    });
    job.start();
    // The handlers above run while qWaitFor processes events. Any of the three ends fills sEnd and
    // stops the wait early; two minutes is the limit for a job that tells no end at all.
    if (!QTest::qWaitFor([&] { return !end.sEnd.isEmpty(); }, 120000))
        end.sEnd = QStringLiteral("no end within two minutes");
    return end;
}

// The ID3v2 text frame sId of an MP3 file, as lame writes it with --id3v2-utf16.
QString id3Text(const QByteArray& mp3, const char* pId)
{
    if (!mp3.startsWith("ID3"))
        return QStringLiteral("<no ID3v2>");
    const qsizetype i = mp3.indexOf(pId);
    // The frame's name is searched as plain bytes, which could also turn up by chance in the
    // compressed audio. A hit beyond the first 4096 bytes is therefore taken as no frame.
    if (i < 0 || i > 4096)
        return QString();
    // The size is four bytes, highest first, and does not count the frame's own header. For
    // "Lighthouse" without a terminator it is 1 encoding byte + 2 for the byte-order mark + 20 for
    // ten characters = 23.
    const quint32 lSize = (quint8(mp3[i + 4]) << 24) | (quint8(mp3[i + 5]) << 16) | (quint8(mp3[i + 6]) << 8) |
                          quint8(mp3[i + 7]);
    // A frame header takes ten bytes: four for the name, four for the size and two for flags. The
    // body starts with a byte that tells the text's encoding.
    const QByteArray body = mp3.mid(i + 10, lSize);
    if (body.isEmpty())
        return QString();
    if (body[0] == 1) { // UTF-16 with a byte-order mark
        // Drops the encoding byte and the two bytes of the mark. What follows is read in the
        // machine's own byte order, so the mark's order has to be the same one.
        QByteArray text = body.mid(3);
        // Two zero bytes at the end are the UTF-16 terminator. A lone "3" in little-endian order
        // is 33 00 in hex and does not end in two zeros, so text without a terminator loses
        // nothing.
        if (text.endsWith(QByteArray(2, '\0')))
            text.chop(2);
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(text.constData()), text.size() / 2);
    }
    return QString::fromLatin1(body.mid(1)).remove(QChar(0));
}

// Replaces whatever the file held. A short write counts as failure, and the file is closed when
// the function returns.
bool writeBytes(const QString& sPath, const QByteArray& bytes)
{
    QFile file(sPath);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// How a chapter job ended: "finished", "failed" or "cancelled", and the chapters begun.
struct ChapterEnd
{
    QString sEnd;
    QString sReason;
    // Bare file names without their folder, in the order the chapters began, so that a test can
    // compare them with the names it expects.
    QStringList asStarted;
};

// Records sText cut at its "Chapter N" lines; cancels once chapter iCancelAt (from 0) has begun.
// With bNextFollows another recording is to follow the book.
ChapterEnd runChapters(clsSpeech& engine, const QString& sText, const RecordingOutput& book, int iCancelAt = -1,
                       bool bNextFollows = false)
{
    // Two steps: the default pattern finds the heading lines, then the split makes chapters of
    // them. Text before the first heading becomes a part of its own, which is why the tests expect
    // an "Opening" file numbered 01.
    const QList<ChapterSplit::Chapter> chapters =
        ChapterSplit::split(sText, ChapterSplit::headingsFromPattern(sText, ChapterSplit::defaultPattern()));
    ChapterRecordingJob job(engine, sText, chapters, engine.settings(), book);
    // Set before start(), so that the job knows from its beginning whether its workers are still
    // wanted afterwards.
    job.setNextFollows(bNextFollows);
    ChapterEnd end;
    QObject::connect(&job, &ChapterRecordingJob::chapterStarted, [&](int iIndex, int, const QString& sFile) {
        end.asStarted << QFileInfo(sFile).fileName();
        // Cancelling from inside the job's own signal hits the moment when this chapter has begun
        // and the earlier ones are complete, without depending on how fast the voice speaks.
        if (iIndex == iCancelAt)
            job.cancel();
    });
    QObject::connect(&job, &ChapterRecordingJob::finished, [&] { end.sEnd = QStringLiteral("finished"); });
    QObject::connect(&job, &ChapterRecordingJob::failed, [&](const QString& sReason) {
        end.sEnd = QStringLiteral("failed");
        end.sReason = sReason;
    });
    QObject::connect(&job, &ChapterRecordingJob::cancelled, [&] { end.sEnd = QStringLiteral("cancelled"); });
    job.start();
    if (!QTest::qWaitFor([&] { return !end.sEnd.isEmpty(); }, 180000))
        end.sEnd = QStringLiteral("no end within three minutes");
    return end;
}

} // namespace

// Qt Test runs the slots in the order they are declared, after initTestCase(). A slot whose name
// ends in _data fills the table for the slot of the same name, which then runs once per row and
// fetches its columns by name.
class tst_audiobook : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void registryNamesEachFormatOnce();
    void formatsComeBack_data();
    void formatsComeBack();
    void tagsComeBack_data();
    void tagsComeBack();
    void failuresLeaveNothing_data();
    void failuresLeaveNothing();
    void recordingPicksTheFormatByExtension_data();
    void recordingPicksTheFormatByExtension();

    void cuesKeepTheirLimits();
    void subtitleFilesRender_data();
    void subtitleFilesRender();
    void cuesFollowTheVoice_data();
    void cuesFollowTheVoice();
    void jobWritesEachFormat_data();
    void jobWritesEachFormat();
    void jobFailuresLeaveNothing_data();
    void jobFailuresLeaveNothing();
    void sayRecordsEachFormat_data();
    void sayRecordsEachFormat();
    void sayRefusesBadInput_data();
    void sayRefusesBadInput();
    void subtitlesAndRecordingGoTogether_data();
    void subtitlesAndRecordingGoTogether();
    void chaptersGoIntoFiles_data();
    void chaptersGoIntoFiles();
    void chapterFailuresLeaveNothing_data();
    void chapterFailuresLeaveNothing();
    void workersStayReadyAfterTheLastChapter();

private:
    // Shared by the tests and deleted with this object. Tests that check a folder's whole content
    // make a folder of their own inside it, as files of other tests would spoil the comparison.
    QTemporaryDir m_dir;
    QString m_sSpeech; // sentences of several lengths, one far longer than two lines
};

// A failure here keeps the other tests from running, since they build their paths on m_dir. The
// text is chosen for the cue tests: the second sentence has 176 characters, more than two cues of
// two 42-character lines can hold, and a paragraph break comes before the last one.
void tst_audiobook::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_sSpeech = QStringLiteral(
        "The lighthouse keeper climbed the stairs. "
        "At the top, he found the lamp cold, the glass cracked in three places, and a gull asleep on "
        "the rail as if it owned the whole island and everything on it since the first storm. "
        "He laughed.\n\nThen he went down again, slowly, counting every step.");
}

void tst_audiobook::registryNamesEachFormatOnce()
{
    // One table answers by key, by extension and by id; the dialogs' two original filters stay
    // first and in their order.
    const auto formats = outputFormats();
    QCOMPARE(QString(formats[0].filter()), QString("Wave Files (*.wav)"));
    QCOMPARE(QString(formats[1].filter()), QString("MP3 Files (*.mp3)"));
    for (const OutputFormat& format : formats) {
        // Addresses are compared, not contents: the lookups by id, key and file name have to hand
        // out the very entries of the table, so that callers can compare formats by pointer.
        QCOMPARE(&outputFormat(format.id), &format);
        // Upper case checks that neither the key nor the extension depends on case. The folder
        // "/a.b" puts a dot into the path that must not be taken for the extension's.
        QCOMPARE(findOutputFormat(format.key().toUpper()), &format);
        QCOMPARE(outputFormatForFile(QStringLiteral("/a.b/Book.") + format.extension().toUpper()), &format);
        QVERIFY(format.filter().contains(QStringLiteral("*.") + format.extension()));
    }
    // The dot belongs to the folder and the file itself has no extension, so no format may be
    // found.
    QCOMPARE(outputFormatForFile(QStringLiteral("/a.flac/Book")), nullptr);
    // Debian 12's libsndfile writes all three; a library without them drops them here.
    for (const OutputFormat& format : formats) {
        SF_INFO info{};
        // libsndfile judges a format together with its rate and channels. A format with a rate of
        // its own is asked about at that rate, the others at 22050 Hz.
        info.samplerate = format.iFixedRate ? format.iFixedRate : 22050;
        info.channels = 1;
        // A container without an encoding is never a valid format for sf_format_check. Where the
        // table leaves the encoding open, 16-bit PCM stands in for it, so that the question is
        // about the container alone.
        info.format =
            format.iSndfileFormat | ((format.iSndfileFormat & SF_FORMAT_SUBMASK) ? 0 : SF_FORMAT_PCM_16);
        if (format.writer == OutputFormat::Sndfile)
            QCOMPARE(format.isAvailable(), sf_format_check(&info) == SF_TRUE);
        QCOMPARE(availableOutputFormats().contains(&format), format.isAvailable());
    }
}

// "recording" is the number of the recording format asked for, and the columns after it are what
// the file must hold. They differ where the codec decides: Vorbis turns the stereo format 35 into
// one channel, and Opus has 48000 Hz whatever the recording's rate.
void tst_audiobook::formatsComeBack_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("recording");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("subtype");

    QTest::newRow("FLAC 22 kHz 16-bit")
        << int(OutputFormat::Flac) << 22 << 22050 << 1 << int(SF_FORMAT_PCM_16);
    QTest::newRow("FLAC 8 kHz 8-bit") << int(OutputFormat::Flac) << 4 << 8000 << 1 << int(SF_FORMAT_PCM_S8);
    QTest::newRow("FLAC 44 kHz stereo")
        << int(OutputFormat::Flac) << 35 << 44100 << 2 << int(SF_FORMAT_PCM_16);
    QTest::newRow("Vorbis 22 kHz") << int(OutputFormat::OggVorbis) << 22 << 22050 << 1
                                   << int(SF_FORMAT_VORBIS);
    QTest::newRow("Vorbis from stereo")
        << int(OutputFormat::OggVorbis) << 35 << 44100 << 1 << int(SF_FORMAT_VORBIS);
    QTest::newRow("Opus from 22 kHz")
        << int(OutputFormat::OggOpus) << 22 << 48000 << 1 << int(SF_FORMAT_OPUS);
    QTest::newRow("Opus from 8 kHz") << int(OutputFormat::OggOpus) << 6 << 48000 << 1 << int(SF_FORMAT_OPUS);
}

void tst_audiobook::formatsComeBack()
{
    QFETCH(int, id);
    QFETCH(int, recording);
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(int, subtype);
    // A library built without this codec is no failure of the program, so the row is skipped
    // before a writer is made.
    if (!format(id).isAvailable())
        QSKIP("the installed libsndfile cannot write this format");
    // The id and the recording format are both in the name, so that rows of the same format do not
    // overwrite each other's files in the shared folder.
    const QString sFile =
        m_dir.filePath(QStringLiteral("tone-%1-%2.%3").arg(id).arg(recording).arg(format(id).extension()));
    {
        // The inner block destroys the writer before the file is read back, so the checks below
        // see what is really on the disk.
        const std::unique_ptr<AudioFileWriter> writer = format(id).createWriter();
        QVERIFY(writer);
        QVERIFY2(writeTone(*writer, sFile, recording, 3.0), qPrintable(writer->errorString()));
        QVERIFY(!QFile::exists(sFile)); // nothing shows before the end
        // Asked before close(): the rate has to be known while the writer is still open.
        QCOMPARE(writer->outputRate(), rate);
        QVERIFY2(writer->close(), qPrintable(writer->errorString()));
    }
    const WaveInfo back = readWave(sFile);
    QVERIFY(back.bOpened);
    QCOMPARE(back.iMajor, format(id).iSndfileFormat & SF_FORMAT_TYPEMASK);
    QCOMPARE(back.iSubtype, subtype);
    QCOMPARE(back.iRate, rate);
    QCOMPARE(back.iChannels, channels);
    // 30 ms of slack, about 661 frames at 22050 Hz, leave room for resampling and for the blocks
    // in which a lossy codec works.
    QVERIFY2(std::abs(back.seconds() - 3.0) < 0.03, qPrintable(QString::number(back.seconds())));
    // Half scale, give or take what a lossy codec changes.
    QVERIFY2(std::abs(back.dPeak - 16000.0 / 32768) < 0.06, qPrintable(QString::number(back.dPeak)));
    // Holds trivially for a mono file, since readWave() compares the two channels of stereo files
    // only. For format 35 it shows that both channels carry the same voice.
    QVERIFY(back.bChannelsEqual);
    // Just the lossless format can be held against the wave file sample by sample. The wave goes
    // beside it under the same name plus ".wav", made from the same tone and recording format.
    if (id == OutputFormat::Flac) {
        // Lossless: the same samples as the wave writer gives for the recording format.
        const QString sWave = sFile + QStringLiteral(".wav");
        WavWriter wave;
        QVERIFY(writeTone(wave, sWave, recording, 3.0) && wave.close());
        const std::vector<short> flac = readShorts(sFile);
        const std::vector<short> pcm = readShorts(sWave);
        QCOMPARE(flac.size(), pcm.size());
        // At the engine's own rate nothing is resampled, so the samples must be identical.
        if (rate == kEngineSampleRate)
            QVERIFY(flac == pcm);
        else {
            // Each resampler filters on its own: both stay within a few 16-bit steps of each other.
            size_t lFar = 0;
            // Format 4 has 8 bits, where one step is 256 in 16-bit samples, so a difference of a
            // single step has to pass. The 16-bit formats get 64.
            for (size_t i = 0; i < flac.size(); ++i)
                lFar += std::abs(flac[i] - pcm[i]) > (recording == 4 ? 256 : 64);
            QVERIFY2(lFar == 0, qPrintable(QString::number(lFar)));
        }
    }
}

void tst_audiobook::tagsComeBack_data()
{
    QTest::addColumn<int>("id");
    // MP3 is not in this list; its tags are read from the raw bytes by id3Text() in the job tests.
    for (int id : {OutputFormat::Flac, OutputFormat::OggVorbis, OutputFormat::OggOpus, OutputFormat::Wave})
        QTest::newRow(qPrintable(format(id).name())) << id;
}

void tst_audiobook::tagsComeBack()
{
    QFETCH(int, id);
    if (!format(id).isAvailable())
        QSKIP("the installed libsndfile cannot write this format");
    // The dash and the ë are outside ASCII, so a wrong encoding on the way in or out would change
    // the title or the artist.
    const AudioTags tags{QStringLiteral("Jane Eyre — Chapter 1"), QStringLiteral("Brontë voice (en-gb)"),
                         QStringLiteral("Novels"), 3};
    const QString sFile = m_dir.filePath(QStringLiteral("tagged.") + format(id).extension());
    const std::unique_ptr<AudioFileWriter> writer = format(id).createWriter();
    // The tags are set before writeTone() opens the file, so that a format which puts them ahead
    // of the audio can still do so.
    writer->setTags(tags);
    QVERIFY2(writeTone(*writer, sFile, 22, 1.0) && writer->close(), qPrintable(writer->errorString()));
    if (id == OutputFormat::Wave) {
        // A wave file stays one the plainest readers take: header, then the audio, the tags behind it.
        QVERIFY2(StrictWave::read(sFile).sError.isEmpty(), qPrintable(StrictWave::read(sFile).sError));
        // One second of tone at the engine's rate has as many samples as the rate. Tags counted as
        // audio would make the file longer.
        QCOMPARE(qsizetype(readShorts(sFile).size()), qsizetype(kEngineSampleRate));
    }
    QCOMPARE(readTags(sFile), (QStringList{tags.sTitle, tags.sArtist, tags.sAlbum, QStringLiteral("3")}));
}

// Three formats times five failures give fifteen rows. "abandoned" is the odd one: nothing fails
// there, the writer is told to give up.
void tst_audiobook::failuresLeaveNothing_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("failure");
    for (int id : {OutputFormat::Flac, OutputFormat::OggVorbis, OutputFormat::OggOpus}) {
        for (const char* pFailure :
             {"read-only folder", "missing folder", "full disk", "abandoned", "folder as target"})
            QTest::newRow(qPrintable(format(id).name() + QStringLiteral(", ") + QLatin1String(pFailure)))
                << id << QString::fromLatin1(pFailure);
    }
}

void tst_audiobook::failuresLeaveNothing()
{
    // Whatever goes wrong, the file that was there stays as it was and nothing is left beside
    // it; the message names the file and the reason.
    QFETCH(int, id);
    QFETCH(QString, failure);
    if (!format(id).isAvailable())
        QSKIP("the installed libsndfile cannot write this format");
    QTemporaryDir dir(m_dir.filePath(QStringLiteral("fail-XXXXXX")));
    // The mount goes onto a folder inside the temporary one, so the temporary folder itself is
    // never the mount point and can be deleted after the unmount.
    const QString sFolder = dir.filePath(QStringLiteral("disk"));
    QVERIFY(QDir().mkpath(sFolder));
    QString sFile = sFolder + QStringLiteral("/old.") + format(id).extension();
    QFile old(sFile);
    // 13 is the length of "old recording", so a short write is noticed here and not later as a
    // changed file.
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old recording") == 13);
    old.close();

    std::unique_ptr<ScopedMount> mount;
    rlimit oldLimit{};
    bool bLimited = false;
    QString sReason;
    // QVERIFY and QSKIP leave the function at once, so the clean-up has to hang on the scope. The
    // writer made further down is declared later and destroyed earlier, which closes its files
    // before the unmount; the temporary folder goes last.
    const auto restore = qScopeGuard([&] {
        mount.reset();
        if (bLimited)
            setrlimit(RLIMIT_FSIZE, &oldLimit);
    });
    if (failure == "read-only folder") {
        // Read-only for root as well: a file system of our own holding the old file, mounted
        // read-only once it is there.
        mount = std::make_unique<ScopedMount>(sFolder, 0, "size=256k");
        if (!mount->isMounted())
            QSKIP("cannot mount a file system here");
        // The mount has covered the file written above, so the old recording is written again
        // inside it while it is still writable.
        QFile again(sFile);
        QVERIFY(again.open(QIODevice::WriteOnly) && again.write("old recording") == 13);
        again.close();
        // Remounting keeps the content and changes just the access. A file system mounted
        // read-only from the start could not have taken the old file.
        QVERIFY(::mount("tmpfs", QFile::encodeName(sFolder).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY,
                        nullptr) == 0);
        sReason = qt_error_string(EROFS);
    } else if (failure == "missing folder") {
        sFile = dir.filePath(QStringLiteral("gone/new.") + format(id).extension());
        sReason = qt_error_string(ENOENT);
    } else if (failure == "full disk") {
        // Clears the way for both branches: whether the mount works or not, the old recording is
        // written below in the place where the test then runs.
        QFile::remove(sFile);
        mount = std::make_unique<ScopedMount>(sFolder, 0, "size=64k");
        sReason = qt_error_string(ENOSPC);
        if (!mount->isMounted()) {
            // Without the right to mount, a file size limit fails the writes just as well.
            ::signal(SIGXFSZ, SIG_IGN);
            // The limit counts for each file this process writes, and going over it sends SIGXFSZ,
            // which would end the test program. With the signal ignored, the write returns EFBIG
            // instead.
            getrlimit(RLIMIT_FSIZE, &oldLimit);
            // Just the soft limit is lowered to 65536 bytes. The hard one stays, as a process
            // without privileges could not raise it again and the old limit could not be restored.
            const rlimit limit{64 * 1024, oldLimit.rlim_max};
            bLimited = setrlimit(RLIMIT_FSIZE, &limit) == 0;
            sReason = qt_error_string(EFBIG);
        }
        QFile again(sFile);
        QVERIFY(again.open(QIODevice::WriteOnly) && again.write("old recording") == 13);
    } else if (failure == "folder as target") {
        QFile::remove(sFile);
        // A file cannot take the place of a folder, so writing the audio may go well and the
        // failure come when the finished file is moved to its name.
        QVERIFY(QDir().mkpath(sFile));
        sReason = qt_error_string(EISDIR);
    }
    // For a folder or a missing file readBytes() gives "<unreadable>", both before and after. So
    // the comparison at the end also notices a file that appeared where none was.
    const QByteArray before = readBytes(sFile);
    const QStringList filesBefore = filesIn(sFolder);

    const std::unique_ptr<AudioFileWriter> writer = format(id).createWriter();
    // Long enough to pass 64 KiB in any of the formats (FLAC of a pure tone packs tightly).
    bool bOk = writer->open(sFile, 35);
    // Up to 60 blocks of one second each, and the loop stops at the first write that fails. Where
    // in the run the failure comes depends on the format and on what is buffered.
    for (int i = 0; bOk && i < 60; ++i) {
        std::vector<qint16> noise(kEngineSampleRate);
        // Repeatable noise that packs badly, within -10005 to 10005. The arithmetic is unsigned:
        // for k = 0 and i = 0 the result 0 - 10005 wraps round, and the cast to 16 bits turns it
        // back into -10005.
        for (size_t k = 0; k < noise.size(); ++k)
            noise[k] = qint16((k * 7919 + size_t(i) * 104729) % 20011 - 10005);
        bOk = writer->write(noise.data(), qint64(noise.size()));
    }
    // With no failure in the way every write has to succeed; abandon() must then leave the folder
    // as if nothing had been recorded.
    if (failure == "abandoned") {
        QVERIFY(bOk);
        writer->abandon();
    } else {
        // The failure may show at opening, at a write or at closing. close() is called only when
        // the rest went well, so that the message checked below is the one of the first failure.
        bOk = bOk && writer->close();
        QVERIFY(!bOk);
        QVERIFY2(writer->errorString().contains(sFile), qPrintable(writer->errorString()));
        QVERIFY2(writer->errorString().contains(sReason), qPrintable(writer->errorString()));
    }
    QCOMPARE(readBytes(sFile), before);
    if (QFileInfo::exists(sFolder))
        QCOMPARE(filesIn(sFolder), filesBefore);
}

void tst_audiobook::recordingPicksTheFormatByExtension_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("subtype");
    QTest::addColumn<int>("minKbps");
    QTest::addColumn<int>("maxKbps");

    // Raw PCM at 22050 Hz, 16 bits and one channel is 352.8 kbit/s, so the wave file must lie
    // between 352 and 353 with its header included. The upper bound for FLAC says it must come out
    // smaller than that.
    QTest::newRow("wav") << "speech.wav" << int(SF_FORMAT_WAV) << int(SF_FORMAT_PCM_16) << 352 << 353;
    // The extension in capitals checks that the choice of format does not depend on case.
    QTest::newRow("flac") << "speech.FLAC" << int(SF_FORMAT_FLAC) << int(SF_FORMAT_PCM_16) << 40 << 352;
    QTest::newRow("ogg") << "speech.ogg" << int(SF_FORMAT_OGG) << int(SF_FORMAT_VORBIS) << 16 << 64;
    // Opus at about 24 kbit/s, the container's pages included.
    QTest::newRow("opus") << "speech.opus" << int(SF_FORMAT_OGG) << int(SF_FORMAT_OPUS) << 16 << 30;
}

void tst_audiobook::recordingPicksTheFormatByExtension()
{
    QFETCH(QString, name);
    QFETCH(int, major);
    QFETCH(int, subtype);
    QFETCH(int, minKbps);
    QFETCH(int, maxKbps);
    const OutputFormat* output = outputFormatForFile(name);
    QVERIFY(output);
    if (!output->isAvailable())
        QSKIP("the installed libsndfile cannot write this format");
    // Declared before the engine, so that the engine finds an empty settings folder and is
    // destroyed while the variable still points there. The user's own settings are neither read
    // nor changed.
    ScopedConfigHome home;
    clsSpeech speech;
    speech.setRecordingFormat(22);
    RecordingRequest request;
    request.tags = {QStringLiteral("Lighthouse"), QStringLiteral("A voice"), QString(), 1};
    const QString sFile = m_dir.filePath(name);
    // The file's extension alone chooses the container here; the recording format 22 gives the
    // rate, sample size and channels where the codec leaves a choice.
    QVERIFY2(recordText(speech, m_sSpeech, sFile, 600000, request), qPrintable(speech.RecordError()));
    const WaveInfo back = readWave(sFile);
    QCOMPARE(back.iMajor, major);
    QCOMPARE(back.iSubtype, subtype);
    QVERIFY(back.seconds() > 10);
    QCOMPARE(back.iRate, speech.RecordedRate());
    // A twentieth of a second of slack, 1102 frames at 22050 Hz, for padding the codec may add.
    // The engine's count has to fit the file as written, since subtitles are timed by it.
    QVERIFY2(std::abs(back.lFrames - speech.RecordedFrames()) < back.iRate / 20,
             qPrintable(QStringLiteral("%1 %2").arg(back.lFrames).arg(speech.RecordedFrames())));
    // Bytes times 8 over seconds is bits per second, and the last division makes kilobits of it.
    // The whole file counts, so container and tags are in the figure.
    const double dKbps = double(QFileInfo(sFile).size()) * 8 / back.seconds() / 1000;
    QVERIFY2(dKbps >= minKbps && dKbps <= maxKbps, qPrintable(QString::number(dKbps)));
    if (major != SF_FORMAT_WAV)
        QCOMPARE(readTags(sFile).first(), QStringLiteral("Lighthouse"));
}

void tst_audiobook::cuesKeepTheirLimits()
{
    // Words a fifth of a second apart: a long sentence is cut at the last word that fits both
    // limits, never across a sentence's end, and no word is lost or doubled.
    const QString sText = QStringLiteral("Short one. ") + QStringLiteral("Word ").repeated(60).trimmed() +
                          QStringLiteral(". Last.");
    std::vector<TimedWord> words;
    // With 1000 frames a second, frame numbers read as milliseconds: words 200 apart are a fifth
    // of a second.
    const int iRate = 1000;
    for (qsizetype i = 0; i < sText.size(); ++i) {
        // A word starts at a letter that has no letter before it. The text holds 2 + 60 + 1 = 63
        // words, starting at frames 0, 200, 400 and so on up to 12400; punctuation belongs to no
        // word.
        if (sText[i].isLetter() && (i == 0 || !sText[i - 1].isLetter())) {
            qsizetype j = i;
            while (j < sText.size() && sText[j].isLetter())
                ++j;
            words.push_back({qint64(words.size()) * 200, qint32(i), qint32(j - i)});
        }
    }
    // The recording ends at 63 * 200 + 500 = 13100, some way after the last word has begun.
    const QList<SubtitleCue> cues =
        SubtitleCues::build(sText, words, iRate, qint64(words.size()) * 200 + 500);
    QStringList all;
    for (const SubtitleCue& cue : cues) {
        QVERIFY(cue.lines.size() <= 2);
        for (const QString& sLine : cue.lines)
            QVERIFY2(sLine.size() <= 42, qPrintable(sLine));
        QVERIFY(cue.lEndFrame - cue.lStartFrame <= 7 * iRate);
        all << cue.lines.join(u' ');
    }
    // Lines and cues joined with single spaces must give the text back exactly. This is what shows
    // a word lost or doubled at a cut.
    QCOMPARE(all.join(u' '), sText);
    QCOMPARE(all.first(), QStringLiteral("Short one."));
    QCOMPARE(all.last(), QStringLiteral("Last."));
    // Eight words fill a line (39 characters; nine would take 44), so two lines take 16 words,
    // where seven seconds would take 35.
    QCOMPARE(all[1], QStringLiteral("Word ").repeated(16).trimmed());
    // Cue 1 starts with word number 2, after "Short" and "one", so at frame 400. It ends where
    // word 18 starts, at frame 3600, without a gap before the next cue.
    QCOMPARE(cues[1].lStartFrame, 2 * 200);
    QCOMPARE(cues[1].lEndFrame, (2 + 16) * 200);
    // The sixty words fall into cues of 16, 16, 16 and 12. Cue 4 is the last of them and carries
    // the full stop; "Last." then has a cue of its own.
    QVERIFY(all[4].endsWith(QStringLiteral("Word Word.")));
}

void tst_audiobook::subtitleFilesRender_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("expected");

    // Each format writes the same moments in its own way: SRT with a comma before the
    // milliseconds, WebVTT with a point and with <, > and & escaped.
    QTest::newRow("SRT") << int(SubtitleWriter::Srt)
                         << "1\n00:00:00,500 --> 00:00:02,000\nA <b> & c\n\n"
                            "2\n01:00:01,250 --> 01:00:03,999\nTwo\nlines\n\n";
    QTest::newRow("WebVTT") << int(SubtitleWriter::WebVtt)
                            << "WEBVTT\n\n00:00:00.500 --> 00:00:02.000\nA &lt;b&gt; &amp; c\n\n"
                               "01:00:01.250 --> 01:00:03.999\nTwo\nlines\n\n";
    // LRC counts in hundredths and lets the minutes run past 59: second 3601.25 is 60:01.25, and
    // 3603.999 is rounded up to 60:04.00. A line takes no break, so "Two" and "lines" are joined,
    // and a time without text marks a cue's end.
    QTest::newRow("LRC") << int(SubtitleWriter::Lrc)
                         << "[ti:Book]\n[00:00.50]A <b> & c\n[00:02.00]\n[60:01.25]Two lines\n[60:04.00]\n";
}

void tst_audiobook::subtitleFilesRender()
{
    QFETCH(int, format);
    QFETCH(QString, expected);
    const int iRate = 48000;
    // At 48000 frames a second, 24000 and 96000 are 0.5 and 2.0 seconds. The second cue lies
    // beyond one hour to check the hours field, and its end at .999 checks the rounding.
    const QList<SubtitleCue> cues{{24000, 96000, {QStringLiteral("A <b> & c")}},
                                  {qint64(3601.25 * iRate), qint64(3603.999 * iRate), {"Two", "lines"}}};
    AudioTags tags;
    tags.sTitle = QStringLiteral("Book");
    const QString sFile =
        m_dir.filePath(QStringLiteral("render.") + SubtitleWriter::extension(SubtitleWriter::Format(format)));
    QString sError;
    QVERIFY(SubtitleWriter::write(sFile, SubtitleWriter::Format(format), cues, iRate, tags, sError));
    QCOMPARE(QString::fromUtf8(readBytes(sFile)), expected);
    // Just the file's own extension is replaced; the dot in the folder's name must not be touched.
    QCOMPARE(SubtitleWriter::fileFor(QStringLiteral("/a.b/Book.opus"), SubtitleWriter::Format(format)),
             QStringLiteral("/a.b/Book.") + SubtitleWriter::extension(SubtitleWriter::Format(format)));

    // An unwritable place says so and leaves nothing.
    QVERIFY(!SubtitleWriter::write(m_dir.filePath(QStringLiteral("gone/x.srt")),
                                   SubtitleWriter::Format(format), cues, iRate, tags, sError));
    // The message names the target the caller asked for, not a working file's name.
    QVERIFY2(sError.contains(m_dir.filePath(QStringLiteral("gone/x.srt"))), qPrintable(sError));
}

void tst_audiobook::cuesFollowTheVoice_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("recording");
    QTest::newRow("wave, the voice's own rate") << "voice.wav" << 22;
    QTest::newRow("wave at 8 kHz") << "voice8.wav" << 4;
    QTest::newRow("FLAC at 44 kHz stereo") << "voice44.flac" << 35;
    QTest::newRow("Opus at 48 kHz") << "voice.opus" << 22;
}

void tst_audiobook::cuesFollowTheVoice()
{
    // On real synthesis: every cue starts where its first word's sound starts in the file as
    // written, whatever the file's rate; the same words land at the same times in every format.
    QFETCH(QString, name);
    QFETCH(int, recording);
    if (!outputFormatForFile(name)->isAvailable())
        QSKIP("the installed libsndfile cannot write this format");
    ScopedConfigHome home;
    clsSpeech speech;
    speech.setRecordingFormat(qint16(recording));
    const QString sFile = m_dir.filePath(name);
    QVERIFY2(recordText(speech, m_sSpeech, sFile), qPrintable(speech.RecordError()));
    const int iRate = speech.RecordedRate();
    // The words' start frames, the rate and the length all come from the engine after the
    // recording, counted in the rate of the file as written. Mixing in the voice's own rate would
    // shift the cues at 8, 44 and 48 kHz.
    const QList<SubtitleCue> cues =
        SubtitleCues::build(m_sSpeech, speech.RecordedWords(), iRate, speech.RecordedFrames());
    QStringList all;
    for (const SubtitleCue& cue : cues)
        all << cue.lines.join(u' ');
    // simplified() turns the paragraph break into a single space, as the cues joined here have
    // none.
    QCOMPARE(all.join(u' '), m_sSpeech.simplified());
    QCOMPARE(all.first(), QStringLiteral("The lighthouse keeper climbed the stairs."));
    // One cue for the first sentence, at least three for the long one and one each for the last
    // two make six.
    QVERIFY(all.size() >= 6); // the long sentence takes three cues

    // The first cue of each sentence after the first follows a pause: silence just before its
    // start, sound just after.
    SF_INFO info{};
    SNDFILE* handle = sf_open(QFile::encodeName(sFile).constData(), SFM_READ, &info);
    QVERIFY(handle);
    std::vector<float> audio(size_t(info.frames * info.channels));
    // Cut down to the frames really read, as in readShorts(). The values are interleaved, so frame
    // i starts at index i * channels.
    audio.resize(size_t(sf_readf_float(handle, audio.data(), info.frames) * info.channels));
    sf_close(handle);
    QCOMPARE(info.samplerate, iRate);
    // The root mean square over the first channel, from lFrom up to but not including lTo. The
    // span is clipped to the file, and an empty span counts as silence instead of dividing by
    // zero.
    const auto rmsAround = [&](qint64 lFrom, qint64 lTo) {
        double dSum = 0;
        qint64 n = 0;
        for (qint64 i = std::max<qint64>(lFrom, 0); i < std::min<qint64>(lTo, info.frames); ++i, ++n)
            dSum += double(audio[size_t(i * info.channels)]) * audio[size_t(i * info.channels)];
        return n ? std::sqrt(dSum / double(n)) : 0.0;
    };
    // Frames per millisecond in whole numbers: 22 at 22050 Hz and 44 at 44100 Hz. 20 ms thus
    // become 440 frames, or 19.95 ms, which is close enough for the windows below.
    const qint64 lMs = iRate / 1000;
    int iChecked = 0;
    for (const SubtitleCue& cue : cues) {
        // Skips the first cue, which has no pause before it, and cues that carry on a sentence,
        // which start in lower case with the voice still speaking just before.
        if (cue.lStartFrame == cues.first().lStartFrame || !cue.lines.first().at(0).isUpper())
            continue;
        // Within 20 ms: quiet from 100 ms to 20 ms before, loud within 20 ms to 120 ms after.
        const double dBefore = rmsAround(cue.lStartFrame - 100 * lMs, cue.lStartFrame - 20 * lMs);
        const double dAfter = rmsAround(cue.lStartFrame + 20 * lMs, cue.lStartFrame + 120 * lMs);
        // Eight times the level is about 18 dB. A factor rather than a fixed level serves files of
        // any loudness, and digital silence before the cue passes with any sound after it.
        QVERIFY2(
            dAfter > 8 * dBefore,
            qPrintable(
                QStringLiteral("%1: %2 before, %3 after").arg(cue.lines.first()).arg(dBefore).arg(dAfter)));
        ++iChecked;
    }
    // Three sentences qualify: those starting with "At", "He" and "Then". Without this check the
    // loop could skip every cue and still pass.
    QVERIFY(iChecked >= 2);
    QVERIFY(qAbs(cues.last().lEndFrame - info.frames) < iRate / 20);
}

void tst_audiobook::jobWritesEachFormat_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("subtitles");
    QTest::addColumn<bool>("whileSpeaking");
    QTest::addColumn<bool>("keepWave");
    // The last two columns matter for MP3 alone: whether it is encoded while the voice speaks, and
    // whether a wave file stays beside it.
    QTest::newRow("wave, SRT") << int(OutputFormat::Wave) << int(SubtitleWriter::Srt) << true << false;
    QTest::newRow("FLAC, WebVTT") << int(OutputFormat::Flac) << int(SubtitleWriter::WebVtt) << true << false;
    QTest::newRow("Ogg Vorbis, LRC") << int(OutputFormat::OggVorbis) << int(SubtitleWriter::Lrc) << true << false;
    QTest::newRow("Opus, none") << int(OutputFormat::OggOpus) << int(SubtitleWriter::None) << true << false;
    QTest::newRow("MP3 while speaking, SRT") << int(OutputFormat::Mp3) << int(SubtitleWriter::Srt) << true << false;
    QTest::newRow("MP3 while speaking, wave kept") << int(OutputFormat::Mp3) << int(SubtitleWriter::None) << true
                                                   << true;
    QTest::newRow("MP3 converted, LRC") << int(OutputFormat::Mp3) << int(SubtitleWriter::Lrc) << false << false;
}

void tst_audiobook::jobWritesEachFormat()
{
    // The job records in the format its output names, tags the file where the format keeps
    // tags, writes the subtitles beside it, and leaves no other file behind.
    QFETCH(int, id);
    QFETCH(int, subtitles);
    QFETCH(bool, whileSpeaking);
    QFETCH(bool, keepWave);
    if (!format(id).isAvailable())
        QSKIP("the installed libsndfile cannot write this format");
    const bool bMp3 = id == OutputFormat::Mp3;
    // The test runs the real encoder, so it is skipped where lame is not installed. The other
    // formats are written in-process and do not need it.
    if (bMp3 && !QFileInfo(QStringLiteral("/usr/bin/lame")).isExecutable())
        QSKIP("the lame package is not installed");
    ScopedConfigHome home;
    QTemporaryDir dir(m_dir.filePath(QStringLiteral("job-XXXXXX")));
    EncoderSettings encoder;
    encoder.sFileName = QStringLiteral("/usr/bin/lame");
    encoder.bKeepWave = keepWave;
    const QString sTarget = dir.filePath(QStringLiteral("Lighthouse.") + format(id).extension());
    RecordingOutput output = RecordingOutput::forFile(sTarget, OutputFormat::Id(id), encoder);
    QCOMPARE(output.target(), sTarget);
    output.tags = {QStringLiteral("Lighthouse"), QStringLiteral("A voice"), QStringLiteral("Stories"), 3};
    output.subtitles = SubtitleWriter::Format(subtitles);
    output.bMp3WhileSpeaking = whileSpeaking;

    clsSpeech engine;
    const JobEnd end = runJob(engine, m_sSpeech, output);
    QVERIFY2(end.sEnd == "finished", qPrintable(end.sEnd + u' ' + end.sReason));
    // Made while the voice speaks, the MP3 needs no step of its own.
    const bool bConverted = bMp3 && !whileSpeaking;
    // Both directions are checked: a converted MP3 must announce the Compressing step, and every
    // other recording must not.
    QCOMPARE(end.steps.contains(RecordingJob::Step::Compressing), bConverted);

    SF_INFO info{};
    SNDFILE* handle = sf_open(QFile::encodeName(sTarget).constData(), SFM_READ, &info);
    QVERIFY2(handle, sf_strerror(nullptr));
    // The checks below may leave the function early; the guard closes the handle then as well.
    const auto close = qScopeGuard([&] { sf_close(handle); });
    QVERIFY(double(info.frames) / info.samplerate > 10);
    if (id == OutputFormat::Wave || id == OutputFormat::Mp3) {
        QCOMPARE(info.format & SF_FORMAT_TYPEMASK, id == OutputFormat::Wave ? SF_FORMAT_WAV : SF_FORMAT_MPEG);
    } else {
        QCOMPARE(info.format & SF_FORMAT_TYPEMASK, format(id).iSndfileFormat & SF_FORMAT_TYPEMASK);
        QCOMPARE(readTags(sTarget), (QStringList{"Lighthouse", "A voice", "Stories", "3"}));
    }
    // Made while the voice speaks or converted afterwards, the MP3 carries the same tags.
    if (bMp3) {
        const QByteArray mp3 = readBytes(sTarget);
        QCOMPARE(id3Text(mp3, "TIT2"), QStringLiteral("Lighthouse"));
        QCOMPARE(id3Text(mp3, "TPE1"), QStringLiteral("A voice"));
        QCOMPARE(id3Text(mp3, "TALB"), QStringLiteral("Stories"));
        QCOMPARE(id3Text(mp3, "TRCK"), QStringLiteral("3"));
    }

    // The complete list of what may be in the folder. Each option adds its own file, so the
    // comparison at the end catches a missing file as well as a leftover one.
    QStringList expected{QFileInfo(sTarget).fileName()};
    if (subtitles != SubtitleWriter::None) {
        const QString sSubtitles = SubtitleWriter::fileFor(sTarget, SubtitleWriter::Format(subtitles));
        expected << QFileInfo(sSubtitles).fileName();
        const QString sText = QString::fromUtf8(readBytes(sSubtitles));
        QVERIFY2(sText.contains(QStringLiteral("The lighthouse keeper climbed the stairs.")), qPrintable(sText));
        // A cue's line may break between "every" and "step.", so line breaks are turned into
        // spaces before searching.
        QVERIFY2(sText.simplified().contains(QStringLiteral("every step.")), qPrintable(sText));
    }
    if (bMp3 && keepWave)
        expected << QStringLiteral("Lighthouse.wav");
    expected.sort();
    QCOMPARE(filesIn(dir.path()), expected);
}

void tst_audiobook::jobFailuresLeaveNothing_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("failure");
    for (int id : {OutputFormat::Wave, OutputFormat::Flac, OutputFormat::OggVorbis, OutputFormat::OggOpus,
                   OutputFormat::Mp3}) {
        for (const char* pFailure : {"read-only folder", "full disk", "cancelled"})
            QTest::newRow(qPrintable(format(id).name() + QStringLiteral(", ") + QLatin1String(pFailure)))
                << id << QString::fromLatin1(pFailure);
    }
    // These two rows replace the encoder with a script. They differ in when it fails: in the
    // middle of the recording, or after it has taken in the whole of it.
    QTest::newRow("MP3, encoder stops reading") << int(OutputFormat::Mp3) << QStringLiteral("encoder stops reading");
    QTest::newRow("MP3, encoder fails at the end") << int(OutputFormat::Mp3) << QStringLiteral("encoder fails");
}

void tst_audiobook::jobFailuresLeaveNothing()
{
    // Through the whole job: a message that names the file, the old recording and its subtitles
    // as they were, and nothing new beside them.
    QFETCH(int, id);
    QFETCH(QString, failure);
    if (!format(id).isAvailable())
        QSKIP("the installed libsndfile cannot write this format");
    const bool bMp3 = id == OutputFormat::Mp3;
    if (bMp3 && !QFileInfo(QStringLiteral("/usr/bin/lame")).isExecutable())
        QSKIP("the lame package is not installed");
    ScopedConfigHome home;
    QTemporaryDir dir(m_dir.filePath(QStringLiteral("jobfail-XXXXXX")));
    const QString sFolder = dir.filePath(QStringLiteral("disk"));
    QVERIFY(QDir().mkpath(sFolder));
    const QString sTarget = sFolder + QStringLiteral("/Book.") + format(id).extension();
    const QString sSubtitles = SubtitleWriter::fileFor(sTarget, SubtitleWriter::Srt);

    std::unique_ptr<ScopedMount> mount;
    QString sReason;
    if (failure == "read-only folder" || failure == "full disk") {
        // Mounted before the old files are written, as the mount would hide files already there.
        // 64 KiB is small enough for the recording to overflow; 256 KiB leaves the read-only case
        // with its access as the sole obstacle.
        mount = std::make_unique<ScopedMount>(sFolder, 0, failure == "full disk" ? "size=64k" : "size=256k");
        if (!mount->isMounted())
            QSKIP("cannot mount a file system here");
    }
    for (const QString& sOld : {sTarget, sSubtitles}) {
        QFile old(sOld);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
    }
    if (failure == "read-only folder") {
        // From here on nothing can be written to the folder, so the old recording and its
        // subtitles have to be in place already.
        QVERIFY(::mount("tmpfs", QFile::encodeName(sFolder).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY,
                        nullptr) == 0);
        sReason = qt_error_string(EROFS);
    } else if (failure == "full disk") {
        sReason = qt_error_string(ENOSPC);
    }
    const QStringList filesBefore = filesIn(sFolder);

    EncoderSettings encoder;
    encoder.sFileName = QStringLiteral("/usr/bin/lame");
    QTemporaryDir bin(m_dir.filePath(QStringLiteral("bin-XXXXXX")));
    if (failure.startsWith("encoder")) {
        // A "lame" that gives up after a little, or reads everything and fails.
        encoder.sFileName = bin.filePath(QStringLiteral("lame"));
        QFile script(encoder.sFileName);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // "cat" takes the whole recording and then fails with exit code 3. "head" stops after 1000
        // bytes, so the program is left writing into a pipe that nobody reads any more.
        script.write(failure == "encoder fails" ? "#!/bin/sh\ncat >/dev/null\nexit 3\n"
                                                : "#!/bin/sh\nhead -c 1000 >/dev/null\nexit 3\n");
        script.close();
        // Without the execute permission the script could not be started at all, which would be a
        // different failure from the two meant here.
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    RecordingOutput output = RecordingOutput::forFile(sTarget, OutputFormat::Id(id), encoder);
    output.subtitles = SubtitleWriter::Srt;
    // Long enough to fill 64 KiB in any format.
    QString sText;
    // One pass of the text lasts more than ten seconds, as the format tests check, so twelve make
    // over two minutes. Opus at about 24 kbit/s takes 3 kB a second and so passes 64 KiB in well
    // under half a minute.
    for (int i = 0; i < 12; ++i)
        sText += m_sSpeech + u' ';

    clsSpeech engine;
    JobEnd end;
    if (failure == "cancelled") {
        VoiceSettings voice = engine.settings();
        RecordingJob job(engine, sText, voice, output);
        QSignalSpy cancelled(&job, &RecordingJob::cancelled);
        // Cancels after a tenth of the work, when audio is already being written, so there is
        // something to clean up. The job as context object ends the connection together with the
        // job.
        connect(&job, &RecordingJob::progress, &job, [&job](RecordingJob::Step, int iPermille) {
            if (iPermille > 100)
                job.cancel();
        });
        job.start();
        QVERIFY(cancelled.wait(120000));
        end.sEnd = QStringLiteral("cancelled");
    } else {
        // Format 35, 44100 Hz stereo, gives the most data per second of the formats used here and
        // fills the small disk soonest.
        end = runJob(engine, sText, output, 35);
    }
    if (failure == "cancelled") {
        QCOMPARE(end.sEnd, QStringLiteral("cancelled"));
    } else {
        QCOMPARE(end.sEnd, QStringLiteral("failed"));
        // The file named is the one that failed: the MP3, or the wave file on its way.
        QVERIFY2(end.sReason.contains(QStringLiteral("/Book.")), qPrintable(end.sReason));
        QVERIFY2(end.sReason.contains(sReason), qPrintable(end.sReason));
    }
    // Both files are checked, since replacing just one of them would leave a recording and
    // subtitles that do not belong together.
    QCOMPARE(readBytes(sTarget), QByteArray("old"));
    QCOMPARE(readBytes(sSubtitles), QByteArray("old"));
    QStringList expected = filesBefore;
    if (failure.startsWith("encoder")) {
        // Failed at Compressing only when the wave file is there, as the job promises.
        QCOMPARE(end.step, failure == "encoder fails" ? RecordingJob::Step::Compressing : RecordingJob::Step::Recording);
        QVERIFY2(end.sReason.startsWith(QStringLiteral("Error encoding ")), qPrintable(end.sReason));
    }
    if (failure == "encoder fails") {
        // As after a conversion that failed: the recording is the wave file, and it stays.
        expected << QStringLiteral("Book.wav");
        expected.sort();
    }
    QCOMPARE(filesIn(sFolder), expected);
}

namespace {

struct SayResult
{
    // -1 stands for a program that crashed or did not end. It is none of the exit codes the tables
    // expect, so such a run fails the comparison.
    int iExit = -1;
    QString sError;
};

// Runs the command-line program as a user would and returns its exit code and its messages. It is
// looked for in the folder of this test program.
SayResult runSay(const QStringList& asArguments, const QString& sConfigHome)
{
    QProcess say;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The rest of the environment is passed on; the settings folder alone is replaced, so that the
    // child process reads the test's settings as well.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), sConfigHome);
    say.setProcessEnvironment(environment);
    // With an empty standard input the program cannot sit waiting for text that never comes.
    say.setStandardInputFile(QProcess::nullDevice());
    say.start(QCoreApplication::applicationDirPath() + QStringLiteral("/parlavox-say"), asArguments);
    // On a timeout the process object goes out of scope, and its destructor kills the program that
    // is still running.
    if (!say.waitForFinished(180000))
        return {-1, QStringLiteral("parlavox-say did not end")};
    return {say.exitStatus() == QProcess::NormalExit ? say.exitCode() : -1, QString::fromUtf8(say.readAllStandardError())};
}

} // namespace

void tst_audiobook::sayRecordsEachFormat_data()
{
    QTest::addColumn<QStringList>("arguments"); // OUT stands for the target
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<QString>("subtitles");
    const auto row = [](const char* pName, const QStringList& asArguments, const char* pTarget, int iMajor, int iRate,
                        int iChannels, const char* pSubtitles) {
        QTest::newRow(pName) << asArguments << QString::fromLatin1(pTarget) << iMajor << iRate << iChannels
                             << QString::fromLatin1(pSubtitles);
    };
    row("-o NAME.flac", {"-o", "OUT"}, "Talk.flac", SF_FORMAT_FLAC, 22050, 1, "");
    row("-o NAME.flac, --format 35", {"--format", "35", "-o", "OUT"}, "Talk.flac", SF_FORMAT_FLAC, 44100, 2, "");
    row("-o NAME.ogg, --subtitles vtt", {"--subtitles", "vtt", "-o", "OUT"}, "Talk.ogg", SF_FORMAT_OGG, 22050, 1,
        "Talk.vtt");
    row("-o NAME.opus, --subtitles srt", {"--subtitles", "srt", "-o", "OUT"}, "Talk.opus", SF_FORMAT_OGG, 48000, 1,
        "Talk.srt");
    // The name has an extension no format owns, so --format alone decides. The key in capitals
    // checks that case does not matter here either.
    row("--format opus, any name", {"--format", "OPUS", "-o", "OUT"}, "Talk.audio", SF_FORMAT_OGG, 48000, 1, "");
    row("-o NAME.mp3, --subtitles lrc", {"--subtitles", "lrc", "-o", "OUT"}, "Talk.mp3", SF_FORMAT_MPEG, 22050, 1,
        "Talk.lrc");
    // --format is given twice: the number picks 11025 Hz mono, the name picks the container. The
    // name wins over the extension, so Talk.flac is a wave file here.
    row("--format 10 --format wav", {"--format", "10", "--format", "wav", "-o", "OUT"}, "Talk.flac", SF_FORMAT_WAV,
        11025, 1, "");
}

void tst_audiobook::sayRecordsEachFormat()
{
    // The command line picks the format by --format or the output's extension, and writes the
    // subtitles beside the recording; nothing else is left in the folder.
    QFETCH(QStringList, arguments);
    QFETCH(QString, target);
    QFETCH(int, major);
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(QString, subtitles);
    if (major == SF_FORMAT_MPEG && !QFileInfo(QStringLiteral("/usr/bin/lame")).isExecutable())
        QSKIP("the lame package is not installed");
    ScopedConfigHome home;
    QTemporaryDir dir(m_dir.filePath(QStringLiteral("say-XXXXXX")));
    const QString sText = dir.filePath(QStringLiteral("Talk.txt"));
    {
        // The block closes the text file before the program is started, so that the text is on the
        // disk when it reads.
        QFile text(sText);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write(m_sSpeech.toUtf8());
    }
    const QString sTarget = dir.filePath(target);
    // The anchors replace an argument that is exactly OUT and leave the others alone. The target
    // cannot be in the table, as the folder is made just now.
    arguments.replaceInStrings(QRegularExpression(QStringLiteral("^OUT$")), sTarget);
    const SayResult result = runSay(arguments << QStringLiteral("-q") << sText, home.path());
    QVERIFY2(result.iExit == 0, qPrintable(result.sError));

    SF_INFO info{};
    SNDFILE* handle = sf_open(QFile::encodeName(sTarget).constData(), SFM_READ, &info);
    QVERIFY2(handle, sf_strerror(nullptr));
    sf_close(handle);
    QCOMPARE(info.format & SF_FORMAT_TYPEMASK, major);
    QCOMPARE(info.samplerate, rate);
    QCOMPARE(info.channels, channels);
    QVERIFY(double(info.frames) / info.samplerate > 10);
    // Both the text file and the target are called Talk, which is the title expected when none is
    // given on the command line.
    if (major == SF_FORMAT_FLAC || major == SF_FORMAT_OGG)
        QCOMPARE(readTags(sTarget).mid(0, 1), QStringList{"Talk"});

    QStringList expected{QStringLiteral("Talk.txt"), target};
    if (!subtitles.isEmpty()) {
        expected << subtitles;
        const QString sCues = QString::fromUtf8(readBytes(dir.filePath(subtitles)));
        QVERIFY2(sCues.contains(QStringLiteral("The lighthouse keeper climbed the stairs.")), qPrintable(sCues));
    }
    expected.sort();
    QCOMPARE(filesIn(dir.path()), expected);
}

void tst_audiobook::sayRefusesBadInput_data()
{
    QTest::addColumn<QStringList>("arguments"); // OUT stands for the test's folder
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("message");
    const auto row = [](const char* pName, const QStringList& asArguments, int iExit, const char* pMessage) {
        QTest::newRow(pName) << asArguments << iExit << QString::fromLatin1(pMessage);
    };
    // Exit code 2 goes with arguments that contradict each other or are unknown, 1 with a
    // recording that could not be written, and 4 with an encoder that cannot be found.
    row("unknown format", {"--format", "wma", "-o", "OUT/Talk.wma"}, 2, "\"wma\" is no format this system can write");
    row("unknown subtitles", {"--subtitles", "ass", "-o", "OUT/Talk.flac"}, 2, "Subtitles are srt, vtt or lrc");
    row("--mp3 with --format flac", {"--mp3", "--format", "flac", "-o", "OUT/Talk.flac"}, 2, "--mp3 makes MP3 files");
    row("FLAC to standard output", {"--format", "flac", "-o", "-"}, 2, "Standard output takes a WAV recording only");
    row("missing folder", {"-o", "OUT/gone/Talk.flac"}, 1, "OUT/gone/Talk.flac");
    row("missing encoder", {"-o", "OUT/Talk.mp3"}, 4, "Unable to locate MP3 encoder");
}

void tst_audiobook::sayRefusesBadInput()
{
    // A clear message and its exit code; the old recording and its folder as they were.
    QFETCH(QStringList, arguments);
    QFETCH(int, exit);
    QFETCH(QString, message);
    ScopedConfigHome home;
    // QFile does not create folders, so the one for the settings file has to be there before it is
    // opened.
    QDir().mkpath(home.path() + QStringLiteral("/Parlavox"));
    {
        QFile config(home.settingsFile());
        QVERIFY(config.open(QIODevice::WriteOnly));
        // Names an encoder that does not exist, which the row for the missing encoder needs,
        // whether or not lame is installed.
        config.write("[Encoder]\nFileName=/nonexistent/lame\n");
    }
    QTemporaryDir dir(m_dir.filePath(QStringLiteral("saybad-XXXXXX")));
    for (const char* pOld : {"Talk.flac", "Talk.mp3", "Talk.wma"}) {
        QFile old(dir.filePath(QLatin1String(pOld)));
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
    }
    const QStringList before = filesIn(dir.path());
    // Here OUT is also replaced inside an argument, as in "OUT/Talk.mp3", unlike the
    // whole-argument match of sayRecordsEachFormat(). The expected message gets the same
    // replacement, since it may name the file.
    arguments.replaceInStrings(QStringLiteral("OUT"), dir.path());
    message.replace(QStringLiteral("OUT"), dir.path());
    const SayResult result = runSay(arguments << QStringLiteral("--text") << m_sSpeech, home.path());
    QCOMPARE(result.iExit, exit);
    QVERIFY2(result.sError.contains(message), qPrintable(result.sError));
    QCOMPARE(filesIn(dir.path()), before);
    for (const QString& sFile : before)
        QCOMPARE(readBytes(dir.filePath(sFile)), QByteArray("old"));
}

void tst_audiobook::subtitlesAndRecordingGoTogether_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<bool>("whileSpeaking");
    QTest::newRow("wave") << int(OutputFormat::Wave) << true;
    QTest::newRow("FLAC") << int(OutputFormat::Flac) << true;
    QTest::newRow("MP3 while speaking") << int(OutputFormat::Mp3) << true;
    QTest::newRow("MP3 converted") << int(OutputFormat::Mp3) << false;
}

void tst_audiobook::subtitlesAndRecordingGoTogether()
{
    // A folder where the subtitle file would go: the job fails with a message naming it, the
    // older recording stays as it was, and nothing new is left beside it.
    QFETCH(int, id);
    QFETCH(bool, whileSpeaking);
    if (!format(id).isAvailable())
        QSKIP("the installed libsndfile cannot write this format");
    if (id == OutputFormat::Mp3 && !QFileInfo(QStringLiteral("/usr/bin/lame")).isExecutable())
        QSKIP("the lame package is not installed");
    ScopedConfigHome home;
    QTemporaryDir dir(m_dir.filePath(QStringLiteral("together-XXXXXX")));
    const QString sTarget = dir.filePath(QStringLiteral("Book.") + format(id).extension());
    const QString sSubtitles = SubtitleWriter::fileFor(sTarget, SubtitleWriter::Srt);
    QVERIFY(writeBytes(sTarget, "old"));
    // A folder with the subtitle file's exact name: the recording itself could be written, its
    // subtitles could not.
    QVERIFY(QDir().mkpath(sSubtitles));
    const QStringList filesBefore = filesIn(dir.path());

    EncoderSettings encoder;
    encoder.sFileName = QStringLiteral("/usr/bin/lame");
    RecordingOutput output = RecordingOutput::forFile(sTarget, OutputFormat::Id(id), encoder);
    output.subtitles = SubtitleWriter::Srt;
    output.bMp3WhileSpeaking = whileSpeaking;
    clsSpeech engine;
    const JobEnd end = runJob(engine, m_sSpeech, output);
    QCOMPARE(end.sEnd, QStringLiteral("failed"));
    // This holds for the converted MP3 too, so the clash must be found before the Compressing
    // step.
    QCOMPARE(end.step, RecordingJob::Step::Recording);
    QVERIFY2(end.sReason.contains(sSubtitles) && end.sReason.contains(QStringLiteral("folder")), qPrintable(end.sReason));
    QCOMPARE(readBytes(sTarget), QByteArray("old"));
    QCOMPARE(filesIn(dir.path()), filesBefore);
    QVERIFY(QFileInfo(sSubtitles).isDir());

    // With the way clear, both are written and in place.
    QVERIFY(QDir(sSubtitles).removeRecursively());
    // The same engine and the same output are used again, which also shows that a failed job
    // leaves the engine fit for the next one.
    const JobEnd second = runJob(engine, m_sSpeech, output);
    QVERIFY2(second.sEnd == "finished", qPrintable(second.sEnd + u' ' + second.sReason));
    QVERIFY(readBytes(sTarget).size() > 1000);
    QVERIFY(readBytes(sSubtitles).contains("lighthouse keeper"));
    QStringList expected{QFileInfo(sTarget).fileName(), QFileInfo(sSubtitles).fileName()};
    expected.sort();
    QCOMPARE(filesIn(dir.path()), expected);
}

void tst_audiobook::chaptersGoIntoFiles_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("subtitles");
    QTest::newRow("FLAC, SRT") << int(OutputFormat::Flac) << int(SubtitleWriter::Srt);
    QTest::newRow("Ogg Vorbis") << int(OutputFormat::OggVorbis) << int(SubtitleWriter::None);
    QTest::newRow("MP3") << int(OutputFormat::Mp3) << int(SubtitleWriter::None);
    QTest::newRow("wave") << int(OutputFormat::Wave) << int(SubtitleWriter::None);
}

void tst_audiobook::chaptersGoIntoFiles()
{
    // One file per chapter in reading order, the words before the first chapter a file of their
    // own; each tagged with its chapter; a playlist of them; and nothing else left in the folder.
    QFETCH(int, id);
    QFETCH(int, subtitles);
    if (!format(id).isAvailable())
        QSKIP("the installed libsndfile cannot write this format");
    const bool bMp3 = id == OutputFormat::Mp3;
    if (bMp3 && !QFileInfo(QStringLiteral("/usr/bin/lame")).isExecutable())
        QSKIP("the lame package is not installed");
    ScopedConfigHome home;
    QTemporaryDir dir(m_dir.filePath(QStringLiteral("chapters-XXXXXX")));
    EncoderSettings encoder;
    encoder.sFileName = QStringLiteral("/usr/bin/lame");
    const QString sExtension = format(id).extension();
    RecordingOutput book = RecordingOutput::forFile(dir.filePath(QStringLiteral("Sea Tales.") + sExtension),
                                                    OutputFormat::Id(id), encoder);
    book.tags.sArtist = QStringLiteral("A voice");
    book.subtitles = SubtitleWriter::Format(subtitles);
    // An older file of a name the run writes is replaced once the run is complete.
    const QString sOld = dir.filePath(QStringLiteral("Sea Tales - 02 - Chapter 1.") + sExtension);
    QVERIFY(writeBytes(sOld, "old"));

    // Two styles of heading, with an Arabic and a Roman number and in different case, must both be
    // found by the default pattern.
    const QString sText = QStringLiteral("Sea Tales, told again.\n\nChapter 1\nThe lighthouse keeper climbed the "
                                         "stairs.\n\nCHAPTER II\nHe laughed / and went down.");
    clsSpeech engine;
    const ChapterEnd end = runChapters(engine, sText, book);
    QVERIFY2(end.sEnd == "finished", qPrintable(end.sEnd + u' ' + end.sReason));
    const QStringList asChapters{QStringLiteral("Sea Tales - 01 - Opening.") + sExtension,
                                 QStringLiteral("Sea Tales - 02 - Chapter 1.") + sExtension,
                                 QStringLiteral("Sea Tales - 03 - CHAPTER II.") + sExtension};
    // The job announces the final names in reading order, although the files reach their places
    // only when the run is complete.
    QCOMPARE(end.asStarted, asChapters);

    QStringList expected = asChapters;
    expected << QStringLiteral("Sea Tales.m3u");
    const QStringList asTitles{QStringLiteral("Opening"), QStringLiteral("Chapter 1"), QStringLiteral("CHAPTER II")};
    QByteArray playlist = "#EXTM3U\n";
    for (int i = 0; i < asChapters.size(); ++i) {
        const QString sFile = dir.filePath(asChapters.at(i));
        SF_INFO info{};
        SNDFILE* handle = sf_open(QFile::encodeName(sFile).constData(), SFM_READ, &info);
        QVERIFY2(handle, qPrintable(sFile));
        sf_close(handle);
        // More than half a second of sound, so the rounded length in the playlist is at least one
        // second.
        QVERIFY(info.frames > info.samplerate / 2);
        // Rounded to the nearest second by adding half a second first: 55125 frames at 22050 Hz
        // are 2.5 seconds, and (55125 + 11025) / 22050 gives 3.
        const qint64 iSeconds = (info.frames + info.samplerate / 2) / info.samplerate;
        playlist += "#EXTINF:" + QByteArray::number(iSeconds) + ',' + asTitles.at(i).toUtf8() + '\n' +
                    asChapters.at(i).toUtf8() + '\n';
        const QString sTrack = QString::number(i + 1);
        if (bMp3) {
            const QByteArray mp3 = readBytes(sFile);
            // The test set just the artist. Title and track number must come from the chapter, and
            // the album from the book's file name, "Sea Tales".
            QCOMPARE(id3Text(mp3, "TIT2"), asTitles.at(i));
            QCOMPARE(id3Text(mp3, "TPE1"), QStringLiteral("A voice"));
            QCOMPARE(id3Text(mp3, "TALB"), QStringLiteral("Sea Tales"));
            QCOMPARE(id3Text(mp3, "TRCK"), sTrack);
        } else if (id != OutputFormat::Wave) {
            QCOMPARE(readTags(sFile), (QStringList{asTitles.at(i), "A voice", "Sea Tales", sTrack}));
        }
        if (subtitles != SubtitleWriter::None) {
            const QString sSubtitles = SubtitleWriter::fileFor(sFile, SubtitleWriter::Format(subtitles));
            expected << QFileInfo(sSubtitles).fileName();
            // "Opening" is a made-up title that the voice does not speak, so the first file's
            // subtitles are searched for words of its text. The other chapters speak their own
            // headings.
            const QByteArray spoken = i == 0 ? QByteArray("Sea Tales") : asTitles.at(i).toUtf8();
            QVERIFY2(readBytes(sSubtitles).contains(spoken), qPrintable(sSubtitles));
        }
    }
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("Sea Tales.m3u"))), playlist);
    expected.sort();
    QCOMPARE(filesIn(dir.path()), expected);
    // The file list above would not show a leftover working folder, so folders are listed too, the
    // hidden ones included.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

void tst_audiobook::chapterFailuresLeaveNothing_data()
{
    QTest::addColumn<QString>("failure");
    QTest::newRow("cancelled in the second chapter") << QStringLiteral("cancelled");
    QTest::newRow("a folder where the last chapter goes") << QStringLiteral("folder in the way");
    QTest::newRow("a folder where its subtitles go") << QStringLiteral("folder for subtitles");
    QTest::newRow("read-only folder") << QStringLiteral("read-only folder");
    // Found only by the move itself, after two chapters (and the first one's old file) are placed.
    QTest::newRow("a file that cannot be replaced where the third chapter goes")
        << QStringLiteral("locked file");
}

void tst_audiobook::chapterFailuresLeaveNothing()
{
    // Whatever stops the run, the folder holds what it held: the older files as they were, none
    // of the chapters already complete, and no working folder.
    QFETCH(QString, failure);
    ScopedConfigHome home;
    QTemporaryDir dir(m_dir.filePath(QStringLiteral("chapterfail-XXXXXX")));
    const QString sFolder = dir.filePath(QStringLiteral("disk"));
    QVERIFY(QDir().mkpath(sFolder));
    std::unique_ptr<ScopedMount> mount;
    if (failure == "read-only folder") {
        mount = std::make_unique<ScopedMount>(sFolder, 0, "size=256k");
        if (!mount->isMounted())
            QSKIP("cannot mount a file system here");
    }
    // An older file under the first chapter's name. That chapter is complete before the others
    // fail, so this file shows whether it was replaced too early or put back.
    const QString sOld = sFolder + QStringLiteral("/Book - 01 - Opening.wav");
    QVERIFY(writeBytes(sOld, "old"));
    if (failure == "folder in the way")
        QVERIFY(QDir().mkpath(sFolder + QStringLiteral("/Book - 03 - Chapter 2.wav")));
    if (failure == "folder for subtitles")
        QVERIFY(QDir().mkpath(sFolder + QStringLiteral("/Book - 02 - Chapter 1.srt")));
    // Declared after the folder and the mount, so the attribute comes off first and the temporary
    // folder can then be deleted.
    std::unique_ptr<ScopedImmutable> locked;
    if (failure == "locked file") {
        const QString sLocked = sFolder + QStringLiteral("/Book - 03 - Chapter 2.wav");
        QVERIFY(writeBytes(sLocked, "locked"));
        locked = std::make_unique<ScopedImmutable>(sLocked);
        // Making a file immutable needs privileges and support by the file system; where either is
        // missing, the row is skipped.
        if (!locked->isSet())
            QSKIP("cannot make a file immutable here");
    }
    if (failure == "read-only folder")
        QVERIFY(::mount("tmpfs", QFile::encodeName(sFolder).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0);
    // Taken after the obstacle is in place, since the folder or the locked file belongs to what
    // must still be there afterwards.
    const QStringList filesBefore = filesIn(sFolder);
    const QStringList dirsBefore = QDir(sFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);

    RecordingOutput book = RecordingOutput::forFile(sFolder + QStringLiteral("/Book.wav"), OutputFormat::Wave, {});
    book.subtitles = SubtitleWriter::Srt;
    // Three parts: "Words first." becomes the Opening, then come Chapter 1 with the long text and
    // Chapter 2. Their files are numbered 01 to 03, which is what the obstacles above are named
    // after.
    const QString sText = QStringLiteral("Words first.\nChapter 1\n") + m_sSpeech + QStringLiteral("\nChapter 2\nThe end.");
    clsSpeech engine;
    // Index 1 is the second file, so the cancel comes when the Opening has already been recorded
    // and has to be thrown away.
    const ChapterEnd end = runChapters(engine, sText, book, failure == "cancelled" ? 1 : -1);
    if (failure == "cancelled") {
        QCOMPARE(end.sEnd, QStringLiteral("cancelled"));
    } else {
        QCOMPARE(end.sEnd, QStringLiteral("failed"));
        if (failure == "read-only folder")
            QVERIFY2(end.sReason.contains(sFolder) && end.sReason.contains(qt_error_string(EROFS)), qPrintable(end.sReason));
        else
            QVERIFY2(end.sReason.contains(sFolder + QStringLiteral("/Book - 0")), qPrintable(end.sReason));
        // A working file's name is none the user knows.
        QVERIFY2(!end.sReason.contains(QStringLiteral(".parlavox-chapters")), qPrintable(end.sReason));
    }
    QCOMPARE(readBytes(sOld), QByteArray("old"));
    QCOMPARE(filesIn(sFolder), filesBefore);
    QCOMPARE(QDir(sFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden), dirsBefore);
}

// Expands to the program's main(), which makes the application object and runs the slots of the
// class.
QTEST_MAIN(tst_audiobook)
void tst_audiobook::workersStayReadyAfterTheLastChapter()
{
    // A book that another recording follows keeps its workers ready past its last chapter; the
    // last book lets them go.
    if (!PieceSynth::hasWorker())
        QSKIP("the worker program is not built");
    // The engine is made after this, so it starts from default settings and not from what an
    // earlier test or the user has stored.
    ScopedConfigHome home;
    QTemporaryDir dir(m_dir.filePath(QStringLiteral("ready-XXXXXX")));
    const QString sText = QStringLiteral("Chapter 1\nThe keeper climbed.\n\nChapter 2\nHe went down.");
    clsSpeech engine;
    const auto book = [&](const QString& sName) {
        return RecordingOutput::forFile(dir.filePath(sName), OutputFormat::Wave, EncoderSettings());
    };
    // The second chapter is spoken while the first is recorded.
    const int iTaken = PieceSynth::takenAhead();
    ChapterEnd end = runChapters(engine, sText, book(QStringLiteral("first.wav")), -1, true);
    QVERIFY2(end.sEnd == "finished", qPrintable(end.sEnd + u' ' + end.sReason));
    // Of two chapters just the second can be taken ahead. With a single core the test expects
    // none.
    QCOMPARE(PieceSynth::takenAhead() - iTaken, PieceSynth::cores() > 1 ? 1 : 0);
    // Workers end on their own time after the job has told its end, so the check is repeated for
    // up to five seconds. Then one server must remain, ready for the next recording.
    QTRY_VERIFY_WITH_TIMEOUT(pieceWorkers("worker").isEmpty(), 5000);
    QCOMPARE(pieceWorkers("server").size(), 1);
    // bNextFollows is left at false this time, so after this book no process of any kind may
    // remain, the server included.
    end = runChapters(engine, sText, book(QStringLiteral("second.wav")));
    QVERIFY2(end.sEnd == "finished", qPrintable(end.sEnd + u' ' + end.sReason));
    QTRY_VERIFY_WITH_TIMEOUT(pieceWorkers().isEmpty(), 5000);
}

#include "tst_audiobook.moc"
