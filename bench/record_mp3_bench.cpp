// Record Window with MP3 at quality 1, against `espeak-ng -w` followed by the encoder with the
// same options, back to back. The MP3 is made while the voice speaks, so the target lies below
// the two steps one after the other.
//
//   record_mp3_bench TEXTFILE [--rounds N] [--format N] [--busy]
#include "App.h"
#include "BenchSupport.h"
#include "RecordingFormats.h"
#include "frmDocument.h"
#include "frmParlavox.h"
#include "modPrompt.h"
#include "modSettings.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

// Record Window with MP3 against the engine followed by the encoder.
constexpr double kTarget = 0.90;

const QString Encoder = QStringLiteral("/usr/bin/lame");
const QString VoiceOptions = QStringLiteral("-b32 -h -mm");

// Names the MP3 file when Record Window asks; reports anything else it is asked.
class BenchPrompts : public Prompt::Answerer
{
public:
    QString sMp3;
    QMessageBox::StandardButton answerMessage(const Prompt::MessageRequest& request) override
    {
        std::fprintf(stderr, "message: %s\n", qPrintable(request.text));
        return QMessageBox::Ok;
    }
    QStringList answerFile(const Prompt::FileRequest&) override { return {sMp3}; }
};

// Seconds of Record Window alone; the window is made and the document loaded beforehand.
double recordWindowSeconds(const QString& sTextFile, BenchPrompts& prompts, const QString& sMp3)
{
    frmParlavox main;
    g_frmMain = &main;
    main.show();
    frmDocument* document = main.ActiveDocument();
    if (!document) {
        main.mnuFileNew_Click();
        document = main.ActiveDocument();
    }
    document->LoadFile(sTextFile);
    prompts.sMp3 = sMp3;
    QElapsedTimer timer;
    timer.start();
    // The command returns once the recording has started; its work ends later.
    QEventLoop loop;
    QObject::connect(&main, &frmParlavox::WorkEnded, &loop, &QEventLoop::quit);
    main.mnuRecordWindow_Click();
    if (main.IsWorking())
        loop.exec();
    const double dSeconds = double(timer.nsecsElapsed()) / 1e9;
    for (frmDocument* document : main.ActiveDocuments())
        document->Unload();
    g_frmMain = nullptr;
    return dSeconds;
}

bool run(const QString& sProgram, const QStringList& arguments)
{
    QProcess process;
    // As the program runs its encoder: progress output goes nowhere.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(sProgram, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed\n", qPrintable(sProgram));
        return false;
    }
    return true;
}

double pipelineSeconds(const QString& sTextFile, const QString& sWave, const QString& sMp3)
{
    QElapsedTimer timer;
    timer.start();
    if (!run(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), sWave, QStringLiteral("-f"), sTextFile}))
        return -1;
    if (!run(Encoder, QProcess::splitCommand(VoiceOptions) << sWave << sMp3))
        return -1;
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir work;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(work.filePath(QStringLiteral("config"))));
    QApplication app(argc, argv);

    QString sTextFile;
    int iRounds = 3;
    int iFormat = kDefaultRecordingFormat;
    bool bBusy = false;
    const QStringList args = QCoreApplication::arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--rounds") && i + 1 < args.size())
            iRounds = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--format") && i + 1 < args.size())
            iFormat = args[++i].toInt();
        else if (args[i] == QLatin1String("--busy"))
            bBusy = true;
        else
            sTextFile = QFileInfo(args[i]).absoluteFilePath();
    }
    if (sTextFile.isEmpty()) {
        std::fprintf(stderr, "usage: record_mp3_bench TEXTFILE [--rounds N] [--format N] [--busy]\n");
        return 2;
    }

    // The program's settings: conversion on at quality 1 with the encoder's stock voice options.
    const auto store = [](const QString& sSection, const QString& sKey, const QString& sValue) {
        modSettings::SaveSetting(App::Title(), sSection, sKey, sValue);
    };
    store(QStringLiteral("Encoder"), QStringLiteral("FileName"), Encoder);
    store(QStringLiteral("Encoder"), QStringLiteral("Enabled"), QStringLiteral("True"));
    store(QStringLiteral("Encoder"), QStringLiteral("Quality"), QStringLiteral("1"));
    store(QStringLiteral("Encoder"), QStringLiteral("VoiceOptions"), VoiceOptions);
    store(QStringLiteral("Voice"), QStringLiteral("RecordingFormat"), QString::number(iFormat));

    BenchPrompts prompts;
    Prompt::setAnswerer(&prompts);
    std::optional<BenchSupport::BusyLoop> busy;
    if (bBusy)
        busy.emplace();

    const QString sOursMp3 = work.filePath(QStringLiteral("ours.mp3"));
    const QString sTheirWave = work.filePath(QStringLiteral("espeak.wav"));
    const QString sTheirMp3 = work.filePath(QStringLiteral("espeak.mp3"));
    std::vector<double> ratios;
    for (int i = 0; i < iRounds; ++i) {
        double dOurs = 0;
        double dTheirs = 0;
        // Alternate who goes first, so that neither always finds a warm cache.
        for (int iTurn = 0; iTurn < 2; ++iTurn) {
            if ((iTurn + i) % 2 == 0)
                dOurs = recordWindowSeconds(sTextFile, prompts, sOursMp3);
            else
                dTheirs = pipelineSeconds(sTextFile, sTheirWave, sTheirMp3);
        }
        if (dTheirs <= 0 || QFileInfo(sOursMp3).size() == 0) {
            std::fprintf(stderr, "no MP3 file was made\n");
            return 1;
        }
        ratios.push_back(dOurs / dTheirs);
        std::printf("round %d: Record Window %.2f s (MP3 %lld bytes), espeak-ng -w + lame %.2f s (MP3 %lld bytes), "
                    "ratio %.3f\n",
                    i + 1, dOurs, qlonglong(QFileInfo(sOursMp3).size()), dTheirs,
                    qlonglong(QFileInfo(sTheirMp3).size()), ratios.back());
        std::fflush(stdout);
        for (const QString& sFile : {sOursMp3, sTheirWave, sTheirMp3})
            QFile::remove(sFile);
    }
    std::sort(ratios.begin(), ratios.end());
    const double dMedian = ratios[ratios.size() / 2];
    std::printf("format %d, quality 1%s: median ratio %.3f (target <= %.2f): %s\n", iFormat,
                bBusy ? ", other core busy" : "", dMedian, kTarget, dMedian <= kTarget ? "holds" : "missed");
    Prompt::setAnswerer(nullptr);
    return 0;
}
