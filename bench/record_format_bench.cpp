// Recording in each format written in-process (FLAC, Ogg Vorbis, Opus) against `espeak-ng -w`
// followed by that format's reference encoder with the same settings, back to back. The
// reference encoders (flac, oggenc, opusenc) are needed by this benchmark alone.
//
//   record_format_bench TEXTFILE [--rounds N] [--format flac|ogg|opus]
#include "OutputFormats.h"
#include "clsSpeech.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The reference encoder of a format, with the settings the program writes it in.
struct Reference
{
    // Serves three uses: the lookup in findOutputFormat, the value matched against --format, and
    // the label in the printed lines.
    const char* pKey;
    const char* pProgram;
    QStringList arguments; // %wave and %out stand for the files
};

// opusenc takes its two files by position, input first, whereas flac and oggenc name the output
// with -o.
const std::vector<Reference> kReferences{
    {"flac", "flac", {"--silent", "--force", "-o", "%out", "%wave"}},
    {"ogg", "oggenc", {"--quiet", "-q", "3", "-o", "%out", "%wave"}},
    {"opus", "opusenc", {"--quiet", "--bitrate", "24", "%wave", "%out"}},
};

bool run(const QString& sProgram, const QStringList& arguments)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(sProgram, arguments);
    // Failure also covers a program that could not be started or crashed; the exit code means
    // something only after a normal exit.
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed\n", qPrintable(sProgram));
        return false;
    }
    return true;
}

double recordSeconds(const QString& sText, const QString& sOut)
{
    // A new engine for each call, made before the timer starts, so its construction is not
    // measured.
    clsSpeech speech;
    speech.setRecordingFormat(qint16(kDefaultRecordingFormat));
    QElapsedTimer timer;
    timer.start();
    // The program itself never waits; the benchmark does, for the recording's end.
    bool bComplete = false;
    QEventLoop loop;
    // Connected before the recording starts. loop is the context object, so the connection goes
    // when loop does and the lambda cannot run on dead locals.
    QObject::connect(&speech, &clsSpeech::RecordingEnded, &loop, [&](bool bWritten) {
        bComplete = bWritten;
        loop.quit();
    });
    // A refused start skips the wait and leaves bComplete false, so it is reported like a
    // recording that failed midway.
    if (speech.StartRecording(sText, sOut))
        loop.exec();
    if (!bComplete) {
        std::fprintf(stderr, "Recording failed: %s\n", qPrintable(speech.RecordError()));
        return -1;
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

double pipelineSeconds(const Reference& reference, const QString& sTextFile, const QString& sWave,
                       const QString& sOut)
{
    // Fills a copy, since the table entry is used again in the next round; for opus, %wave and
    // %out become the paths of espeak.wav and the encoded file.
    QStringList arguments = reference.arguments;
    arguments.replaceInStrings(QStringLiteral("%wave"), sWave).replaceInStrings(QStringLiteral("%out"), sOut);
    QElapsedTimer timer;
    timer.start();
    // The encoder reads the wave file this step writes, so the two run strictly in turn and the
    // time is their sum, process starts included.
    if (!run(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), sWave, QStringLiteral("-f"), sTextFile}))
        return -1;
    if (!run(QString::fromLatin1(reference.pProgram), arguments))
        return -1;
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char* argv[])
{
    QTemporaryDir work;
    // Set before any clsSpeech exists, so settings go to the scratch folder instead of the user's
    // own.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(work.filePath(QStringLiteral("config"))));
    QCoreApplication app(argc, argv);

    QString sTextFile;
    QString sOnly;
    int iRounds = 3;
    const QStringList args = QCoreApplication::arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--rounds") && i + 1 < args.size())
            iRounds = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--format") && i + 1 < args.size())
            sOnly = args[++i];
        else
            sTextFile = QFileInfo(args[i]).absoluteFilePath();
    }
    QFile file(sTextFile);
    if (sTextFile.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "usage: record_format_bench TEXTFILE [--rounds N] [--format flac|ogg|opus]\n");
        return 2;
    }
    // As espeak-ng -f reads it: the file's bytes as UTF-8.
    const QString sText = QString::fromUtf8(file.readAll());

    for (const Reference& reference : kReferences) {
        const OutputFormat* format = findOutputFormat(QString::fromLatin1(reference.pKey));
        if (!sOnly.isEmpty() && sOnly != QLatin1String(reference.pKey))
            continue;
        // A format that cannot be written is skipped, not counted as a failure; the others still
        // run.
        if (!format || !format->isAvailable()) {
            std::printf("%s: not written by this system's libsndfile\n", reference.pKey);
            continue;
        }
        const QString sOurs = work.filePath(QStringLiteral("ours.") + format->extension());
        const QString sWave = work.filePath(QStringLiteral("espeak.wav"));
        const QString sTheirs = work.filePath(QStringLiteral("theirs.") + format->extension());
        std::vector<double> ratios;
        for (int i = 0; i < iRounds; ++i) {
            double dOurs = 0;
            double dTheirs = 0;
            // Alternate who goes first, so that neither always finds a warm cache.
            for (int iTurn = 0; iTurn < 2; ++iTurn) {
                // Round 1 has i = 0, so turn 0 records with the engine and turn 1 runs the
                // pipeline; round 2 has i = 1 and the order is reversed.
                if ((iTurn + i) % 2 == 0)
                    dOurs = recordSeconds(sText, sOurs);
                else
                    dTheirs = pipelineSeconds(reference, sTextFile, sWave, sTheirs);
            }
            // Both helpers give -1 on failure; one failed side ends the benchmark, since no ratio
            // can be formed.
            if (dOurs <= 0 || dTheirs <= 0)
                return 1;
            ratios.push_back(dOurs / dTheirs);
            std::printf("%s round %d: Parlavox %.2f s (%lld bytes), espeak-ng -w + %s %.2f s (%lld bytes), "
                        "ratio %.3f\n",
                        reference.pKey, i + 1, dOurs, qlonglong(QFileInfo(sOurs).size()), reference.pProgram,
                        dTheirs, qlonglong(QFileInfo(sTheirs).size()), ratios.back());
            std::fflush(stdout);
            for (const QString& sFile : {sOurs, sWave, sTheirs})
                QFile::remove(sFile);
        }
        // iRounds is at least 1, so the vector is not empty. An even count takes the upper middle
        // value: with 4 rounds, index 2, the third smallest.
        std::sort(ratios.begin(), ratios.end());
        std::printf("%s: median ratio %.3f of %d rounds (target <= 0.90)\n", reference.pKey,
                    ratios[ratios.size() / 2], iRounds);
    }
    return 0;
}
