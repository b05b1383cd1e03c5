#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <utility>

// Where a heading (a chapter's or a part's title) starts in a document's text, kept beside the text:
// iPosition is the UTF-16 index of its first character; iLevel 1 for the top level.
struct TextHeading
{
    qsizetype iPosition = 0;
    QString sTitle;
    int iLevel = 1;

    bool operator==(const TextHeading&) const = default;
};
using TextHeadings = QList<TextHeading>;

// What a reader gives back: the document's text, or why there is none.
struct ImportResult
{
    QString sText;
    QString sReason;         // empty on success
    bool bCancelled = false; // stopped on request: neither text nor a reason
    TextHeadings headings;   // in the order of their positions

    bool ok() const { return sReason.isEmpty() && !bCancelled; }
    static ImportResult text(QString sText, TextHeadings headings = {})
    {
        return {std::move(sText), QString(), false, std::move(headings)};
    }
    static ImportResult failure(QString sReason) { return {QString(), std::move(sReason), false, {}}; }
    static ImportResult cancelled() { return {QString(), QString(), true, {}}; }
};

// How a long read is watched from elsewhere: a flag that asks it to stop, and a report of how far
// it is (done of total, in bytes or pages). Both are used on the reading thread.
struct ImportControl
{
    const std::atomic_bool* pCancel = nullptr;
    std::function<void(qint64 iDone, qint64 iTotal)> progress;

    bool cancelled() const { return pCancel && pCancel->load(std::memory_order_relaxed); }
    void report(qint64 iDone, qint64 iTotal) const
    {
        if (progress)
            progress(iDone, iTotal);
    }
};

// A whole file's bytes, with the system's reason when it cannot be read.
struct FileBytes
{
    QByteArray data;
    QString sError; // empty when read
};
FileBytes readFileBytes(const QString& sFileName);

// A note's mark as references show it: "3", "[3]", "(iv)", "*", "1,2", "[1], [2]".
bool isNoteMark(QStringView text);
// Marks in brackets ("[3]"): they could not be a number's exponent.
bool isBracketed(QStringView text);
// "*", "†", "‡"
bool isNoteSymbol(QStringView text);
// A mark no raised word or number could be taken for: in brackets, or a symbol.
bool isPlainNoteMark(QStringView text);

// Builds plain text out of a document's runs of words: white space collapses to one blank, each
// paragraph becomes one line, and a section (a heading, a chapter) is set apart by an empty line.
class ImportText
{
public:
    // What goes between the text so far and the next word.
    enum class Break { None, Blank, Line, Section };
    // A point to go back to when a part turns out unreadable halfway.
    struct Mark
    {
        qsizetype iSize = 0;
        Break ePending = Break::None;
    };

    // Words as they flow; line breaks and runs of white space inside them count as one blank.
    void addText(QStringView text);
    // Text whose line breaks are the author's own (preformatted text).
    void addPreformatted(QStringView text);
    // The next word follows the last one with no blank between, unless a line ends first.
    void glue()
    {
        if (m_ePending == Break::Blank)
            m_ePending = Break::None;
    }
    // Ends the current line, if it holds anything. A line that is a list bullet alone is no line of
    // its own: the item's words follow it.
    void endLine();
    // Ends the current line and leaves an empty one before whatever text comes next.
    void endSection();

    Mark mark() const { return {m_sText.size(), m_ePending}; }
    // Drops the text added since the mark, and the headings it held.
    void rollBack(const Mark& mark);
    // The words added since the mark are a heading of iLevel; nothing when there are none.
    void addHeading(const Mark& mark, int iLevel);
    // A heading titled sTitle starts with the next word added.
    void headingHere(const QString& sTitle, int iLevel);
    // What was added since the mark, break characters included.
    QStringView since(const Mark& mark) const { return QStringView(m_sText).sliced(mark.iSize); }
    // Whether the next word goes on the line that holds the last one.
    bool lineOpen() const
    {
        return !m_sText.isEmpty() && (m_ePending == Break::None || m_ePending == Break::Blank);
    }

    bool isEmpty() const { return m_sText.isEmpty(); }
    QString take();
    // The headings added so far, in order; taken with the text.
    TextHeadings takeHeadings()
    {
        m_floating.clear();
        return std::exchange(m_headings, {});
    }
    // The text and its headings.
    ImportResult result();

private:
    void addWord(QStringView word);
    void placeHeading(TextHeading heading, bool bFloating = false);

    QString m_sText;
    TextHeadings m_headings;
    // Whether each heading came from headingHere: text taken back under it sends it on to the next word.
    QList<bool> m_floating;
    // Headings waiting for their first word: their position is where it lands.
    TextHeadings m_waiting;
    Break m_ePending = Break::None;
};
