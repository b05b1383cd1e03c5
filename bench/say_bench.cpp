// parlavox-say against espeak-ng -w, both as programs a user runs.
//
//   say_bench TEXTFILE [--rounds N] [--busy] [--say PROGRAM]
//
// (a) one document: "parlavox-say -f 22 -o book.wav TEXTFILE" against "espeak-ng -w" on the same
//     file, wall and CPU time (the program's and its children's);
// (b) ten documents of 14 KB cut from TEXTFILE: "parlavox-say -j 2" on all of them against
//     "espeak-ng -w" on each in turn, wall time; and the memory of that run against one
//     "espeak-ng -w": the largest sum of the peak resident memory of the processes running at once
//     (parlavox-say and its children), the peak of their summed proportional memory, and the peak
//     of the tree's resident memory with every physical page counted once (read from
//     /proc/PID/pagemap, which shows page frames to root only). The first counts a library's
//     pages once per process; the second shares them with every other process of the machine that
//     maps them, so it falls as the machine gets busier; the third is what the run takes: its
//     processes' own pages, and the pages they share counted once. It is the one held to the
//     goal when it can be read, and the processes at its peak are listed.
// (c) the floor of (a)'s CPU time on this machine: "espeak-ng -w" on the pieces parlavox-say cuts
//     the document into, all at once. Cores that run together may each run slower (shared caches,
//     hyperthreads, a busy host), so a run that uses them all costs more CPU time than one after
//     the other even with nothing added; (a)'s CPU time is printed against this too.
// (d) (a) on one core: both programs held to the first processor this bench may use, where
//     parlavox-say speaks the document whole, as espeak-ng does: what the program costs beside
//     the engine, without what running cores together costs the machine.
// Rounds alternate who goes first; the medians are printed last. --busy keeps one core busy
// throughout.

#include "BenchSupport.h"
#include "PieceSynth.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <sched.h>
#include <sys/resource.h>
#include <unordered_set>
#include <vector>

namespace {

constexpr int DefaultRounds = 5;
constexpr int Documents = 10;
constexpr qsizetype DocumentBytes = 14 * 1024;

double cpuSecondsOfChildren()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) / 1e6 + double(usage.ru_stime.tv_sec) +
           double(usage.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// What one program run cost.
struct Cost
{
    double dWall = -1; // seconds; negative when the run failed
    double dCpu = 0;
    double dPeakSumMiB = 0;  // largest sum, over the processes of the tree running at once, of their peak resident memory
    double dPeakPssMiB = 0;  // peak of the tree's summed proportional memory
    double dPeakUniqueMiB = -1; // peak of the tree's resident pages, each counted once; negative: unreadable
    QStringList uniqueDetail;   // the processes at that peak
};

// A number field ("VmHWM:", "Pss:") of a /proc file, in KiB; -1 when absent.
qint64 procField(const QString& sFile, const QByteArray& field)
{
    QFile file(sFile);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& line : lines)
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// The process and every descendant of it that runs now.
QList<qint64> processTree(qint64 root)
{
    QHash<qint64, QList<qint64>> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& sEntry : entries) {
        bool bOk = false;
        const qint64 pid = sEntry.toLongLong(&bOk);
        if (!bOk)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const qsizetype close = line.lastIndexOf(')');
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() > 1)
            children[fields.at(1).toLongLong()].append(pid);
    }
    QList<qint64> tree{root};
    for (qsizetype i = 0; i < tree.size(); ++i)
        tree += children.value(tree.at(i));
    return tree;
}

// The tree's resident memory with each physical page counted once (KiB), or -1 when page frames
// cannot be read. Kernel-shared pages of the vDSO and the like are left out.
qint64 uniqueResidentKiB(const QList<qint64>& pids)
{
    std::unordered_set<quint64> frames;
    std::vector<quint64> entries;
    for (const qint64 pid : pids) {
        QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
        QFile pagemap(QStringLiteral("/proc/%1/pagemap").arg(pid));
        if (!maps.open(QIODevice::ReadOnly) || !pagemap.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            continue; // ended meanwhile
        const QList<QByteArray> lines = maps.readAll().split('\n');
        for (const QByteArray& line : lines) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() < 2 || fields.at(1).startsWith("---") || line.contains("[vsyscall]") ||
                line.contains("[vvar]") || line.contains("[vdso]"))
                continue;
            const QList<QByteArray> range = fields.at(0).split('-');
            const quint64 lStart = range.value(0).toULongLong(nullptr, 16) / 4096;
            const quint64 lEnd = range.value(1).toULongLong(nullptr, 16) / 4096;
            if (lEnd <= lStart)
                continue;
            entries.resize(lEnd - lStart);
            if (!pagemap.seek(qint64(lStart * 8)))
                continue;
            const qint64 lRead = pagemap.read(reinterpret_cast<char*>(entries.data()), qint64(entries.size() * 8));
            for (qint64 i = 0; i < lRead / 8; ++i) {
                const quint64 entry = entries[size_t(i)];
                if (!(entry >> 63))
                    continue; // not resident (swapped pages do not count either)
                const quint64 frame = entry & ((quint64(1) << 55) - 1);
                if (frame == 0)
                    return -1; // frames are hidden from this user
                frames.insert(frame);
            }
        }
    }
    return qint64(frames.size()) * 4;
}

// One line per process of the tree: its name, resident, proportional and private memory.
QStringList processDetail(const QList<qint64>& pids)
{
    QStringList detail;
    for (const qint64 pid : pids) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        const QString sRollup = QStringLiteral("/proc/%1/smaps_rollup").arg(pid);
        const qint64 lPrivate = procField(sRollup, "Private_Clean:") + procField(sRollup, "Private_Dirty:");
        detail << QStringLiteral("%1 (%2): resident %3 MiB, proportional %4 MiB, private %5 MiB")
                      .arg(QString::fromUtf8(comm.readAll().trimmed()))
                      .arg(pid)
                      .arg(double(procField(sRollup, "Rss:")) / 1024, 0, 'f', 1)
                      .arg(double(procField(sRollup, "Pss:")) / 1024, 0, 'f', 1)
                      .arg(double(lPrivate) / 1024, 0, 'f', 1);
    }
    return detail;
}

// The first processor this process may run on, or -1.
int firstCpu()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return -1;
    for (int i = 0; i < CPU_SETSIZE; ++i)
        if (CPU_ISSET(i, &set))
            return i;
    return -1;
}

// Runs the program to its end; with bMemory, samples its process tree every few milliseconds.
// With iCpu >= 0 the program and its children run on that processor alone.
Cost runProgram(const QString& sProgram, const QStringList& arguments, bool bMemory, int iCpu = -1)
{
    Cost cost;
    QProcess process;
    if (iCpu >= 0) {
        process.setChildProcessModifier([iCpu] {
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(iCpu, &set);
            sched_setaffinity(0, sizeof set, &set);
        });
    }
    process.setProgram(sProgram);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const double dCpuBefore = cpuSecondsOfChildren();
    QElapsedTimer timer;
    timer.start();
    process.start();
    if (!process.waitForStarted(-1))
        return cost;
    qint64 lPeakSum = 0;
    qint64 lPeakPss = 0;
    qint64 lPeakUnique = 0;
    bool bUniqueReadable = bMemory;
    while (!process.waitForFinished(bMemory ? 5 : -1)) {
        if (process.state() == QProcess::NotRunning)
            break;
        // The processes that run together: each one's peak so far, and their shares now.
        qint64 lSum = 0;
        qint64 lPss = 0;
        const QList<qint64> tree = processTree(process.processId());
        for (const qint64 pid : tree) {
            lSum += std::max<qint64>(0, procField(QStringLiteral("/proc/%1/status").arg(pid), "VmHWM:"));
            lPss += std::max<qint64>(0, procField(QStringLiteral("/proc/%1/smaps_rollup").arg(pid), "Pss:"));
        }
        lPeakSum = std::max(lPeakSum, lSum);
        lPeakPss = std::max(lPeakPss, lPss);
        if (bUniqueReadable) {
            const qint64 lUnique = uniqueResidentKiB(tree);
            bUniqueReadable = lUnique >= 0;
            if (lUnique > lPeakUnique) {
                lPeakUnique = lUnique;
                cost.uniqueDetail = processDetail(tree);
            }
        }
    }
    cost.dWall = double(timer.nsecsElapsed()) / 1e9;
    cost.dCpu = cpuSecondsOfChildren() - dCpuBefore;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed (exit code %d)\n", qPrintable(sProgram), process.exitCode());
        cost.dWall = -1;
        return cost;
    }
    cost.dPeakSumMiB = double(lPeakSum) / 1024;
    cost.dPeakPssMiB = double(lPeakPss) / 1024;
    cost.dPeakUniqueMiB = bUniqueReadable ? double(lPeakUnique) / 1024 : -1;
    return cost;
}

// Ten pieces of about 14 KB, cut at line ends (the text is repeated if it is shorter).
bool writeDocuments(const QByteArray& text, const QString& sFolder, QStringList& files)
{
    QByteArray rest;
    while (rest.size() < Documents * DocumentBytes + DocumentBytes)
        rest += text + '\n';
    qsizetype lFrom = 0;
    for (int i = 0; i < Documents; ++i) {
        qsizetype lEnd = rest.indexOf('\n', lFrom + DocumentBytes);
        if (lEnd < 0 || lEnd - lFrom > DocumentBytes + 2048)
            lEnd = lFrom + DocumentBytes;
        const QString sFile = QDir(sFolder).filePath(QStringLiteral("doc%1.txt").arg(i, 2, 10, QLatin1Char('0')));
        QFile file(sFile);
        if (!file.open(QIODevice::WriteOnly) || file.write(rest.mid(lFrom, lEnd - lFrom)) != lEnd - lFrom)
            return false;
        files << sFile;
        lFrom = lEnd + 1;
    }
    return true;
}

// espeak-ng -w on each document in turn, as one cost.
Cost espeakEach(const QStringList& files, const QString& sOutFolder, bool bMemory)
{
    Cost total;
    total.dWall = 0;
    for (const QString& sFile : files) {
        const QString sOut = QDir(sOutFolder).filePath(QFileInfo(sFile).completeBaseName() + QStringLiteral(".wav"));
        const Cost one = runProgram(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), sOut, QStringLiteral("-f"), sFile}, bMemory);
        if (one.dWall < 0)
            return one;
        total.dWall += one.dWall;
        total.dCpu += one.dCpu;
        total.dPeakSumMiB = std::max(total.dPeakSumMiB, one.dPeakSumMiB);
        total.dPeakPssMiB = std::max(total.dPeakPssMiB, one.dPeakPssMiB);
    }
    return total;
}

// The text cut where parlavox-say cuts it, one file per piece (none when it is spoken whole).
bool writePieces(const QByteArray& text, const QString& sFolder, QStringList& files)
{
    const QString sText = QString::fromUtf8(text);
    std::vector<qsizetype> starts{0};
    for (const qsizetype lCut : PieceSynth::cuts(sText, PieceSynth::cores(), PieceSynth::DefaultMinimumPiece))
        starts.push_back(lCut);
    if (starts.size() < 2)
        return true;
    starts.push_back(sText.size());
    for (size_t i = 0; i + 1 < starts.size(); ++i) {
        const QString sFile = QDir(sFolder).filePath(QStringLiteral("piece%1.txt").arg(i));
        QFile file(sFile);
        const QByteArray piece = sText.mid(starts[i], starts[i + 1] - starts[i]).toUtf8();
        if (!file.open(QIODevice::WriteOnly) || file.write(piece) != piece.size())
            return false;
        files << sFile;
    }
    return true;
}

// espeak-ng -w on every piece at once, as one cost.
Cost espeakAtOnce(const QStringList& pieces, const QString& sOutFolder)
{
    Cost cost;
    std::vector<std::unique_ptr<QProcess>> processes;
    const double dCpuBefore = cpuSecondsOfChildren();
    QElapsedTimer timer;
    timer.start();
    for (const QString& sPiece : pieces) {
        auto process = std::make_unique<QProcess>();
        process->setStandardInputFile(QProcess::nullDevice());
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QString sOut = QDir(sOutFolder).filePath(QFileInfo(sPiece).completeBaseName() + QStringLiteral(".wav"));
        process->start(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), sOut, QStringLiteral("-f"), sPiece});
        processes.push_back(std::move(process));
    }
    bool bOk = true;
    for (const auto& process : processes)
        bOk = process->waitForFinished(-1) && process->exitStatus() == QProcess::NormalExit &&
              process->exitCode() == 0 && bOk;
    cost.dWall = bOk ? double(timer.nsecsElapsed()) / 1e9 : -1;
    cost.dCpu = cpuSecondsOfChildren() - dCpuBefore;
    return cost;
}

int usage()
{
    std::fprintf(stderr, "usage: say_bench TEXTFILE [--rounds N] [--busy] [--say PROGRAM]\n");
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool bBusy = args.removeAll(QStringLiteral("--busy")) > 0;
    int iRounds = DefaultRounds;
    if (const qsizetype i = args.indexOf(QStringLiteral("--rounds")); i >= 0) {
        bool bOk = false;
        iRounds = args.value(i + 1).toInt(&bOk);
        if (!bOk || iRounds < 1)
            return usage();
        args.remove(i, 2);
    }
    // parlavox-say beside this program, as the build puts it, unless named.
    QString sSay = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("parlavox-say"));
    if (const qsizetype i = args.indexOf(QStringLiteral("--say")); i >= 0) {
        sSay = args.value(i + 1);
        args.remove(i, 2);
    }
    if (args.size() != 1)
        return usage();
    const QString sText = QFileInfo(args.at(0)).absoluteFilePath();
    QFile textFile(sText);
    if (!textFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "Cannot read %s\n", qPrintable(sText));
        return 1;
    }
    const QByteArray text = textFile.readAll();

    // parlavox-say reads the stored settings: none here, so both sides speak with their defaults
    // (the same espeak-ng voice), and the user's own stay out of it.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    QStringList documents;
    if (!QDir().mkpath(home.filePath(QStringLiteral("in"))) ||
        !writeDocuments(text, home.filePath(QStringLiteral("in")), documents)) {
        std::fprintf(stderr, "Cannot write the documents into %s\n", qPrintable(home.path()));
        return 1;
    }
    QStringList pieces;
    if (!QDir().mkpath(home.filePath(QStringLiteral("pieces"))) ||
        !writePieces(text, home.filePath(QStringLiteral("pieces")), pieces)) {
        std::fprintf(stderr, "Cannot write the pieces into %s\n", qPrintable(home.path()));
        return 1;
    }
    const QString sOurs = home.filePath(QStringLiteral("ours"));
    const QString sTheirs = home.filePath(QStringLiteral("theirs"));

    std::optional<BenchSupport::BusyLoop> busy;
    if (bBusy)
        busy.emplace();

    const int iCpu = firstCpu();
    if (iCpu < 0) {
        std::fprintf(stderr, "Cannot read which processors this program may use\n");
        return 1;
    }
    std::vector<double> oneWall, oneCpu, tenWall, floorCpu, oneCpuOverFloor, coreWall, coreCpu;
    for (int iRound = 0; iRound < iRounds; ++iRound) {
        Cost ours;
        Cost theirs;
        Cost oursCore;
        Cost theirsCore;
        Cost oursTen;
        Cost theirsTen;
        Cost theirsAtOnce;
        for (int iTurn = 0; iTurn < 2; ++iTurn) {
            QDir(sOurs).removeRecursively();
            QDir(sTheirs).removeRecursively();
            QDir().mkpath(sOurs);
            QDir().mkpath(sTheirs);
            if ((iTurn + iRound) % 2 == 0) {
                ours = runProgram(sSay, {QStringLiteral("-q"), QStringLiteral("-f"), QStringLiteral("22"), QStringLiteral("-o"),
                                         QDir(sOurs).filePath(QStringLiteral("book.wav")), sText},
                                  false);
                QDir(sOurs).removeRecursively();
                oursTen = runProgram(sSay, QStringList{QStringLiteral("-q"), QStringLiteral("-j"), QStringLiteral("2"),
                                                       QStringLiteral("-f"), QStringLiteral("22"), QStringLiteral("-o"), sOurs} +
                                               documents,
                                     false);
            } else {
                theirs = runProgram(QStringLiteral("espeak-ng"),
                                    {QStringLiteral("-w"), QDir(sTheirs).filePath(QStringLiteral("book.wav")), QStringLiteral("-f"), sText},
                                    false);
                theirsTen = espeakEach(documents, sTheirs, false);
                if (!pieces.isEmpty())
                    theirsAtOnce = espeakAtOnce(pieces, sTheirs);
            }
        }
        // On one core, back to back: the host's swings touch both alike.
        for (int iTurn = 0; iTurn < 2; ++iTurn) {
            QDir(sOurs).removeRecursively();
            QDir(sTheirs).removeRecursively();
            QDir().mkpath(sOurs);
            QDir().mkpath(sTheirs);
            if ((iTurn + iRound) % 2 == 0)
                oursCore = runProgram(sSay, {QStringLiteral("-q"), QStringLiteral("-f"), QStringLiteral("22"), QStringLiteral("-o"),
                                             QDir(sOurs).filePath(QStringLiteral("book.wav")), sText},
                                      false, iCpu);
            else
                theirsCore = runProgram(QStringLiteral("espeak-ng"),
                                        {QStringLiteral("-w"), QDir(sTheirs).filePath(QStringLiteral("book.wav")),
                                         QStringLiteral("-f"), sText},
                                        false, iCpu);
        }
        if (ours.dWall < 0 || theirs.dWall <= 0 || oursTen.dWall < 0 || theirsTen.dWall <= 0 || theirsAtOnce.dWall < 0 ||
            oursCore.dWall < 0 || theirsCore.dWall <= 0)
            return 1;
        oneWall.push_back(ours.dWall / theirs.dWall);
        oneCpu.push_back(ours.dCpu / std::max(theirs.dCpu, 1e-3));
        tenWall.push_back(oursTen.dWall / theirsTen.dWall);
        std::printf("round %d: one document: parlavox-say %.3f s (CPU %.3f s), espeak-ng -w %.3f s (CPU %.3f s), "
                    "ratio %.3f wall, %.3f CPU; ten documents: parlavox-say -j 2 %.3f s, espeak-ng -w in turn %.3f s, "
                    "ratio %.3f wall\n",
                    iRound + 1, ours.dWall, ours.dCpu, theirs.dWall, theirs.dCpu, oneWall.back(), oneCpu.back(),
                    oursTen.dWall, theirsTen.dWall, tenWall.back());
        coreWall.push_back(oursCore.dWall / theirsCore.dWall);
        coreCpu.push_back(oursCore.dCpu / std::max(theirsCore.dCpu, 1e-3));
        std::printf("  one document on one core: parlavox-say %.3f s (CPU %.3f s), espeak-ng -w %.3f s (CPU %.3f s), "
                    "ratio %.3f wall, %.3f CPU\n",
                    oursCore.dWall, oursCore.dCpu, theirsCore.dWall, theirsCore.dCpu, coreWall.back(), coreCpu.back());
        if (!pieces.isEmpty()) {
            floorCpu.push_back(theirsAtOnce.dCpu / std::max(theirs.dCpu, 1e-3));
            oneCpuOverFloor.push_back(ours.dCpu / std::max(theirsAtOnce.dCpu, 1e-3));
            std::printf("  espeak-ng -w on the %lld pieces at once: %.3f s (CPU %.3f s, %.3f of one after the other); "
                        "parlavox-say's CPU against it %.3f\n",
                        qint64(pieces.size()), theirsAtOnce.dWall, theirsAtOnce.dCpu, floorCpu.back(),
                        oneCpuOverFloor.back());
        }
        std::fflush(stdout);
    }

    // Memory, in runs of their own: sampling costs time.
    QDir(sOurs).removeRecursively();
    QDir().mkpath(sOurs);
    const Cost oursMemory = runProgram(sSay, QStringList{QStringLiteral("-q"), QStringLiteral("-j"), QStringLiteral("2"),
                                                         QStringLiteral("-f"), QStringLiteral("22"), QStringLiteral("-o"), sOurs} +
                                                 documents,
                                       true);
    const Cost theirsMemory = runProgram(QStringLiteral("espeak-ng"),
                                         {QStringLiteral("-w"), QDir(sTheirs).filePath(QStringLiteral("one.wav")),
                                          QStringLiteral("-f"), documents.first()},
                                         true);
    if (oursMemory.dWall < 0 || theirsMemory.dWall < 0 || theirsMemory.dPeakSumMiB <= 0)
        return 1;
    std::printf("memory: parlavox-say -j 2 on ten documents: sum of peaks %.1f MiB, peak proportional %.1f MiB; "
                "one espeak-ng -w: peak %.1f MiB, peak proportional %.1f MiB; ratio %.2f (sum of peaks), %.2f (proportional)\n",
                oursMemory.dPeakSumMiB, oursMemory.dPeakPssMiB, theirsMemory.dPeakSumMiB, theirsMemory.dPeakPssMiB,
                oursMemory.dPeakSumMiB / theirsMemory.dPeakSumMiB,
                oursMemory.dPeakPssMiB / std::max(theirsMemory.dPeakPssMiB, 1e-3));
    const bool bUnique = oursMemory.dPeakUniqueMiB > 0 && theirsMemory.dPeakUniqueMiB > 0;
    if (bUnique) {
        std::printf("memory, each page once: parlavox-say -j 2 on ten documents %.1f MiB, one espeak-ng -w %.1f MiB, "
                    "ratio %.2f; at the peak:\n",
                    oursMemory.dPeakUniqueMiB, theirsMemory.dPeakUniqueMiB,
                    oursMemory.dPeakUniqueMiB / theirsMemory.dPeakUniqueMiB);
        for (const QString& sLine : oursMemory.uniqueDetail)
            std::printf("  %s\n", qPrintable(sLine));
    } else {
        std::printf("memory, each page once: page frames cannot be read (root only)\n");
    }
    const double dMemoryRatio = bUnique ? oursMemory.dPeakUniqueMiB / theirsMemory.dPeakUniqueMiB
                                        : oursMemory.dPeakSumMiB / theirsMemory.dPeakSumMiB;
    std::printf("%s%d rounds: one document: median ratio %.3f wall, %.3f CPU (goal 1.03); ten documents -j 2: "
                "median ratio %.3f wall (goal 0.60); memory ratio %.2f, %s (goal 3)\n",
                bBusy ? "other core busy, " : "", iRounds, median(oneWall), median(oneCpu), median(tenWall),
                dMemoryRatio, bUnique ? "each page once" : "sum of peaks");
    if (!floorCpu.empty())
        std::printf("one document's pieces at once: espeak-ng -w alone costs a median %.3f of its CPU time one after "
                    "the other here; parlavox-say's CPU against espeak-ng -w on the pieces at once: median %.3f\n",
                    median(floorCpu), median(oneCpuOverFloor));
    std::printf("one document on one core (processor %d): median ratio %.3f wall, %.3f CPU (goal 1.03)\n", iCpu,
                median(coreWall), median(coreCpu));
    return 0;
}
