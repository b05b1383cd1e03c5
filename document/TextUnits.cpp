#include "TextUnits.h"

#include <QList>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

// Characters looked at on either side of a position: far more than any sentence.
constexpr qint32 kWindow = 4096;

bool isBlankLine(QStringView line)
{
    return std::all_of(line.begin(), line.end(), [](QChar c) { return c.isSpace(); });
}

// Whether the text near lPosition separates its paragraphs by blank lines.
bool usesBlankLines(const QString& sText, qint32 lFrom, qint32 lTo)
{
    const QStringView view = QStringView(sText).mid(lFrom, lTo - lFrom);
    qsizetype i = view.indexOf(u'\n');
    while (i >= 0) {
        const qsizetype next = view.indexOf(u'\n', i + 1);
        if (next < 0)
            break;
        if (isBlankLine(view.mid(i + 1, next - i - 1)))
            return true;
        i = next;
    }
    return false;
}

// Paragraph starts: a non-blank line's first non-blank character, after a blank line (or
// after any line break where the text has no blank lines), and the text's first one.
bool isParagraphStart(const QString& sText, qint32 lPosition, bool bBlankLines)
{
    if (lPosition >= sText.size() || sText.at(lPosition).isSpace())
        return false;
    qint32 i = lPosition - 1;
    while (i >= 0 && sText.at(i).isSpace() && sText.at(i) != u'\n')
        --i;
    if (i < 0)
        return true;
    if (sText.at(i) != u'\n')
        return false;
    if (!bBlankLines)
        return true;
    // A blank line before: another line break with only blanks between.
    --i;
    while (i >= 0 && sText.at(i).isSpace() && sText.at(i) != u'\n')
        --i;
    return i < 0 || sText.at(i) == u'\n';
}

// The sentence starts within [lFrom, lTo), found in a copy where single line breaks inside a
// paragraph read as blanks.
QList<qint32> sentenceStarts(const QString& sText, qint32 lFrom, qint32 lTo)
{
    const bool bBlankLines = usesBlankLines(sText, lFrom, lTo);
    QString sPart = sText.mid(lFrom, lTo - lFrom);
    QList<qint32> paragraphs;
    for (qint32 i = 0; i < sPart.size(); ++i) {
        if (isParagraphStart(sText, lFrom + i, bBlankLines))
            paragraphs << lFrom + i;
        else if (sPart.at(i) == u'\n' && bBlankLines)
            sPart[i] = u' ';
    }
    QList<qint32> starts;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Sentence, sPart);
    for (qsizetype b = finder.toNextBoundary(); b >= 0; b = finder.toNextBoundary()) {
        // A boundary falls after the blanks that end a sentence: the next one starts there.
        qint32 s = lFrom + qint32(b);
        while (s < lTo && sText.at(s).isSpace())
            ++s;
        if (s < lTo)
            starts << s;
    }
    starts << paragraphs;
    qint32 first = lFrom;
    while (first < lTo && sText.at(first).isSpace())
        ++first;
    if (lFrom == 0 && first < lTo)
        starts << first;
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    return starts;
}

QList<qint32> paragraphStarts(const QString& sText, qint32 lFrom, qint32 lTo)
{
    const bool bBlankLines = usesBlankLines(sText, lFrom, lTo);
    QList<qint32> starts;
    for (qint32 i = lFrom; i < lTo; ++i)
        if (isParagraphStart(sText, i, bBlankLines))
            starts << i;
    return starts;
}

struct Span
{
    qint32 lFrom;
    qint32 lTo;
};

Span around(const QString& sText, qint32 lPosition)
{
    const qint32 lSize = qint32(sText.size());
    return {std::max<qint32>(0, lPosition - kWindow), std::min<qint32>(lSize, lPosition + kWindow)};
}

// The start at or before lPosition (the unit holding it), or -1.
qint32 holding(const QList<qint32>& starts, qint32 lPosition)
{
    qint32 found = -1;
    for (qint32 s : starts)
        if (s <= lPosition)
            found = s;
    return found;
}

qint32 unitStart(const QList<qint32>& starts, qint32 lPosition)
{
    const qint32 found = holding(starts, lPosition);
    if (found >= 0)
        return found;
    return starts.isEmpty() ? lPosition : starts.first();
}

qint32 nextStart(const QList<qint32>& starts, qint32 lPosition, qint32 lEnd)
{
    for (qint32 s : starts)
        if (s > lPosition)
            return s;
    return lEnd;
}

qint32 previousStart(const QList<qint32>& starts, qint32 lPosition)
{
    const qint32 current = holding(starts, lPosition);
    qint32 found = 0;
    for (qint32 s : starts)
        if (s < current)
            found = s;
    return current < 0 ? 0 : found;
}

qint32 clampPosition(const QString& sText, qint32 lPosition)
{
    return std::clamp<qint32>(lPosition, 0, qint32(sText.size()));
}

} // namespace

namespace TextUnits {

qint32 SentenceStart(const QString& sText, qint32 lPosition)
{
    lPosition = clampPosition(sText, lPosition);
    const Span span = around(sText, lPosition);
    return unitStart(sentenceStarts(sText, span.lFrom, span.lTo), lPosition);
}

qint32 NextSentence(const QString& sText, qint32 lPosition)
{
    lPosition = clampPosition(sText, lPosition);
    const Span span = around(sText, lPosition);
    return nextStart(sentenceStarts(sText, span.lFrom, span.lTo), lPosition, qint32(sText.size()));
}

qint32 PreviousSentence(const QString& sText, qint32 lPosition)
{
    lPosition = clampPosition(sText, lPosition);
    const Span span = around(sText, lPosition);
    return previousStart(sentenceStarts(sText, span.lFrom, span.lTo), lPosition);
}

qint32 ParagraphStart(const QString& sText, qint32 lPosition)
{
    lPosition = clampPosition(sText, lPosition);
    const Span span = around(sText, lPosition);
    return unitStart(paragraphStarts(sText, span.lFrom, span.lTo), lPosition);
}

qint32 NextParagraph(const QString& sText, qint32 lPosition)
{
    lPosition = clampPosition(sText, lPosition);
    const Span span = around(sText, lPosition);
    return nextStart(paragraphStarts(sText, span.lFrom, span.lTo), lPosition, qint32(sText.size()));
}

qint32 PreviousParagraph(const QString& sText, qint32 lPosition)
{
    lPosition = clampPosition(sText, lPosition);
    const Span span = around(sText, lPosition);
    return previousStart(paragraphStarts(sText, span.lFrom, span.lTo), lPosition);
}

} // namespace TextUnits
