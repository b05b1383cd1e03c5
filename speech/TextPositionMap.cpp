/*
 * Records which code points take two UTF-16 units while the text is scanned once, then converts
 * positions by counting those that come before.
 */
#include "TextPositionMap.h"

#include <algorithm>

TextPositionMap::TextPositionMap(QStringView sText)
    : m_utf8(sText.toUtf8()), m_iUtf16Length(sText.size())
{
    // espeak reads up to the first NUL; a NUL inside the text would cut it short.
    m_utf8.replace('\0', ' ');
    qint64 lCodePoint = 0;
    for (qsizetype i = 0; i < sText.size(); ++i, ++lCodePoint) {
        // A surrogate without its partner counts as one code point of one unit.
        if (sText[i].isHighSurrogate() && i + 1 < sText.size() && sText[i + 1].isLowSurrogate()) {
            m_astral.push_back(lCodePoint);
            ++i;
        }
    }
    m_iCodePoints = lCodePoint;
}

qint64 TextPositionMap::unitsBefore(qint64 lCodePoint) const
{
    // For "a", an astral character and "b", m_astral is {1}: two code points precede "b", one of
    // them astral, so its offset is 3.
    const auto it = std::lower_bound(m_astral.begin(), m_astral.end(), lCodePoint);
    return lCodePoint + (it - m_astral.begin());
}

bool TextPositionMap::toUtf16(qint64 lPosition, qint64 lLength, qint64& lOffset, qint64& lUnits) const
{
    const qint64 lFirst = lPosition - 1;
    if (lFirst < 0 || lLength <= 0 || lFirst >= m_iCodePoints)
        return false;
    const qint64 lEnd = std::min(lFirst + lLength, m_iCodePoints);
    lOffset = unitsBefore(lFirst);
    lUnits = unitsBefore(lEnd) - lOffset;
    return true;
}
