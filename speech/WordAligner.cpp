#include "WordAligner.h"

#include <QChar>

#include <algorithm>
#include <cmath>
#include <string_view>

namespace {

// Scripts written without spaces between words: each of their characters is a word of its own
// (espeak-ng reports Chinese so).
bool standsAlone(char32_t c)
{
    switch (QChar::script(c)) {
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Bopomofo:
        return true;
    default:
        return false;
    }
}

// Punctuation at a word's edges that is not part of the word: brackets, quotes, sentence marks
// and dashes. Signs read as words ("$", "%", "#", "&") stay.
bool isEdgePunctuation(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
        return true;
    default:
        break;
    }
    static constexpr std::u16string_view kMarks =
        u".,:;!?\"'`\u2026\u00a1\u00bf\u2013\u2014\u2015\u3001\u3002\uff0c\uff0e\uff01\uff1f\uff1a\uff1b";
    return c < 0x10000 && kMarks.find(char16_t(c)) != std::u16string_view::npos;
}

} // namespace

WordAligner::WordAligner(QStringView sText, qint32 lOffset) : m_text(sText), m_lOffset(lOffset) {}

bool WordAligner::nextToken(Token& token)
{
    const qint64 lSize = m_text.size();
    // The code point at i and its length in UTF-16 units.
    const auto at = [&](qint64 i, int& iUnits) -> char32_t {
        const QChar c = m_text[i];
        if (c.isHighSurrogate() && i + 1 < lSize && m_text[i + 1].isLowSurrogate()) {
            iUnits = 2;
            return QChar::surrogateToUcs4(c, m_text[i + 1]);
        }
        iUnits = 1;
        return c.unicode();
    };
    int iUnits = 1;
    while (m_lScan < lSize && QChar::isSpace(at(m_lScan, iUnits)))
        m_lScan += iUnits;
    if (m_lScan >= lSize)
        return false;

    token = Token();
    token.lStart = m_lScan;
    qint64 i = m_lScan;
    qint64 lFirstKept = -1; // the first and last characters that are not edge punctuation
    qint64 lLastKeptEnd = -1;
    do {
        const char32_t c = at(i, iUnits);
        if (i > token.lStart && (QChar::isSpace(c) || standsAlone(c)))
            break;
        if (QChar::isLetterOrNumber(c))
            ++token.iLetters;
        if (!isEdgePunctuation(c)) {
            if (lFirstKept < 0)
                lFirstKept = i;
            lLastKeptEnd = i + iUnits;
        }
        i += iUnits;
        if (standsAlone(c))
            break;
    } while (i < lSize);
    token.lEnd = i;
    m_lScan = i;
    // A token of punctuation alone is highlighted whole, should the engine report it.
    token.lWordStart = lFirstKept >= 0 ? lFirstKept : token.lStart;
    token.lWordEnd = lFirstKept >= 0 ? lLastKeptEnd : token.lEnd;
    return true;
}

void WordAligner::word(qint64 lSample, qint64 lPosition, std::vector<SynthWord>& out)
{
    // Another report of the word highlighted last, or of one before it.
    if (m_bAny && lPosition < m_lDoneUntil)
        return;
    std::vector<Token> skipped;
    Token token;
    while (nextToken(token)) {
        if (token.lEnd <= lPosition) {
            if (token.iLetters > 0)
                skipped.push_back(token);
            continue;
        }
        // The token holding the report, or the next one when it lies in white space.
        placeSkipped(skipped, lSample, out);
        settle(token, lSample, out);
        return;
    }
    placeSkipped(skipped, lSample, out);
}

void WordAligner::sound(qint64 lSample)
{
    m_sounds.push_back(lSample);
}

void WordAligner::finish(qint64 lSample, std::vector<SynthWord>& out)
{
    std::vector<Token> skipped;
    Token token;
    while (nextToken(token)) {
        if (token.iLetters > 0)
            skipped.push_back(token);
    }
    placeSkipped(skipped, lSample, out);
}

void WordAligner::placeSkipped(const std::vector<Token>& skipped, qint64 lUntil, std::vector<SynthWord>& out)
{
    if (skipped.empty())
        return;
    // The last reported word's sounds hold those of the words it swallowed, in order: each
    // skipped word begins at the sound where its share of the letters begins.
    const int iFirst = m_bAny ? m_iLastLetters : 0;
    int iTotal = iFirst;
    for (const Token& token : skipped)
        iTotal += std::max(token.iLetters, 1);
    std::vector<qint64> sounds;
    for (qint64 lSound : m_sounds) {
        if (lSound >= m_lLastSample && lSound < lUntil)
            sounds.push_back(lSound);
    }
    const qint64 lFrom = m_bAny ? m_lLastSample : 0;
    qint64 lPrevious = out.empty() ? lFrom : std::max(lFrom, out.back().lSample);
    size_t iNextSound = m_bAny ? 1 : 0; // the reported word keeps at least its first sound
    int iBefore = iFirst;
    for (const Token& token : skipped) {
        const double dShare = double(iBefore) / double(iTotal);
        qint64 lSample = lFrom + qint64(std::llround(double(lUntil - lFrom) * dShare));
        if (iNextSound < sounds.size()) {
            const size_t iSound =
                std::clamp<size_t>(size_t(std::llround(dShare * double(sounds.size()))), iNextSound, sounds.size() - 1);
            lSample = sounds[iSound];
            iNextSound = iSound + 1;
        }
        lSample = std::clamp(lSample, lPrevious, std::max(lPrevious, lUntil));
        out.push_back({lSample, qint32(token.lWordStart + m_lOffset), qint32(token.lWordEnd - token.lWordStart)});
        lPrevious = lSample;
        iBefore += std::max(token.iLetters, 1);
    }
}

void WordAligner::settle(const Token& token, qint64 lSample, std::vector<SynthWord>& out)
{
    if (m_bAny)
        lSample = std::max(lSample, m_lLastSample);
    if (!out.empty())
        lSample = std::max(lSample, out.back().lSample);
    out.push_back({lSample, qint32(token.lWordStart + m_lOffset), qint32(token.lWordEnd - token.lWordStart)});
    m_bAny = true;
    m_lDoneUntil = token.lEnd;
    m_lLastSample = lSample;
    m_iLastLetters = std::max(token.iLetters, 1);
    m_sounds.clear();
}
