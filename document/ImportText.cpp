/*
 * Gathers words into one string and holds the break between two words back until the second one
 * arrives, so that the text neither starts nor ends with white space. Titles go into a list beside
 * the text, at once when their words are already there, or else with the next word added. A caller
 * takes a mark before a part and can go back to it, which undoes the part's text, pending break
 * and headings together.
 */
#include "ImportText.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>

// A note's mark as a reference shows it: "3", "[3]", "(iv)", "*", "1,2", "[1], [2]".
bool isNoteMark(QStringView text)
{
    // Each turn of the group takes one mark and then needs a separator or the end: "[1], [2]" is
    // two turns, while "1984" fails because a number has three digits at most. A single small
    // letter passes too, so a match alone does not prove a note.
    static const QRegularExpression kMark(QStringLiteral(
        R"(^(?:[\[(]?(?:\d{1,3}|[a-z]|[ivx]{1,5}|[*†‡§‖¶#]{1,3})[\])]?(?:[,;–-]\s*|\s+|$))+$)"));
    return !text.isEmpty() && text.size() <= 24 && kMark.match(text).hasMatch();
}

bool isBracketed(QStringView text)
{
    return text.size() > 2 &&
           ((text.front() == u'[' && text.back() == u']') || (text.front() == u'(' && text.back() == u')'));
}

bool isNoteSymbol(QStringView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar ch) {
        return ch == u'*' || ch == u'\u2020' || ch == u'\u2021';
    });
}

bool isPlainNoteMark(QStringView text)
{
    return isNoteMark(text) && (isBracketed(text) || isNoteSymbol(text));
}

void ImportText::addText(QStringView text)
{
    // Start of the word being read, or -1 between words. The loop goes one step past the end so
    // that a last word with no white space after it is added too.
    qsizetype iStart = -1;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool bSpace = i == text.size() || text.at(i).isSpace();
        if (!bSpace) {
            if (iStart < 0)
                iStart = i;
            continue;
        }
        if (iStart >= 0) {
            addWord(text.sliced(iStart, i - iStart));
            iStart = -1;
        }
        // A blank never replaces a pending line or section break.
        if (i < text.size() && m_ePending == Break::None && !m_sText.isEmpty())
            m_ePending = Break::Blank;
    }
}

void ImportText::addPreformatted(QStringView text)
{
    qsizetype iStart = 0;
    // Each piece goes through addText, so indentation collapses, and an empty line inside the text
    // leaves just one line break.
    while (iStart <= text.size()) {
        qsizetype iEnd = text.indexOf(u'\n', iStart);
        if (iEnd < 0)
            iEnd = text.size();
        addText(text.sliced(iStart, iEnd - iStart));
        if (iEnd < text.size())
            endLine();
        iStart = iEnd + 1;
    }
}

namespace {

// Marks that start a list item where lists are written as text.
bool isBullet(QChar ch)
{
    switch (ch.unicode()) {
    case 0x2022: // •
    case 0x2013: // –
    case 0x25E6: // ◦
    case 0x2023: // ‣
    case 0x25AA: // ▪
    case 0x25CF: // ●
    case 0x25CB: // ○
    case 0x25A0: // ■
        return true;
    default:
        return false;
    }
}

} // namespace

void ImportText::endLine()
{
    if (m_sText.isEmpty() || m_ePending == Break::Section)
        return;
    // With "•" alone on the line the break becomes a blank, which gives "• item" on one line.
    if (m_ePending != Break::Line && isBullet(m_sText.back()) &&
        (m_sText.size() == 1 || m_sText.at(m_sText.size() - 2) == u'\n')) {
        m_ePending = Break::Blank;
        return;
    }
    m_ePending = Break::Line;
}

void ImportText::endSection()
{
    if (!m_sText.isEmpty())
        m_ePending = Break::Section;
}

void ImportText::rollBack(const Mark& mark)
{
    m_sText.truncate(mark.iSize);
    m_ePending = mark.ePending;
    TextHeadings waiting;
    // A heading made of the removed words goes with them. One from headingHere returns to the
    // front of the waiting list, which keeps the order in which the titles were given.
    while (!m_headings.isEmpty() && m_headings.back().iPosition >= mark.iSize) {
        if (m_floating.back())
            waiting.prepend(m_headings.back());
        m_headings.removeLast();
        m_floating.removeLast();
    }
    m_waiting = waiting + m_waiting;
}

void ImportText::addHeading(const Mark& mark, int iLevel)
{
    const QStringView added = since(mark);
    // The added text can begin with the break written before its first word. With the mark at 10
    // and "\n\nIntro" added, the heading starts at 12.
    qsizetype iStart = 0;
    while (iStart < added.size() && added.at(iStart).isSpace())
        ++iStart;
    const QString sTitle = added.sliced(iStart).toString().simplified();
    if (sTitle.isEmpty())
        return;
    placeHeading({mark.iSize + iStart, sTitle, iLevel});
}

void ImportText::headingHere(const QString& sTitle, int iLevel)
{
    const QString sSimple = sTitle.simplified();
    if (!sSimple.isEmpty())
        m_waiting.append({-1, sSimple, iLevel});
}

void ImportText::placeHeading(TextHeading heading, bool bFloating)
{
    // One place has one heading: the outer one (a part's title before its first chapter's) stays.
    if (!m_headings.isEmpty() && m_headings.back().iPosition >= heading.iPosition) {
        // When several titles wait for the same word, the first one given gets the place.
        if (m_headings.back().iPosition == heading.iPosition)
            return;
        m_headings.removeLast();
        m_floating.removeLast();
    }
    m_headings.append(std::move(heading));
    m_floating.append(bFloating);
}

QString ImportText::take()
{
    // A break or a title still waiting for a word is dropped here.
    m_ePending = Break::None;
    m_waiting.clear();
    return std::exchange(m_sText, QString());
}

ImportResult ImportText::result()
{
    TextHeadings headings = takeHeadings();
    return ImportResult::text(take(), std::move(headings));
}

void ImportText::addWord(QStringView word)
{
    switch (m_ePending) {
    case Break::None:
        break;
    case Break::Blank:
        m_sText += u' ';
        break;
    case Break::Line:
        m_sText += u'\n';
        break;
    case Break::Section:
        m_sText += QStringLiteral("\n\n");
        break;
    }
    m_ePending = Break::None;
    // The break is already written at this point, so the position is that of the word's own first
    // character.
    if (!m_waiting.isEmpty()) {
        for (TextHeading& heading : m_waiting) {
            heading.iPosition = m_sText.size();
            placeHeading(std::move(heading), true);
        }
        m_waiting.clear();
    }
    m_sText += word;
}

FileBytes readFileBytes(const QString& sFileName)
{
    QFile file(sFileName);
    if (!file.open(QIODevice::ReadOnly))
        return {QByteArray(), file.errorString()};
    QByteArray data = file.readAll();
    // readAll() returns what it got even when reading fails, so the error is asked for afterwards.
    // An empty file is a success with no data.
    if (file.error() != QFileDevice::NoError)
        return {QByteArray(), file.errorString()};
    return {std::move(data), QString()};
}
