// Opens a generated text of SIZE_MB megabytes in a document window and compares time and peak
// memory with the floor: a bare QPlainTextEdit given the same text by setPlainText. Each side runs
// in a process of its own, so that neither inherits the other's heap.
//
//   open_bench SIZE_MB [TEXTFILE]
//
// With TEXTFILE, its lines are repeated up to the size instead of generated words.

#include "frmDocument.h"
#include "modPrompt.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>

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

int main(int argc, char** argv)
{
    if (argc >= 3 && (std::strcmp(argv[1], "--floor") == 0 || std::strcmp(argv[1], "--open") == 0))
        return measure(argv[1], QString::fromLocal8Bit(argv[2]), argc, argv);

    QCoreApplication app(argc, argv);
    const double dMegabytes = argc >= 2 ? QByteArray(argv[1]).toDouble() : 0;
    if (dMegabytes <= 0) {
        std::fprintf(stderr, "Usage: open_bench SIZE_MB [TEXTFILE]\n");
        return 2;
    }
    QTemporaryDir dir;
    const QString sFile = dir.filePath(QStringLiteral("open_bench.txt"));
    const qint64 iBytes = qint64(dMegabytes * 1024 * 1024);
    if (!writeText(sFile, iBytes, argc >= 3 ? QString::fromLocal8Bit(argv[2]) : QString()))
        return 1;

    constexpr int kRounds = 3;
    double dFloor = 1e9, dOpen = 1e9, dFloorPeak = 1e18, dOpenPeak = 1e18, dFloorKept = 0, dOpenKept = 0;
    for (int i = 0; i < kRounds; ++i) {
        double dSeconds = 0, dPeak = 0, dKept = 0;
        if (!runSide("--floor", sFile, dSeconds, dPeak, dKept))
            return 1;
        dFloor = qMin(dFloor, dSeconds);
        if (dPeak < dFloorPeak) {
            dFloorPeak = dPeak;
            dFloorKept = dKept;
        }
        if (!runSide("--open", sFile, dSeconds, dPeak, dKept))
            return 1;
        dOpen = qMin(dOpen, dSeconds);
        if (dPeak < dOpenPeak) {
            dOpenPeak = dPeak;
            dOpenKept = dKept;
        }
    }
    const double dMiB = 1024.0 * 1024.0;
    std::printf("file                %.1f MiB\n", double(iBytes) / dMiB);
    // Peak: the most the process held above its state before; kept: what the loaded editor still
    // holds afterwards; the difference is what the loading itself needed on top, for a while.
    const auto line = [&](const char* sName, double dSeconds, double dPeak, double dKept) {
        std::printf("%-14s %.3f s, peak +%.1f MiB (%.2f x the file), kept +%.1f MiB, passing +%.1f MiB "
                    "(%.2f x the file)\n",
                    sName, dSeconds, dPeak / dMiB, dPeak / double(iBytes), dKept / dMiB, (dPeak - dKept) / dMiB,
                    (dPeak - dKept) / double(iBytes));
    };
    line("setPlainText", dFloor, dFloorPeak, dFloorKept);
    line("LoadFile", dOpen, dOpenPeak, dOpenKept);
    std::printf("time ratio     %.2f (best of %d); peak beyond the floor's %.2f x the file\n", dOpen / dFloor,
                kRounds, (dOpenPeak - dFloorPeak) / double(iBytes));
    return 0;
}
