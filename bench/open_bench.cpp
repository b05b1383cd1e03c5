// Opens a generated text of SIZE_MB megabytes in a document window and compares time and peak
// memory with the floor: a bare QPlainTextEdit given the same text by setPlainText. Each side runs
// in a process of its own, so that neither inherits the other's heap. A third side opens the file
// as the main window's Open does (read aside, laid in between the window's events), and the peaks
// are set against the most an open may take: three times the file and 200 MiB.
//
//   open_bench SIZE_MB [TEXTFILE] [--rounds N]
//
// With TEXTFILE, its lines are repeated up to the size instead of generated words.

#include "SilentPrompts.h"
#include "frmDocument.h"
#include "frmParlavox.h"
#include "modPrompt.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <vector>

#include <cstdio>
#include <cstring>

namespace {

// The resident set and its peak, in bytes, from the kernel's own account.
qint64 statusBytes(const char* sField)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(sField) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

// Starts a new peak at the present resident set.
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

bool writeText(const QString& sFile, qint64 iBytes, const QString& sSource)
{
    QByteArray pattern;
    if (!sSource.isEmpty()) {
        QFile source(sSource);
        if (!source.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "Cannot read %s\n", qPrintable(sSource));
            return false;
        }
        pattern = source.readAll();
    }
    if (pattern.isEmpty()) {
        static const char* const words[] = {"the",   "quick", "brown", "fox",   "jumps", "over",  "lazy",
                                            "dog",   "while", "seven", "wise",  "owls",  "read",  "aloud",
                                            "from",  "an",    "old",   "book",  "of",    "tales", "café"};
        int iLine = 0;
        for (int i = 0; pattern.size() < 1 << 20; ++i) {
            pattern += words[(i * 7 + i / 5) % 21];
            pattern += ++iLine % 12 == 0 ? "\n" : " ";
        }
    }
    QFile file(sFile);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (qint64 iLeft = iBytes; iLeft > 0;) {
        const qint64 iPart = qMin<qint64>(iLeft, pattern.size());
        if (file.write(pattern.constData(), iPart) != iPart)
            return false;
        iLeft -= iPart;
    }
    return true;
}

// One side, in this process: prints "seconds peak-bytes".
int measure(const char* sSide, const QString& sFile, int argc, char** argv)
{
    QApplication app(argc, argv);
    QMdiArea area;
    area.resize(800, 600);
    area.show();
    QElapsedTimer timer;
    qint64 iBefore = 0;
    if (std::strcmp(sSide, "--floor") == 0) {
        QPlainTextEdit editor;
        area.addSubWindow(&editor)->showMaximized();
        QFile file(sFile);
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        const QString sText = QString::fromUtf8(file.readAll());
        file.close();
        QCoreApplication::processEvents();
        resetPeak();
        iBefore = statusBytes("VmRSS");
        timer.start();
        editor.setPlainText(sText);
        QCoreApplication::processEvents();
    } else if (std::strcmp(sSide, "--window") == 0) {
        QTemporaryDir home;
        qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
        SilentPrompts prompts;
        Prompt::setAnswerer(&prompts);
        frmParlavox main;
        g_frmMain = &main;
        main.resize(1000, 700);
        main.show();
        QCoreApplication::processEvents();
        resetPeak();
        iBefore = statusBytes("VmRSS");
        timer.start();
        main.OpenFiles({sFile});
        // The open goes on between the window's events; the loop ends with it.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &app, [&main] {
            if (!main.IsOpening())
                QCoreApplication::exit(0); // quit() would close the window first
        });
        poll.start(20);
        app.exec();
        QCoreApplication::processEvents();
        const double dSeconds = double(timer.nsecsElapsed()) / 1e9;
        const QList<frmDocument*> documents = main.ActiveDocuments();
        const bool bOpened = std::any_of(documents.begin(), documents.end(),
                                         [&sFile](const frmDocument* document) { return document->FileName() == sFile; });
        std::printf("%.4f %lld %lld\n", dSeconds, statusBytes("VmHWM") - iBefore, statusBytes("VmRSS") - iBefore);
        main.close();
        g_frmMain = nullptr;
        return bOpened ? 0 : 1;
    } else {
        auto* document = new frmDocument;
        area.addSubWindow(document);
        document->showMaximized();
        QCoreApplication::processEvents();
        resetPeak();
        iBefore = statusBytes("VmRSS");
        timer.start();
        if (!document->LoadFile(sFile))
            return 1;
        QCoreApplication::processEvents();
    }
    const double dSeconds = double(timer.nsecsElapsed()) / 1e9;
    std::printf("%.4f %lld %lld\n", dSeconds, statusBytes("VmHWM") - iBefore, statusBytes("VmRSS") - iBefore);
    return 0;
}

bool runSide(const char* sSide, const QString& sFile, double& dSeconds, double& dPeak, double& dKept)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QLatin1String(sSide), sFile});
    if (!child.waitForFinished(-1) || child.exitCode() != 0) {
        std::fprintf(stderr, "The %s run failed\n", sSide + 2);
        return false;
    }
    const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
    if (fields.size() != 3)
        return false;
    dSeconds = fields[0].toDouble();
    dPeak = fields[1].toDouble();
    dKept = fields[2].toDouble();
    return true;
}

} // namespace

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int main(int argc, char** argv)
{
    if (argc >= 3 && (std::strcmp(argv[1], "--floor") == 0 || std::strcmp(argv[1], "--open") == 0 ||
                      std::strcmp(argv[1], "--window") == 0))
        return measure(argv[1], QString::fromLocal8Bit(argv[2]), argc, argv);

    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int iRounds = 3;
    if (const qsizetype i = args.indexOf(QStringLiteral("--rounds")); i >= 0 && i + 1 < args.size()) {
        iRounds = std::max(1, args.at(i + 1).toInt());
        args.remove(i, 2);
    }
    const double dMegabytes = !args.isEmpty() ? args.at(0).toDouble() : 0;
    if (dMegabytes <= 0) {
        std::fprintf(stderr, "Usage: open_bench SIZE_MB [TEXTFILE] [--rounds N]\n");
        return 2;
    }
    QTemporaryDir dir;
    const QString sFile = dir.filePath(QStringLiteral("open_bench.txt"));
    const qint64 iBytes = qint64(dMegabytes * 1024 * 1024);
    if (!writeText(sFile, iBytes, args.size() >= 2 ? args.at(1) : QString()))
        return 1;

    struct Side
    {
        const char* sFlag;
        const char* sName;
        std::vector<double> seconds, peaks, kept;
    };
    Side sides[] = {{"--floor", "setPlainText", {}, {}, {}},
                    {"--open", "LoadFile", {}, {}, {}},
                    {"--window", "Open (window)", {}, {}, {}}};
    for (int i = 0; i < iRounds; ++i) {
        for (Side& side : sides) {
            double dSeconds = 0, dPeak = 0, dKept = 0;
            if (!runSide(side.sFlag, sFile, dSeconds, dPeak, dKept))
                return 1;
            side.seconds.push_back(dSeconds);
            side.peaks.push_back(dPeak);
            side.kept.push_back(dKept);
        }
    }
    const double dMiB = 1024.0 * 1024.0;
    const double dGoal = 3.0 * double(iBytes) + 200 * dMiB;
    std::printf("file                %.1f MiB, medians of %d rounds\n", double(iBytes) / dMiB, iRounds);
    // Peak: the most the process held above its state before; kept: what the loaded editor still
    // holds afterwards; the difference is what the loading itself needed on top, for a while.
    for (const Side& side : sides) {
        const double dPeak = median(side.peaks);
        const double dKept = median(side.kept);
        std::printf("%-14s %.3f s, peak +%.1f MiB (%.2f x the file), kept +%.1f MiB, passing +%.1f MiB "
                    "(%.2f x the file)\n",
                    side.sName, median(side.seconds), dPeak / dMiB, dPeak / double(iBytes), dKept / dMiB,
                    (dPeak - dKept) / dMiB, (dPeak - dKept) / double(iBytes));
    }
    const double dFloor = median(sides[0].seconds);
    std::printf("time ratio     LoadFile %.2f, Open %.2f (median of %d)\n", median(sides[1].seconds) / dFloor,
                median(sides[2].seconds) / dFloor, iRounds);
    std::printf("peak goal      %.1f MiB (3 x the file + 200 MiB): LoadFile %.2f, Open %.2f of it\n", dGoal / dMiB,
                median(sides[1].peaks) / dGoal, median(sides[2].peaks) / dGoal);
    return 0;
}
