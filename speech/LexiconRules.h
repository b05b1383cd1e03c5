#pragma once

#include "Lexicon.h"
#include "SpokenText.h"

#include <QRegularExpression>

#include <vector>

// A lexicon made ready for one voice: the entries that apply to its languages, the whole-word
// ones in a hash of their first word's case-folded form (a text's words are looked up there, not
// tried against every entry), the others tried one by one. Immutable once built, so the speech
// threads share it.
//
// Matching: the text is read from the start; where entries overlap, the one that starts first
// wins, and of those starting at the same place the one higher in the list. A replacement is not
// read again. "Whole word" means the match does not run on into a letter or digit at either end
// (a match that begins or ends with another character, such as ".NET" or "C++", may touch one
// there). A regular expression sees the whole text, with ^ and $ at every line's start and end.
class LexiconRules
{
public:
    LexiconRules(const QList<LexiconEntry>& entries, const QList<QByteArray>& languages);

    bool isEmpty() const { return m_rules.empty(); }
    qsizetype size() const { return qsizetype(m_rules.size()); }

    SpokenText apply(const QString& sText) const;

    // Whether c (at i, as part of a word) is a letter, digit or combining mark; surrogate pairs
    // count by the character they make.
    static bool isWordChar(QStringView sText, qsizetype i);

private:
    struct Rule
    {
        LexiconEntry entry;
        QRegularExpression expression; // for regular expressions
        bool bWordStart = false;       // starts with a letter or digit: checked at word starts only
        bool bWordEnd = false;         // ends with one
    };
    struct Slot
    {
        quint64 hash = 0;
        qint32 iFirst = -1; // into m_hashedRules; -1: empty slot
        qint32 iCount = 0;
    };
    struct Match
    {
        qsizetype lStart = -1; // -1: none
        qsizetype lEnd = -1;
        qsizetype iRule = -1;
        QRegularExpressionMatch expressionMatch;
    };

    void buildHash(const std::vector<quint64>& hashes);
    const Slot* findSlot(quint64 hash) const;
    // The next match at or after lFrom of the hashed whole-word rules.
    Match nextWordMatch(const QString& sText, qsizetype lFrom) const;
    // The next match at or after lFrom of one rule tried on its own.
    Match nextMatch(const QString& sText, qsizetype iRule, qsizetype lFrom, bool bValidText) const;
    bool matchesAt(const QString& sText, qsizetype lPosition, const Rule& rule, qsizetype& lEnd) const;
    bool boundariesHold(const QString& sText, qsizetype lStart, qsizetype lEnd, const Rule& rule) const;
    static QString expand(const QString& sSpoken, const QRegularExpressionMatch& match);

    std::vector<Rule> m_rules;           // in the list's order
    std::vector<qint32> m_hashedRules;   // rule indices grouped by slot, in the list's order
    std::vector<Slot> m_slots;           // open addressing, a power of two long
    std::vector<qint32> m_separateRules; // tried one by one
};
