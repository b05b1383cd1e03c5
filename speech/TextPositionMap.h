#pragma once

#include <QByteArray>
#include <QStringView>

#include <vector>

// The UTF-8 form of a text handed to espeak-ng, and the way back from espeak's positions
// (1-based, in code points) to 0-based UTF-16 offsets of the QString the caller gave us.
// Code points and UTF-16 units differ only at characters outside the BMP, so only their
// positions are kept: the map stays tiny however long the text is.
class TextPositionMap
{
public:
    explicit TextPositionMap(QStringView sText);

    const QByteArray& utf8() const { return m_utf8; }
    qint64 length() const { return m_iUtf16Length; } // in UTF-16 units

    // Converts a word reported at 1-based code point lPosition with lLength code points.
    // False when the report does not lie inside the text (espeak also reports pseudo-words).
    bool toUtf16(qint64 lPosition, qint64 lLength, qint64& lOffset, qint64& lUnits) const;

private:
    qint64 unitsBefore(qint64 lCodePoint) const;

    QByteArray m_utf8;
    std::vector<qint64> m_astral; // code point indices of characters outside the BMP, ascending
    qint64 m_iCodePoints = 0;
    qint64 m_iUtf16Length = 0;
};
