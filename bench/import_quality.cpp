// Measures how a listener hears imported PDFs, against poppler's own pdftotext on the same files:
// running header and footer lines left in, line breaks inside sentences, words hyphenated at a line
// end left split (or real hyphens lost), footnote marks glued to their word, and word recall.
//
//   import_quality FILE.pdf[=SOURCE]...
//   import_quality --text FILE      the text as imported, to look at
//
// SOURCE is the same document in a form that keeps its paragraphs (a manual's HTML made from the
// same sources): line breaks are then also placed against its paragraphs.
//
// What counts as furniture, a hyphenated line end or a footnote mark is found here independently
// of the reader, from pdftotext's pages and poppler's character boxes; see each measure below.

#include "DocumentImport.h"
#include "PdfLayout.h"
#include "PdfPages.h"
#include "PdfReader.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include <poppler-qt6.h>

#include <cstdio>
#include <memory>
#include <optional>

namespace {

struct Figures
{
    qint64 iFurniture = 0;     // furniture lines pdftotext keeps
    qint64 iFurnitureLeft = 0; // of them, still in our text
    qint64 iBreaks = 0;        // our line breaks
    qint64 iBreaksInside = 0;  // of them, inside a sentence
    qint64 iTheirBreaks = 0;
    qint64 iTheirBreaksInside = 0;
    qint64 iSourceBreaks = 0;       // our line breaks found in the source, inside or between paragraphs
    qint64 iSourceInside = 0;       // of them, inside a paragraph
    qint64 iTheirSourceBreaks = 0;
    qint64 iTheirSourceInside = 0;
    qint64 iHyphens = 0;      // words split by a hyphen at a line end
    qint64 iHyphensWrong = 0; // of them, left split, or joined although written with a hyphen elsewhere
    qint64 iMarks = 0;        // footnote marks glued to a word in pdftotext's text
    qint64 iMarksGlued = 0;   // of them, still glued in ours
    qint64 iWords = 0;        // pdftotext's words outside the furniture
    qint64 iWordsFound = 0;   // of them, in ours
};

QString blankDigits(const QString& sLine)
{
    static const QRegularExpression kDigits(QStringLiteral("\\d+"));
    return QString(sLine).replace(kDigits, QStringLiteral("#")).simplified().toLower();
}

// A word as compared for recall: lowercase letters and digits only, so that punctuation and
// hyphenation do not count.
QString wordKey(QStringView word)
{
    QString sKey;
    for (const QChar ch : word) {
        if (ch.isLetterOrNumber())
            sKey += ch.toLower();
    }
    return sKey;
}

QHash<QString, int> wordCounts(const QString& sText)
{
    QHash<QString, int> counts;
    for (const QString& sWord : sText.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        const QString sKey = wordKey(sWord);
        if (!sKey.isEmpty())
            ++counts[sKey];
    }
    return counts;
}

qint64 occurrences(const QString& sText, const QString& sPart)
{
    qint64 iCount = 0;
    for (qsizetype i = sText.indexOf(sPart); i >= 0; i = sText.indexOf(sPart, i + sPart.size()))
        ++iCount;
    return iCount;
}

bool endsSentenceless(const QString& sLine)
{
    return !sLine.isEmpty() && (sLine.back().isLetter() || sLine.back() == u',');
}

// Breaks where a line ends in a letter or comma and the next starts with a lowercase letter: a
// sentence goes on over the break.
void countBreaks(const QStringList& asLines, qint64& iBreaks, qint64& iInside)
{
    for (qsizetype i = 1; i < asLines.size(); ++i) {
        const QString sPrevious = asLines.at(i - 1).trimmed();
        const QString sLine = asLines.at(i).trimmed();
        if (sPrevious.isEmpty() || sLine.isEmpty())
            continue;
        ++iBreaks;
        if (endsSentenceless(sPrevious) && sLine.front().isLower())
            ++iInside;
    }
}

// A line break is told by the words either side of it, this many on each side.
constexpr int kSide = 2;

QStringList wordKeys(const QString& sLine)
{
    QStringList asKeys;
    for (const QString& sWord : sLine.split(u' ', Qt::SkipEmptyParts)) {
        const QString sKey = wordKey(sWord);
        if (!sKey.isEmpty())
            asKeys << sKey;
    }
    return asKeys;
}

// The source's paragraphs (its lines, as imported) as runs of words: runs that stand inside one
// paragraph, and runs that span the end of one and the start of the next.
struct SourceParagraphs
{
    QSet<QString> inside;
    QSet<QString> across;
};

SourceParagraphs sourceParagraphs(const QString& sSource)
{
    SourceParagraphs paragraphs;
    const int iRun = 2 * kSide;
    QStringList asTail;
    for (const QString& sLine : sSource.split(u'\n')) {
        const QStringList asKeys = wordKeys(sLine);
        if (asKeys.isEmpty())
            continue;
        for (qsizetype i = 0; i + iRun <= asKeys.size(); ++i)
            paragraphs.inside.insert(asKeys.mid(i, iRun).join(u' '));
        for (int iBefore = 1; iBefore <= kSide; ++iBefore) {
            if (asTail.size() >= iBefore && asKeys.size() >= iRun - iBefore)
                paragraphs.across.insert((asTail.mid(asTail.size() - iBefore) + asKeys.mid(0, iRun - iBefore)).join(u' '));
        }
        asTail += asKeys;
        asTail = asTail.mid(std::max<qsizetype>(0, asTail.size() - iRun));
    }
    return paragraphs;
}

// Line breaks whose words either side are found in the source: inside one of its paragraphs, or
// where one ends. Breaks found in neither (code, an index, text the two forms word differently)
// are left out.
void countSourceBreaks(const QStringList& asLines, const SourceParagraphs& source, qint64& iBreaks, qint64& iInside)
{
    for (qsizetype i = 1; i < asLines.size(); ++i) {
        const QStringList asBefore = wordKeys(asLines.at(i - 1));
        const QStringList asAfter = wordKeys(asLines.at(i));
        if (asBefore.size() < kSide || asAfter.size() < kSide)
            continue;
        const QString sRun = (asBefore.mid(asBefore.size() - kSide) + asAfter.mid(0, kSide)).join(u' ');
        if (source.across.contains(sRun)) {
            ++iBreaks;
        } else if (source.inside.contains(sRun)) {
            ++iBreaks;
            ++iInside;
        }
    }
}

// Footnote marks glued to their word: trailing digits of a word, or a word of digits with no
// space before it, whose characters stand smaller and raised against the word before.
QStringList gluedMarks(const QString& sFile)
{
    QStringList asGlued;
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::load(sFile);
    if (!document)
        return asGlued;
    for (int iPage = 0; iPage < document->numPages(); ++iPage) {
        const std::unique_ptr<Poppler::Page> page = document->page(iPage);
        if (!page)
            continue;
        const auto words = page->textList();
        for (std::size_t i = 0; i < words.size(); ++i) {
            const Poppler::TextBox& word = *words[i];
            const QString sText = word.text();
            if (sText.isEmpty() || !sText.back().isDigit())
                continue;
            const QRectF first = word.charBoundingBox(0);
            qsizetype iMark = sText.size();
            while (iMark > 1 && sText.at(iMark - 1).isDigit()) {
                const QRectF box = word.charBoundingBox(int(iMark - 1));
                if (!(box.height() < 0.85 * first.height() &&
                      box.bottom() < first.bottom() - 0.15 * first.height()))
                    break;
                --iMark;
            }
            if (iMark < sText.size()) {
                asGlued << sText;
                continue;
            }
            // A mark of its own box straight after the word before, no space between.
            if (i == 0 || words[i - 1]->hasSpaceAfter() || words[i - 1]->nextWord() != &word)
                continue;
            const QRectF before = words[i - 1]->boundingBox();
            const QRectF box = word.boundingBox();
            bool bDigits = true;
            for (const QChar ch : sText)
                bDigits = bDigits && ch.isDigit();
            if (bDigits && box.height() < 0.85 * before.height() &&
                box.bottom() < before.bottom() - 0.15 * before.height())
                asGlued << words[i - 1]->text() + sText;
        }
    }
    return asGlued;
}

bool measure(const QString& sFile, const QString& sSource, const QString& sPdfToText, Figures& figures)
{
    QProcess process;
    process.start(sPdfToText, {QStringLiteral("-enc"), QStringLiteral("UTF-8"), sFile, QStringLiteral("-")});
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
        std::fprintf(stderr, "pdftotext failed on %s\n", qPrintable(sFile));
        return false;
    }
    const QString sTheirs = QString::fromUtf8(process.readAllStandardOutput());
    const ImportResult result = DocumentImport::importFile(sFile);
    if (!result.ok()) {
        std::fprintf(stderr, "Cannot read %s: %s\n", qPrintable(sFile), qPrintable(result.sReason));
        return false;
    }
    const QString& sOurs = result.sText;
    Figures file;

    // Furniture: a page's first or last line whose text, digits blanked, is a first or last line
    // on another page too.
    QList<QStringList> pages;
    for (const QString& sPage : sTheirs.split(u'\f')) {
        QStringList asLines;
        for (const QString& sLine : sPage.split(u'\n')) {
            if (!sLine.trimmed().isEmpty())
                asLines << sLine.simplified();
        }
        pages << asLines;
    }
    QHash<QString, int> edgeCounts;
    for (const QStringList& asLines : std::as_const(pages)) {
        QSet<QString> keys;
        for (const qsizetype i : {qsizetype(0), qsizetype(1), asLines.size() - 2, asLines.size() - 1}) {
            if (i >= 0 && i < asLines.size())
                keys.insert(blankDigits(asLines.at(i)));
        }
        for (const QString& sKey : std::as_const(keys))
            ++edgeCounts[sKey];
    }
    // A line that recurs at the pages' feet but stands inside pages more often is the body's (the
    // closing line of a code example that often ends a page), not a footer.
    QHash<QString, int> innerCounts;
    for (const QStringList& asLines : std::as_const(pages)) {
        for (qsizetype i = 2; i + 2 < asLines.size(); ++i) {
            const QString sKey = blankDigits(asLines.at(i));
            if (edgeCounts.contains(sKey))
                ++innerCounts[sKey];
        }
    }
    const auto recursAtEdges = [&](const QString& sLine) {
        const QString sKey = blankDigits(sLine);
        const int iEdges = edgeCounts.value(sKey);
        return iEdges >= 2 && innerCounts.value(sKey) <= iEdges;
    };
    // Page numbers run with the pages from an offset most first and last lines agree on. A short
    // first or last line holding its page's number is furniture, whatever its words (a reference
    // manual's header names the page's entry).
    static const QRegularExpression kPageNumber(QStringLiteral("\\b\\d{1,5}\\b"));
    QHash<qint64, int> offsets;
    for (qsizetype p = 0; p < pages.size(); ++p) {
        const QStringList& asLines = pages.at(p);
        if (asLines.isEmpty())
            continue;
        for (const qsizetype i : {qsizetype(0), asLines.size() - 1}) {
            for (auto match = kPageNumber.globalMatch(asLines.at(i)); match.hasNext();)
                ++offsets[match.next().captured().toLongLong() - p];
        }
    }
    qint64 iOffset = 0;
    int iAgreeing = 0;
    for (auto it = offsets.cbegin(); it != offsets.cend(); ++it) {
        if (it.value() > iAgreeing) {
            iOffset = it.key();
            iAgreeing = it.value();
        }
    }
    const auto holdsPageNumber = [&](const QString& sLine, qsizetype iPage) {
        if (iAgreeing < std::max<qsizetype>(3, pages.size() / 4) || sLine.count(u' ') >= 8)
            return false;
        for (auto match = kPageNumber.globalMatch(sLine); match.hasNext();) {
            if (match.next().captured().toLongLong() - iPage == iOffset)
                return true;
        }
        return false;
    };
    const auto isPageNumberOf = [&](const QString& sLine, qsizetype iPage) {
        bool bNumber = false;
        const qint64 iNumber = sLine.trimmed().toLongLong(&bNumber);
        return bNumber && holdsPageNumber(sLine, iPage) && iNumber - iPage == iOffset;
    };
    // A header naming the chapter and then the section: its first words recur at the top of the
    // chapter's pages.
    const auto prefixOf = [](const QString& sLine) {
        const QStringList asWords = blankDigits(sLine).split(u' ');
        return asWords.size() > 4 ? QStringList(asWords.mid(0, 4)).join(u' ') : QString();
    };
    QHash<QString, int> firstPrefixes;
    for (const QStringList& asLines : std::as_const(pages)) {
        if (!asLines.isEmpty() && !prefixOf(asLines.front()).isEmpty())
            ++firstPrefixes[prefixOf(asLines.front())];
    }
    const int iRepeated = 2;
    QHash<QString, int> furniture; // text -> lines
    QString sBody;                 // pdftotext's text without the furniture
    for (qsizetype p = 0; p < pages.size(); ++p) {
        const QStringList& asLines = pages.at(p);
        for (qsizetype i = 0; i < asLines.size(); ++i) {
            const bool bEdge = i <= 1 || i >= asLines.size() - 2;
            const bool bOuter = i == 0 || i == asLines.size() - 1;
            // A header split in two lines: its title, then the number; or the number, then an
            // entry's name of one word (a longer line after the number opens a chapter).
            const bool bTitled =
                (i == 0 && asLines.size() > 1 && isPageNumberOf(asLines.at(1), p)) ||
                (i == 1 && isPageNumberOf(asLines.at(0), p) && !asLines.at(1).contains(u' '));
            const bool bFurniture =
                (bOuter && holdsPageNumber(asLines.at(i), p)) || (bTitled && asLines.at(i).count(u' ') < 8) ||
                (i == 0 && firstPrefixes.value(prefixOf(asLines.at(i))) > iRepeated) ||
                (bEdge && edgeCounts.value(blankDigits(asLines.at(i))) >= iRepeated &&
                 (i <= 1 || recursAtEdges(asLines.at(i))) &&
                 (bOuter || (i == 1 && furniture.contains(asLines.at(0))) ||
                  (i == asLines.size() - 2 && blankDigits(asLines.back()) == u"#")));
            static const QRegularExpression kLeaders(QStringLiteral("(\\s*\\.){4,}\\s*(\\d+|[ivxlc]+)$"));
            if (bFurniture)
                ++furniture[asLines.at(i)];
            else // a contents entry's page number is not read
                sBody += QString(asLines.at(i)).remove(kLeaders) + u'\n';
        }
    }
    static const QRegularExpression kNumber(QStringLiteral("^[ivxlc\\d]+$"),
                                            QRegularExpression::CaseInsensitiveOption);
    for (auto it = furniture.cbegin(); it != furniture.cend(); ++it) {
        file.iFurniture += it.value();
        qint64 iOurs = 0;
        qint64 iBody = 0;
        if (kNumber.match(it.key()).hasMatch()) {
            const QRegularExpression token(QStringLiteral("(^|\\s)%1(\\s|$)").arg(it.key()));
            for (auto match = token.globalMatch(sOurs); match.hasNext(); match.next())
                ++iOurs;
            for (auto match = token.globalMatch(sBody); match.hasNext(); match.next())
                ++iBody;
        } else {
            iOurs = occurrences(QString(sOurs).replace(u'\n', u' '), it.key());
            iBody = occurrences(QString(sBody).replace(u'\n', u' '), it.key());
        }
        file.iFurnitureLeft += std::clamp<qint64>(iOurs - iBody, 0, it.value());
    }

    countBreaks(sOurs.split(u'\n'), file.iBreaks, file.iBreaksInside);
    countBreaks(sBody.split(u'\n'), file.iTheirBreaks, file.iTheirBreaksInside);
    if (!sSource.isEmpty()) {
        const ImportResult source = DocumentImport::importFile(sSource);
        if (!source.ok()) {
            std::fprintf(stderr, "Cannot read %s: %s\n", qPrintable(sSource), qPrintable(source.sReason));
            return false;
        }
        const SourceParagraphs paragraphs = sourceParagraphs(source.sText);
        countSourceBreaks(sOurs.split(u'\n'), paragraphs, file.iSourceBreaks, file.iSourceInside);
        countSourceBreaks(sBody.split(u'\n'), paragraphs, file.iTheirSourceBreaks, file.iTheirSourceInside);
    }

    // Hyphens at line ends: the joined or the hyphenated form found elsewhere in the document is
    // right, else the joined one when the continuation is lowercase.
    const QStringList asBody = sBody.split(u'\n');
    QSet<QString> inline_;
    for (const QString& sWord : sBody.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        inline_.insert(sWord.toLower());
    static const QRegularExpression kEdge(QStringLiteral("^\\W+|\\W+$"));
    const QString sOursFlat = QString(sOurs).replace(u'\n', u' ');
    for (qsizetype i = 0; i + 1 < asBody.size(); ++i) {
        const QString& sLine = asBody.at(i);
        if (sLine.size() < 3 || sLine.back() != u'-' || !sLine.at(sLine.size() - 2).isLetter())
            continue;
        const QString sFirst = sLine.section(u' ', -1).chopped(1);
        const QString sNext = asBody.at(i + 1).section(u' ', 0, 0);
        const QString sHead = QString(sFirst).remove(kEdge);
        const QString sTail = QString(sNext).remove(kEdge);
        if (sHead.isEmpty() || sTail.isEmpty() || !sTail.front().isLetter())
            continue;
        ++file.iHyphens;
        const bool bJoined = inline_.contains((sHead + sTail).toLower());
        const bool bHyphenated = inline_.contains((sHead + u'-' + sTail).toLower());
        const bool bJoin = bJoined || (!bHyphenated && sTail.front().isLower());
        const bool bSplitLeft = sOursFlat.contains(sHead + QStringLiteral("- ") + sTail);
        const bool bLost = !bJoin && !sOursFlat.contains(sHead + u'-' + sTail);
        if (bSplitLeft || bLost)
            ++file.iHyphensWrong;
    }

    // Footnote marks: the glued word pdftotext gives must not be in ours.
    const QStringList asGlued = gluedMarks(sFile);
    file.iMarks = asGlued.size();
    QHash<QString, int> gluedCounts;
    for (const QString& sGlued : asGlued)
        ++gluedCounts[sGlued];
    for (auto it = gluedCounts.cbegin(); it != gluedCounts.cend(); ++it)
        file.iMarksGlued += std::min<qint64>(it.value(), occurrences(sOurs, it.key()));

    // Recall of pdftotext's words outside the furniture, a line end's hyphenation undone.
    QString sJoined;
    for (qsizetype i = 0; i < asBody.size(); ++i) {
        const QString& sLine = asBody.at(i);
        sJoined += sLine;
        if (!(sLine.size() >= 2 && sLine.back() == u'-' && sLine.at(sLine.size() - 2).isLetter()))
            sJoined += u' ';
    }
    const QHash<QString, int> theirs = wordCounts(sJoined);
    const QHash<QString, int> ours = wordCounts(sOurs);
    for (auto it = theirs.cbegin(); it != theirs.cend(); ++it) {
        file.iWords += it.value();
        file.iWordsFound += std::min(it.value(), ours.value(it.key()));
    }

    const auto percent = [](qint64 iPart, qint64 iWhole) {
        return iWhole ? 100.0 * double(iPart) / double(iWhole) : 0.0;
    };
    std::printf("%-22s furniture %5lld/%5lld left (%5.1f %%)  breaks inside %5lld/%6lld (%5.1f %%; pdftotext "
                "%5.1f %%)  "
                "hyphens wrong %4lld/%4lld  marks glued %3lld/%3lld  recall %.4f\n",
                qPrintable(QFileInfo(sFile).fileName()), file.iFurnitureLeft, file.iFurniture,
                percent(file.iFurnitureLeft, file.iFurniture), file.iBreaksInside, file.iBreaks,
                percent(file.iBreaksInside, file.iBreaks),
                percent(file.iTheirBreaksInside, file.iTheirBreaks), file.iHyphensWrong, file.iHyphens,
                file.iMarksGlued, file.iMarks,
                file.iWords ? double(file.iWordsFound) / double(file.iWords) : 1.0);
    if (!sSource.isEmpty()) {
        std::printf("%-22s breaks inside a paragraph of %s: %lld/%lld (%.1f %%; pdftotext %.1f %%)\n", "",
                    qPrintable(QFileInfo(sSource).fileName()), file.iSourceInside, file.iSourceBreaks,
                    percent(file.iSourceInside, file.iSourceBreaks),
                    percent(file.iTheirSourceInside, file.iTheirSourceBreaks));
    }
    std::fflush(stdout);
    figures.iFurniture += file.iFurniture;
    figures.iFurnitureLeft += file.iFurnitureLeft;
    figures.iBreaks += file.iBreaks;
    figures.iBreaksInside += file.iBreaksInside;
    figures.iTheirBreaks += file.iTheirBreaks;
    figures.iTheirBreaksInside += file.iTheirBreaksInside;
    figures.iSourceBreaks += file.iSourceBreaks;
    figures.iSourceInside += file.iSourceInside;
    figures.iTheirSourceBreaks += file.iTheirSourceBreaks;
    figures.iTheirSourceInside += file.iTheirSourceInside;
    figures.iHyphens += file.iHyphens;
    figures.iHyphensWrong += file.iHyphensWrong;
    figures.iMarks += file.iMarks;
    figures.iMarksGlued += file.iMarksGlued;
    figures.iWords += file.iWords;
    figures.iWordsFound += file.iWordsFound;
    return true;
}

// A page's lines as the layout reads them, with their places and what it found of them.
int printLines(const QString& sFile, int iPage)
{
    // Poppler's settings live while one of its documents is open.
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::load(sFile);
    const std::optional<PdfLayout::WordLines> words =
        document ? PdfPages(sFile).words(iPage - 1) : std::nullopt;
    if (!words) {
        std::fprintf(stderr, "%s has no page %d\n", qPrintable(sFile), iPage);
        return 1;
    }
    for (const PdfLayout::Line& line : PdfLayout::readPage(*words)) {
        std::printf(
            "%c%c%c x %6.1f-%6.1f (text %6.1f, column to %6.1f) y %6.1f h %4.1f  %s%s%s\n",
            line.bParagraphStart ? 'P' : ' ', line.bItem ? 'I' : ' ', line.bTocEntry ? 'T' : ' ',
            line.box.left(), line.box.right(), line.rTextLeft, line.rColumnRight, line.box.top(),
            line.rHeight, qPrintable(line.sText),
            line.asMarks.isEmpty() ? "" : qPrintable(QStringLiteral("  marks ") + line.asMarks.join(u',')),
            line.asNotes.isEmpty() ? "" : qPrintable(QStringLiteral("  notes ") + line.asNotes.join(u" | ")));
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList asFiles = app.arguments().mid(1);
    if (asFiles.size() == 2 && asFiles.front() == u"--text") {
        const ImportResult result = DocumentImport::importFile(asFiles.back());
        std::printf("%s\n", qPrintable(result.ok() ? result.sText : result.sReason));
        return result.ok() ? 0 : 1;
    }
    if (asFiles.size() == 3 && asFiles.front() == u"--lines")
        return printLines(asFiles.at(1), asFiles.at(2).toInt());
    if (asFiles.isEmpty()) {
        std::fprintf(stderr,
                     "usage: import_quality FILE.pdf[=SOURCE]...   SOURCE: the same document with its paragraphs\n"
                     "       import_quality --lines FILE.pdf PAGE   a page's lines as the layout reads them\n"
                     "       import_quality --text FILE   prints the text as imported\n");
        return 2;
    }
    const QString sPdfToText = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (sPdfToText.isEmpty()) {
        std::fprintf(stderr, "pdftotext (poppler-utils) is not installed\n");
        return 1;
    }
    Figures total;
    for (const QString& sArgument : asFiles) {
        const qsizetype iEquals = sArgument.indexOf(u'=');
        const QString sFile = iEquals < 0 ? sArgument : sArgument.left(iEquals);
        const QString sSource = iEquals < 0 ? QString() : sArgument.mid(iEquals + 1);
        if (!measure(sFile, sSource, sPdfToText, total))
            return 1;
    }
    const auto percent = [](qint64 iPart, qint64 iWhole) {
        return iWhole ? 100.0 * double(iPart) / double(iWhole) : 0.0;
    };
    std::printf("\nAll %lld files:\n", qint64(asFiles.size()));
    std::printf("  header/footer lines left   %6lld of %6lld  %5.1f %%  (goal at most 5 %%)\n",
                total.iFurnitureLeft, total.iFurniture, percent(total.iFurnitureLeft, total.iFurniture));
    // A lowercase line after one ending in a letter or comma: also code, index entries and list
    // items, which stay lines of their own, so it overstates what the source's paragraphs show.
    std::printf(
        "  breaks inside a sentence   %6lld of %6lld  %5.1f %%  (as guessed from the text; pdftotext %.1f %%)\n",
        total.iBreaksInside, total.iBreaks, percent(total.iBreaksInside, total.iBreaks),
        percent(total.iTheirBreaksInside, total.iTheirBreaks));
    if (total.iSourceBreaks > 0) {
        std::printf("  breaks inside a paragraph  %6lld of %6lld  %5.1f %%  (of the source's; goal at most 3 %%; "
                    "pdftotext %.1f %%)\n",
                    total.iSourceInside, total.iSourceBreaks, percent(total.iSourceInside, total.iSourceBreaks),
                    percent(total.iTheirSourceInside, total.iTheirSourceBreaks));
    }
    std::printf("  hyphenated line ends wrong %6lld of %6lld  %5.1f %%\n", total.iHyphensWrong,
                total.iHyphens, percent(total.iHyphensWrong, total.iHyphens));
    std::printf("  footnote marks glued       %6lld of %6lld  %5.1f %%\n", total.iMarksGlued, total.iMarks,
                percent(total.iMarksGlued, total.iMarks));
    std::printf("  word recall                %.4f  (goal at least 0.997)\n",
                total.iWords ? double(total.iWordsFound) / double(total.iWords) : 1.0);
    return 0;
}
