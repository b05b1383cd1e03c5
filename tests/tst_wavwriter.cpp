// The wave writer on its own: what it writes for each recording format and each voice rate.
#include "RecordingFormats.h"
#include "SampleQueue.h"
#include "SpFileStream.h"
#include "StrictWave.h"
#include "WavWriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sndfile.h>

#include <cmath>
#include <vector>

namespace {

// A tone at iRate for dSeconds, at half scale.
std::vector<qint16> tone(int iRate, double dSeconds, double dFrequency = 440.0)
{
    std::vector<qint16> samples(size_t(iRate * dSeconds));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = qint16(std::lround(16000.0 * std::sin(2 * M_PI * dFrequency * double(i) / iRate)));
    return samples;
}

struct SoundFile
{
    bool bOpened = false;
    int iRate = 0;
    int iChannels = 0;
    qint64 lFrames = 0;
};

SoundFile readWithSndfile(const QString& sFileName, std::vector<short>* pSamples = nullptr)
{
    SoundFile file;
    SF_INFO info{};
    SNDFILE* handle = sf_open(QFile::encodeName(sFileName).constData(), SFM_READ, &info);
    if (!handle)
        return file;
    file = {true, info.samplerate, info.channels, info.frames};
    if (pSamples) {
        pSamples->resize(size_t(info.frames * info.channels));
        file.lFrames = sf_readf_short(handle, pSamples->data(), info.frames);
    }
    sf_close(handle);
    return file;
}

QByteArray bytes(const QString& sFileName)
{
    QFile file(sFileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool writeTone(WavWriter& writer, const QString& sFile, int iFormat, double dSeconds)
{
    const std::vector<qint16> samples = tone(kEngineSampleRate, dSeconds);
    return writer.open(sFile, iFormat) && writer.write(samples.data(), qint64(samples.size()));
}

} // namespace

class tst_wavwriter : public QObject
{
    Q_OBJECT

private slots:
    void inputRateComesWithTheAudio_data();
    void inputRateComesWithTheAudio();
    void plainWaveUnlessTooLarge_data();
    void plainWaveUnlessTooLarge();
    void targetReplacedOnlyWhenComplete_data();
    void targetReplacedOnlyWhenComplete();
    void abandonedStreamLeavesTheTarget();

private:
    QTemporaryDir m_dir;
};

void tst_wavwriter::inputRateComesWithTheAudio_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("inputRate");

    for (const int iRate : {kEngineSampleRate, 16000, 8000}) {
        for (const RecordingFormat& format : recordingFormats())
            QTest::addRow("format %d from %d Hz", format.iCode, iRate) << format.iCode << iRate;
    }
}

void tst_wavwriter::inputRateComesWithTheAudio()
{
    // A voice at another rate than the engine's must come out at the right length and pitch.
    QFETCH(int, format);
    QFETCH(int, inputRate);
    const QString sFile = m_dir.filePath(QStringLiteral("rate-%1-%2.wav").arg(format).arg(inputRate));
    const std::vector<qint16> samples = tone(inputRate, 2.0);
    WavWriter writer;
    QVERIFY2(writer.open(sFile, format), qPrintable(writer.errorString()));
    // In pieces, as the voice hands them over.
    for (size_t i = 0; i < samples.size(); i += 1000)
        QVERIFY(writer.write(samples.data() + i, qint64(std::min<size_t>(1000, samples.size() - i)), inputRate));
    QVERIFY2(writer.close(), qPrintable(writer.errorString()));

    const SoundFile file = readWithSndfile(sFile);
    QVERIFY(file.bOpened);
    const RecordingFormat* expected = findRecordingFormat(format);
    QCOMPARE(file.iRate, expected->iRate);
    QCOMPARE(file.iChannels, expected->iChannels);
    QVERIFY2(std::abs(file.lFrames - 2 * expected->iRate) <= 2, qPrintable(QString::number(file.lFrames)));
}

void tst_wavwriter::plainWaveUnlessTooLarge_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("rf64");

    for (const RecordingFormat& format : recordingFormats()) {
        QTest::addRow("format %d", format.iCode) << format.iCode << false;
        QTest::addRow("format %d beyond the limit", format.iCode) << format.iCode << true;
    }
}

void tst_wavwriter::plainWaveUnlessTooLarge()
{
    // Plain PCM readers refuse WAVE_FORMAT_EXTENSIBLE and expect "data" right after a 16-byte
    // "fmt ". Only a file past what RIFF addresses may be RF64, tried here with a lowered limit
    // (the switch happens in the middle of the recording, as it would at 4 GiB).
    QFETCH(int, format);
    QFETCH(bool, rf64);
    const RecordingFormat* expected = findRecordingFormat(format);
    const QString sFile = m_dir.filePath(QStringLiteral("header-%1-%2.wav").arg(format).arg(rf64));
    const QString sPlain = m_dir.filePath(QStringLiteral("plain-%1.wav").arg(format));
    // An odd number of 8-bit samples needs the pad byte.
    const double dSeconds = 20.0 + 1.0 / kEngineSampleRate;
    WavWriter writer;
    if (rf64)
        writer.setRiffLimit(10 * quint64(expected->iRate) * expected->iChannels * expected->bytesPerSample());
    QVERIFY2(writeTone(writer, sFile, format, dSeconds), qPrintable(writer.errorString()));
    QVERIFY2(writer.close(), qPrintable(writer.errorString()));

    const StrictWave wave = StrictWave::read(sFile);
    QVERIFY2(wave.sError.isEmpty(), qPrintable(wave.sError));
    QCOMPARE(wave.bRf64, rf64);
    QCOMPARE(wave.iRate, expected->iRate);
    QCOMPARE(wave.iChannels, expected->iChannels);
    QCOMPARE(wave.iBits, 8 * expected->bytesPerSample());

    std::vector<short> samples;
    const SoundFile file = readWithSndfile(sFile, &samples);
    QVERIFY(file.bOpened);
    QCOMPARE(file.lFrames, wave.lFrames);
    QVERIFY(std::abs(file.lFrames - qint64(dSeconds * expected->iRate)) <= 2);
    if (rf64) {
        // The same audio as the plain file of the same recording.
        WavWriter plain;
        QVERIFY(writeTone(plain, sPlain, format, dSeconds) && plain.close());
        std::vector<short> plainSamples;
        readWithSndfile(sPlain, &plainSamples);
        QVERIFY(samples == plainSamples);
    }
}

void tst_wavwriter::targetReplacedOnlyWhenComplete_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<bool>("replaced");

    QTest::newRow("closed") << "close" << true;
    QTest::newRow("abandoned") << "abandon" << false;
    QTest::newRow("destroyed unfinished") << "destroy" << false;
    QTest::newRow("failed") << "fail" << false;
}

void tst_wavwriter::targetReplacedOnlyWhenComplete()
{
    // A recording over an existing file may fail half-way: the old file must survive it, and
    // no working file may stay behind.
    QFETCH(QString, ending);
    QFETCH(bool, replaced);
    QTemporaryDir dir(m_dir.filePath(QStringLiteral("replace-XXXXXX")));
    const QString sFile = dir.filePath(QStringLiteral("old.wav"));
    {
        WavWriter writer;
        QVERIFY(writeTone(writer, sFile, 22, 1.0) && writer.close());
    }
    QFile::setPermissions(sFile, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    const QByteArray old = bytes(sFile);
    {
        WavWriter writer;
        QVERIFY(writeTone(writer, sFile, 35, 2.0));
        QCOMPARE(bytes(sFile), old); // nothing shows before the end
        if (ending == "close")
            QVERIFY2(writer.close(), qPrintable(writer.errorString()));
        else if (ending == "abandon")
            writer.abandon();
        else if (ending == "fail")
            QVERIFY(!writer.write(nullptr, 1, 0)); // a rate no resampler takes
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"old.wav"});
    if (replaced) {
        QCOMPARE(readWithSndfile(sFile).iChannels, 2);
        QCOMPARE(QFile::permissions(sFile), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadUser | QFile::WriteUser);
    } else {
        QCOMPARE(bytes(sFile), old);
    }
}

void tst_wavwriter::abandonedStreamLeavesTheTarget()
{
    // What a Cancel during a recording does: the writer stops, the old file stays, and the voice
    // can no longer hand over audio, which stops its synthesis.
    QTemporaryDir dir(m_dir.filePath(QStringLiteral("abandon-XXXXXX")));
    const QString sFile = dir.filePath(QStringLiteral("old.wav"));
    {
        WavWriter writer;
        QVERIFY(writeTone(writer, sFile, 22, 1.0) && writer.close());
    }
    const QByteArray old = bytes(sFile);
    SpFileStream stream;
    QVERIFY(stream.Open(sFile));
    const std::shared_ptr<SampleQueue> queue = stream.queue();
    SampleBlock block;
    block.iStream = 1;
    block.samples = tone(kEngineSampleRate, 1.0);
    QVERIFY(queue->push(SampleBlock(block)));
    QVERIFY(!stream.hasFailed());
    stream.Abandon();
    QVERIFY(stream.hasFailed());
    QVERIFY(!queue->push(SampleBlock(block)));
    QVERIFY(!stream.Close());
    QCOMPARE(bytes(sFile), old);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"old.wav"});
}

QTEST_GUILESS_MAIN(tst_wavwriter)
#include "tst_wavwriter.moc"
