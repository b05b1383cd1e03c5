// The wave writer on its own: what it writes for each recording format and each voice rate.
#include "HalfBandDecimator.h"
#include "HalfBandUpsampler.h"
#include "PolyphaseResampler.h"
#include "RecordingFormats.h"
#include "SampleQueue.h"
#include "SpFileStream.h"
#include "SndfileTags.h"
#include "StrictWave.h"
#include "TestSupport.h"
#include "WavWriter.h"
#include "clsSpeech.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <sys/mman.h>
#include <unistd.h>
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

// The samples of a wave file, interleaved, as libsndfile reads them.
std::vector<short> readSamples(const QString& sFileName)
{
    SF_INFO info{};
    SNDFILE* handle = sf_open(QFile::encodeName(sFileName).constData(), SFM_READ, &info);
    if (!handle)
        return {};
    std::vector<short> samples(size_t(info.frames * info.channels));
    samples.resize(size_t(sf_readf_short(handle, samples.data(), info.frames) * info.channels));
    sf_close(handle);
    return samples;
}

// Runs a program to its end; false if it could not start or failed.
bool run(const QString& sProgram, const QStringList& asArguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(sProgram, asArguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// x resampled by libsoxr's best recipe, unrounded.
std::vector<float> reference(const std::vector<float>& x, double dFrom, double dTo)
{
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    // Flat across the band measured: with its default edge the recipe already falls 0.05 % by
    // 3.5 kHz of 4, which would count as error in a resampler that keeps the band flat.
    quality.passband_end = 0.97;
    std::vector<float> out(size_t(std::ceil(double(x.size()) * dTo / dFrom)) + 16);
    size_t done = 0;
    soxr_oneshot(dFrom, dTo, 1, x.data(), x.size(), nullptr, out.data(), out.size(), &done, &io, &quality, nullptr);
    out.resize(done);
    return out;
}

double rms(const std::vector<float>& x, size_t from, size_t to)
{
    double dSum = 0;
    for (size_t i = from; i < to; ++i)
        dSum += double(x[i]) * x[i];
    return to > from ? std::sqrt(dSum / double(to - from)) : 0;
}

bool writeTone(WavWriter& writer, const QString& sFile, int iFormat, double dSeconds)
{
    const std::vector<qint16> samples = tone(kEngineSampleRate, dSeconds);
    return writer.open(sFile, iFormat) && writer.write(samples.data(), qint64(samples.size()));
}

} // namespace

Q_DECLARE_METATYPE(AudioTags)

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
    void resamplingMatchesTheReference_data();
    void resamplingMatchesTheReference();
    void bandEdgesHold_data();
    void bandEdgesHold();
    void everyUpsamplerKernelAgrees_data();
    void everyUpsamplerKernelAgrees();
    void everyDecimatorKernelAgrees_data();
    void everyDecimatorKernelAgrees();
    void eightBitStepsAreNearest();
    void longRecordingComesBackWhole_data();
    void longRecordingComesBackWhole();
    void tagsFollowTheAudio_data();
    void tagsFollowTheAudio();
    void encodersReadTaggedWaveAsUntagged();
    void everyPolyphaseKernelAgrees_data();
    void everyPolyphaseKernelAgrees();

private:
    const std::vector<qint16>& speech();
    // Speech with iExtra samples more, or as many samples of a full-scale square wave that
    // changes sign every iHalfPeriod samples.
    std::vector<qint16> kernelInput(bool bLoud, int iExtra, int iHalfPeriod);

    QTemporaryDir m_dir;
    std::vector<qint16> m_speech; // at the engine's rate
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

    const WaveInfo file = readWave(sFile);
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

    const WaveInfo file = readWave(sFile);
    QVERIFY(file.bOpened);
    QCOMPARE(file.lFrames, wave.lFrames);
    QVERIFY(std::abs(file.lFrames - qint64(dSeconds * expected->iRate)) <= 2);
    if (rf64) {
        // The same audio as the plain file of the same recording, to the last step (libsoxr
        // may round a sample the other way from one run to the next).
        WavWriter plain;
        QVERIFY(writeTone(plain, sPlain, format, dSeconds) && plain.close());
        const std::vector<short> moved = readSamples(sFile);
        const std::vector<short> reference = readSamples(sPlain);
        QCOMPARE(moved.size(), reference.size());
        const int iStep = expected->sampleType == RecordingFormat::Unsigned8 ? 256 : 1;
        for (size_t i = 0; i < moved.size(); ++i)
            QVERIFY2(std::abs(moved[i] - reference[i]) <= iStep, qPrintable(QString::number(i)));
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
    const QByteArray old = readBytes(sFile);
    {
        WavWriter writer;
        QVERIFY(writeTone(writer, sFile, 35, 2.0));
        QCOMPARE(readBytes(sFile), old); // nothing shows before the end
        if (ending == "close")
            QVERIFY2(writer.close(), qPrintable(writer.errorString()));
        else if (ending == "abandon")
            writer.abandon();
        else if (ending == "fail")
            QVERIFY(!writer.write(nullptr, 1, 0)); // a rate no resampler takes
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"old.wav"});
    if (replaced) {
        QCOMPARE(readWave(sFile).iChannels, 2);
        QCOMPARE(QFile::permissions(sFile), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadUser | QFile::WriteUser);
    } else {
        QCOMPARE(readBytes(sFile), old);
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
    const QByteArray old = readBytes(sFile);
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
    QCOMPARE(readBytes(sFile), old);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"old.wav"});
}

void tst_wavwriter::resamplingMatchesTheReference_data()
{
    QTest::addColumn<int>("format");
    for (const RecordingFormat& format : recordingFormats())
        QTest::addRow("format %d", format.iCode) << format.iCode;
}

void tst_wavwriter::resamplingMatchesTheReference()
{
    // Real speech through each format, set against libsoxr's very high quality recipe: in the
    // band both keep, the difference may be no more than the output's own rounding noise, and
    // no sample may move (the words' positions depend on it).
    QFETCH(int, format);
    const RecordingFormat* expected = findRecordingFormat(format);
    QVERIFY(speech().size() > size_t(kEngineSampleRate));
    const QString sFile = m_dir.filePath(QStringLiteral("accuracy-%1.wav").arg(format));
    WavWriter writer;
    QVERIFY(writer.open(sFile, format));
    for (size_t i = 0; i < m_speech.size(); i += 2205)
        QVERIFY(writer.write(m_speech.data() + i, qint64(std::min<size_t>(2205, m_speech.size() - i))));
    QVERIFY(writer.close());
    const std::vector<short> written = readSamples(sFile);
    std::vector<float> ours(written.size() / size_t(expected->iChannels));
    for (size_t i = 0; i < ours.size(); ++i) {
        ours[i] = written[i * size_t(expected->iChannels)];
        if (expected->iChannels == 2)
            QCOMPARE(written[2 * i + 1], written[2 * i]);
    }
    const std::vector<float> source(m_speech.begin(), m_speech.end());
    const std::vector<float> ideal = reference(source, kEngineSampleRate, expected->iRate);
    QVERIFY(std::abs(qint64(ours.size()) - qint64(ideal.size())) <= 1);
    const size_t n = std::min(ours.size(), ideal.size());

    // The difference, kept to the band below 82 % of the lower Nyquist rate, at each lag.
    const double dBandRate = 0.9 * std::min(kEngineSampleRate, expected->iRate);
    const double dStep = expected->sampleType == RecordingFormat::Unsigned8 ? 256.0 : 1.0;
    // Rounding to the output's step spreads dStep / sqrt(12) over the whole band.
    const double dFloor = dStep / std::sqrt(12.0) * std::sqrt(dBandRate / expected->iRate);
    double dBest = 0;
    int iBestLag = 0;
    for (int iLag = -2; iLag <= 2; ++iLag) {
        std::vector<float> difference(n - 4);
        for (size_t i = 2; i < n - 2; ++i)
            difference[i - 2] = ours[i] - ideal[size_t(qint64(i) + iLag)];
        const std::vector<float> band = reference(difference, expected->iRate, dBandRate);
        // The first and last tenth of a second carry the band filter's own edges.
        const size_t edge = size_t(dBandRate / 10);
        const double dError = rms(band, edge, band.size() - edge);
        if (iLag == -2 || dError < dBest) {
            dBest = dError;
            iBestLag = iLag;
        }
        if (iLag == 0)
            qInfo("format %d: error %.3f against a floor of %.3f (steps of %g)", format, dError, dFloor, dStep);
    }
    QCOMPARE(iBestLag, 0);
    QVERIFY2(dBest <= dFloor, qPrintable(QStringLiteral("%1 > %2").arg(dBest).arg(dFloor)));
}

std::vector<qint16> tst_wavwriter::kernelInput(bool bLoud, int iExtra, int iHalfPeriod)
{
    std::vector<qint16> input = speech();
    if (input.empty())
        return input;
    input.resize(input.size() + size_t(iExtra), 1000);
    if (bLoud) {
        for (size_t i = 0; i < input.size(); ++i)
            input[i] = (i / size_t(iHalfPeriod)) % 2 ? qint16(-32768) : qint16(32767);
    }
    return input;
}

const std::vector<qint16>& tst_wavwriter::speech()
{
    if (m_speech.empty()) {
        ScopedConfigHome home;
        clsSpeech speech;
        const QString sSource = m_dir.filePath(QStringLiteral("speech.wav"));
        if (recordText(speech, QStringLiteral("Sixty zebras quickly fetched the shiny jewels, and she sells sea "
                                         "shells by the sea shore while the wind whistles."),
                          sSource)) {
            std::vector<short> samples = readSamples(sSource);
            m_speech.assign(samples.begin(), samples.end());
        }
    }
    return m_speech;
}

void tst_wavwriter::bandEdgesHold_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<double>("passDb");    // largest change of a tone at the band's edge
    QTest::addColumn<double>("foldedDb");  // largest level of one as far above the new Nyquist rate
    QTest::newRow("format 4") << 4 << 0.1 << -45.0;
    QTest::newRow("format 6") << 6 << 0.01 << -75.0;
    QTest::newRow("format 10") << 10 << 0.01 << -75.0;
}

void tst_wavwriter::bandEdgesHold()
{
    // Speech has little at the edges of the band, so tones try them: one at nine tenths of the
    // new Nyquist rate must come through at its level, and one as far above it must fold back
    // no louder than the output's own rounding allows.
    QFETCH(int, format);
    QFETCH(double, passDb);
    QFETCH(double, foldedDb);
    const int iRate = findRecordingFormat(format)->iRate;
    const auto levelDb = [&](double dFrequency, double dMeasured) {
        const QString sFile = m_dir.filePath(QStringLiteral("edge-%1-%2.wav").arg(format).arg(dFrequency));
        const std::vector<qint16> input = tone(kEngineSampleRate, 2.0, dFrequency);
        WavWriter writer;
        if (!writer.open(sFile, format) || !writer.write(input.data(), qint64(input.size())) || !writer.close())
            return 0.0;
        const std::vector<short> output = readSamples(sFile);
        // The level at dMeasured over the middle half, against the tone's 16000.
        double c = 0;
        double s = 0;
        const size_t from = output.size() / 4;
        const size_t to = 3 * output.size() / 4;
        for (size_t i = from; i < to; ++i) {
            c += output[i] * std::cos(2 * M_PI * dMeasured * double(i) / iRate);
            s += output[i] * std::sin(2 * M_PI * dMeasured * double(i) / iRate);
        }
        return 20 * std::log10(2 * std::hypot(c, s) / double(to - from) / 16000.0);
    };
    const double dEdge = 0.45 * iRate;
    const double dPassed = levelDb(dEdge, dEdge);
    const double dFolded = levelDb(iRate - dEdge, dEdge);
    qInfo("format %d: %.4f dB at %.0f Hz, %.1f dB folded from %.0f Hz", format, dPassed, dEdge, dFolded, iRate - dEdge);
    QVERIFY2(std::abs(dPassed) <= passDb, qPrintable(QString::number(dPassed)));
    QVERIFY2(dFolded <= foldedDb, qPrintable(QString::number(dFolded)));
}

void tst_wavwriter::everyUpsamplerKernelAgrees_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<bool>("loud");
    QTest::newRow("mono speech") << 1 << false;
    QTest::newRow("stereo speech") << 2 << false;
    QTest::newRow("stereo at full scale") << 2 << true;
}

void tst_wavwriter::everyUpsamplerKernelAgrees()
{
    // The vector kernels pack and interleave frames by hand: each must give the portable
    // kernel's frames, sums rounded in another order aside, and keep every input sample.
    QFETCH(int, channels);
    QFETCH(bool, loud);
    std::vector<qint16> input = speech();
    QVERIFY(!input.empty());
    if (loud) {
        // Full-scale square waves overshoot: the computed samples must saturate, not wrap.
        for (size_t i = 0; i < input.size(); ++i)
            input[i] = (i / 7) % 2 ? qint16(-32768) : qint16(32767);
    }
    const auto upsample = [&](HalfBandUpsampler::Kernel kernel) {
        HalfBandUpsampler upsampler(channels, kernel);
        std::vector<qint16> frames;
        // Pieces of awkward sizes, as voices hand them over.
        const qint64 sizes[] = {1, 63, 64, 65, 1000, 4097};
        size_t done = 0;
        for (size_t i = 0; done < input.size(); ++i) {
            const qint64 lCount = std::min<qint64>(sizes[i % std::size(sizes)], qint64(input.size() - done));
            std::vector<qint16> out(size_t(2 * (lCount + HalfBandUpsampler::MaxHeld) * channels));
            const qint64 lFrames = upsampler.process(input.data() + done, lCount, out.data());
            frames.insert(frames.end(), out.begin(), out.begin() + lFrames * channels);
            done += size_t(lCount);
        }
        std::vector<qint16> out(size_t(2 * HalfBandUpsampler::MaxHeld * channels));
        const qint64 lFrames = upsampler.flush(out.data());
        frames.insert(frames.end(), out.begin(), out.begin() + lFrames * channels);
        return frames;
    };
    const std::vector<HalfBandUpsampler::NamedKernel> kernels = HalfBandUpsampler::kernels();
    const std::vector<qint16> reference = upsample(kernels.front().kernel);
    QCOMPARE(reference.size(), 2 * input.size() * size_t(channels));
    for (const HalfBandUpsampler::NamedKernel& kernel : kernels) {
        const std::vector<qint16> frames = kernel.kernel == kernels.front().kernel ? reference : upsample(kernel.kernel);
        QVERIFY2(frames.size() == reference.size(), kernel.pName);
        int iWorst = 0;
        for (size_t n = 0; n < input.size(); ++n) {
            for (int c = 0; c < channels; ++c) {
                const size_t even = (2 * n) * size_t(channels) + size_t(c);
                const size_t odd = even + size_t(channels);
                QVERIFY2(frames[even] == input[n], qPrintable(QStringLiteral("%1: sample %2").arg(kernel.pName).arg(n)));
                iWorst = std::max(iWorst, std::abs(frames[odd] - reference[odd]));
            }
        }
        qInfo("%s: largest difference %d", kernel.pName, iWorst);
        QVERIFY2(iWorst <= 1, kernel.pName);
    }
}

void tst_wavwriter::everyDecimatorKernelAgrees_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<bool>("loud");
    QTest::addColumn<int>("extra");
    QTest::newRow("speech") << 16 << false << 0;
    QTest::newRow("speech and one more sample") << 16 << false << 1;
    QTest::newRow("full scale") << 16 << true << 0;
    QTest::newRow("speech, filter for 8 bits") << 8 << false << 1;
    QTest::newRow("full scale, filter for 8 bits") << 8 << true << 0;
}

void tst_wavwriter::everyDecimatorKernelAgrees()
{
    // As for the upsampler: the vector kernels must give what the portable one gives, in pieces
    // of any size (odd ones split the pairs of samples), with one output per two inputs.
    QFETCH(int, bits);
    QFETCH(bool, loud);
    QFETCH(int, extra);
    const std::vector<qint16> input = kernelInput(loud, extra, 5);
    QVERIFY(!input.empty());
    const auto decimate = [&](HalfBandDecimator::Kernel kernel) {
        HalfBandDecimator decimator(bits, kernel);
        std::vector<qint16> samples;
        const qint64 sizes[] = {1, 127, 128, 129, 1001, 4097};
        size_t done = 0;
        for (size_t i = 0; done < input.size(); ++i) {
            const qint64 lCount = std::min<qint64>(sizes[i % std::size(sizes)], qint64(input.size() - done));
            std::vector<qint16> out(size_t(lCount / 2 + HalfBandDecimator::MaxHeld));
            const qint64 lDone = decimator.process(input.data() + done, lCount, out.data());
            samples.insert(samples.end(), out.begin(), out.begin() + lDone);
            done += size_t(lCount);
        }
        std::vector<qint16> out(size_t(HalfBandDecimator::MaxHeld));
        const qint64 lDone = decimator.flush(out.data());
        samples.insert(samples.end(), out.begin(), out.begin() + lDone);
        return samples;
    };
    const std::vector<HalfBandDecimator::NamedKernel> kernels = HalfBandDecimator::kernels(bits);
    const std::vector<qint16> reference = decimate(kernels.front().kernel);
    QCOMPARE(reference.size(), (input.size() + 1) / 2);
    for (const HalfBandDecimator::NamedKernel& kernel : kernels) {
        const std::vector<qint16> samples = decimate(kernel.kernel);
        QVERIFY2(samples.size() == reference.size(), kernel.pName);
        int iWorst = 0;
        for (size_t m = 0; m < samples.size(); ++m)
            iWorst = std::max(iWorst, std::abs(samples[m] - reference[m]));
        qInfo("%s: largest difference %d", kernel.pName, iWorst);
        QVERIFY2(iWorst <= 1, kernel.pName);
    }
}

void tst_wavwriter::eightBitStepsAreNearest()
{
    // Every 16-bit value, at the format's own rate so that nothing is resampled, must come out
    // as the nearest 8-bit step, offset to unsigned, the top values held at the top step; an
    // odd count leaves samples past the last whole vector.
    std::vector<qint16> samples;
    for (int v = -32768; v <= 32767; ++v)
        samples.push_back(qint16(v));
    samples.insert(samples.end(), {32767, -32768, 127, 128, -129, -128, 32639, 32640, -1});
    const QString sFile = m_dir.filePath(QStringLiteral("steps.wav"));
    WavWriter writer;
    QVERIFY(writer.open(sFile, 4));
    QVERIFY(writer.write(samples.data(), qint64(samples.size()), 8000));
    QVERIFY2(writer.close(), qPrintable(writer.errorString()));
    const StrictWave wave = StrictWave::read(sFile);
    QVERIFY2(wave.sError.isEmpty(), qPrintable(wave.sError));
    QCOMPARE(wave.lFrames, qint64(samples.size()));
    QFile file(sFile);
    QVERIFY(file.open(QIODevice::ReadOnly) && file.seek(wave.lDataOffset));
    const QByteArray bytes = file.read(qint64(samples.size()));
    QCOMPARE(bytes.size(), qsizetype(samples.size()));
    for (size_t i = 0; i < samples.size(); ++i) {
        const int iExpected = std::clamp(int(std::floor(samples[i] / 256.0 + 0.5)), -128, 127) + 128;
        if (quint8(bytes[qsizetype(i)]) != iExpected)
            QFAIL(qPrintable(QStringLiteral("%1 became %2, not %3").arg(samples[i]).arg(quint8(bytes[qsizetype(i)])).arg(iExpected)));
    }
}

void tst_wavwriter::longRecordingComesBackWhole_data()
{
    QTest::addColumn<bool>("readBackSoon");
    QTest::addColumn<bool>("rf64");
    QTest::newRow("left to the disk") << false << false;
    QTest::newRow("left to the disk, becoming RF64 half-way") << false << true;
    QTest::newRow("to be converted") << true << false;
}

void tst_wavwriter::longRecordingComesBackWhole()
{
    // A long recording goes to the disk past the page cache where the file system allows it,
    // or through it, dropping what is well behind: either way, and across the move to RF64
    // that shifts the audio out of step with the chunks, every byte must come back as written.
    // A file to be converted right after stays cached whole.
    QFETCH(bool, readBackSoon);
    QFETCH(bool, rf64);
    const qint64 lSamples = 24 * 1024 * 1024; // 48 MiB of audio
    std::vector<qint16> piece(110250);
    const QString sFile = m_dir.filePath(QStringLiteral("long-%1-%2.wav").arg(readBackSoon).arg(rf64));
    WavWriter writer;
    writer.setReadBackSoon(readBackSoon);
    if (rf64)
        writer.setRiffLimit(20 * 1024 * 1024 + 1234);
    QVERIFY(writer.open(sFile, 22));
    for (qint64 lDone = 0; lDone < lSamples; lDone += qint64(piece.size())) {
        const qint64 lCount = std::min<qint64>(qint64(piece.size()), lSamples - lDone);
        for (qint64 i = 0; i < lCount; ++i)
            piece[size_t(i)] = qint16((lDone + i) * 7919 % 65521);
        QVERIFY2(writer.write(piece.data(), lCount), qPrintable(writer.errorString()));
    }
    QVERIFY2(writer.close(), qPrintable(writer.errorString()));
    if (readBackSoon) {
        QFile mapped(sFile);
        QVERIFY(mapped.open(QIODevice::ReadOnly));
        const qint64 lSize = mapped.size();
        uchar* pMap = mapped.map(0, lSize);
        QVERIFY(pMap);
        const long lPage = ::sysconf(_SC_PAGESIZE);
        std::vector<unsigned char> resident(size_t((lSize + lPage - 1) / lPage));
        QCOMPARE(::mincore(pMap, size_t(lSize), resident.data()), 0);
        const auto lCached = std::count_if(resident.begin(), resident.end(), [](unsigned char c) { return c & 1; });
        QCOMPARE(qint64(lCached), qint64(resident.size()));
        mapped.unmap(pMap);
    }
    const StrictWave wave = StrictWave::read(sFile);
    QVERIFY2(wave.sError.isEmpty(), qPrintable(wave.sError));
    QCOMPARE(wave.bRf64, rf64);
    QCOMPARE(wave.lFrames, lSamples);
    QFile file(sFile);
    QVERIFY(file.open(QIODevice::ReadOnly) && file.seek(wave.lDataOffset));
    for (qint64 lDone = 0; lDone < lSamples;) {
        const QByteArray bytes = file.read(1 << 20);
        QVERIFY(!bytes.isEmpty() && bytes.size() % 2 == 0);
        const auto* pSamples = reinterpret_cast<const qint16*>(bytes.constData());
        for (qsizetype i = 0; i < bytes.size() / 2; ++i, ++lDone) {
            if (pSamples[i] != qint16(lDone * 7919 % 65521))
                QFAIL(qPrintable(QStringLiteral("sample %1 differs").arg(lDone)));
        }
    }
}

void tst_wavwriter::tagsFollowTheAudio_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<AudioTags>("tags");
    QTest::addColumn<int>("limit"); // the RIFF limit, in seconds of audio; 0: the real one
    QTest::addColumn<bool>("rf64");

    // Odd and even texts (each with its null), odd and even audio, every sample width.
    const AudioTags jane{QStringLiteral("Jane Eyre — Chapter 1"), QStringLiteral("Brontë voice (en-gb)"),
                         QStringLiteral("Novels"), 12};
    const AudioTags odd{QStringLiteral("Even"), QStringLiteral("Voice A"), QStringLiteral("Book"), 3};
    QTest::newRow("8-bit, odd audio, odd-sized texts") << 4 << odd << 0 << false;
    QTest::newRow("16-bit") << 22 << jane << 0 << false;
    QTest::newRow("stereo") << 35 << jane << 0 << false;
    QTest::newRow("title only") << 22 << AudioTags{QStringLiteral("Title"), {}, {}, 0} << 0 << false;
    QTest::newRow("track only") << 10 << AudioTags{{}, {}, {}, 7} << 0 << false;
    QTest::newRow("RF64 from the audio") << 6 << jane << 1 << true;
    // The audio fits the limit, the tags behind it do not.
    QTest::newRow("RF64 from the tags") << 4 << odd << 2 << true;
    QTest::newRow("no tags") << 22 << AudioTags{} << 0 << false;
}

void tst_wavwriter::tagsFollowTheAudio()
{
    // Tags go after the audio, so a reader that takes "data" from byte 44 still reads it; every
    // size (the texts', the LIST chunk's, the RIFF's) must match the bytes, each odd one padded.
    QFETCH(int, format);
    QFETCH(AudioTags, tags);
    QFETCH(int, limit);
    QFETCH(bool, rf64);
    const RecordingFormat* expected = findRecordingFormat(format);
    // Written at the file's own rate, so both files get the very same samples.
    const std::vector<qint16> samples = tone(expected->iRate, 2.0 + 1.0 / expected->iRate);
    const QString sTagged = m_dir.filePath(QStringLiteral("tagged-%1.wav").arg(QTest::currentDataTag()));
    const QString sPlain = m_dir.filePath(QStringLiteral("untagged-%1.wav").arg(format));
    const quint64 lFrameBytes = quint64(expected->iChannels * expected->bytesPerSample());
    const quint64 lAudioBytes = samples.size() * lFrameBytes;
    WavWriter writer;
    writer.setTags(tags);
    if (limit == 1)
        writer.setRiffLimit(lAudioBytes / 2);
    else if (limit == 2)
        writer.setRiffLimit(36 + lAudioBytes + 1 + 8); // room for the pad byte, not for the LIST chunk
    QVERIFY(writer.open(sTagged, format));
    QVERIFY(writer.write(samples.data(), qint64(samples.size()), expected->iRate));
    QVERIFY2(writer.close(), qPrintable(writer.errorString()));
    WavWriter plain;
    QVERIFY(plain.open(sPlain, format) &&
            plain.write(samples.data(), qint64(samples.size()), expected->iRate) && plain.close());

    const StrictWave wave = StrictWave::read(sTagged);
    QVERIFY2(wave.sError.isEmpty(), qPrintable(wave.sError));
    QCOMPARE(wave.bRf64, rf64);
    QCOMPARE(wave.lDataOffset, rf64 ? 80 : 44);
    QCOMPARE(quint64(wave.lFrames), quint64(samples.size()));
    QList<QPair<QByteArray, QByteArray>> expectedInfo;
    if (!tags.sTitle.isEmpty())
        expectedInfo.append({"INAM", tags.sTitle.toUtf8()});
    if (!tags.sArtist.isEmpty())
        expectedInfo.append({"IART", tags.sArtist.toUtf8()});
    if (!tags.sAlbum.isEmpty())
        expectedInfo.append({"IPRD", tags.sAlbum.toUtf8()});
    if (tags.iTrack > 0)
        expectedInfo.append({"ITRK", QByteArray::number(tags.iTrack)});
    QCOMPARE(wave.info, expectedInfo);
    if (tags.isEmpty())
        QCOMPARE(QFileInfo(sTagged).size(), qint64(44 + lAudioBytes + (lAudioBytes & 1)));

    // libsndfile reads the tags, and the samples the untagged file has. Its RF64 parser (1.2)
    // does not step over the pad byte of odd-sized audio: it takes the audio, and misses the tags.
    if (!(rf64 && (lAudioBytes & 1)))
        QCOMPARE(readTags(sTagged),
                 (QStringList{tags.sTitle, tags.sArtist, tags.sAlbum,
                              tags.iTrack > 0 ? QString::number(tags.iTrack) : QString()}));
    const std::vector<short> tagged = readSamples(sTagged);
    QCOMPARE(tagged.size(), samples.size() * size_t(expected->iChannels));
    QVERIFY(tagged == readSamples(sPlain));
    // Audio bytes and all: the untagged file's audio, as a reader from byte 44 on sees it.
    QCOMPARE(readBytes(sTagged).mid(wave.lDataOffset, qsizetype(lAudioBytes)),
             readBytes(sPlain).mid(44, qsizetype(lAudioBytes)));
}

void tst_wavwriter::encodersReadTaggedWaveAsUntagged()
{
    // The MP3 conversion reads the wave file: lame (and flac) must take the tagged file's audio
    // and nothing of the tags, so the tagged file gives the untagged file's MP3 to the byte.
    const QString sLame = QStandardPaths::findExecutable(QStringLiteral("lame"));
    if (sLame.isEmpty())
        QSKIP("lame is not installed");
    const std::vector<qint16> samples = tone(kEngineSampleRate, 3.0 + 1.0 / kEngineSampleRate);
    QStringList asWaves;
    for (const bool bTagged : {false, true}) {
        WavWriter writer;
        if (bTagged)
            writer.setTags({QStringLiteral("Odd"), QStringLiteral("eSpeak (en)"), QStringLiteral("Book"), 1});
        asWaves << m_dir.filePath(bTagged ? QStringLiteral("enc-tagged.wav")
                                          : QStringLiteral("enc-plain.wav"));
        QVERIFY(writer.open(asWaves.last(), 4) && writer.write(samples.data(), qint64(samples.size())) &&
                writer.close());
    }
    QVERIFY(readBytes(asWaves.at(1)).size() > readBytes(asWaves.at(0)).size());
    QByteArrayList mp3;
    for (const QString& sWave : std::as_const(asWaves)) {
        const QString sMp3 = QString(sWave).replace(QStringLiteral(".wav"), QStringLiteral(".mp3"));
        QVERIFY(run(sLame, {QStringLiteral("--quiet"), QStringLiteral("-b64"), QStringLiteral("-h"),
                            QStringLiteral("-mm"), sWave, sMp3}));
        mp3 << readBytes(sMp3);
    }
    QVERIFY(!mp3.at(0).isEmpty());
    QCOMPARE(mp3.at(1), mp3.at(0));

    const QString sFlac = QStandardPaths::findExecutable(QStringLiteral("flac"));
    if (sFlac.isEmpty())
        QSKIP("flac is not installed");
    const QString sEncoded = m_dir.filePath(QStringLiteral("enc-tagged.flac"));
    QVERIFY(run(sFlac,
                {QStringLiteral("-s"), QStringLiteral("-f"), QStringLiteral("-o"), sEncoded, asWaves.at(1)}));
    QVERIFY(readSamples(sEncoded) == readSamples(asWaves.at(0)));
}

void tst_wavwriter::everyPolyphaseKernelAgrees_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<bool>("loud");
    QTest::addColumn<int>("extra");
    QTest::newRow("speech") << 16 << false << 0;
    QTest::newRow("speech and some samples more") << 16 << false << 7;
    QTest::newRow("full scale") << 16 << true << 0;
    QTest::newRow("speech, filter for 8 bits") << 8 << false << 7;
    QTest::newRow("full scale, filter for 8 bits") << 8 << true << 0;
}

void tst_wavwriter::everyPolyphaseKernelAgrees()
{
    // The first stage to 8 kHz: every kernel must give what the portable one gives, in pieces
    // of any size (around its period of 441 samples too), with one output sample for each
    // position j * 441 / 320 within the input, split into even and odd ones.
    QFETCH(int, bits);
    QFETCH(bool, loud);
    QFETCH(int, extra);
    const std::vector<qint16> input = kernelInput(loud, extra, 3);
    QVERIFY(!input.empty());
    const auto resample = [&](PolyphaseResampler::Kernel kernel) {
        PolyphaseResampler resampler(bits, kernel);
        std::vector<float> samples;
        const auto take = [&](const std::vector<float>& even, const std::vector<float>& odd, qint64 lDone) {
            for (qint64 j = 0; j < lDone; ++j)
                samples.push_back(j % 2 ? odd[size_t(j / 2)] : even[size_t(j / 2)]);
        };
        const qint64 sizes[] = {1, 440, 441, 442, 1001, 4097};
        size_t done = 0;
        for (size_t i = 0; done < input.size(); ++i) {
            const qint64 lCount = std::min<qint64>(sizes[i % std::size(sizes)], qint64(input.size() - done));
            const size_t half = size_t(lCount * PolyphaseResampler::OutPeriod / PolyphaseResampler::InPeriod / 2 +
                                       PolyphaseResampler::MaxHeld);
            std::vector<float> even(half);
            std::vector<float> odd(half);
            const qint64 lDone = resampler.process(input.data() + done, lCount, even.data(), odd.data());
            if (lDone % 2)
                return std::vector<float>(); // only the last output may be odd in number
            take(even, odd, lDone);
            done += size_t(lCount);
        }
        std::vector<float> even(size_t(PolyphaseResampler::MaxHeld));
        std::vector<float> odd(size_t(PolyphaseResampler::MaxHeld));
        take(even, odd, resampler.flush(even.data(), odd.data()));
        return samples;
    };
    const std::vector<PolyphaseResampler::NamedKernel> kernels = PolyphaseResampler::kernels(bits);
    const std::vector<float> reference = resample(kernels.front().kernel);
    const qint64 lExpected = (qint64(input.size()) * PolyphaseResampler::OutPeriod + PolyphaseResampler::InPeriod - 1) /
                             PolyphaseResampler::InPeriod;
    QCOMPARE(qint64(reference.size()), lExpected);
    for (const PolyphaseResampler::NamedKernel& kernel : kernels) {
        const std::vector<float> samples = resample(kernel.kernel);
        QVERIFY2(samples.size() == reference.size(), kernel.pName);
        float fWorst = 0;
        for (size_t j = 0; j < samples.size(); ++j)
            fWorst = std::max(fWorst, std::abs(samples[j] - reference[j]));
        qInfo("%s: largest difference %g", kernel.pName, double(fWorst));
        // Sums taken in another order differ in the last bits of a float.
        QVERIFY2(fWorst <= 0.02f, kernel.pName);
    }
}

QTEST_GUILESS_MAIN(tst_wavwriter)
#include "tst_wavwriter.moc"
