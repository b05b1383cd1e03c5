// Records a text file through the speech engine and reports time and peak memory, or compares
// the recording time with espeak-ng, or with the flite program and the same Flite voice (slt
// unless named), writing the same text to a wave file itself.
//
//   record_bench TEXTFILE FORMAT OUT.wav
//   record_bench --vs-espeak TEXTFILE [FORMAT] [--busy] [--rounds N]
//   record_bench --vs-flite TEXTFILE [FORMAT [VOICE]] [--busy] [--rounds N]
//
// --busy keeps the other core busy during both sides; --rounds sets the number of paired
// rounds (5 unless given). A long text is recorded in pieces, one per core this process may
// use: `taskset -c 0 record_bench ...` measures the one-core case. The cores and pieces used
// are printed with the medians.

#include "BenchSupport.h"
#include "PieceSynth.h"
#include "RecordingFormats.h"
#include "clsSpeech.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <sys/resource.h>
#include <vector>

namespace {

// Records sText into sFileName and returns once the recording has ended (the program itself
// never waits: the recording job listens for the end).
bool recordText(clsSpeech& speech, const QString& sText, const QString& sFileName)
{
    if (!speech.StartRecording(sText, sFileName))
        return false;
    bool bComplete = false;
    QEventLoop loop;
    QObject::connect(&speech, &clsSpeech::RecordingEnded, &loop, [&](bool bWritten) {
        bComplete = bWritten;
        loop.quit();
    });
    loop.exec();
    return bComplete;
}

constexpr int DefaultRounds = 5;

// The machine's load: figures from a busy machine are read with it.
QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    return QString::fromLatin1(file.readAll()).section(u' ', 0, 2);
}


// CPU seconds of this process, or of its finished children: in user mode and in the kernel.
struct CpuTime
{
    double dUser = 0;
    double dSystem = 0;
    double total() const { return dUser + dSystem; }
    CpuTime operator-(const CpuTime& other) const { return {dUser - other.dUser, dSystem - other.dSystem}; }
};

CpuTime cpuTime(int iWho)
{
    rusage usage{};
    getrusage(iWho, &usage);
    return {double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) / 1e6,
            double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) / 1e6};
}

double peakMemoryMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // ru_maxrss is in KiB on Linux
}

double audioSeconds(const QString& sFileName)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(sFileName).constData(), SFM_READ, &info);
    if (!file)
        return 0;
    sf_close(file);
    return info.samplerate > 0 ? double(info.frames) / info.samplerate : 0;
}

bool readText(const QString& sFileName, QString& sText)
{
    QFile file(sFileName);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "Cannot read %s: %s\n", qPrintable(sFileName), qPrintable(file.errorString()));
        return false;
    }
    sText = QString::fromUtf8(file.readAll());
    return true;
}

// Takes "--rounds N" out of rest; false if N is not a positive number.
bool takeRounds(QStringList& rest, int& iRounds)
{
    iRounds = DefaultRounds;
    const qsizetype i = rest.indexOf(QStringLiteral("--rounds"));
    if (i < 0)
        return true;
    bool bOk = false;
    iRounds = i + 1 < rest.size() ? rest.at(i + 1).toInt(&bOk) : 0;
    rest.remove(i, std::min<qsizetype>(2, rest.size() - i));
    return bOk && iRounds > 0;
}

// Seconds taken by clsSpeech::Record, or a negative number on failure.
double recordWithEngine(const QString& sText, int iFormat, const QString& sOut, const QString& sVoice = QString())
{
    clsSpeech speech;
    if (!sVoice.isEmpty()) {
        const std::optional<SpObjectToken> voice = speech.FindVoice(sVoice);
        if (!voice) {
            std::fprintf(stderr, "No voice \"%s\"\n", qPrintable(sVoice));
            return -1;
        }
        speech.setVoice(*voice);
    }
    speech.setRecordingFormat(qint16(iFormat));
    QElapsedTimer timer;
    timer.start();
    if (!recordText(speech, sText, sOut)) {
        std::fprintf(stderr, "Recording failed: %s\n", qPrintable(speech.RecordError()));
        return -1;
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

// The program an engine ships, writing a text file to a wave file by itself.
struct Reference
{
    QString sName;      // as printed
    QString sProgram;
    QStringList arguments; // %text and %wave stand for the files
    QString sVoice;     // our voice's description; empty for the default voice
};

// Seconds taken by the reference program, or a negative number on failure.
double recordWithReference(const Reference& reference, const QString& sTextFile, const QString& sOut)
{
    QStringList arguments = reference.arguments;
    arguments.replaceInStrings(QStringLiteral("%text"), sTextFile);
    arguments.replaceInStrings(QStringLiteral("%wave"), sOut);
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(reference.sProgram, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(reference.sProgram), qPrintable(process.errorString()));
        return -1;
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

int recordOnce(const QString& sTextFile, int iFormat, const QString& sOut)
{
    QString sText;
    if (!readText(sTextFile, sText))
        return 1;
    const double dSeconds = recordWithEngine(sText, iFormat, sOut);
    if (dSeconds < 0)
        return 1;
    std::printf("text: %lld characters; format %d; audio: %.1f s\n", qlonglong(sText.size()), iFormat,
                audioSeconds(sOut));
    std::printf("time: %.3f s\npeak memory: %.1f MiB\n", dSeconds, peakMemoryMiB());
    return 0;
}

int compareWith(const Reference& reference, const QString& sTextFile, int iFormat, bool bBusy, int iRounds)
{
    QString sText;
    if (!readText(sTextFile, sText))
        return 1;
    std::optional<BenchSupport::BusyLoop> busy;
    if (bBusy)
        busy.emplace();
    QTemporaryDir dir;
    const QString sOurs = dir.filePath(QStringLiteral("ours.wav"));
    const QString sTheirs = dir.filePath(QStringLiteral("reference.wav"));
    std::vector<double> ratios;
    std::vector<double> cpuRatios;
    std::vector<double> userRatios;
    for (int i = 0; i < iRounds; ++i) {
        // Alternate who goes first, so that neither always finds a warm cache.
        double dOurs = 0;
        double dTheirs = 0;
        CpuTime oursCpu;
        CpuTime theirsCpu;
        for (int iTurn = 0; iTurn < 2; ++iTurn) {
            if ((iTurn + i) % 2 == 0) {
                // A long text is spoken by piece workers: their CPU is ours too.
                const CpuTime start = cpuTime(RUSAGE_SELF);
                const CpuTime startChildren = cpuTime(RUSAGE_CHILDREN);
                dOurs = recordWithEngine(sText, iFormat, sOurs, reference.sVoice);
                oursCpu = cpuTime(RUSAGE_SELF) - start;
                const CpuTime workers = cpuTime(RUSAGE_CHILDREN) - startChildren;
                oursCpu.dUser += workers.dUser;
                oursCpu.dSystem += workers.dSystem;
            } else {
                const CpuTime start = cpuTime(RUSAGE_CHILDREN);
                dTheirs = recordWithReference(reference, sTextFile, sTheirs);
                theirsCpu = cpuTime(RUSAGE_CHILDREN) - start;
            }
        }
        if (dOurs < 0 || dTheirs <= 0)
            return 1;
        ratios.push_back(dOurs / dTheirs);
        cpuRatios.push_back(oursCpu.total() / std::max(theirsCpu.total(), 1e-3));
        userRatios.push_back(oursCpu.dUser / std::max(theirsCpu.dUser, 1e-3));
        // The kernel's share is shown apart: growing the page cache for a large file costs
        // system time that depends on the machine's memory more than on the program.
        std::printf("round %d: ours %.3f s (CPU %.3f s, %.3f s of it system, %.1f s of audio), %s %.3f s (CPU %.3f s, "
                    "%.3f s of it system, %.1f s of audio), ratio %.3f wall, %.3f CPU, %.3f user CPU\n",
                    i + 1, dOurs, oursCpu.total(), oursCpu.dSystem, audioSeconds(sOurs), qPrintable(reference.sName),
                    dTheirs, theirsCpu.total(), theirsCpu.dSystem, audioSeconds(sTheirs), ratios.back(),
                    cpuRatios.back(), userRatios.back());
        std::fflush(stdout);
        QFile::remove(sOurs);
        QFile::remove(sTheirs);
    }
    std::sort(ratios.begin(), ratios.end());
    std::sort(cpuRatios.begin(), cpuRatios.end());
    std::sort(userRatios.begin(), userRatios.end());
    std::printf("format %d%s: median ratio %.3f wall, %.3f CPU, %.3f user CPU\n", iFormat,
                bBusy ? ", other core busy" : "", ratios[ratios.size() / 2], cpuRatios[cpuRatios.size() / 2],
                userRatios[userRatios.size() / 2]);
    std::printf("cores: %d, pieces: %d, load average at the end: %s\n", PieceSynth::cores(),
                int(PieceSynth::cuts(sText, PieceSynth::cores(), PieceSynth::DefaultMinimumPiece).size()) + 1,
                qPrintable(loadAverage()));
    return 0;
}

int usage()
{
    std::fprintf(stderr, "usage: record_bench TEXTFILE FORMAT OUT.wav\n"
                         "       record_bench --vs-espeak TEXTFILE [FORMAT] [--busy] [--rounds N]\n"
                         "       record_bench --vs-flite TEXTFILE [FORMAT [VOICE]] [--busy] [--rounds N]   (VOICE: slt rms awb kal kal16)\n");
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);

    // The engine writes its settings when it ends: keep the user's own store out of it.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));

    bool bOk = true;
    if (args.size() >= 2 && args.at(0) == QLatin1String("--vs-espeak")) {
        QStringList rest = args.mid(2);
        const bool bBusy = rest.removeAll(QStringLiteral("--busy")) > 0;
        int iRounds = 0;
        if (!takeRounds(rest, iRounds))
            return usage();
        const int iFormat = !rest.isEmpty() ? rest.at(0).toInt(&bOk) : kDefaultRecordingFormat;
        const Reference espeak{QStringLiteral("espeak-ng -w"), QStringLiteral("espeak-ng"),
                               {QStringLiteral("-w"), QStringLiteral("%wave"), QStringLiteral("-f"), QStringLiteral("%text")},
                               QString()};
        return bOk ? compareWith(espeak, args.at(1), iFormat, bBusy, iRounds) : usage();
    }
    if (args.size() >= 2 && args.at(0) == QLatin1String("--vs-flite")) {
        QStringList rest = args.mid(2);
        const bool bBusy = rest.removeAll(QStringLiteral("--busy")) > 0;
        int iRounds = 0;
        if (!takeRounds(rest, iRounds))
            return usage();
        const int iFormat = !rest.isEmpty() ? rest.at(0).toInt(&bOk) : kDefaultRecordingFormat;
        const QString sVoice = rest.size() >= 2 ? rest.at(1) : QStringLiteral("slt");
        const QString sDescription = [&] {
            clsSpeech speech;
            for (const SpObjectToken& voice : speech.Voices())
                if (voice.Description.contains(QStringLiteral(" - Flite ") + sVoice + u' '))
                    return voice.Description;
            return QString();
        }();
        if (sDescription.isEmpty())
            return usage();
        const Reference flite{QStringLiteral("flite -voice ") + sVoice, QStringLiteral("flite"),
                              {QStringLiteral("-voice"), sVoice, QStringLiteral("-f"), QStringLiteral("%text"),
                               QStringLiteral("-o"), QStringLiteral("%wave")},
                              sDescription};
        return bOk ? compareWith(flite, args.at(1), iFormat, bBusy, iRounds) : usage();
    }
    if (args.size() == 3) {
        const int iFormat = args.at(1).toInt(&bOk);
        return bOk ? recordOnce(args.at(0), iFormat, args.at(2)) : usage();
    }
    return usage();
}
