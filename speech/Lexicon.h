#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// One pronunciation: what is written, and what the voice says in its place.
struct LexiconEntry
{
    QString sWritten;
    QString sSpoken;
    bool bAnywhere = false;  // else only as a whole word
    bool bMatchCase = false; // else letter case does not count
    bool bRegex = false;     // sWritten is a regular expression; \1 .. \99 in sSpoken are its captures
    QString sLanguage;       // lower-case language tag ("de", "en-gb"); empty for every voice

    // Why the entry cannot be used (an empty written text, an invalid expression with the
    // expression engine's own message); empty when it can.
    QString problem() const;
    // Whether it applies to a voice that speaks these languages (lower-case tags, e.g. "en-us").
    bool appliesTo(const QList<QByteArray>& languages) const;

    bool operator==(const LexiconEntry& other) const = default;
};

// A pronunciation lexicon as its file holds it: plain UTF-8 text, one entry a line as
// "written<TAB>spoken<TAB>flags", with "#" comment lines. Lines that are no entry (comments,
// blank lines, lines that cannot be read) are kept byte for byte and written back in their
// places, so that saving never loses what a person wrote into the file.
class Lexicon
{
public:
    // A line that could not be read: its 1-based number in the file and why.
    struct Problem
    {
        int iLine = 0;
        QString sReason;
    };

    // $XDG_DATA_HOME/Parlavox/lexicon.tsv
    static QString defaultPath();

    // Reads the text of a lexicon file. Lines that cannot be read are kept and listed in problems().
    static Lexicon fromUtf8(const QByteArray& text);
    // The file's text: every kept line as it was read, every entry in its place.
    QByteArray toUtf8() const;
    // An entry as its file line (no line end).
    static QByteArray entryLine(const LexiconEntry& entry);

    // Reads sPath; a missing file is an empty lexicon. False (sError says why) when the file
    // exists but cannot be read; the lexicon is then empty and remembers that, see save().
    bool load(const QString& sPath, QString& sError);
    // Writes the file at once or not at all (a temporary file renamed over it), creating its
    // folder. Refused when the file could not be read at load: its content was never seen here.
    bool save(const QString& sPath, QString& sError) const;

    QList<Problem> problems() const;
    // What to tell the user of this lexicon's unreadable lines (sPath names its file); empty
    // when there are none.
    QString problemReport(const QString& sPath) const;

    qsizetype count() const { return m_entryLines.size(); }
    const LexiconEntry& entry(qsizetype i) const { return m_lines.at(m_entryLines.at(i)).entry; }
    QList<LexiconEntry> entries() const;
    void setEntry(qsizetype i, const LexiconEntry& entry);
    void append(const LexiconEntry& entry);
    // Removes the entries at these indices (any order); the other lines stay.
    void remove(QList<qsizetype> indices);

private:
    struct Line
    {
        QByteArray raw;    // the line as read, without its line end; empty for a new or changed entry
        bool bEntry = false;
        LexiconEntry entry;
        QString sProblem;  // why a line that looks like an entry could not be read
        int iNumber = 0;   // in the file as read; 0 for a line added since
    };

    void reindex();
    static bool parseLine(const QByteArray& raw, LexiconEntry& entry, QString& sProblem);

    QList<Line> m_lines;
    QList<qsizetype> m_entryLines; // indices into m_lines of the entries, in order
    bool m_bUnreadable = false;
};
