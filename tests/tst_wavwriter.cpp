// The wave writer on its own: what it writes for each recording format and each voice rate.
#include "RecordingFormats.h"
#include "WavWriter.h"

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

SoundFile readWithSndfile(const QString& sFileName)
{
    SoundFile file;
    SF_INFO info{};
    SNDFILE* handle = sf_open(QFile::encodeName(sFileName).constData(), SFM_READ, &info);
    if (!handle)
        return file;
    file = {true, info.samplerate, info.channels, info.frames};
    sf_close(handle);
    return file;
}

} // namespace

class tst_wavwriter : public QObject
{
    Q_OBJECT

private slots:
    void inputRateComesWithTheAudio_data();
    void inputRateComesWithTheAudio();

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

QTEST_GUILESS_MAIN(tst_wavwriter)
#include "tst_wavwriter.moc"
