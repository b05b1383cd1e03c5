// What finding a book's chapters costs: ChapterSplit on TEXTFILE repeated to a book of about
// 1.4 MB with a chapter heading every 20 kB, in two ways, each against a floor timed in the same
// rounds on the same text:
//   - a plain text through the chapter pattern (headingsFromPattern, then split), against a count
//     of its lines (the least a line-by-line look must do) and against one multi-line regular
//     expression scan of the whole text for the same pattern;
//   - an imported HTML book (an h1 per chapter, h2 and h3 inside), split by the headings the import
//     kept, against the same line count.
// Each round times every measure in turn; the medians are compared.
//
//   chapter_bench [--rounds N] [TEXTFILE]

#include "BenchSupport.h"
#include "ChapterSplit.h"
#include "DocumentImport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr qsizetype BookChars = 1400000;
constexpr qsizetype ChapterChars = 20000;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The source's paragraphs, over and over, with "Chapter N" on a line of its own every ChapterChars.
QStringList bookParagraphs(const QString& sSource)
{
    QStringList asSource = sSource.split(u'\n', Qt::SkipEmptyParts);
    QStringList asBook;
    qsizetype iChars = 0;
    qsizetype iSinceHeading = ChapterChars;
    int iChapter = 0;
    for (qsizetype i = 0; iChars < BookChars; ++i) {
        if (iSinceHeading >= ChapterChars) {
            asBook << QStringLiteral("Chapter %1").arg(++iChapter);
            iSinceHeading = 0;
        }
        const QString& sParagraph = asSource.at(i % asSource.size());
        asBook << sParagraph;
        iChars += sParagraph.size() + 2;
        iSinceHeading += sParagraph.size() + 2;
    }
    return asBook;
}

QString html(const QStringList& asParagraphs)
{
    QString sHtml = QStringLiteral(
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Book</title></head><body>\n");
    int iInChapter = 0;
    for (const QString& sParagraph : asParagraphs) {
        if (sParagraph.startsWith(QStringLiteral("Chapter "))) {
            sHtml += QStringLiteral("<h1>") + sParagraph + QStringLiteral("</h1>\n");
            iInChapter = 0;
            continue;
        }
        // Sections and subsections inside: the split keeps the first, the third stays inside.
        if (++iInChapter % 8 == 0)
            sHtml +=
                QStringLiteral("<h%1>Section %2</h%1>\n").arg(iInChapter % 16 == 0 ? 3 : 2).arg(iInChapter);
        sHtml += QStringLiteral("<p>") + sParagraph.toHtmlEscaped() + QStringLiteral("</p>\n");
    }
    return sHtml + QStringLiteral("</body></html>\n");
}

// Each measure is the mean of this many runs in a row: one run of the fastest takes microseconds.
constexpr int Repeats = 20;

// The lines of sText, found by Qt's vectorised search for a character: the least a look at each
// line costs.
qsizetype lineCount(const QString& sText)
{
    qsizetype iLines = 1;
    for (qsizetype i = sText.indexOf(u'\n'); i >= 0; i = sText.indexOf(u'\n', i + 1))
        ++iLines;
    return iLines;
}

// What a measure computed, kept where the compiler cannot drop the work.
volatile qsizetype g_iSink = 0;

template <typename F> double timed(F&& work)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < Repeats; ++i)
        g_iSink = g_iSink + work();
    return double(timer.nsecsElapsed()) / 1e6 / Repeats;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int iRounds = 9;
    QString sFile;
    const QStringList asArgs = app.arguments().mid(1);
    for (qsizetype i = 0; i < asArgs.size(); ++i) {
        if (asArgs.at(i) == QStringLiteral("--rounds") && i + 1 < asArgs.size())
            iRounds = std::max(1, asArgs.at(++i).toInt());
        else
            sFile = asArgs.at(i);
    }
    QString sSource;
    if (!BenchSupport::readText(sFile, QStringLiteral("Words of a book, said one after another.\n"), sSource))
        return 1;

    const QStringList asParagraphs = bookParagraphs(sSource);
    const QString sPlain = asParagraphs.join(QStringLiteral("\n\n"));
    QTemporaryDir dir;
    const QString sHtmlFile = dir.filePath(QStringLiteral("book.html"));
    {
        QFile out(sHtmlFile);
        if (!out.open(QIODevice::WriteOnly) || out.write(html(asParagraphs).toUtf8()) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(sHtmlFile));
            return 1;
        }
    }
    const ImportResult imported = DocumentImport::importFile(sHtmlFile);
    if (!imported.ok()) {
        std::fprintf(stderr, "cannot import the book: %s\n", qPrintable(imported.sReason));
        return 1;
    }

    const QString sPattern = ChapterSplit::defaultPattern();
    // The whole text in one multi-line scan for lines the pattern fills: what a search over the
    // text, rather than a look at each line, costs.
    const QRegularExpression scan(QStringLiteral(R"(^[ \t]*(?:%1)[ \t]*$)").arg(sPattern),
                                  QRegularExpression::MultilineOption);
    std::vector<double> pattern, lines, regex, headings, importedLines;
    qsizetype iPatternChapters = 0, iScanned = 0, iImportedChapters = 0, iLines = 0;
    for (int iRound = 0; iRound < iRounds; ++iRound) {
        lines.push_back(timed([&] { return iLines = lineCount(sPlain); }));
        pattern.push_back(timed([&] {
            return iPatternChapters =
                       ChapterSplit::split(sPlain, ChapterSplit::headingsFromPattern(sPlain, sPattern))
                           .size();
        }));
        regex.push_back(timed([&] {
            iScanned = 0;
            for (QRegularExpressionMatchIterator it = scan.globalMatch(sPlain); it.hasNext(); it.next())
                ++iScanned;
            return iScanned;
        }));
        importedLines.push_back(timed([&] { return lineCount(imported.sText); }));
        headings.push_back(timed([&] {
            return iImportedChapters = ChapterSplit::split(imported.sText, imported.headings).size();
        }));
    }

    const double dLines = median(lines);
    const double dPattern = median(pattern);
    const double dRegex = median(regex);
    const double dImportedLines = median(importedLines);
    const double dHeadings = median(headings);
    std::printf("chapter_bench: %lld characters, %lld lines, %d rounds (medians)\n", qlonglong(sPlain.size()),
                qlonglong(iLines), iRounds);
    std::printf("plain text, pattern: %lld chapters in %.3f ms; line count %.3f ms (%.1fx); "
                "one regular expression scan %.3f ms, %lld found (%.2fx)\n",
                qlonglong(iPatternChapters), dPattern, dLines, dPattern / dLines, dRegex, qlonglong(iScanned),
                dPattern / dRegex);
    std::printf(
        "imported HTML, headings: %lld chapters from %lld headings in %.3f ms; line count %.3f ms (%.2fx)\n",
        qlonglong(iImportedChapters), qlonglong(imported.headings.size()), dHeadings, dImportedLines,
        dHeadings / dImportedLines);
    return iPatternChapters > 1 && iImportedChapters > 1 ? 0 : 1;
}
