// Times reading a document's text, per MB of text produced, alone and as Open does it (into a shown
// document window, painted), and for a PDF compares opening with poppler's own pdftotext on the same
// file, in the same run.
//
// For a PDF it also compares the peak memory of the import alone (in a process of its own) with
// pdftotext's.
//
//   import_bench FILE
//   import_bench --make-pdf TEXTFILE OUT.pdf [PAGES]   a book-like PDF to measure with (default 300 pages)

#include "DocumentImport.h"
#include "frmDocument.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QApplication>
#include <QMdiArea>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int kRounds = 5;
constexpr double kAllowedRatio = 0.8;
constexpr double kAllowedMemory = 2.0;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A figure in KiB from /proc/PID/status, 0 when it is not there.
long statusKilobytes(const QString& sPid, const char* pField)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(sPid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(pField))
            return line.mid(qstrlen(pField)).trimmed().split(' ').front().toLong();
    }
    return 0;
}

// The peak resident memory, in KiB, of a program run to its end; -1 when it fails.
long peakKilobytes(const QString& sProgram, const QStringList& asArguments)
{
    std::vector<QByteArray> arguments{sProgram.toLocal8Bit()};
    for (const QString& sArgument : asArguments)
        arguments.push_back(sArgument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int iError = posix_spawn(&pid, argv.front(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (iError != 0)
        return -1;
    // The kernel's own high-water mark of the program's memory, read while it runs: the rusage of a
    // spawned child also counts the parent it was spawned from.
    long lPeak = 0;
    int iStatus = 0;
    for (;;) {
        lPeak = std::max(lPeak, statusKilobytes(QString::number(pid), "VmHWM:"));
        const pid_t done = waitpid(pid, &iStatus, WNOHANG);
        if (done == pid)
            break;
        if (done < 0)
            return -1;
        usleep(5000);
    }
    if (!WIFEXITED(iStatus) || WEXITSTATUS(iStatus) != 0)
        return -1;
    return lPeak;
}

// Lays the text out on A4 pages with a running header and page numbers, repeating it until the
// page count is reached; paragraphs are the text's own lines.
int makePdf(const QString& sTextFile, const QString& sPdf, int iPages)
{
    QFile file(sTextFile);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "Cannot read %s: %s\n", qPrintable(sTextFile), qPrintable(file.errorString()));
        return 1;
    }
    const QStringList asParagraphs = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    if (asParagraphs.isEmpty()) {
        std::fprintf(stderr, "%s holds no text\n", qPrintable(sTextFile));
        return 1;
    }
    QPdfWriter writer(sPdf);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(72);
    QPainter painter;
    if (!painter.begin(&writer)) {
        std::fprintf(stderr, "Cannot write %s\n", qPrintable(sPdf));
        return 1;
    }
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setPointSizeF(11);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const qreal rLine = metrics.lineSpacing();
    const QRectF area = QRectF(0, 0, writer.width(), writer.height()).adjusted(60, 50, -60, -50);
    const QRectF body = area.adjusted(0, 3 * rLine, 0, -3 * rLine);

    int iPage = 1;
    qreal rY = body.top();
    auto startPage = [&] {
        painter.drawText(QPointF(area.left(), area.top() + metrics.ascent()),
                         QStringLiteral("A Benchmark Book"));
        const QString sNumber = QString::number(iPage);
        painter.drawText(QPointF(area.center().x() - metrics.horizontalAdvance(sNumber) / 2, area.bottom()),
                         sNumber);
        rY = body.top();
    };
    startPage();
    for (qsizetype iParagraph = 0; iPage <= iPages; ++iParagraph) {
        const QStringList asWords =
            asParagraphs.at(iParagraph % asParagraphs.size()).split(u' ', Qt::SkipEmptyParts);
        QString sLine;
        auto drawLine = [&](const QString& sText) {
            if (rY + rLine > body.bottom()) {
                if (++iPage > iPages)
                    return;
                writer.newPage();
                startPage();
            }
            painter.drawText(QPointF(body.left(), rY + metrics.ascent()), sText);
            rY += rLine;
        };
        for (const QString& sWord : asWords) {
            const QString sWider = sLine.isEmpty() ? sWord : sLine + u' ' + sWord;
            if (!sLine.isEmpty() && metrics.horizontalAdvance(sWider) > body.width()) {
                drawLine(sLine);
                sLine = sWord;
            } else {
                sLine = sWider;
            }
        }
        if (!sLine.isEmpty())
            drawLine(sLine);
        rY += rLine / 2; // the gap between paragraphs
    }
    painter.end();
    std::printf("Wrote %s: %d pages\n", qPrintable(sPdf), iPages);
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc == 3 && qstrcmp(argv[1], "--import-only") == 0) {
        // What the import adds to a running program: its peak over what the program held before.
        QCoreApplication core(argc, argv);
        const long lBefore = statusKilobytes("self", "VmRSS:");
        if (!DocumentImport::importFile(QString::fromLocal8Bit(argv[2])).ok())
            return 1;
        std::printf("%ld\n", statusKilobytes("self", "VmHWM:") - lBefore);
        return 0;
    }
    // Nothing needs to be seen: the window is painted all the same.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList asArgs = app.arguments().mid(1);
    if (asArgs.size() >= 3 && asArgs.at(0) == u"--make-pdf")
        return makePdf(asArgs.at(1), asArgs.at(2), asArgs.size() > 3 ? asArgs.at(3).toInt() : 300);
    if (asArgs.size() != 1) {
        std::fprintf(stderr, "usage: import_bench FILE\n"
                             "       import_bench --make-pdf TEXTFILE OUT.pdf [PAGES]\n");
        return 2;
    }
    const QString sFile = asArgs.at(0);
    const bool bPdf = QFileInfo(sFile).suffix().compare(u"pdf", Qt::CaseInsensitive) == 0;
    const QString sPdfToText = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (bPdf && sPdfToText.isEmpty()) {
        std::fprintf(stderr, "pdftotext (poppler-utils) is not installed\n");
        return 1;
    }
    QTemporaryDir dir;

    QMdiArea area;
    area.resize(1000, 700);
    area.show();

    // Rounds alternate between the readers, so that all meet the same load on the machine.
    std::vector<double> ours;
    std::vector<double> opened;
    std::vector<double> theirs;
    double rMegabytes = 0;
    for (int iRound = 0; iRound < kRounds; ++iRound) {
        QElapsedTimer timer;
        timer.start();
        const ImportResult result = DocumentImport::importFile(sFile);
        ours.push_back(double(timer.nsecsElapsed()) / 1e9);
        if (!result.ok()) {
            std::fprintf(stderr, "Cannot read %s: %s\n", qPrintable(sFile), qPrintable(result.sReason));
            return 1;
        }
        rMegabytes = double(result.sText.toUtf8().size()) / (1024.0 * 1024.0);

        auto* pDocument = new frmDocument;
        area.addSubWindow(pDocument);
        pDocument->showMaximized();
        QCoreApplication::processEvents();
        timer.restart();
        const bool bOpened = pDocument->LoadFile(sFile);
        pDocument->editor()->repaint(); // the first page of text, as the user sees it
        opened.push_back(double(timer.nsecsElapsed()) / 1e9);
        pDocument->Unload();
        QCoreApplication::processEvents();
        if (!bOpened)
            return 1;
        if (!bPdf)
            continue;
        QProcess process;
        timer.restart();
        process.start(sPdfToText,
                      {QStringLiteral("-enc"), QStringLiteral("UTF-8"), sFile, dir.filePath("out.txt")});
        if (!process.waitForFinished(-1) || process.exitCode() != 0) {
            std::fprintf(stderr, "pdftotext failed: %s\n", process.readAllStandardError().constData());
            return 1;
        }
        theirs.push_back(double(timer.nsecsElapsed()) / 1e9);
    }

    const double rOurs = median(ours);
    const double rOpened = median(opened);
    std::printf("%s: %.3f MB of text\n", qPrintable(QFileInfo(sFile).fileName()), rMegabytes);
    std::printf("  Parlavox, text      %8.3f s  %8.3f s/MB   (median of %d)\n", rOurs,
                rMegabytes > 0 ? rOurs / rMegabytes : 0.0, kRounds);
    std::printf("  Parlavox, opened    %8.3f s  %8.3f s/MB   (into a shown window)\n", rOpened,
                rMegabytes > 0 ? rOpened / rMegabytes : 0.0);
    if (!bPdf)
        return 0;
    const double rTheirs = median(theirs);
    const double rTheirMegabytes = double(QFileInfo(dir.filePath("out.txt")).size()) / (1024.0 * 1024.0);
    std::printf("  pdftotext           %8.3f s  %8.3f s/MB   (median of %d)\n", rTheirs,
                rTheirMegabytes > 0 ? rTheirs / rTheirMegabytes : 0.0, kRounds);
    const double rRatio = rOpened / rTheirs;
    std::printf("  opened / pdftotext %.2f (text alone %.2f; allowed %.2f): %s\n", rRatio, rOurs / rTheirs,
                kAllowedRatio, rRatio <= kAllowedRatio ? "PASS" : "FAIL");
    QProcess importer;
    importer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--import-only"), sFile});
    const long lOursKb = importer.waitForFinished(-1) && importer.exitCode() == 0
                             ? importer.readAllStandardOutput().trimmed().toLong()
                             : -1;
    const long lTheirsKb = peakKilobytes(
        sPdfToText, {QStringLiteral("-enc"), QStringLiteral("UTF-8"), sFile, dir.filePath("memory.txt")});
    if (lOursKb < 0 || lTheirsKb <= 0) {
        std::fprintf(stderr, "Measuring the peak memory failed\n");
        return 1;
    }
    const double rMemory = double(lOursKb) / double(lTheirsKb);
    std::printf("  peak memory: the import adds %.1f MiB, pdftotext takes %.1f MiB, ratio %.2f (allowed %.2f): %s\n",
                double(lOursKb) / 1024, double(lTheirsKb) / 1024, rMemory, kAllowedMemory,
                rMemory <= kAllowedMemory ? "PASS" : "FAIL");
    return rRatio <= kAllowedRatio && rMemory <= kAllowedMemory ? 0 : 1;
}
