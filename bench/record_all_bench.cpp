// Record All over twenty documents of about 7 KB each (MP3 conversion off), against `espeak-ng -w`
// writing the same twenty texts one after another. Prints both times and their median ratio.
//
//   record_all_bench [TEXTFILE] [--rounds N]
//
// Without TEXTFILE the documents are made from a built-in pool of sentences.
#include "frmDocument.h"
#include "frmParlavox.h"
#include "SilentPrompts.h"
#include "modPrompt.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kDocuments = 20;
constexpr qsizetype kDocumentSize = 7 * 1024;

QString builtInText(int seed)
{
    static const char* const sentences[] = {
        "The harbour lights came on one by one as the ferry slid past the breakwater.",
        "Nobody in the village could remember who had planted the old walnut tree.",
        "She folded the map twice, put it in her coat and walked on without it.",
        "A long list of numbers, 12, 47 and 1903 among them, was read out twice.",
        "Rain had washed the chalk drawings from the pavement before noon.",
        "He asked whether the train to Lyon would leave on time; nobody knew.",
        "The library kept its rarest books in a room without windows.",
        "By evening the wind had dropped and the lake was as flat as glass.",
    };
    QString text;
    int i = seed;
    while (text.size() < kDocumentSize) {
        text += QString::fromLatin1(sentences[i % 8]) + (i % 5 == 4 ? QStringLiteral("\n\n") : QStringLiteral(" "));
        i = i * 7 + 3;
    }
    return text;
}

QStringList makeTexts(const QString& sFile)
{
    QStringList texts;
    QString source;
    if (!sFile.isEmpty()) {
        QFile file(sFile);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(sFile));
            return {};
        }
        source = QString::fromUtf8(file.readAll());
    }
    qsizetype pos = 0;
    for (int i = 0; i < kDocuments; ++i) {
        // A source that is empty or used up is topped up with built-in text. With 15000 characters
        // and spaces at ordinary intervals, two slices of just over 7168 leave about 600, so
        // documents 3 to 20 are built in and the remainder goes unused.
        if (source.size() - pos < kDocumentSize) {
            texts << builtInText(i);
            continue;
        }
        // The cut falls on the first space at or after the target size, so no word is split; the
        // next slice begins with that space. Without a later space the slice takes the whole rest.
        qsizetype end = source.indexOf(u' ', pos + kDocumentSize);
        if (end < 0)
            end = source.size();
        texts << source.mid(pos, end - pos);
        pos = end;
    }
    return texts;
}

double recordAllSeconds(const QStringList& files)
{
    frmParlavox main;
    // The global points at a local window, so it is cleared again before that window is destroyed.
    g_frmMain = &main;
    main.show();
    // Start from the documents alone: the empty first document is reused by the first load.
    for (const QString& file : files) {
        frmDocument* target = main.ActiveDocument();
        if (!target || target->IsEmpty()) {
            main.mnuFileNew_Click();
            target = main.ActiveDocument();
        }
        target->LoadFile(file);
    }
    // Started after the window is shown and the files are loaded, so neither counts.
    QElapsedTimer timer;
    timer.start();
    // The command returns once the recording has started; its work ends later.
    QEventLoop loop;
    QObject::connect(&main, &frmParlavox::WorkEnded, &loop, &QEventLoop::quit);
    main.mnuRecordAll_Click();
    // If the work is already over, or never began, there may be no further WorkEnded and exec
    // would wait for ever.
    if (main.IsWorking())
        loop.exec();
    const double seconds = timer.nsecsElapsed() / 1e9;
    for (frmDocument* document : main.ActiveDocuments())
        document->Unload();
    g_frmMain = nullptr;
    return seconds;
}

double espeakSeconds(const QStringList& files, const QString& sOutDir)
{
    QElapsedTimer timer;
    timer.start();
    for (const QString& file : files) {
        QProcess espeak;
        // The -ref suffix keeps the reference apart from Record All's own file: doc01.txt gives
        // doc01-ref.wav here and doc01.wav there.
        espeak.start(QStringLiteral("espeak-ng"),
                     {QStringLiteral("-w"), QDir(sOutDir).filePath(QFileInfo(file).baseName() + QStringLiteral("-ref.wav")),
                      QStringLiteral("-f"), file});
        // The wait has no time limit, and it also returns false if the program cannot be started.
        // One failure abandons the whole measurement with -1, which main turns into exit code 1.
        if (!espeak.waitForFinished(-1) || espeak.exitCode() != 0) {
            std::fprintf(stderr, "espeak-ng failed on %s\n", qPrintable(file));
            return -1;
        }
    }
    return timer.nsecsElapsed() / 1e9;
}

double median(QList<double> values)
{
    // Sorts its own copy, so the caller's order stays. For an even count the upper of the two
    // middle values is taken: 0.9, 1.0, 1.2, 1.3 gives 1.2.
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

} // namespace

int main(int argc, char* argv[])
{
    // Must come before QApplication, which picks its platform plugin when constructed; a value set
    // by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir work;
    // Settings of the run stay in the scratch folder, never in the user's.
    qputenv("XDG_CONFIG_HOME", work.filePath(QStringLiteral("config")).toUtf8());
    QApplication app(argc, argv);

    QString sTextFile;
    int iRounds = 3;
    const QStringList args = QCoreApplication::arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        // A count that is zero, negative or not a number becomes 1, so there is at least one
        // ratio. As the last argument, --rounds has no value and is taken as the text file's name.
        if (args[i] == QLatin1String("--rounds") && i + 1 < args.size())
            iRounds = qMax(1, args[++i].toInt());
        else
            sTextFile = args[i];
    }

    const QStringList texts = makeTexts(sTextFile);
    if (texts.size() != kDocuments)
        return 1;
    QStringList files;
    for (int i = 0; i < kDocuments; ++i) {
        const QString file = work.filePath(QStringLiteral("doc%1.txt").arg(i + 1, 2, 10, QLatin1Char('0')));
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly))
            return 1;
        out.write(texts.at(i).toUtf8());
        files << file;
    }
    // Record All writes each wave file beside its document.
    QDir::setCurrent(work.path());
    SilentPrompts prompts;
    Prompt::setAnswerer(&prompts);

    QList<double> ratios;
    for (int round = 1; round <= iRounds; ++round) {
        const double ours = recordAllSeconds(files);
        const double floor = espeakSeconds(files, work.path());
        if (floor <= 0)
            return 1;
        for (const QString& file : files) {
            // A missing file has size 0 as well, so this catches both an absent and an empty
            // recording.
            if (!QFileInfo(QFileInfo(file).path() + u'/' + QFileInfo(file).baseName() + QStringLiteral(".wav")).size()) {
                std::fprintf(stderr, "no recording for %s\n", qPrintable(file));
                return 1;
            }
        }
        ratios << ours / floor;
        std::printf("round %d: record all %.2f s, espeak-ng -w %.2f s, ratio %.3f\n", round, ours, floor, ours / floor);
    }
    // The target is only printed; a higher ratio still ends with exit code 0.
    std::printf("record_all ratio (median of %d): %.3f  (target <= 1.1)\n", iRounds, median(ratios));
    Prompt::setAnswerer(nullptr);
    return 0;
}
