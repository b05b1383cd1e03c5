/*
 * Replaces the written texts of a lexicon by their spoken ones and records where each replacement
 * lies. The constructor filters the entries and splits them in two: whole-word texts that begin
 * with a word character go into a hash table through buildHash(), the rest are listed in
 * m_separateRules. apply() merges both sources, nextWordMatch() for the table and nextMatch() for
 * each separate rule, always taking the earliest match. A rule's index in m_rules is also its
 * priority, so the list's order must survive every step. Positions are UTF-16 units throughout.
 */
#include "LexiconRules.h"

#include <algorithm>
#include <bit>
#include <numeric>

namespace {

// The offset basis and prime of 64-bit FNV-1a. wordRun() feeds it whole code points instead of
// bytes; the multiplication wraps by design.
constexpr quint64 FnvOffset = 14695981039346656037ull;
constexpr quint64 FnvPrime = 1099511628211ull;

// The code point at i and how many UTF-16 units it takes.
char32_t codePointAt(QStringView sText, qsizetype i, qsizetype& lUnits)
{
    const QChar c = sText[i];
    if (c.isHighSurrogate() && i + 1 < sText.size() && sText[i + 1].isLowSurrogate()) {
        lUnits = 2;
        return QChar::surrogateToUcs4(c, sText[i + 1]);
    }
    // A surrogate without its partner is returned as it is, so callers always move on by at least
    // one unit.
    lUnits = 1;
    return c.unicode();
}

// Folds one code point to one code point, so "ß" does not equal "ss". wordRun() and matchesAt()
// must share this folding: a word that compares equal has to hash equal too.
char32_t fold(char32_t c)
{
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c + 32 : c;
    return QChar::toCaseFolded(c);
}

// Underscore, apostrophe and hyphen are no word characters: "don't" is the run "don", an
// apostrophe and the run "t". Combining marks count, so that a decomposed accent does not split
// its word.
bool wordCodePoint(char32_t c)
{
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return QChar::isLetterOrNumber(c) || QChar::isMark(c);
}

// The end of the run of word characters that starts at lStart, and its case-folded hash.
qsizetype wordRun(QStringView sText, qsizetype lStart, quint64& hash)
{
    hash = FnvOffset;
    qsizetype i = lStart;
    while (i < sText.size()) {
        qsizetype lUnits = 1;
        const char32_t c = codePointAt(sText, i, lUnits);
        if (!wordCodePoint(c))
            break;
        hash = (hash ^ fold(c)) * FnvPrime;
        i += lUnits;
    }
    return i;
}

} // namespace

bool LexiconRules::isWordChar(QStringView sText, qsizetype i)
{
    // Positions outside the text are allowed and count as no word character. boundariesHold()
    // relies on this when it asks for the units just before and after a match.
    if (i < 0 || i >= sText.size())
        return false;
    // The low half of a pair counts as the pair does.
    if (sText[i].isLowSurrogate() && i > 0 && sText[i - 1].isHighSurrogate())
        --i;
    qsizetype lUnits = 1;
    return wordCodePoint(codePointAt(sText, i, lUnits));
}

// hashes runs parallel to m_rules: each accepted entry adds exactly one value, 0 where none is
// used. problem() has ruled out empty written texts, so each plain rule has a first and a last
// character.
LexiconRules::LexiconRules(const QList<LexiconEntry>& entries, const QList<QByteArray>& languages)
{
    std::vector<quint64> hashes;
    for (const LexiconEntry& entry : entries) {
        if (!entry.appliesTo(languages) || !entry.problem().isEmpty())
            continue;
        Rule rule;
        rule.entry = entry;
        if (entry.bRegex) {
            QRegularExpression::PatternOptions options =
                QRegularExpression::UseUnicodePropertiesOption | QRegularExpression::MultilineOption;
            if (!entry.bMatchCase)
                options |= QRegularExpression::CaseInsensitiveOption;
            rule.expression = QRegularExpression(entry.sWritten, options);
            // Compiled here, once, rather than by the first speech thread that matches it.
            rule.expression.optimize();
            // The size before push_back() is the index this rule is about to get.
            m_separateRules.push_back(qint32(m_rules.size()));
            hashes.push_back(0);
        } else {
            rule.bWordStart = isWordChar(entry.sWritten, 0);
            rule.bWordEnd = isWordChar(entry.sWritten, entry.sWritten.size() - 1);
            quint64 hash = 0;
            // Only the first run is hashed: "New York" is filed under "new" and "C++" under "c";
            // matchesAt() compares the rest. ".NET" has no run at its start and an "anywhere" text
            // may begin inside a word, so neither could be found by looking up words.
            if (!entry.bAnywhere && rule.bWordStart) {
                wordRun(entry.sWritten, 0, hash);
            } else {
                m_separateRules.push_back(qint32(m_rules.size()));
            }
            hashes.push_back(hash);
        }
        m_rules.push_back(std::move(rule));
    }
    buildHash(hashes);
}

void LexiconRules::buildHash(const std::vector<quint64>& hashes)
{
    std::vector<qint32> hashed;
    for (qsizetype i = 0; i < qsizetype(m_rules.size()); ++i) {
        const Rule& rule = m_rules[size_t(i)];
        // Has to be the same condition under which the constructor computed a hash; otherwise a
        // rule would be both hashed and separate, or neither.
        if (!rule.entry.bRegex && !rule.entry.bAnywhere && rule.bWordStart)
            hashed.push_back(qint32(i));
    }
    if (hashed.empty())
        return;
    // Grouped by hash, each group in the list's order.
    std::stable_sort(hashed.begin(), hashed.end(),
                     [&](qint32 a, qint32 b) { return hashes[size_t(a)] < hashes[size_t(b)]; });
    m_hashedRules = hashed;
    // At least twice as many slots as rules, so some always stay empty and probing ends. Five
    // rules give bit_ceil(10) = 16 slots; the power of two lets the mask 15 stand in for a modulo.
    m_slots.assign(std::bit_ceil(hashed.size() * 2), Slot());
    const size_t mask = m_slots.size() - 1;
    for (size_t i = 0; i < hashed.size();) {
        const quint64 hash = hashes[size_t(hashed[i])];
        // One slot serves a whole group. With "New York", "New" and "cat" as the rules, the first
        // two share a hash and get one slot with iCount 2.
        size_t j = i;
        while (j < hashed.size() && hashes[size_t(hashed[j])] == hash)
            ++j;
        size_t s = size_t(hash) & mask;
        // Linear probing, wrapping at the end. findSlot() walks the same path, so the two must
        // change together.
        while (m_slots[s].iFirst >= 0)
            s = (s + 1) & mask;
        m_slots[s] = {hash, qint32(i), qint32(j - i)};
        i = j;
    }
}

// A hit means equal hashes, not equal words; the caller still compares the text.
const LexiconRules::Slot* LexiconRules::findSlot(quint64 hash) const
{
    if (m_slots.empty())
        return nullptr;
    const size_t mask = m_slots.size() - 1;
    for (size_t s = size_t(hash) & mask;; s = (s + 1) & mask) {
        const Slot& slot = m_slots[s];
        if (slot.iFirst < 0)
            return nullptr;
        if (slot.hash == hash)
            return &slot;
    }
}

// Tells whether the written text stands at lPosition, without regard to word boundaries. lEnd is
// set only on success.
bool LexiconRules::matchesAt(const QString& sText, qsizetype lPosition, const Rule& rule, qsizetype& lEnd) const
{
    const QString& sWritten = rule.entry.sWritten;
    if (rule.entry.bMatchCase) {
        if (!QStringView(sText).mid(lPosition).startsWith(sWritten))
            return false;
        lEnd = lPosition + sWritten.size();
        return true;
    }
    // Text and pattern advance separately, each by its own units, so lEnd is measured in the text.
    qsizetype i = lPosition;
    qsizetype k = 0;
    while (k < sWritten.size()) {
        if (i >= sText.size())
            return false;
        qsizetype lTextUnits = 1;
        qsizetype lWrittenUnits = 1;
        if (fold(codePointAt(sText, i, lTextUnits)) != fold(codePointAt(sWritten, k, lWrittenUnits)))
            return false;
        i += lTextUnits;
        k += lWrittenUnits;
    }
    lEnd = i;
    return true;
}

// Looks only at ends that are word characters themselves. "cat" fails in "concat" because of the
// "n" before it; ".NET" holds in "ASP.NET" because a dot may touch a letter, and "C++" holds in
// "C++11". For an expression the match must not be empty, as lEnd - 1 is read; nextMatch() tests
// that first.
bool LexiconRules::boundariesHold(const QString& sText, qsizetype lStart, qsizetype lEnd, const Rule& rule) const
{
    if (rule.entry.bAnywhere)
        return true;
    bool bStartsWord = rule.bWordStart;
    bool bEndsWord = rule.bWordEnd;
    if (rule.entry.bRegex) {
        // An expression's match is judged by what it matched.
        bStartsWord = isWordChar(sText, lStart);
        bEndsWord = isWordChar(sText, lEnd - 1);
    }
    if (bStartsWord && isWordChar(sText, lStart - 1))
        return false;
    if (bEndsWord && isWordChar(sText, lEnd))
        return false;
    return true;
}

LexiconRules::Match LexiconRules::nextWordMatch(const QString& sText, qsizetype lFrom) const
{
    Match match;
    if (m_slots.empty())
        return match;
    const QStringView text(sText);
    qsizetype i = lFrom;
    // Into a word the search started in: its rest is no word start.
    while (i < text.size() && i > 0 && isWordChar(text, i) && isWordChar(text, i - 1))
        ++i;
    // In "Hello NASA" the run 0 to 5 finds no slot, the space is stepped over, and the run 6 to 10
    // is looked up as "nasa".
    while (i < text.size()) {
        qsizetype lUnits = 1;
        if (!wordCodePoint(codePointAt(text, i, lUnits))) {
            i += lUnits;
            continue;
        }
        quint64 hash = 0;
        const qsizetype lRunEnd = wordRun(text, i, hash);
        if (const Slot* slot = findSlot(hash)) {
            // The group is in list order, so the first rule that fits wins, not the longest: "New"
            // placed above "New York" hides it.
            for (qint32 k = 0; k < slot->iCount; ++k) {
                const qint32 iRule = m_hashedRules[size_t(slot->iFirst + k)];
                const Rule& rule = m_rules[size_t(iRule)];
                qsizetype lEnd = 0;
                if (matchesAt(sText, i, rule, lEnd) && boundariesHold(sText, i, lEnd, rule)) {
                    match.lStart = i;
                    match.lEnd = lEnd;
                    match.iRule = iRule;
                    return match;
                }
            }
        }
        // Hashed rules match at word starts only, so the rest of this run needs no look.
        i = lRunEnd;
    }
    return match;
}

// Returns lStart -1 when the rule has no match left. A candidate that fails the boundary test does
// not end the search: for "cat" in "concat cat" the one at 3 is refused, the search resumes at 4
// and finds the one at 7.
LexiconRules::Match LexiconRules::nextMatch(const QString& sText, qsizetype iRule, qsizetype lFrom,
                                           bool bValidText) const
{
    const Rule& rule = m_rules[size_t(iRule)];
    Match match;
    for (qsizetype lAt = lFrom; lAt < sText.size();) {
        qsizetype lStart = -1;
        qsizetype lEnd = -1;
        // The expression gets the full text and an offset rather than a cut-off piece, so ^ and
        // lookbehinds still see what comes before lAt.
        if (rule.entry.bRegex) {
            // Checked once for the whole text: otherwise every match would check it all again.
            QRegularExpressionMatch found = rule.expression.match(
                sText, lAt, QRegularExpression::NormalMatch,
                bValidText ? QRegularExpression::DontCheckSubjectStringMatchOption : QRegularExpression::NoMatchOption);
            if (!found.hasMatch())
                return match;
            lStart = found.capturedStart();
            lEnd = found.capturedEnd();
            // An empty match replaces nothing; the search goes on past it.
            if (lEnd > lStart && boundariesHold(sText, lStart, lEnd, rule)) {
                match.expressionMatch = found;
                match.lStart = lStart;
                match.lEnd = lEnd;
                match.iRule = iRule;
                return match;
            }
        } else {
            lStart = QStringView(sText).indexOf(rule.entry.sWritten, lAt,
                                                rule.entry.bMatchCase ? Qt::CaseSensitive : Qt::CaseInsensitive);
            if (lStart < 0)
                return match;
            // indexOf() only proposes a place; matchesAt() confirms it with this class's own
            // folding and supplies the end.
            if (matchesAt(sText, lStart, rule, lEnd) && boundariesHold(sText, lStart, lEnd, rule)) {
                match.lStart = lStart;
                match.lEnd = lEnd;
                match.iRule = iRule;
                return match;
            }
        }
        lAt = lStart + 1;
    }
    return match;
}

QString LexiconRules::expand(const QString& sSpoken, const QRegularExpressionMatch& match)
{
    // \N and \NN name captures; \\ is a backslash; any other backslash stays as it is.
    QString sResult;
    sResult.reserve(sSpoken.size());
    for (qsizetype i = 0; i < sSpoken.size(); ++i) {
        const QChar c = sSpoken[i];
        if (c != u'\\' || i + 1 >= sSpoken.size()) {
            sResult += c;
            continue;
        }
        const QChar next = sSpoken[i + 1];
        // Both characters are consumed, so \\1 yields a literal \1 and not a capture.
        if (next == u'\\') {
            sResult += next;
            ++i;
        } else if (next.isDigit()) {
            int iGroup = next.digitValue();
            ++i;
            // A second digit is taken only if that group took part: with three captures, \12 is
            // group 1 followed by the character "2"; with twelve it is group 12. \0 gives the
            // whole match, and a group without a capture gives nothing.
            if (i + 1 < sSpoken.size() && sSpoken[i + 1].isDigit() &&
                iGroup * 10 + sSpoken[i + 1].digitValue() <= match.lastCapturedIndex()) {
                iGroup = iGroup * 10 + sSpoken[i + 1].digitValue();
                ++i;
            }
            sResult += match.captured(iGroup);
        } else {
            sResult += c;
        }
    }
    return sResult;
}

// Each source keeps its next match until the cursor passes its start, and only then searches
// again. A source that has run out stays at -1 and is not searched any more. Matches are never
// empty, so lCursor grows each round and the loop ends.
SpokenText LexiconRules::apply(const QString& sText) const
{
    if (m_rules.empty())
        return SpokenText(sText, {});
    const bool bValidText = QStringView(sText).isValidUtf16();
    std::vector<Match> pending(m_separateRules.size());
    for (size_t k = 0; k < m_separateRules.size(); ++k)
        pending[k] = nextMatch(sText, m_separateRules[k], 0, bValidText);
    Match word = nextWordMatch(sText, 0);

    QString sSpoken;
    std::vector<SpokenText::Span> spans;
    qsizetype lCursor = 0;
    for (;;) {
        // The last replacement covered the start of this match, so it is stale.
        if (word.lStart >= 0 && word.lStart < lCursor)
            word = nextWordMatch(sText, lCursor);
        const Match* best = word.lStart >= 0 ? &word : nullptr;
        for (size_t k = 0; k < pending.size(); ++k) {
            Match& match = pending[k];
            if (match.lStart >= 0 && match.lStart < lCursor)
                match = nextMatch(sText, m_separateRules[k], lCursor, bValidText);
            if (match.lStart < 0)
                continue;
            // Among matches at the same place the lower rule index wins, whichever source it comes
            // from.
            if (!best || match.lStart < best->lStart || (match.lStart == best->lStart && match.iRule < best->iRule))
                best = &match;
        }
        if (!best)
            break;
        if (sSpoken.isEmpty())
            sSpoken.reserve(sText.size() + sText.size() / 8);
        const Rule& rule = m_rules[size_t(best->iRule)];
        // Copies the unmatched text between the last replacement and this one.
        sSpoken += QStringView(sText).mid(lCursor, best->lStart - lCursor);
        // Written positions refer to sText, spoken ones to sSpoken, hence the size is taken before
        // and after appending. If "NASA" at 0 is spoken as "nassa", the span is 0 to 4 written and
        // 0 to 5 spoken.
        SpokenText::Span span;
        span.lWritten = qint32(best->lStart);
        span.lWrittenEnd = qint32(best->lEnd);
        span.lSpoken = qint32(sSpoken.size());
        sSpoken += rule.entry.bRegex ? expand(rule.entry.sSpoken, best->expressionMatch) : rule.entry.sSpoken;
        span.lSpokenEnd = qint32(sSpoken.size());
        spans.push_back(span);
        lCursor = best->lEnd;
    }
    if (spans.empty())
        return SpokenText(sText, {});
    sSpoken += QStringView(sText).mid(lCursor);
    return SpokenText(std::move(sSpoken), std::move(spans));
}
