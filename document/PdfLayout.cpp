#include "PdfLayout.h"

#include "ImportText.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

// A running header holds a few words; a line of more is the body's, whatever number it holds.
constexpr int kMostHeaderWords = 8;
// A header naming the chapter and then the section begins alike on the chapter's pages.
constexpr int kHeaderPrefixWords = 4;

using Line = PdfLayout::Line;
using Page = PdfLayout::Page;
using Word = PdfLayout::Word;

// A piece of a line: a word, or a raised mark split off the end of one.
struct Piece
{
    QString sText;
    QRectF box;
    bool bSpaceAfter = true;
    bool bMark = false;
};

// Typeset ligatures ("ﬁ", "ﬂ") are the letters they join; control characters, which a glyph
// without a character of its own may come as, are none.
QString withoutLigatures(QString sWord)
{
    for (qsizetype i = sWord.size() - 1; i >= 0; --i) {
        const char16_t ch = sWord.at(i).unicode();
        if (ch >= 0xFB00 && ch <= 0xFB06)
            sWord.replace(i, 1, QString(QChar(ch)).normalized(QString::NormalizationForm_KC));
        else if (sWord.at(i).category() == QChar::Other_Control && sWord.size() > 1)
            sWord.remove(i, 1);
    }
    return sWord;
}

bool isMarkCharacter(QChar ch)
{
    return ch.isDigit() || ch == u'*' || ch == u'\u2020' || ch == u'\u2021' || ch == u'\u00A7';
}

bool isMarkText(QStringView text)
{
    return !text.isEmpty() && text.size() <= 3 && std::all_of(text.begin(), text.end(), isMarkCharacter);
}

// Smaller type standing higher than the line's own: a footnote mark, not part of the sentence.
bool isRaised(const QRectF& box, qreal rHeight, qreal rBaseline)
{
    return box.height() < 0.85 * rHeight && box.bottom() < rBaseline - 0.15 * rHeight;
}

bool isBullet(QStringView text)
{
    static const QStringList kBullets = {
        QStringLiteral("\u2022"), QStringLiteral("\u25E6"), QStringLiteral("\u2023"),
        QStringLiteral("\u25AA"), QStringLiteral("\u25CF"), QStringLiteral("\u25CB"),
        QStringLiteral("\u25A0"), QStringLiteral("\u25A1"), QStringLiteral("\u2013"),
        QStringLiteral("\u2014"), QStringLiteral("\u2219"), QStringLiteral("\u00B7"),
        QStringLiteral("\u27A2"), QStringLiteral("\u25BA"), QStringLiteral("-"),
        QStringLiteral("*")};
    // A bullet glyph whose font maps it to no character comes as a blank or a control character.
    return kBullets.contains(text) || std::all_of(text.begin(), text.end(), [](QChar ch) {
               return ch.isSpace() || ch.category() == QChar::Other_Control;
           });
}

// "1.", "12)", "(a)", "b.": the number of a list item.
bool isItemNumber(const QString& sText)
{
    static const QRegularExpression kNumber(
        QStringLiteral(R"(^(\d{1,2}[.)]|\(\d{1,2}\)|\(?[a-z]\)|[a-z]\.)$)"));
    return kNumber.match(sText).hasMatch();
}

qreal median(std::vector<qreal> values)
{
    if (values.empty())
        return 0;
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// A word whose last characters stand smaller and higher than its first is split there: "4.18¹".
void splitRaisedEnd(const Word& word, std::vector<Piece>& pieces)
{
    const QString sText = withoutLigatures(word.sText);
    qsizetype iMark = sText.size();
    if (word.chars.size() == std::size_t(word.sText.size()) && sText.size() == word.sText.size() &&
        sText.size() >= 2) {
        const QRectF first = word.chars.front();
        while (iMark > 1 && isMarkCharacter(sText.at(iMark - 1)) &&
               isRaised(word.chars[std::size_t(iMark - 1)], first.height(), first.bottom()))
            --iMark;
        if (sText.size() - iMark > 3)
            iMark = sText.size();
    }
    if (iMark == sText.size()) {
        pieces.push_back({sText, word.box, word.bSpaceAfter, false});
        return;
    }
    QRectF body = word.chars.front();
    for (qsizetype i = 1; i < iMark; ++i)
        body = body.united(word.chars[std::size_t(i)]);
    QRectF mark = word.chars[std::size_t(iMark)];
    for (qsizetype i = iMark + 1; i < sText.size(); ++i)
        mark = mark.united(word.chars[std::size_t(i)]);
    pieces.push_back({sText.left(iMark), body, false, false});
    pieces.push_back({sText.mid(iMark), mark, word.bSpaceAfter, true});
}

// One line of the text layer: its text without marks and bullets, its box and type size.
Line makeLine(const std::vector<Word>& words)
{
    std::vector<Piece> pieces;
    for (const Word& word : words)
        splitRaisedEnd(word, pieces);
    std::vector<qreal> heights;
    std::vector<qreal> bottoms;
    for (const Piece& piece : pieces) {
        if (!piece.bMark) {
            heights.push_back(piece.box.height());
            bottoms.push_back(piece.box.bottom());
        }
    }
    Line line;
    line.rHeight = median(heights);
    const qreal rBaseline = median(bottoms);
    // A mark of its own after a word, or opening the line (a footnote's number).
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        Piece& piece = pieces[i];
        if (!piece.bMark && isMarkText(piece.sText) && isRaised(piece.box, line.rHeight, rBaseline) &&
            pieces.size() > 1)
            piece.bMark = true;
    }

    bool bSpace = false;
    bool bFirst = true;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Piece& piece = pieces[i];
        if (piece.bMark) {
            if (bFirst && line.sText.isEmpty() && line.sLabel.isEmpty())
                line.sLabel = piece.sText;
            else
                line.asMarks << piece.sText;
            bSpace = bSpace || piece.bSpaceAfter;
            continue;
        }
        line.box = line.box.isNull() ? piece.box : line.box.united(piece.box);
        if (bFirst && (isBullet(piece.sText) || (i + 1 < pieces.size() && isItemNumber(piece.sText)))) {
            line.bItem = true;
            bFirst = false;
            if (isBullet(piece.sText)) // a sign, not a word to read
                continue;
            line.sText = piece.sText; // the item's number is read; its text goes on after it
            line.rFirstWord = piece.box.width();
            bSpace = piece.bSpaceAfter;
            if (i + 1 < pieces.size())
                line.rTextLeft = pieces[i + 1].box.left();
            continue;
        }
        if (line.sText.isEmpty()) {
            line.rTextLeft = piece.box.left();
            line.rFirstWord = piece.box.width();
            // A heading's title hangs after its section number: "2.7 Index vectors; ... of a data ⏎ set".
            static const QRegularExpression kSectionNumber(QStringLiteral(R"(^\d+(\.\d+)+\.?$)"));
            if (i + 1 < pieces.size() && kSectionNumber.match(piece.sText).hasMatch())
                line.rTextLeft = pieces[i + 1].box.left();
        } else if (bSpace) {
            line.sText += u' ';
        }
        line.sText += piece.sText;
        bSpace = piece.bSpaceAfter;
        bFirst = false;
    }
    line.sText = line.sText.trimmed();
    // A wide gap after a term ("-n nchars    read returns ..."): the description hangs there.
    if (!line.bItem) {
        const Piece* pBefore = nullptr;
        for (const Piece& piece : pieces) {
            if (piece.bMark)
                continue;
            if (pBefore && piece.box.left() - pBefore->box.right() > 1.0 * line.rHeight) {
                line.rTextLeft = piece.box.left();
                break;
            }
            pBefore = &piece;
        }
    }
    return line;
}

// A line's column ends where the longest of its neighbours that start beside it ends: on a page of
// two columns that is not the page's longest line.
void measureColumns(Page& lines)
{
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
}

// True when the line's first word would have fitted at the end of the line before it: that line
// was ended on purpose, not wrapped.
bool endedEarly(const Line& previous, const Line& line)
{
    const qreal rSpace = std::max<qreal>(1, previous.box.height()); // more than a blank, for kerning
    return previous.box.right() + rSpace + line.rFirstWord < previous.rColumnRight;
}

bool endsSentence(const QString& sText)
{
    if (sText.isEmpty())
        return false;
    const QChar last = sText.back();
    return last == u'.' || last == u'!' || last == u'?' || last == u':';
}

// A short line ending a sentence: the last of its paragraph, even where the next line's first
// word is too long to have fitted after it.
bool endsShort(const Line& line)
{
    return endsSentence(line.sText) &&
           line.box.right() < line.rColumnRight - 0.15 * (line.rColumnRight - line.box.left());
}

bool besides(const Line& previous, const Line& line)
{
    return std::abs(line.box.top() - previous.box.top()) < 0.3 * std::min(previous.rHeight, line.rHeight) &&
           line.box.left() > previous.box.right();
}

bool typeChanged(const Line& previous, const Line& line)
{
    return std::abs(previous.rHeight - line.rHeight) > 0.2 * std::max(previous.rHeight, line.rHeight);
}

// "1.2 Related software . . . . . 4": the entry without its leaders and page number.
bool stripLeaders(QString& sText)
{
    static const QRegularExpression kLeaders(
        QStringLiteral(R"(^(.*?)[\s.]*(?:(?:\.\s*){4,}|\x{2026}+\s*)\s*(?:\d+|[ivxlcdm]+|[IVXLCDM]+)$)"));
    if (!sText.contains(QStringLiteral(". .")) && !sText.contains(QStringLiteral("....")) &&
        !sText.contains(u'\u2026'))
        return false;
    const QRegularExpressionMatch match = kLeaders.match(sText);
    if (!match.hasMatch())
        return false;
    sText = match.captured(1).trimmed();
    return true;
}

// Footnotes at the foot of the page, in smaller type and opened by a mark that the page's text
// calls, go with the line that calls them and leave the page's flow.
void moveNotes(Page& lines)
{
    QHash<qint64, qreal> weights; // type size in half points -> characters
    for (const Line& line : lines)
        weights[qint64(std::lround(2 * line.rHeight))] += qreal(line.sText.size());
    qreal rBody = 0;
    qreal rMost = -1;
    for (auto it = weights.cbegin(); it != weights.cend(); ++it) {
        if (it.value() > rMost) {
            rMost = it.value();
            rBody = qreal(it.key()) / 2;
        }
    }
    std::vector<bool> drop(lines.size(), false);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& note = lines[i];
        if (note.sLabel.isEmpty() || note.rHeight >= 0.92 * rBody)
            continue;
        std::size_t iCaller = lines.size();
        for (std::size_t j = 0; j < lines.size() && iCaller == lines.size(); ++j) {
            if (j != i && !drop[j] && lines[j].asMarks.contains(note.sLabel) &&
                lines[j].box.top() < note.box.top())
                iCaller = j;
        }
        if (iCaller == lines.size())
            continue;
        QString sNote = note.sText;
        drop[i] = true;
        for (std::size_t k = i + 1; k < lines.size(); ++k) {
            const Line& more = lines[k];
            if (!more.sLabel.isEmpty() || more.rHeight >= 0.92 * rBody || more.box.top() < note.box.top())
                break;
            if (sNote.endsWith(u'-') && sNote.size() >= 2 && sNote.at(sNote.size() - 2).isLetter() &&
                !more.sText.isEmpty() && more.sText.front().isLower())
                sNote.chop(1);
            else
                sNote += u' ';
            sNote += more.sText;
            drop[k] = true;
        }
        lines[iCaller].asNotes << sNote;
    }
    Page kept;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!drop[i])
            kept.push_back(std::move(lines[i]));
    }
    lines = std::move(kept);
}

bool isPageNumber(const QString& sText);

// A line's text with its numbers blanked, so that "Page 3" and "Page 4" count as one running line;
// so do "iv" and "v".
QString runningKey(const QString& sText)
{
    static const QRegularExpression kDigits(QStringLiteral("\\d+"));
    if (isPageNumber(sText))
        return QStringLiteral("#");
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

bool endsWithHyphen(const QString& sText)
{
    return sText.size() >= 2 &&
           (sText.back() == u'-' || sText.back() == u'\u2010' || sText.back() == u'\u00AD') &&
           sText.at(sText.size() - 2).isLetter();
}

QStringView lastWord(const QString& sText)
{
    const qsizetype iSpace = sText.lastIndexOf(u' ');
    return QStringView(sText).sliced(iSpace + 1);
}

QStringView firstWord(const QString& sText)
{
    const qsizetype iSpace = sText.indexOf(u' ');
    return iSpace < 0 ? QStringView(sText) : QStringView(sText).first(iSpace);
}

// A word as looked up among the document's others: without the punctuation around it, lowercase.
QString wordForm(QStringView word)
{
    qsizetype iStart = 0;
    qsizetype iEnd = word.size();
    while (iStart < iEnd && !word.at(iStart).isLetterOrNumber())
        ++iStart;
    while (iEnd > iStart && !word.at(iEnd - 1).isLetterOrNumber())
        --iEnd;
    return word.sliced(iStart, iEnd - iStart).toString().toLower();
}

// Where a word was hyphenated at a line end: how the document itself writes it elsewhere.
class HyphenEvidence
{
public:
    void want(const QString& sHead, const QString& sTail)
    {
        m_wanted.insert(sHead + sTail);
        m_wanted.insert(sHead + u'-' + sTail);
        m_iShortest = std::min(m_iShortest, sHead.size() + sTail.size());
    }
    void scan(const QString& sLine)
    {
        qsizetype iStart = 0;
        while (iStart < sLine.size()) {
            qsizetype iEnd = sLine.indexOf(u' ', iStart);
            if (iEnd < 0)
                iEnd = sLine.size();
            if (iEnd - iStart >= m_iShortest) {
                const QString sForm = wordForm(QStringView(sLine).sliced(iStart, iEnd - iStart));
                if (m_wanted.contains(sForm))
                    m_found.insert(sForm);
            }
            iStart = iEnd + 1;
        }
    }
    bool found(const QString& sForm) const { return m_found.contains(sForm); }
    bool isEmpty() const { return m_wanted.isEmpty(); }

private:
    QSet<QString> m_wanted;
    QSet<QString> m_found;
    qsizetype m_iShortest = std::numeric_limits<qsizetype>::max();
};

} // namespace

PdfLayout::Page PdfLayout::readPage(const WordLines& words)
{
    Page lines;
    bool bItemPending = false;
    std::vector<std::pair<QRectF, QString>> loose; // marks the text layer set on lines of their own
    for (const std::vector<Word>& lineWords : words) {
        if (lineWords.size() == 1 && isMarkText(lineWords.front().sText)) {
            loose.emplace_back(lineWords.front().box, lineWords.front().sText);
            continue;
        }
        Line line = makeLine(lineWords);
        if (line.sText.isEmpty()) {
            if (line.bItem) // a bullet the text layer set apart: it starts the next line's item
                bItemPending = true;
            continue;
        }
        if (std::exchange(bItemPending, false) && !line.bItem) {
            line.bItem = true;
            line.rTextLeft = line.box.left();
        }
        lines.push_back(std::move(line));
    }
    // A loose mark belongs to the line of larger type beside it; anything else is a line of text.
    for (const auto& [box, sMark] : loose) {
        Line* pOwner = nullptr;
        for (Line& line : lines) {
            if (box.center().y() > line.box.top() && box.center().y() < line.box.bottom() &&
                box.height() < 0.85 * line.rHeight &&
                line.box.bottom() > box.bottom() + 0.15 * line.rHeight) {
                pOwner = &line;
                break;
            }
        }
        if (!pOwner) {
            Line line;
            line.sText = sMark;
            line.box = box;
            line.rHeight = box.height();
            line.rTextLeft = box.left();
            line.rFirstWord = box.width();
            const auto it = std::find_if(lines.begin(), lines.end(),
                                         [&](const Line& other) { return other.box.top() > box.top(); });
            lines.insert(it, std::move(line));
        } else if (box.right() <= pOwner->box.left() + 0.5 * pOwner->rHeight && pOwner->sLabel.isEmpty()) {
            pOwner->sLabel = sMark;
        } else {
            pOwner->asMarks << sMark;
        }
    }
    // Parts of one row that the text layer set apart are one line: a term and its description, a
    // contents entry and its leaders.
    Page rows;
    for (Line& line : lines) {
        if (rows.empty() || !besides(rows.back(), line)) {
            rows.push_back(std::move(line));
            continue;
        }
        Line& row = rows.back();
        row.sText += u' ' + line.sText;
        row.rTextLeft = line.box.left(); // where a hanging description goes on
        row.box = row.box.united(line.box);
        row.asMarks += line.asMarks;
    }
    lines = std::move(rows);
    // A section's number that the text layer read apart from its title (a contents page's column of
    // numbers) goes before the title beside it.
    static const QRegularExpression kSectionNumber(QStringLiteral(R"(^([\dA-Z]|\d+)(\.\d+)*\.?$)"));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!kSectionNumber.match(lines[i].sText).hasMatch())
            continue;
        for (std::size_t j = 0; j < lines.size(); ++j) {
            Line& title = lines[j];
            if (j == i || !besides(lines[i], title) ||
                title.box.left() - lines[i].box.right() > 4 * title.rHeight)
                continue;
            title.sText = lines[i].sText + u' ' + title.sText;
            title.rTextLeft = title.box.left();
            title.box = title.box.united(lines[i].box);
            lines[i].sText.clear(); // gone with the empty lines below
            break;
        }
    }
    for (Line& line : lines)
        line.bTocEntry = stripLeaders(line.sText);
    // A contents entry set without leaders, between others: its page number goes too.
    static const QRegularExpression kNumbered(QStringLiteral(R"(^(.*[^\d\s.!?:;,])\s+\d+$)"));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        Line& line = lines[i];
        if (line.bTocEntry ||
            !((i > 0 && lines[i - 1].bTocEntry) || (i + 1 < lines.size() && lines[i + 1].bTocEntry)))
            continue;
        const QRegularExpressionMatch match = kNumbered.match(line.sText);
        if (match.hasMatch()) {
            line.sText = match.captured(1);
            line.bTocEntry = true;
        }
    }
    std::erase_if(lines, [](const Line& line) { return line.sText.isEmpty(); });
    // A page of contents reads from the top down, whatever blocks the text layer made of it.
    const auto iEntries =
        std::count_if(lines.begin(), lines.end(), [](const Line& line) { return line.bTocEntry; });
    if (iEntries > 0 && std::size_t(iEntries) * 5 >= lines.size() * 4)
        std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
            return a.box.top() < b.box.top() - 0.3 * a.rHeight;
        });
    moveNotes(lines);

    // The line spacing: the smallest step down between lines that recurs. A page of few lines may
    // have none.
    std::vector<qreal> steps;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const qreal rStep = lines[i].box.top() - lines[i - 1].box.top();
        if (rStep > 0.5 * lines[i].box.height())
            steps.push_back(rStep);
    }
    std::sort(steps.begin(), steps.end());
    const qreal rPitch = steps.size() >= 2 && steps[1] < 1.1 * steps[0] ? steps[0] : 0;

    measureColumns(lines);
    // A paragraph starts after a gap wider than the line spacing, where the text steps back up the
    // page (a new column), where the line before ended early, where the type size changes, at an
    // indent or a step back out of one, and at a list item or a contents entry.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        Line& line = lines[i];
        if (i == 0) {
            line.bParagraphStart = true;
            continue;
        }
        const Line& previous = lines[i - 1];
        const qreal rHeight = std::max<qreal>(1, std::min(previous.rHeight, line.rHeight));
        const qreal rStep = line.box.top() - previous.box.top();
        const bool bWideGap =
            rPitch > 0 ? rStep > 1.3 * rPitch : line.box.top() - previous.box.bottom() > 0.7 * rHeight;
        const bool bHangs = std::abs(line.box.left() - previous.rTextLeft) < 0.5 * rHeight;
        const bool bIndent = line.box.left() > previous.box.left() + 0.8 * rHeight && !bHangs;
        // The first line of a paragraph may be indented: the second steps back out.
        const bool bFirstLineIndent = previous.bParagraphStart && !previous.bItem &&
                                      previous.box.left() - line.box.left() < 2.5 * rHeight;
        const bool bOutdent =
            line.box.left() < previous.box.left() - 0.8 * rHeight && !bFirstLineIndent && !previous.bItem;
        // The second line of a long contents entry, under its title after the section number.
        static const QRegularExpression kSection(QStringLiteral(R"(^[\dA-Z]+(\.\d+)*\.?\s)"));
        const bool bEntryGoesOn = line.bTocEntry && !previous.bTocEntry &&
                                  line.box.left() > previous.box.left() + 0.5 * rHeight &&
                                  kSection.match(previous.sText).hasMatch() && !bWideGap;
        // A word broken over the line end goes on in the next line, whatever the spacing: some
        // manuals set their paragraphs barely further apart than their lines.
        const bool bWordGoesOn = endsWithHyphen(previous.sText) && !endedEarly(previous, line) &&
                                 line.sText.front().isLower() && rStep > 0 && rStep < 2 * rHeight;
        line.bParagraphStart =
            !bEntryGoesOn && !bWordGoesOn && (bWideGap || rStep < -rHeight || endedEarly(previous, line) ||
                              endsShort(previous) || typeChanged(previous, line) || bIndent || bOutdent ||
                              line.bItem || line.bTocEntry || previous.bTocEntry);
    }
    return lines;
}

// Drops running headers and footers: a line at a page's top or bottom, set apart from the body by a
// gap, whose text (numbers blanked) stands at the same height on at least three pages, or on two
// where it is or holds the page's number. A line found once is never dropped, nor one in larger type
// than the body (a title).
void PdfLayout::dropRunningLines(std::vector<Page>& pages)
{
    struct Candidate
    {
        std::size_t iPage;
        std::size_t iLine;
        QString sKey;
        QString sPrefix; // the key's first words, where it has more
        bool bTop;
        qreal rY;
        int iRow;      // lines side by side (a header's left, middle and right parts) share a row
        int iOuterRow; // the row nearer the edge, which must be furniture too; -1 at the edge
    };
    std::vector<qreal> heights;
    for (const Page& page : pages) {
        for (const Line& line : page)
            heights.push_back(line.rHeight);
    }
    const qreal rBody = median(heights);

    // Up to two rows at each edge, each apart from the next one inwards by a gap.
    std::vector<Candidate> candidates;
    int iRows = 0;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        const Page& page = pages[p];
        std::vector<std::size_t> order(page.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return page[a].box.top() < page[b].box.top(); });
        std::vector<std::vector<std::size_t>> rows;
        qreal rRowBottom = 0;
        for (const std::size_t i : order) {
            const Line& line = page[i];
            if (rows.empty() || line.box.top() > rRowBottom - 0.5 * line.rHeight) {
                rows.emplace_back();
                rRowBottom = line.box.bottom();
            }
            rows.back().push_back(i);
            rRowBottom = std::max(rRowBottom, line.box.bottom());
        }
        const auto top = [&](std::size_t r) {
            qreal rTop = page[rows[r].front()].box.top();
            for (const std::size_t i : rows[r])
                rTop = std::min(rTop, page[i].box.top());
            return rTop;
        };
        const auto bottom = [&](std::size_t r) {
            qreal rBottom = page[rows[r].front()].box.bottom();
            for (const std::size_t i : rows[r])
                rBottom = std::max(rBottom, page[i].box.bottom());
            return rBottom;
        };
        const auto add = [&](std::size_t r, int iOuter, bool bTop) {
            for (const std::size_t i : rows[r]) {
                const QString sKey = runningKey(page[i].sText);
                const QStringList asWords = sKey.split(u' ');
                const QString sPrefix = asWords.size() > kHeaderPrefixWords
                                            ? QStringList(asWords.mid(0, kHeaderPrefixWords)).join(u' ')
                                            : QString();
                candidates.push_back({p, i, sKey, sPrefix, bTop, page[i].box.top(), iRows, iOuter});
            }
            return iRows++;
        };
        const std::size_t n = rows.size();
        int iOuter = -1;
        for (std::size_t r = 0; r < std::min<std::size_t>(2, n); ++r) {
            if (r + 1 < n && top(r + 1) - bottom(r) <= 0.4 * rBody)
                break;
            iOuter = add(r, iOuter, true);
        }
        iOuter = -1;
        for (std::size_t k = 0; k < std::min<std::size_t>(2, n) && n - 1 - k >= 2; ++k) {
            const std::size_t r = n - 1 - k;
            if (top(r) - bottom(r - 1) <= 0.4 * rBody)
                break;
            iOuter = add(r, iOuter, false);
        }
    }
    QHash<QString, std::vector<qreal>> places; // key -> the heights on the page where it stands
    QHash<QString, std::vector<qreal>> prefixPlaces;
    for (const Candidate& candidate : candidates) {
        places[candidate.sKey].push_back(candidate.rY);
        if (!candidate.sPrefix.isEmpty() && candidate.iOuterRow < 0 && candidate.bTop)
            prefixPlaces[candidate.sPrefix].push_back(candidate.rY);
    }
    for (auto it = places.begin(); it != places.end(); ++it)
        std::sort(it->begin(), it->end());
    for (auto it = prefixPlaces.begin(); it != prefixPlaces.end(); ++it)
        std::sort(it->begin(), it->end());
    const std::size_t iRepeated = pages.size() >= 6 ? 3 : 2;

    // Page numbers printed in headers and footers run with the pages, from some offset (front
    // matter, a cover): the offset most edge lines agree on.
    static const QRegularExpression kNumber(QStringLiteral("\\d{1,5}"));
    QHash<qint64, int> offsets;
    for (const Candidate& candidate : candidates) {
        const QString& sText = pages[candidate.iPage][candidate.iLine].sText;
        for (auto match = kNumber.globalMatch(sText); match.hasNext();)
            ++offsets[match.next().captured().toLongLong() - qint64(candidate.iPage)];
    }
    qint64 iOffset = 0;
    int iAgreeing = 0;
    for (auto it = offsets.cbegin(); it != offsets.cend(); ++it) {
        if (it.value() > iAgreeing) {
            iOffset = it.key();
            iAgreeing = it.value();
        }
    }
    const bool bNumbered = iAgreeing >= std::max(3, int(pages.size() / 4));
    const auto carriesPageNumber = [&](const Candidate& candidate) {
        if (!bNumbered)
            return false;
        const QString& sText = pages[candidate.iPage][candidate.iLine].sText;
        for (auto match = kNumber.globalMatch(sText); match.hasNext();) {
            if (match.next().captured().toLongLong() - qint64(candidate.iPage) == iOffset)
                return true;
        }
        return false;
    };

    // A header's title whose page number stands apart on its row runs with the pages as well.
    QSet<int> numberedRows;
    for (const Candidate& candidate : candidates) {
        if (carriesPageNumber(candidate))
            numberedRows.insert(candidate.iRow);
    }

    QSet<int> running;   // rows found to be furniture
    QSet<int> namedRows; // of them, headers found only by their page number
    std::vector<std::vector<std::size_t>> drop(pages.size());
    for (const Candidate& candidate : candidates) {
        const Line& line = pages[candidate.iPage][candidate.iLine];
        if (line.rHeight > 1.3 * rBody ||
            (candidate.iOuterRow >= 0 && !running.contains(candidate.iOuterRow)))
            continue;
        const qreal rTolerance = std::max<qreal>(3, 0.5 * line.rHeight);
        const auto samePlace = [&](const std::vector<qreal>& ys) {
            const auto from = std::lower_bound(ys.begin(), ys.end(), candidate.rY - rTolerance);
            const auto to = std::upper_bound(ys.begin(), ys.end(), candidate.rY + rTolerance);
            return std::size_t(to - from);
        };
        const std::size_t iSame = samePlace(places[candidate.sKey]);
        // The top line of a page that begins as the top line of other pages does.
        const bool bChapterHeader = candidate.bTop && candidate.iOuterRow < 0 && !candidate.sPrefix.isEmpty() &&
                                    samePlace(prefixPlaces[candidate.sPrefix]) >= iRepeated;
        // A reference manual's header names the entry the page is about, beside the page's
        // number: its words change from page to page, but its place at the page's edge and the
        // number running with the pages repeat.
        const bool bNamedPage = candidate.iOuterRow < 0 && numberedRows.contains(candidate.iRow) &&
                                line.sText.count(u' ') < kMostHeaderWords;
        // Inside a header that changes with the page, a line that recurs in the same place is the
        // body's (a reference entry's "Arguments" right under it) unless it stands on most pages.
        const bool bUnderNamedPage = candidate.iOuterRow >= 0 && namedRows.contains(candidate.iOuterRow);
        const std::size_t iInnerRepeated = bUnderNamedPage ? std::max(iRepeated, pages.size() / 3) : iRepeated;
        if (iSame >= iInnerRepeated || bNamedPage || bChapterHeader ||
            (iSame >= 2 && (isPageNumber(line.sText) || numberedRows.contains(candidate.iRow)))) {
            running.insert(candidate.iRow);
            if (bNamedPage && iSame < iRepeated)
                namedRows.insert(candidate.iRow);
            drop[candidate.iPage].push_back(candidate.iLine);
        }
    }
    for (std::size_t p = 0; p < pages.size(); ++p) {
        std::vector<std::size_t>& indices = drop[p];
        std::sort(indices.rbegin(), indices.rend());
        indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
        Page& page = pages[p];
        // A page's only text that is not furniture is its body, however alike its pages are.
        if (indices.size() == page.size()) {
            std::erase_if(indices, [&](std::size_t i) {
                return std::any_of(candidates.begin(), candidates.end(), [&](const Candidate& candidate) {
                    return candidate.iPage == p && candidate.iLine == i && candidate.iOuterRow >= 0;
                });
            });
        }
        for (const std::size_t i : indices)
            page.erase(page.begin() + std::ptrdiff_t(i));
        if (!indices.empty()) // the furniture may have been wider than the body
            measureColumns(page);
        if (!page.empty())
            page.front().bParagraphStart = true;
    }
}

QString PdfLayout::text(std::vector<Page> pages, std::vector<qsizetype>* pPageStarts)
{
    if (pPageStarts)
        pPageStarts->assign(pages.size(), 0);
    dropRunningLines(pages);

    // Words hyphenated at a line end: how the document writes them elsewhere decides.
    HyphenEvidence evidence;
    const Line* pBefore = nullptr;
    for (const Page& page : pages) {
        for (const Line& line : page) {
            if (pBefore && endsWithHyphen(pBefore->sText)) {
                const QString sHead = wordForm(lastWord(pBefore->sText));
                const QString sTail = wordForm(firstWord(line.sText));
                if (!sHead.isEmpty() && !sTail.isEmpty())
                    evidence.want(sHead, sTail);
            }
            pBefore = &line;
        }
    }
    if (!evidence.isEmpty()) {
        for (const Page& page : pages) {
            for (const Line& line : page)
                evidence.scan(line.sText);
        }
    }

    // Lines of a paragraph run together, across a page break too unless the page's last line ended
    // early or short, or the new page opens with a heading.
    ImportText text;
    QString sParagraph;
    QStringList asNotes;
    const auto endParagraph = [&] {
        text.addText(sParagraph);
        text.endLine();
        sParagraph.clear();
        for (const QString& sNote : std::as_const(asNotes)) {
            text.addText(sNote);
            text.endLine();
        }
        asNotes.clear();
    };
    // A page's last line is measured against the text's usual right edge too: a sparse page tells
    // little of its column.
    std::vector<qreal> rights;
    for (const Page& page : pages) {
        if (!page.empty())
            rights.push_back(std::max_element(page.begin(), page.end(), [](const Line& a, const Line& b) {
                                 return a.box.right() < b.box.right();
                             })->box.right());
    }
    const qreal rUsualRight = median(rights);
    const Line* pLast = nullptr;
    for (std::size_t iPage = 0; iPage < pages.size(); ++iPage) {
        const Page& page = pages[iPage];
        // No text of the page comes before this: its first line starts here or, within a paragraph
        // that runs on from the page before, a little after.
        if (pPageStarts)
            (*pPageStarts)[iPage] = text.mark().iSize;
        for (std::size_t i = 0; i < page.size(); ++i) {
            const Line& line = page[i];
            bool bStart = line.bParagraphStart;
            if (i == 0 && pLast) {
                Line last = *pLast;
                last.rColumnRight = std::max(last.rColumnRight, rUsualRight);
                const bool bHeading = page.size() >= 2 && page[1].bParagraphStart &&
                                      !line.sText.front().isLower() && !endsWithHyphen(pLast->sText) &&
                                      !pLast->sText.endsWith(u',');
                bStart = endedEarly(last, line) || endsShort(last) || typeChanged(last, line) || line.bItem ||
                         line.bTocEntry || pLast->bTocEntry || bHeading;
            }
            pLast = &line;
            if (bStart) {
                endParagraph();
            } else if (endsWithHyphen(sParagraph)) {
                const QString sHead = wordForm(lastWord(sParagraph));
                const QString sTail = wordForm(firstWord(line.sText));
                const bool bJoin = evidence.found(sHead + sTail) ||
                                   (!evidence.found(sHead + u'-' + sTail) && line.sText.front().isLower());
                if (bJoin)
                    sParagraph.chop(1);
                else if (sParagraph.back() != u'-')
                    sParagraph.back() = u'-'; // a soft hyphen that stays is a plain one
            } else if (!sParagraph.isEmpty()) {
                sParagraph += u' ';
            }
            sParagraph += line.sText;
            asNotes += line.asNotes;
        }
    }
    endParagraph();
    return text.take();
}
