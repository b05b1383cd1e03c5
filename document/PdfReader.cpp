#include "PdfReader.h"

#include <QCoreApplication>
#include <QHash>
#include <QRectF>
#include <QRegularExpression>
#include <QSet>

#include <poppler-qt6.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

QString tr(const char* pText)
{
    return QCoreApplication::translate("PdfReader", pText);
}

struct Line
{
    QString sText;
    QRectF box;
    qreal rFirstWord = 0;   // the width of its first word
    qreal rColumnRight = 0; // where its column ends
    bool bParagraphStart = false;
};

using Page = std::vector<Line>;

// Typeset ligatures ("ﬁ", "ﬂ") are the letters they join.
QString withoutLigatures(QString sWord)
{
    for (qsizetype i = sWord.size() - 1; i >= 0; --i) {
        const char16_t ch = sWord.at(i).unicode();
        if (ch >= 0xFB00 && ch <= 0xFB06)
            sWord.replace(i, 1, QString(QChar(ch)).normalized(QString::NormalizationForm_KC));
    }
    return sWord;
}

// True when the line's first word would have fitted at the end of the line before it: that line
// was ended on purpose, not wrapped.
bool endedEarly(const Line& previous, const Line& line)
{
    const qreal rSpace = std::max<qreal>(1, previous.box.height()); // more than a blank, for kerning
    return previous.box.right() + rSpace + line.rFirstWord < previous.rColumnRight;
}

// The words of a page grouped into its lines, in poppler's reading order. A paragraph starts where
// the gap to the line before is wider than the page's line spacing, where the text steps back up
// the page (a new column), or where the line before ended although this line's first word would
// have fitted after it.
Page pageLines(const Poppler::Page& page)
{
    Page lines;
    Line current;
    for (const std::unique_ptr<Poppler::TextBox>& word : page.textList()) {
        const QRectF box = word->boundingBox();
        if (current.sText.isEmpty())
            current.rFirstWord = box.width();
        current.sText += withoutLigatures(word->text());
        current.box = current.box.isNull() ? box : current.box.united(box);
        if (word->nextWord()) {
            if (word->hasSpaceAfter())
                current.sText += u' ';
            continue;
        }
        current.sText = current.sText.trimmed();
        if (!current.sText.isEmpty())
            lines.push_back(std::move(current));
        current = Line();
    }

    // The line spacing: the smallest step down between lines that recurs, leaving out parts of one
    // line (superscripts). A page of few lines may have none.
    std::vector<qreal> steps;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const qreal rStep = lines[i].box.top() - lines[i - 1].box.top();
        if (rStep > 0.5 * lines[i].box.height())
            steps.push_back(rStep);
    }
    std::sort(steps.begin(), steps.end());
    const qreal rPitch = steps.size() >= 2 && steps[1] < 1.1 * steps[0] ? steps[0] : 0;

    // A line's column ends where the longest of its neighbours that start beside it ends: on a page
    // of two columns that is not the page's longest line.
    const std::size_t iCount = lines.size();
    for (std::size_t i = 0; i < iCount; ++i) {
        Line& line = lines[i];
        line.rColumnRight = line.box.right();
        const qreal rIndent = 4 * std::max<qreal>(1, line.box.height());
        for (std::size_t j = i > 4 ? i - 4 : 0; j < std::min(iCount, i + 5); ++j) {
            if (std::abs(lines[j].box.left() - line.box.left()) < rIndent)
                line.rColumnRight = std::max(line.rColumnRight, lines[j].box.right());
        }
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i == 0) {
            lines[i].bParagraphStart = true;
            continue;
        }
        const Line& previous = lines[i - 1];
        const Line& line = lines[i];
        const qreal rHeight = std::max<qreal>(1, std::min(previous.box.height(), line.box.height()));
        const qreal rStep = line.box.top() - previous.box.top();
        const bool bWideGap =
            rPitch > 0 ? rStep > 1.3 * rPitch : line.box.top() - previous.box.bottom() > 0.7 * rHeight;
        lines[i].bParagraphStart = bWideGap || rStep < -rHeight || endedEarly(previous, line);
    }
    return lines;
}

// A line's text with its numbers blanked, so that "Page 3" and "Page 4" count as one running line.
QString runningKey(const QString& sText)
{
    static const QRegularExpression kDigits(QStringLiteral("\\d+"));
    return QString(sText).replace(kDigits, QStringLiteral("#")).simplified().toLower();
}

bool isPageNumber(const QString& sText)
{
    // Arabic or well-formed Roman numerals, alone or as "Page 3", "3 of 12", "- 3 -".
    static const QRegularExpression kNumber(
        QStringLiteral(
            R"(^[\s\-–—]*(page\s+)?(\d+|(?=[ivxlcdm])m{0,3}(cm|cd|d?c{0,3})(xc|xl|l?x{0,3})(ix|iv|v?i{0,3})))"
            R"((\s*(of|/)\s*\d+)?[\s\-–—]*$)"),
        QRegularExpression::CaseInsensitiveOption);
    return kNumber.match(sText).hasMatch();
}

// The indices of a page's top and bottom lines by position: where headers and footers stand.
std::vector<std::size_t> edgeLines(const Page& page)
{
    std::vector<std::size_t> edges;
    if (page.empty())
        return edges;
    std::size_t iTop = 0;
    std::size_t iBottom = 0;
    for (std::size_t i = 1; i < page.size(); ++i) {
        if (page[i].box.top() < page[iTop].box.top())
            iTop = i;
        if (page[i].box.bottom() > page[iBottom].box.bottom())
            iBottom = i;
    }
    edges.push_back(iTop);
    if (iBottom != iTop)
        edges.push_back(iBottom);
    return edges;
}

// Drops running headers and footers (the same text at the top or bottom of at least half of the
// pages) and page numbers.
void dropRunningLines(std::vector<Page>& pages)
{
    QHash<QString, int> counts;
    for (const Page& page : pages) {
        QSet<QString> seen;
        for (const std::size_t i : edgeLines(page))
            seen.insert(runningKey(page[i].sText));
        for (const QString& sKey : std::as_const(seen))
            ++counts[sKey];
    }
    const int iRunning = std::max(2, int((pages.size() + 1) / 2));
    for (Page& page : pages) {
        std::vector<std::size_t> drop;
        for (const std::size_t i : edgeLines(page)) {
            if (isPageNumber(page[i].sText) || counts.value(runningKey(page[i].sText)) >= iRunning)
                drop.push_back(i);
        }
        std::sort(drop.rbegin(), drop.rend());
        for (const std::size_t i : drop)
            page.erase(page.begin() + std::ptrdiff_t(i));
        if (!page.empty())
            page.front().bParagraphStart = true;
    }
}

bool endsWithHyphen(const QString& sText)
{
    return sText.size() >= 2 &&
           (sText.back() == u'-' || sText.back() == u'\u2010' || sText.back() == u'\u00AD') &&
           sText.at(sText.size() - 2).isLetter();
}

} // namespace

ImportResult readPdf(const QString& sFileName, const ImportControl& control)
{
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::load(sFileName);
    if (!document)
        return ImportResult::failure(tr("It is damaged or it is not a PDF document."));
    if (document->isLocked())
        return ImportResult::failure(tr("It is protected by a password, and its text cannot be read."));

    const int iPages = document->numPages();
    std::vector<Page> pages;
    pages.reserve(std::size_t(std::max(0, iPages)));
    bool bAnyText = false;
    for (int i = 0; i < iPages; ++i) {
        if (control.cancelled())
            return ImportResult::cancelled();
        control.report(i, iPages);
        const std::unique_ptr<Poppler::Page> page = document->page(i);
        pages.push_back(page ? pageLines(*page) : Page());
        bAnyText = bAnyText || !pages.back().empty();
    }
    if (!bAnyText)
        return ImportResult::failure(
            tr("It has no text layer (it may be a scanned document), so there is nothing to read."));
    dropRunningLines(pages);

    // Lines of a paragraph run together, across a page break too unless the page's last line ended
    // early.
    ImportText text;
    QString sParagraph;
    const Line* pLast = nullptr;
    for (Page& page : pages) {
        for (std::size_t i = 0; i < page.size(); ++i) {
            Line& line = page[i];
            bool bStart = line.bParagraphStart;
            if (i == 0 && pLast)
                bStart = endedEarly(*pLast, line);
            pLast = &line;
            if (bStart) {
                text.addText(sParagraph);
                text.endLine();
                sParagraph.clear();
            } else if (endsWithHyphen(sParagraph) && line.sText.front().isLower()) {
                sParagraph.chop(1); // a word the line break hyphenated
            } else if (!sParagraph.isEmpty()) {
                sParagraph += u' ';
            }
            sParagraph += line.sText;
        }
    }
    text.addText(sParagraph);
    return ImportResult::text(text.take());
}
